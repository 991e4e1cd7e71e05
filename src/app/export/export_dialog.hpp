#pragma once

// The Export dialog: one export of the current page's subject or of the
// selection, as PNG, JPEG, WebP, PDF or SVG, with a live preview, the
// output size and the file size before anything is written. Confirming
// asks for the file through the window's DialogService and hands the
// choice to the export job. It works from a snapshot taken when it opened.

#include <gtk/gtk.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/dialogs/dialog_service.hpp"
#include "app/export/job.hpp"
#include "export/dialog_model.hpp"

namespace app::exporting {

inline constexpr std::string_view kQualityKey = "jpegExportQuality";
inline constexpr unsigned kPreviewDelayMs = 200;
// Previews past this many pixels are drawn smaller.
inline constexpr double kPreviewPixels = 64'000'000;

struct ExportDialog {
  ExportSnapshot snapshot;
  std::optional<std::filesystem::path> settings_dir;
  std::shared_ptr<shared::SharedHandle> shared;
  std::shared_ptr<dialogs::DialogService> dialogs;
  std::shared_ptr<GtkWindow> parent;

  GtkWindow* window = nullptr;
  GtkWidget* preview = nullptr;
  GtkWidget* format_list = nullptr;
  GtkWidget* selection_check = nullptr;
  GtkWidget* scale_list = nullptr;
  GtkWidget* width_field = nullptr;
  GtkWidget* quality_slider = nullptr;
  GtkWidget* quality_label = nullptr;
  GtkWidget* transparent_check = nullptr;
  GtkWidget* dimensions_label = nullptr;
  GtkWidget* size_label = nullptr;
  GtkWidget* export_button = nullptr;
  GtkWidget* cancel_button = nullptr;
  GtkWidget* resolution_row = nullptr;
  GtkWidget* quality_row = nullptr;

  exporter::ExportDialogModel model;
  guint preview_timer = 0;
  std::array<std::optional<exporter::SizeOrMessage>, 2> size_cache;
  // How many previews were drawn and how many sizes computed: the dialog's
  // own work, which its tests count.
  int previews = 0;
  int sizes_computed = 0;
  // Runs once the job an Export started has reported.
  ExportFinished finished;
};

// Opens the dialog over `parent` on the format.
std::shared_ptr<ExportDialog> open_export_dialog(std::shared_ptr<shared::SharedHandle> shared,
                                                 std::shared_ptr<dialogs::DialogService> dialogs,
                                                 std::shared_ptr<GtkWindow> parent,
                                                 ExportFormat format);

// The stored JPEG quality: whole numbers as they are, others converted
// (saturating, not-a-number 0); anything else none.
[[nodiscard]] std::optional<std::int64_t> stored_quality(const std::filesystem::path& folder);

// The dialog's steps, for its handlers and tests.
void refresh(ExportDialog& dialog);
void schedule_preview(const std::shared_ptr<ExportDialog>& dialog);
void render_preview(ExportDialog& dialog);
void confirm(const std::shared_ptr<ExportDialog>& dialog);
void cancel(ExportDialog& dialog);

}  // namespace app::exporting
