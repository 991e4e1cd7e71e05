#include "app/window/main_window.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <utility>

#include "app/canvas_host/canvas_host.hpp"
#include "app/shared/changes.hpp"
#include "app/shared/facade_ops.hpp"
#include "app/shared/shared.hpp"
#include "app/window/app_state.hpp"
#include "app/window/command_bar_place.hpp"
#include "ui/canvas/canvas_view.hpp"
#include "ui/canvas/mql_canvas.hpp"
#include "ui/commands/view_run.hpp"
#include "ui/gobject.hpp"
#include "ui/guides/guides_layer.hpp"
#include "ui/tools_layer/tools_layer.hpp"

namespace app::window {
namespace {

constexpr const char* kRecordKey = "mql-main-window";

// What the window keeps alive, released with it.
struct Record {
  std::shared_ptr<AppState> state;
  std::shared_ptr<ui::canvas::CanvasView> canvas_view;
};

void release_record(gpointer data) {
  delete static_cast<Record*>(data);
}

void update_title(GtkWindow* window, shared::SharedHandle& shared) {
  const std::string title = shared.read(
      [](const session::Session& s) { return window_title(s.title(), s.unsaved()); });
  const char* now = gtk_window_get_title(window);
  if (now == nullptr || title != now) gtk_window_set_title(window, title.c_str());
}

// The command bar over the canvas, and "/" on the window to open it.
void attach_command_bar(GtkWindow* window, GtkOverlay* overlay,
                        const std::shared_ptr<shared::SharedHandle>& shared,
                        const std::shared_ptr<ui::canvas::CanvasView>& view,
                        const std::shared_ptr<ui::guides::GuidesLayer>& guides,
                        const std::shared_ptr<AppState>& state) {
  std::weak_ptr<AppState> weak_state = state;
  std::weak_ptr<ui::canvas::CanvasView> weak_view = view;
  const auto canvas_owns = [weak_view] {
    auto v = weak_view.lock();
    return v && v->is_text_editing();
  };
  BarWiring wiring;
  wiring.focus_canvas = [weak_view] {
    if (auto v = weak_view.lock()) v->grab_focus();
  };
  wiring.canvas_owns_keys = canvas_owns;
  wiring.run_action = [weak_state](std::string_view id) {
    auto held = weak_state.lock();
    return held ? held->run_action(id).text : std::string();
  };
  std::weak_ptr<ui::guides::GuidesLayer> weak_guides = guides;
  wiring.run_view = [weak_guides](const commands::CommandEffect& effect) {
    auto layer = weak_guides.lock();
    if (!layer) return;
    if (const auto* t = std::get_if<commands::CommandEffect::ToggleView>(&effect.effect)) {
      (void)ui::commands::run_view_command(layer, t->command_id);
    } else if (const auto* c = std::get_if<commands::CommandEffect::CanvasStep>(&effect.effect)) {
      (void)ui::commands::run_view_command(layer, c->command_id);
    }
  };
  auto bar = place_command_bar(overlay, shared, std::move(wiring));

  // The session's notes (a refused edit, a file opened read-only) show in
  // the bar's reply line: the newest as the window opens, then each new one.
  auto weak_overlay = std::make_shared<ui::gobject::WeakRef>(overlay);
  std::weak_ptr<shared::SharedHandle> weak_shared = shared;
  const auto show_note = [weak_overlay, weak_shared](unsigned ms) {
    auto held = weak_overlay->get<GtkOverlay>();
    auto handle = weak_shared.lock();
    if (!held || !handle) return;
    if (auto note = shared::read_status_note(*handle)) show_reply(held.get(), note->first, ms);
  };
  // What start-up has to say stays longer: the window is only appearing.
  show_note(3 * kReplyShownMs);
  shared->subscribe([show_note](session::ChangeKind kind) {
    if (kind == shared::changes::kNotes[0]) show_note(kReplyShownMs);
  });
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  struct Slash {
    std::weak_ptr<ui::shell::CommandBar> bar;
    std::function<bool()> canvas_owns;
  };
  g_signal_connect_data(
      keys, "key-pressed",
      G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                     gpointer data) -> gboolean {
        auto* slash = static_cast<Slash*>(data);
        auto held = slash->bar.lock();
        return held && slash_opens_bar(*held, keyval, state, slash->canvas_owns);
      }),
      new Slash{bar, canvas_owns},
      [](gpointer data, GClosure*) { delete static_cast<Slash*>(data); }, GConnectFlags{});
  gtk_widget_add_controller(GTK_WIDGET(window), keys);
}

}  // namespace

std::string window_title(std::string_view document_name, bool unsaved) {
  return fmt::format("{}{} — Marqueline", unsaved ? "● " : "", document_name);
}

MainWindow build_main_window(GtkApplication* application,
                             std::shared_ptr<shared::SharedHandle> shared,
                             std::shared_ptr<AppState> state) {
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(application));
  gtk_window_set_default_size(window, kDefaultWidth, kDefaultHeight);
  update_title(window, *shared);

  GtkWidget* canvas = ui::canvas::new_canvas(canvas_host::CanvasHostImpl::make(shared));
  // The guides layer serves what the vector-tools layer around it leaves.
  auto guides =
      ui::guides::GuidesLayer::create(std::make_shared<canvas_host::GuidesHostImpl>(shared));
  ui::guides::GuidesLayer::attach(guides, canvas);
  ui::tools::ToolsLayer::attach(
      ui::tools::ToolsLayer::create(canvas_host::make_tool_host(shared), guides),
      canvas);
  auto view = std::make_shared<ui::canvas::CanvasView>(canvas);
  GtkWidget* packed = view->widget();
  GtkWidget* overlay = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(overlay), packed);
  g_object_unref(packed);
  gtk_window_set_child(window, overlay);
  attach_command_bar(window, GTK_OVERLAY(overlay), shared, view, guides, state);

  // The title follows saves, path changes and every edit; the listener
  // outlives the window, so it holds it weakly.
  auto weak = std::make_shared<ui::gobject::WeakRef>(window);
  std::weak_ptr<shared::SharedHandle> weak_shared = shared;
  shared->subscribe([weak, weak_shared](session::ChangeKind kind) {
    if (kind != 4 && kind != 7) return;
    auto held = weak->get<GtkWindow>();
    auto handle = weak_shared.lock();
    if (held && handle) update_title(held.get(), *handle);
  });

  g_object_set_data_full(G_OBJECT(window), kRecordKey, new Record{std::move(state), view},
                         release_record);
  return MainWindow{window, std::move(view), std::move(guides)};
}

ui::canvas::CanvasView* canvas_view_of(GtkWindow* window) {
  auto* record = static_cast<Record*>(g_object_get_data(G_OBJECT(window), kRecordKey));
  return record != nullptr ? record->canvas_view.get() : nullptr;
}

}  // namespace app::window
