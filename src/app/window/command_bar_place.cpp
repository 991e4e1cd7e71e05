#include "app/window/command_bar_place.hpp"

namespace app::window {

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
