#pragma once

// The command bar in a document window: its dock button and bar over the
// bottom centre of the canvas, and the window's "/" key that opens it.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/window/command_ops.hpp"
#include "ui/shell/command_bar.hpp"

namespace app::window {

struct BarWiring {
  ViewRunner run_view;                                        // the canvas's view commands
  std::function<std::string(std::string_view)> run_action;   // "edit.undo", "edit.redo"
  std::function<void()> focus_canvas;
  std::function<void(const std::string&)> on_outcome;       // may be empty
  // True while the canvas edits a text (it owns the keys then).
  std::function<bool()> canvas_owns_keys;
};

// Builds the bar for the window of `handle` and puts it over `overlay`;
// the overlay keeps it for its own life.
std::shared_ptr<ui::shell::CommandBar> place_command_bar(
    GtkOverlay* overlay, std::shared_ptr<shared::SharedHandle> handle, BarWiring wiring);

// Whether a text field (or the canvas's text editing) has the keys of the
// window holding `widget`.
[[nodiscard]] bool text_owns_keys(GtkWidget* widget, const std::function<bool()>& canvas_owns);

// The window's "/" row: "/" without Control, Alt or Super, while no text
// field owns the keys, opens the bar with the keys in its line. Whether the
// key was taken.
bool slash_opens_bar(ui::shell::CommandBar& bar, guint keyval, GdkModifierType state,
                     const std::function<bool()>& canvas_owns);

}  // namespace app::window
