#include "app/export/screens_dialog.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "app/export/widgets.hpp"
#include "app/session/session.hpp"
#include "app/shared/shared.hpp"
#include "app/window/file_actions.hpp"
#include "model/node.hpp"

namespace app::exporting {

namespace {

namespace screens = exporter::screens;
using Weak = std::weak_ptr<ScreensDialog>;

template <class F>
void on_click(GtkWidget* button, const std::shared_ptr<ScreensDialog>& dialog, F) {
  static_assert(std::is_empty_v<F>, "handlers carry no state");
  g_signal_connect_data(
      button, "clicked", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        if (auto d = static_cast<Weak*>(data)->lock()) F{}(d);
      }),
      new Weak(dialog), [](gpointer data, GClosure*) { delete static_cast<Weak*>(data); },
      GConnectFlags(0));
}

bool checked(GtkWidget* check) { return gtk_check_button_get_active(GTK_CHECK_BUTTON(check)); }

// What the idle callback owns while a run goes on.
struct Run {
  std::unique_ptr<screens::ScreensBatch> batch;
  std::unique_ptr<SnapshotSvgSource> svg;
  std::shared_ptr<bool> cancelled;
  std::shared_ptr<shared::SharedHandle> shared;
  std::shared_ptr<dialogs::DialogService> dialogs;
  std::shared_ptr<GtkWindow> parent;
  std::weak_ptr<ScreensDialog> dialog;
};

void note(const Run& run, const std::string& text) {
  if (run.shared) run.shared->edit([&](session::Session& s) { s.add_plain_note("Export for Screens", text); });
}

gboolean idle_step(gpointer data) {
  Run& run = *static_cast<Run*>(data);
  if (!run.batch) return G_SOURCE_REMOVE;
  if (*run.cancelled) {
    const screens::ScreensOutcome outcome = std::exchange(run.batch, nullptr)->finish();
    note(run, fmt::format("Stopped after {} files", outcome.written.size()));
    return G_SOURCE_REMOVE;
  }
  if (const auto progress = run.batch->step()) {
    if (auto d = run.dialog.lock(); d && d->window) {
      const double total = progress->total == 0 ? 1 : double(progress->total);
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(d->status), double(progress->done) / total);
      gtk_progress_bar_set_text(GTK_PROGRESS_BAR(d->status), progress->text.c_str());
      gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(d->status), TRUE);
    }
    return G_SOURCE_CONTINUE;
  }
  const screens::ScreensOutcome outcome = std::exchange(run.batch, nullptr)->finish();
  const std::size_t w = outcome.written.size(), f = outcome.failures.size();
  note(run, fmt::format("{} file{} written{}", w, w == 1 ? "" : "s", f > 0 ? fmt::format(", {} skipped", f) : ""));
  if (auto d = run.dialog.lock(); d && d->window) gtk_window_destroy(std::exchange(d->window, nullptr));
  if (f > 0 && run.dialogs) {
    std::string detail;
    for (const std::string& text : outcome.failures) detail += (detail.empty() ? "" : "\n") + text;
    show_alert(*run.dialogs, run.parent.get(), "Some files were not written", detail);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

std::vector<ScreensRow> screens_targets(const model::Document& document,
                                        const std::vector<model::NodeId>& selection) {
  using Kind = screens::ScreensTarget::Kind;
  std::vector<ScreensRow> rows;
  const bool many_pages = document.pages.size() > 1;
  for (const model::Page& page : document.pages_iter()) {
    std::vector<ScreensRow> page_rows;
    const auto frames = exporter::subject::frames_of_page(document, page.id);
    for (const model::BoardInfo& b : frames) {
      if (b.exported) page_rows.push_back({std::nullopt, {Kind::Frame, b.id.value}, std::string(b.name.view())});
    }
    if (frames.empty() && !exporter::subject::page_objects(document, page.id).empty()) {
      page_rows.push_back({std::nullopt, {Kind::Page, page.id.value}, std::string(page.name.view())});
    }
    if (page_rows.empty()) continue;
    if (many_pages) rows.push_back({std::string(page.name.view()), {}, {}});
    rows.insert(rows.end(), page_rows.begin(), page_rows.end());
  }
  std::vector<ScreensRow> chosen;
  for (const model::NodeId id : selection) {
    if (chosen.size() >= kMostSelectedTargets) break;
    const model::NodeEntry* e = document.node(id);
    if (e == nullptr) continue;
    chosen.push_back({std::nullopt, {Kind::Object, id.value}, std::string(e->node->name.view())});
  }
  if (!chosen.empty()) {
    rows.push_back({std::string("Selection"), {}, {}});
    rows.insert(rows.end(), chosen.begin(), chosen.end());
  }
  return rows;
}

void start_screens_export(const std::shared_ptr<ScreensDialog>& d) {
  std::vector<screens::ScreensTarget> targets;
  for (const auto& [target, check] : d->target_rows) {
    if (checked(check)) targets.push_back(target);
  }
  screens::ScreensOptions options;
  options.formats.clear();
  for (const auto& [format, check] : d->format_rows) {
    if (checked(check)) options.formats.push_back(format);
  }
  options.scales.clear();
  for (const auto& [scale, check] : d->scale_rows) {
    if (checked(check)) options.scales.push_back(scale);
  }
  const double extra = gtk_spin_button_get_value(GTK_SPIN_BUTTON(d->extra_scale));
  if (extra > 0 && std::find(options.scales.begin(), options.scales.end(), extra) == options.scales.end()) {
    options.scales.push_back(extra);
  }
  if (targets.empty() || options.formats.empty()) {
    show_alert(*d->dialogs, d->window, "Export for Screens", std::string(kChooseSomething));
    return;
  }
  if (options.scales.empty()) options.scales = {1};
  options.folder = d->folder;
  options.name_template = gtk_editable_get_text(GTK_EDITABLE(d->name_entry));
  auto run = std::make_unique<Run>();
  run->svg = std::make_unique<SnapshotSvgSource>(d->snapshot);
  run->batch = std::make_unique<screens::ScreensBatch>(d->snapshot.document, targets, options,
                                                       run->svg.get(), d->workers);
  run->cancelled = d->cancelled;
  run->shared = d->shared;
  run->dialogs = d->dialogs;
  run->parent = d->parent;
  run->dialog = d;
  gtk_widget_set_sensitive(d->export_button, FALSE);
  gtk_widget_set_visible(d->status, TRUE);
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, idle_step, run.release(),
                  [](gpointer data) { delete static_cast<Run*>(data); });
}

std::shared_ptr<ScreensDialog> open_screens_dialog(std::shared_ptr<shared::SharedHandle> shared,
                                                   std::shared_ptr<dialogs::DialogService> dialogs,
                                                   std::shared_ptr<GtkWindow> parent) {
  auto d = std::make_shared<ScreensDialog>();
  d->snapshot = snapshot_for_export(shared->read([](const session::Session& s) { return s.save_snapshot(); }));
  const std::optional<std::filesystem::path> file = shared->read([](const session::Session& s) { return s.path(); });
  const char* home = std::getenv("HOME");
  d->folder = file && file->has_parent_path() ? file->parent_path() : std::filesystem::path(home ? home : "");
  d->shared = std::move(shared);
  d->dialogs = std::move(dialogs);
  d->parent = std::move(parent);

  d->window = dialog_window("Export for Screens");
  gtk_window_set_default_size(d->window, 460, 520);
  GtkWidget* box = dialog_content();
  GtkWidget* subjects = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_set_name(subjects, "screenExportFrames");
  for (const ScreensRow& row : screens_targets(d->snapshot.document, d->snapshot.selection)) {
    if (row.heading) {
      GtkWidget* label = gtk_label_new(row.heading->c_str());
      gtk_label_set_xalign(GTK_LABEL(label), 0);
      gtk_widget_add_css_class(label, "heading");
      gtk_box_append(GTK_BOX(subjects), label);
      continue;
    }
    GtkWidget* check = gtk_check_button_new_with_label(row.label.c_str());
    gtk_check_button_set_active(GTK_CHECK_BUTTON(check), TRUE);
    gtk_box_append(GTK_BOX(subjects), check);
    d->target_rows.emplace_back(row.target, check);
  }
  GtkWidget* scroll = gtk_scrolled_window_new();
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroll), subjects);
  gtk_widget_set_vexpand(scroll, TRUE);
  gtk_widget_set_focusable(scroll, FALSE);
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroll), 120);
  gtk_box_append(GTK_BOX(box), scroll);

  GtkWidget* formats = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  for (int code = 0; code < exporter::kFormatCount; ++code) {
    const ExportFormat f = *exporter::format_from_code(code);
    GtkWidget* check = gtk_check_button_new_with_label(std::string(exporter::format_label(f)).c_str());
    gtk_check_button_set_active(GTK_CHECK_BUTTON(check), f == ExportFormat::Png);
    gtk_box_append(GTK_BOX(formats), check);
    d->format_rows.emplace_back(f, check);
  }
  gtk_box_append(GTK_BOX(box), labelled_row("Formats", formats));
  GtkWidget* scales = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  for (double s : {1.0, 2.0, 3.0}) {
    GtkWidget* check = gtk_check_button_new_with_label(fmt::format("{}x", s).c_str());
    gtk_check_button_set_active(GTK_CHECK_BUTTON(check), s == 1.0);
    gtk_box_append(GTK_BOX(scales), check);
    d->scale_rows.emplace_back(s, check);
  }
  d->extra_scale = gtk_spin_button_new_with_range(0, 20, 0.25);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(d->extra_scale), 0);
  gtk_widget_set_tooltip_text(d->extra_scale, "Another scale. 0 is none.");
  gtk_box_append(GTK_BOX(scales), d->extra_scale);
  gtk_box_append(GTK_BOX(box), labelled_row("Scales", scales));
  d->name_entry = gtk_entry_new();
  gtk_editable_set_text(GTK_EDITABLE(d->name_entry), "{name}{scale}");
  gtk_widget_set_tooltip_text(d->name_entry, "{name} {scale} {page} {format} {n}");
  gtk_box_append(GTK_BOX(box), labelled_row("File names", d->name_entry));
  d->folder_button = gtk_button_new_with_label(d->folder.c_str());
  gtk_box_append(GTK_BOX(box), labelled_row("Folder", d->folder_button));
  d->status = gtk_progress_bar_new();
  gtk_widget_set_visible(d->status, FALSE);
  gtk_box_append(GTK_BOX(box), d->status);
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  d->cancel_button = gtk_button_new_with_label("Cancel");
  d->export_button = gtk_button_new_with_label("Export");
  gtk_widget_add_css_class(d->export_button, "wp-primary");
  gtk_box_append(GTK_BOX(buttons), d->cancel_button);
  gtk_box_append(GTK_BOX(buttons), d->export_button);
  gtk_box_append(GTK_BOX(box), buttons);
  gtk_window_set_child(d->window, box);

  on_click(d->folder_button, d, [](const std::shared_ptr<ScreensDialog>& x) {
    dialogs::FileChoice choice;
    choice.kind = dialogs::FileChoice::Kind::Folder;
    choice.title = "Export folder";
    x->dialogs->choose_files(x->window, std::move(choice), [weak = Weak(x)](std::vector<std::filesystem::path> f) {
      auto dialog = weak.lock();
      if (!dialog || f.empty() || dialog->window == nullptr) return;
      dialog->folder = f.front();
      gtk_button_set_label(GTK_BUTTON(dialog->folder_button), dialog->folder.c_str());
    });
  });
  on_click(d->cancel_button, d, [](const std::shared_ptr<ScreensDialog>& x) {
    *x->cancelled = true;
    if (x->window) gtk_window_destroy(std::exchange(x->window, nullptr));
  });
  on_click(d->export_button, d, [](const std::shared_ptr<ScreensDialog>& x) { start_screens_export(x); });
  if (d->parent) gtk_window_set_transient_for(d->window, d->parent.get());
  g_object_set_data_full(G_OBJECT(d->window), "mql-screens-dialog", new std::shared_ptr<ScreensDialog>(d),
                         [](gpointer p) { delete static_cast<std::shared_ptr<ScreensDialog>*>(p); });
  g_signal_connect(d->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     (*static_cast<std::shared_ptr<ScreensDialog>*>(data))->window = nullptr;
                   }),
                   g_object_get_data(G_OBJECT(d->window), "mql-screens-dialog"));
  gtk_window_present(d->window);
  return d;
}

}  // namespace app::exporting
