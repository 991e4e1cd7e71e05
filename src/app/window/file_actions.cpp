#include "app/window/file_actions.hpp"

#include <gtk/gtk.h>

#include <array>
#include <utility>

#include <fmt/format.h>

#include "app/export/export_dialog.hpp"
#include "app/export/screens_dialog.hpp"
#include "app/log/log.hpp"
#include "app/mqli_map/load.hpp"
#include "app/window/open_report.hpp"
#include "app/session/session.hpp"
#include "app/shared/shared.hpp"
#include "app/window/app_state.hpp"
#include "io/import/runtime.hpp"
#include "io/import/table.hpp"
#include "ui/gobject.hpp"

namespace app {

void show_alert(dialogs::DialogService& dialogs, GtkWindow* parent, std::string message,
                std::string detail) {
  dialogs.alert(parent, dialogs::Alert{std::move(message), std::move(detail), {"OK"}, 0, 0},
                [](dialogs::AlertAnswer) {});
}

}  // namespace app

namespace app::facade {

namespace fs = std::filesystem;
using exporter::ExportFormat;
using session::SaveMode;
using session::SaveOutcome;
using session::Session;

namespace {

constexpr std::string_view kNativeExtension = "mqli";
constexpr std::array<std::string_view, 6> kDesignExtensions = {"svg",    "svgz",   "fig",
                                                               "sketch", "penpot", "excalidraw"};
constexpr std::array<std::string_view, 10> kPictureExtensions = {
    "png", "jpg", "jpeg", "gif", "webp", "tif", "tiff", "bmp", "psd", "psb"};
constexpr std::array<std::string_view, 3> kHeifExtensions = {"avif", "heic", "heif"};

constexpr int kReplaceButton = 1;

// What a dialog's answer keeps of its context. The dialog service keeps the
// answer until it comes (a scripted one for as long as it lives), so the
// answer holds the service weakly: holding it strongly would make a cycle
// that is never freed.
class Answering {
 public:
  explicit Answering(const FileContext& ctx)
      : shared_(ctx.shared), dialogs_(ctx.dialogs), window_(ctx.window) {}
  // Runs `f` with the context again; not once the service is gone.
  template <class F>
  void operator()(F&& f) const {
    if (auto dialogs = dialogs_.lock()) f(FileContext{shared_, std::move(dialogs), window_});
  }

 private:
  std::shared_ptr<shared::SharedHandle> shared_;
  std::weak_ptr<dialogs::DialogService> dialogs_;
  std::shared_ptr<GtkWindow> window_;
};

std::vector<std::string> design_extensions() {
  return {kDesignExtensions.begin(), kDesignExtensions.end()};
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bool exists_as_anything(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// A save that wrote nothing (no space, no permission, no descriptor left) is
// never silent: the person gets an alert and the log keeps the reason.
void report_failed_write(const FileContext& ctx, const SaveOutcome& outcome) {
  if (outcome.kind != SaveOutcome::Kind::WriteFailed) return;
  const std::string text = save_text(outcome);
  log::report_error(text);
  if (ctx.dialogs) show_alert(*ctx.dialogs, ctx.window.get(), "The document was not saved", text);
}

// Writes the document to `target`; a failure becomes a "Save as" note.
void save_to(const FileContext& ctx, const fs::path& target) {
  const SaveOutcome outcome =
      ctx.shared->edit([&](Session& s) { return s.save(target, SaveMode::Refuse); });
  if (outcome.kind == SaveOutcome::Kind::Saved) return;
  report_failed_write(ctx, outcome);
  const std::string text = save_text(outcome);
  ctx.shared->edit([&](Session& s) { s.add_plain_note("Save as", text); });
}

void saved_as_chosen(const FileContext& ctx, const fs::path& chosen) {
  const fs::path target = with_native_extension(chosen);
  // The chooser asked about the name it returned; a file under the name
  // with the extension added was never asked about.
  if (target == chosen || !exists_as_anything(target)) {
    save_to(ctx, target);
    return;
  }
  dialogs::Alert ask{
      fmt::format("\u201c{}\u201d already exists. Replace it?", io::import::file_name_of(target)),
      "Saving replaces what it holds.",
      {"Cancel", "Replace"},
      0,
      0};
  ctx.dialogs->alert(ctx.window.get(), std::move(ask),
                     [with = Answering(ctx), target](dialogs::AlertAnswer answer) {
                       if (answer != kReplaceButton) return;
                       with([&](const FileContext& c) { save_to(c, target); });
                     });
}

void show_open_chooser(const FileContext& ctx) {
  dialogs::FileChoice choice;
  choice.kind = dialogs::FileChoice::Kind::Open;
  choice.title = "Open";
  choice.filters = file_filters(FilterMode::Open);
  ctx.dialogs->choose_files(ctx.window.get(), std::move(choice),
                            [with = Answering(ctx)](std::vector<fs::path> files) {
                              if (files.empty()) return;
                              with([&](const FileContext& c) { open_and_report(c, files.front()); });
                            });
}

}  // namespace

std::shared_ptr<GtkWindow> hold_window(GtkWindow* window) {
  if (window == nullptr) return nullptr;
  g_object_ref(window);
  return std::shared_ptr<GtkWindow>(window, [](GtkWindow* w) { g_object_unref(w); });
}

std::function<FileContext()> file_context_for(GtkWindow* window,
                                              const std::shared_ptr<shared::SharedHandle>& shared,
                                              std::shared_ptr<dialogs::DialogService> dialogs) {
  auto weak_window = std::make_shared<ui::gobject::WeakRef>(window);
  std::weak_ptr<shared::SharedHandle> weak_shared = shared;
  return [weak_window, weak_shared, dialogs = std::move(dialogs)] {
    const auto alive = weak_window->get<GtkWindow>();
    return FileContext{weak_shared.lock(), dialogs, hold_window(alive.get())};
  };
}

void install_file_drop(GtkWidget* widget, std::function<FileContext()> context) {
  GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  using Context = std::function<FileContext()>;
  g_signal_connect_data(
      target, "drop",
      G_CALLBACK(
          +[](GtkDropTarget*, const GValue* value, double, double, gpointer data) -> gboolean {
            if (!G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return FALSE;
            auto* files = static_cast<GdkFileList*>(g_value_get_boxed(value));
            if (files == nullptr) return FALSE;
            std::vector<fs::path> paths;
            std::vector<std::string> remote;
            GSList* list = gdk_file_list_get_files(files);
            for (GSList* at = list; at != nullptr; at = at->next) {
              GFile* file = G_FILE(at->data);
              if (char* path = g_file_get_path(file)) {
                paths.emplace_back(path);
                g_free(path);
              } else {
                char* uri = g_file_get_uri(file);
                remote.emplace_back(uri != nullptr ? uri : "");
                g_free(uri);
              }
            }
            g_slist_free(list);
            const FileContext ctx = (*static_cast<Context*>(data))();
            if (!ctx.shared) return FALSE;
            for (const std::string& uri : remote) {
              const std::string text = fmt::format("{} is not a file on this computer.", uri);
              ctx.shared->edit([&](Session& s) { s.add_plain_note("Drop", text); });
            }
            open_dropped_files(ctx, paths);
            return TRUE;
          }),
      new Context(std::move(context)),
      [](gpointer data, GClosure*) { delete static_cast<Context*>(data); }, GConnectFlags{});
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(target));
}

void guard_unsaved(const FileContext& ctx, std::function<void()> then, std::string question) {
  const bool unsaved = ctx.shared->read([](const Session& s) { return s.unsaved(); });
  if (!unsaved) {
    then();
    return;
  }
  dialogs::Alert ask{std::move(question),
                     "This project has changes that are not saved.",
                     {"Cancel", "Discard changes"},
                     0,
                     0};
  // Cancel, a closed dialog or a failed one keep everything as it was.
  ctx.dialogs->alert(ctx.window.get(), std::move(ask),
                     [then = std::move(then)](dialogs::AlertAnswer answer) {
                       if (answer == 1) then();
                     });
}

ActionOutcome open_file(const FileContext& ctx) {
  if (!ctx.window) return {"Open needs a window", false};
  guard_unsaved(ctx, [with = Answering(ctx)] { with(show_open_chooser); });
  return {"Choose a file", true};
}

ActionOutcome new_document(const FileContext& ctx) {
  guard_unsaved(
      ctx,
      [ctx] {
        ctx.shared->edit([](Session& s) {
          s.replace_document(mqli_map::load::new_document("Untitled"), std::nullopt, std::nullopt,
                             false, false);
        });
      },
      "Start a new document and discard unsaved changes?");
  return {"New document", true};
}

ActionOutcome place_file(const FileContext& ctx) {
  if (!ctx.window) return {"Place needs a window", false};
  dialogs::FileChoice choice;
  choice.kind = dialogs::FileChoice::Kind::Open;
  choice.title = "Place";
  choice.filters = file_filters(FilterMode::Place);
  choice.multiple = true;
  ctx.dialogs->choose_files(ctx.window.get(), std::move(choice),
                            [with = Answering(ctx)](std::vector<fs::path> files) {
                              with([&](const FileContext& c) {
                                for (const fs::path& file : files) place_finished(c, file);
                              });
                            });
  return {"Choose a file to place", true};
}

ActionOutcome save(const FileContext& ctx) {
  const SaveOutcome outcome =
      ctx.shared->edit([](Session& s) { return s.save(std::nullopt, SaveMode::Refuse); });
  report_failed_write(ctx, outcome);
  return save_or_ask(outcome, [&] { return save_as(ctx); });
}

ActionOutcome save_as(const FileContext& ctx) {
  if (!ctx.window) return {"Save needs a window", false};
  const std::string title = ctx.shared->read([](const Session& s) { return s.title(); });
  dialogs::FileChoice choice;
  choice.kind = dialogs::FileChoice::Kind::Save;
  choice.title = "Save as";
  choice.suggested_name = fmt::format("{}.{}", title, kNativeExtension);
  ctx.dialogs->choose_files(ctx.window.get(), std::move(choice),
                            [with = Answering(ctx)](std::vector<fs::path> files) {
                              if (files.empty()) return;
                              with([&](const FileContext& c) { saved_as_chosen(c, files.front()); });
                            });
  return {"Choose where to save", true};
}

ActionOutcome export_file(const FileContext& ctx, std::string_view id) {
  if (!ctx.window) return {"Export needs a window", false};
  if (id == "file.export_screens") {
    exporting::open_screens_dialog(ctx.shared, ctx.dialogs, ctx.window);
    return {"Export for Screens", true};
  }
  const ExportFormat format = id == "file.export_jpeg" ? ExportFormat::Jpeg
                              : id == "file.export_pdf" ? ExportFormat::Pdf
                              : id == "file.export_svg" ? ExportFormat::Svg
                                                        : ExportFormat::Png;
  exporting::open_export_dialog(ctx.shared, ctx.dialogs, ctx.window, format);
  return {"Export", true};
}

std::optional<ActionOutcome> run_file_action(const FileContext& ctx, std::string_view id) {
  if (id == "file.open" || id == "file.import") return open_file(ctx);
  if (id == "file.new" || id == "project.new") return new_document(ctx);
  if (id == "file.place") return place_file(ctx);
  if (id == "file.save") return save(ctx);
  if (id == "file.save_as") return save_as(ctx);
  if (id == "file.export_png" || id == "file.export_jpeg" || id == "file.export_pdf" ||
      id == "file.export_svg" || id == "file.export_screens") {
    return export_file(ctx, id);
  }
  return std::nullopt;
}

void install_file_actions(window::AppState& state, std::function<FileContext()> context) {
  static constexpr std::string_view kIds[] = {
      "file.new",         "project.new",     "file.open",       "file.import",
      "file.place",       "file.save",       "file.save_as",    "file.export_png",
      "file.export_jpeg", "file.export_pdf", "file.export_svg", "file.export_screens"};
  for (std::string_view id : kIds) {
    state.set_window_action(std::string(id), [context, id] {
      const FileContext ctx = context();
      // The session went with its window: nothing to act on.
      if (!ctx.shared) return ActionOutcome{"", 0};
      return *run_file_action(ctx, id);
    });
  }
}

void open_dropped_files(const FileContext& ctx, std::span<const fs::path> paths) {
  const bool alone = paths.size() == 1;
  for (const fs::path& path : paths) {
    switch (drop_road(path, alone)) {
      case DropRoad::Open:
        guard_unsaved(ctx, [with = Answering(ctx), path] {
          with([&](const FileContext& c) { open_and_report(c, path); });
        });
        break;
      case DropRoad::Refuse: {
        const std::string text = drop_alone_text(path);
        ctx.shared->edit([&](Session& s) { s.add_plain_note("Drop", text); });
        break;
      }
      case DropRoad::Place:
        place_finished(ctx, path);
        break;
    }
  }
}

std::string save_text(const SaveOutcome& outcome) {
  switch (outcome.kind) {
    case SaveOutcome::Kind::Saved:
      return fmt::format("Saved {}", io::import::file_name_of(outcome.path));
    case SaveOutcome::Kind::ReadOnly:
      return "This file is read-only here. Save a copy instead.";
    case SaveOutcome::Kind::NoPath:
      return "This document has no file yet. Save it as a file.";
    case SaveOutcome::Kind::ChangedOnDisk:
      return fmt::format(
          "{} changed on disk since it was opened. Keep both, overwrite, or open theirs.",
          io::import::file_name_of(outcome.path));
    case SaveOutcome::Kind::WriteFailed:
      break;
  }
  return fmt::format("Could not save: {}", outcome.error);
}

ActionOutcome save_or_ask(const SaveOutcome& outcome,
                          const std::function<ActionOutcome()>& ask_where) {
  if (outcome.kind == SaveOutcome::Kind::NoPath) return ask_where();
  return save_report(outcome);
}

ActionOutcome save_report(const SaveOutcome& outcome) {
  return {save_text(outcome),
          outcome.kind == SaveOutcome::Kind::Saved ? std::uint8_t{1} : std::uint8_t{0}};
}

fs::path with_native_extension(const fs::path& path) {
  const std::string name = io::import::file_name_of(path);
  if (name.empty()) return path;
  // "doc." has a dot and nothing after it: it becomes "doc.mqli".
  if (name.back() == '.') return fs::path(path.native() + std::string(kNativeExtension));
  if (!io::import::lowercase_extension(path).empty()) return path;
  return fs::path(fmt::format("{}.{}", path.native(), kNativeExtension));
}

DropRoad drop_road(const fs::path& path, bool alone) {
  const io::import::FileKind kind = io::import::classify_path(path);
  const bool own =
      kind == io::import::FileKind::Native ||
      (kind == io::import::FileKind::Design && io::import::opens_as_own_document(path));
  if (!own) return DropRoad::Place;
  return alone ? DropRoad::Open : DropRoad::Refuse;
}

std::string drop_alone_text(const fs::path& path) {
  return fmt::format("{} opens on its own. Drop it alone.", io::import::file_name_of(path));
}

std::vector<std::string> picture_extensions() {
  std::vector<std::string> out(kPictureExtensions.begin(), kPictureExtensions.end());
  if (io::import::heif_available())
    out.insert(out.end(), kHeifExtensions.begin(), kHeifExtensions.end());
  return out;
}

std::vector<dialogs::FileFilter> file_filters(FilterMode mode) {
  const std::vector<std::string> pictures = picture_extensions();
  const std::vector<std::string> design = design_extensions();
  std::vector<dialogs::FileFilter> out;
  if (mode == FilterMode::Open) {
    const std::vector<std::string> native{std::string(kNativeExtension)};
    out.push_back({"All supported files", joined(joined(native, design), pictures)});
    out.push_back({"Marqueline", native});
  } else {
    out.push_back({"All supported files", joined(design, pictures)});
  }
  out.push_back({"Design files", design});
  out.push_back({"Pictures", pictures});
  return out;
}

}  // namespace app::facade
