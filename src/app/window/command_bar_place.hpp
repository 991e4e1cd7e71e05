#pragma once

// The window's "/" key that opens the command bar, and who owns the keys.

#include <gtk/gtk.h>

#include <functional>

#include "app/window/command_ops.hpp"
#include "ui/shell/command_bar.hpp"

namespace app::window {

// Whether a text field (or the canvas's text editing) has the keys of the
// window holding `widget`.
[[nodiscard]] bool text_owns_keys(GtkWidget* widget, const std::function<bool()>& canvas_owns);

// The window's "/" row: "/" without Control, Alt or Super, while no text
// field owns the keys, opens the bar with the keys in its line. Whether the
// key was taken.
bool slash_opens_bar(ui::shell::CommandBar& bar, guint keyval, GdkModifierType state,
                     const std::function<bool()>& canvas_owns);

}  // namespace app::window
