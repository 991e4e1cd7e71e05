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

// How long a reply stays over the canvas.
inline constexpr unsigned kReplyShownMs = 4000;

struct BarWiring {
  ViewRunner run_view;                                        // the canvas's view commands
  std::function<std::string(std::string_view)> run_action;   // "edit.undo", "edit.redo"
  std::function<void()> focus_canvas;
  // Told every reply the bar shows; may be empty.
  std::function<void(const std::string&)> on_outcome;
  // True while the canvas edits a text (it owns the keys then).
  std::function<bool()> canvas_owns_keys;
};

// Builds the bar for the window of `handle` and puts it over `overlay`,
// with the line above it that shows each reply for a few seconds; the
// overlay keeps both for its own life.
std::shared_ptr<ui::shell::CommandBar> place_command_bar(
    GtkOverlay* overlay, std::shared_ptr<shared::SharedHandle> handle, BarWiring wiring);

// The reply line of the bar over `overlay` (a label, hidden while there is
// none); null when no bar was placed there.
[[nodiscard]] GtkWidget* reply_label(GtkOverlay* overlay);
// Shows `text` in that line for `ms`; nothing without a bar.
void show_reply(GtkOverlay* overlay, const std::string& text, unsigned ms = kReplyShownMs);

// Whether a text field (or the canvas's text editing) has the keys of the
// window holding `widget`.
[[nodiscard]] bool text_owns_keys(GtkWidget* widget, const std::function<bool()>& canvas_owns);

// The window's "/" row: "/" without Control, Alt or Super, while no text
// field owns the keys, opens the bar with the keys in its line. Whether the
// key was taken.
bool slash_opens_bar(ui::shell::CommandBar& bar, guint keyval, GdkModifierType state,
                     const std::function<bool()>& canvas_owns);

}  // namespace app::window
