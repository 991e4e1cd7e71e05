#pragma once

// The Export for Screens dialog: every frame of the document (pages without
// frames, the selection) in several formats and scales, named from a
// template, written into one folder by the batch of export/screens, one job
// per idle call on the GTK thread. It works from a snapshot taken when it
// opened.

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/dialogs/dialog_service.hpp"
#include "app/export/job.hpp"
#include "export/screens.hpp"

namespace app::exporting {

inline constexpr std::size_t kMostSelectedTargets = 30;
inline constexpr std::string_view kChooseSomething = "Choose something to export and a format.";

// A heading, or a target with its label.
struct ScreensRow {
  std::optional<std::string> heading;
  exporter::screens::ScreensTarget target;
  std::string label;
};

// Frames set to export per page, a page's objects where it has no frame,
// then up to 30 selected objects; headings where they help.
[[nodiscard]] std::vector<ScreensRow> screens_targets(const model::Document& document,
                                                      const std::vector<model::NodeId>& selection);

struct ScreensDialog {
  ExportSnapshot snapshot;
  std::shared_ptr<shared::SharedHandle> shared;
  std::shared_ptr<dialogs::DialogService> dialogs;
  std::shared_ptr<GtkWindow> parent;
  GtkWindow* window = nullptr;
  std::vector<std::pair<exporter::screens::ScreensTarget, GtkWidget*>> target_rows;
  std::vector<std::pair<ExportFormat, GtkWidget*>> format_rows;
  std::vector<std::pair<double, GtkWidget*>> scale_rows;
  GtkWidget* extra_scale = nullptr;
  GtkWidget* name_entry = nullptr;
  GtkWidget* folder_button = nullptr;
  GtkWidget* status = nullptr;  // the progress bar
  GtkWidget* cancel_button = nullptr;
  GtkWidget* export_button = nullptr;
  std::filesystem::path folder;
  // Set by Cancel; read by the running batch.
  std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
  // Encode workers of the batch (two in the program).
  std::size_t workers = 2;
};

std::shared_ptr<ScreensDialog> open_screens_dialog(std::shared_ptr<shared::SharedHandle> shared,
                                                   std::shared_ptr<dialogs::DialogService> dialogs,
                                                   std::shared_ptr<GtkWindow> parent);

// The Export button: checks the choices and starts the run.
void start_screens_export(const std::shared_ptr<ScreensDialog>& dialog);

}  // namespace app::exporting
