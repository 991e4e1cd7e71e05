#include "app/window/command_bar_place.hpp"

#include "app/window/command_bar_host.hpp"

namespace app::window {

namespace {

constexpr int kBottomMargin = 16;

}  // namespace

std::shared_ptr<ui::shell::CommandBar> place_command_bar(
    GtkOverlay* overlay, std::shared_ptr<shared::SharedHandle> handle, BarWiring wiring) {
  auto host = std::make_shared<WindowBarHost>(std::move(handle), std::move(wiring.run_view),
                                              std::move(wiring.run_action));
  ui::shell::CommandBar::Hooks hooks;
  hooks.on_outcome = std::move(wiring.on_outcome);
  hooks.on_focus_canvas = std::move(wiring.focus_canvas);
  GtkWidget* anchor = GTK_WIDGET(overlay);
  hooks.text_focus_test = [anchor, owns = wiring.canvas_owns_keys] {
    return text_owns_keys(anchor, owns);
  };
  std::shared_ptr<ui::shell::CommandBar> bar = ui::shell::CommandBar::create(host, std::move(hooks));

  // Until the window has its tool dock, the button and the bar sit side by
  // side over the bottom centre of the canvas.
  GtkWidget* dock = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_add_css_class(dock, "bar-dock");
  gtk_widget_set_halign(dock, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(dock, GTK_ALIGN_END);
  gtk_widget_set_margin_bottom(dock, kBottomMargin);
  gtk_box_append(GTK_BOX(dock), bar->dock_button());
  gtk_box_append(GTK_BOX(dock), bar->column());
  gtk_widget_set_valign(bar->column(), GTK_ALIGN_CENTER);
  gtk_overlay_add_overlay(overlay, dock);
  g_object_set_data_full(G_OBJECT(overlay), "mql-command-bar",
                         new std::shared_ptr<ui::shell::CommandBar>(bar), [](gpointer held) {
                           delete static_cast<std::shared_ptr<ui::shell::CommandBar>*>(held);
                         });
  return bar;
}

bool text_owns_keys(GtkWidget* widget, const std::function<bool()>& canvas_owns) {
  if (canvas_owns && canvas_owns()) return true;
  GtkRoot* root = gtk_widget_get_root(widget);
  GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
  return focus != nullptr && (GTK_IS_EDITABLE(focus) || GTK_IS_TEXT_VIEW(focus));
}

bool slash_opens_bar(ui::shell::CommandBar& bar, guint keyval, GdkModifierType state,
                     const std::function<bool()>& canvas_owns) {
  if (keyval != GDK_KEY_slash && keyval != GDK_KEY_KP_Divide) return false;
  if ((state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK)) != 0) {
    return false;
  }
  if (text_owns_keys(bar.entry(), canvas_owns)) return false;
  bar.summon();
  return true;
}

}  // namespace app::window
