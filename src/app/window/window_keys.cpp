#include "app/window/window_keys.hpp"

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "app/shared/changes.hpp"
#include "app/shared/facade_ops.hpp"
#include "app/window/app_state.hpp"
#include "app/window/transform_dialogs.hpp"
#include "ui/canvas/canvas_view.hpp"
#include "ui/gobject.hpp"

namespace app::window {
namespace {

struct Keys {
  std::weak_ptr<AppState> state;
  std::weak_ptr<ui::canvas::CanvasView> canvas;
};

gboolean on_key(GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType mods,
                gpointer data) {
  auto* keys = static_cast<Keys*>(data);
  auto state = keys->state.lock();
  if (!state) return FALSE;
  // Text being typed keeps its keys.
  GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
  GtkRoot* root = gtk_widget_get_root(widget);
  GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
  if (focus != nullptr && (GTK_IS_EDITABLE(focus) || GTK_IS_TEXT_VIEW(focus))) return FALSE;
  if (auto canvas = keys->canvas.lock(); canvas && canvas->is_text_editing()) return FALSE;
  const char* name = gdk_keyval_name(keyval);
  KeyEvent event{name ? name : "", keyval, (mods & GDK_CONTROL_MASK) != 0,
                 (mods & GDK_ALT_MASK) != 0, (mods & GDK_SHIFT_MASK) != 0,
                 (mods & (GDK_SUPER_MASK | GDK_META_MASK)) != 0};
  return state->key_pressed(event) ? TRUE : FALSE;
}

// Return and Escape while a proposal waits for review answer it before the
// canvas's own Escape (which would only deselect) can take the key.
gboolean on_proposal_key(GtkEventControllerKey* controller, guint keyval, guint keycode,
                         GdkModifierType mods, gpointer data) {
  if (keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter && keyval != GDK_KEY_Escape) {
    return FALSE;
  }
  if ((mods & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK)) != 0) {
    return FALSE;
  }
  auto state = static_cast<Keys*>(data)->state.lock();
  if (!state || !shared::read_proposal_ready(*state->shared())) return FALSE;
  return on_key(controller, keyval, keycode, mods, data);
}

}  // namespace

void connect_facade(GtkWindow* window, const std::shared_ptr<AppState>& state,
                    const std::shared_ptr<ui::canvas::CanvasView>& canvas,
                    const std::shared_ptr<ui::guides::GuidesLayer>& guides) {
  state->attach_canvas(canvas, guides);
  install_transform_dialogs(*state, window);

  // After the focused widget: the canvas's own keys and text fields come first.
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_BUBBLE);
  g_signal_connect_data(keys, "key-pressed", G_CALLBACK(on_key), new Keys{state, canvas},
                        [](gpointer data, GClosure*) { delete static_cast<Keys*>(data); },
                        GConnectFlags{});
  gtk_widget_add_controller(GTK_WIDGET(window), keys);
  GtkEventController* proposal_keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(proposal_keys, GTK_PHASE_CAPTURE);
  g_signal_connect_data(proposal_keys, "key-pressed", G_CALLBACK(on_proposal_key),
                        new Keys{state, canvas},
                        [](gpointer data, GClosure*) { delete static_cast<Keys*>(data); },
                        GConnectFlags{});
  gtk_widget_add_controller(GTK_WIDGET(window), proposal_keys);

  // The canvas follows the tool the session holds.
  std::weak_ptr<AppState> weak_state = state;
  std::weak_ptr<ui::canvas::CanvasView> weak_canvas = canvas;
  state->subscribe([weak_state, weak_canvas](shared::ChangeKind kind) {
    if (kind != shared::changes::kTool[0]) return;
    auto held = weak_state.lock();
    auto view = weak_canvas.lock();
    if (!held || !view) return;
    view->set_tool(held->shared()->read([](const shared::Session& s) { return s.tool(); }));
  });

  // The last of the window's close handlers, after the unsaved-changes
  // question and only when nothing kept the window: co-op ends with it.
  g_signal_connect_data(
      window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
        if (auto held = static_cast<Keys*>(data)->state.lock()) {
          held->set_coop(false);
        }
        return FALSE;
      }),
      new Keys{state, canvas}, [](gpointer data, GClosure*) { delete static_cast<Keys*>(data); },
      G_CONNECT_AFTER);

  auto weak_window = std::make_shared<ui::gobject::WeakRef>(window);
  state->set_close_callback([weak_window] {
    if (auto held = weak_window->get<GtkWindow>()) gtk_window_close(held.get());
  });
}

}  // namespace app::window
