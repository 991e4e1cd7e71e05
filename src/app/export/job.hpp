#pragma once

// One export from the window: the snapshot it works from (so edits made
// meanwhile never reach the file), what it draws, the name offered, and the
// job that writes it. PDF and SVG are written at once on the GTK thread;
// pictures are drawn there and encoded and saved by a GLib worker thread,
// and every outcome comes back as a note and, on failure, an alert.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/dialogs/dialog_service.hpp"
#include "export/dialog_model.hpp"
#include "export/format.hpp"
#include "export/render.hpp"
#include "export/screens.hpp"
#include "export/subject.hpp"
#include "model/document.hpp"

namespace app::mqli_map {
struct LoadedRecord;
}
namespace app::session {
struct SaveSnapshot;
}
namespace app::shared {
class SharedHandle;
}

namespace app::exporting {

using exporter::ExportFormat;
using exporter::ExportOptions;
using exporter::ExportResult;
using exporter::ExportSubject;

inline constexpr std::string_view kNothingSelected = "Nothing is selected on this page.";
inline constexpr std::string_view kWorkerStopped = "The export worker stopped unexpectedly.";

// A structural copy of what the window shows: never a deep copy.
struct ExportSnapshot {
  model::Document document;
  std::string title;
  std::vector<model::NodeId> selection;
  model::PageId page;
  std::shared_ptr<const mqli_map::LoadedRecord> record;
};

[[nodiscard]] ExportSnapshot snapshot_for_export(const session::SaveSnapshot& save);

// The selection on the current page named after its first object, or the
// page's subject.
[[nodiscard]] ExportResult<ExportSubject> resolve_subject(const ExportSnapshot& snapshot,
                                                          const ExportOptions& options);
[[nodiscard]] exporter::SizeOrMessage subject_size(const ExportSnapshot& snapshot,
                                                   const ExportOptions& options);
// The sanitised subject name (with Selection only) or document title, a dot
// and the format's extension.
[[nodiscard]] std::string suggested_file_name(const ExportSnapshot& snapshot,
                                              const ExportOptions& options);
// Couldn’t export “name”
[[nodiscard]] std::string failure_heading(const std::filesystem::path& path);
// A chosen name without any extension gets the format's; one with an
// extension keeps it.
[[nodiscard]] std::filesystem::path with_format_extension(const std::filesystem::path& path,
                                                          ExportFormat format);
// The subject drawn at the options' scale; a transparent frame when asked.
[[nodiscard]] ExportResult<exporter::render::RasterImage> export_raster(
    const ExportSnapshot& snapshot, const ExportOptions& options);
// The selection's one subject, or every subject of the document.
[[nodiscard]] ExportResult<std::vector<ExportSubject>> pdf_subjects(const ExportSnapshot& snapshot,
                                                                    const ExportOptions& options);
// The subject alone as SVG; a frame's own fills left out unless
// `keep_background`.
[[nodiscard]] ExportResult<std::string> svg_text(const ExportSnapshot& snapshot,
                                                 const ExportSubject& subject,
                                                 bool keep_background);

// Where an outcome is reported.
struct ExportReport {
  std::string file_name;
  std::string failure_heading;
  std::shared_ptr<shared::SharedHandle> window;
  std::shared_ptr<dialogs::DialogService> dialogs;
  std::shared_ptr<GtkWindow> parent;
  ExportFormat format = ExportFormat::Png;
};

[[nodiscard]] ExportReport report_for(const std::filesystem::path& path, ExportFormat format,
                                      std::shared_ptr<shared::SharedHandle> window,
                                      std::shared_ptr<dialogs::DialogService> dialogs,
                                      std::shared_ptr<GtkWindow> parent);
// "name saved", "name saved, 3 pages"; or the failure's note and alert.
void report_result(const ExportReport& report, const ExportResult<std::size_t>& outcome);

// Called once the outcome is reported, with the thread that encoded a
// picture (none for PDF and SVG).
using ExportFinished = std::function<void(std::optional<std::thread::id> worker)>;

// Writes the export to `path` and reports it.
void start_export(ExportSnapshot snapshot, const ExportOptions& options,
                  const std::filesystem::path& path, ExportReport report,
                  ExportFinished finished = {});

// The svg_text of a snapshot, for Export for Screens.
class SnapshotSvgSource final : public exporter::screens::ScreensSvgSource {
 public:
  explicit SnapshotSvgSource(ExportSnapshot snapshot) : snapshot_(std::move(snapshot)) {}
  std::expected<std::string, std::string> svg_text(const ExportSubject& subject,
                                                   bool keep_background) override;

 private:
  ExportSnapshot snapshot_;
};

}  // namespace app::exporting
