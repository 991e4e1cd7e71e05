#pragma once

// The small modal windows behind Move…, Rotate…, Scale…, Reflect…, Offset
// Path… and Average…: numbers or an axis, then one command with typed
// arguments through the window's own handle, so a page window's dialog
// acts on its own page. GTK main thread only.

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shared/shared.hpp"
#include "app/window/app_state.hpp"
#include "commands/value.hpp"

namespace app::window {

// What a dialog asks for and runs.
struct TransformField {
  std::string label;  // "Horizontal (pt):"
  std::string slot;   // the command's argument
  double start = 0;
  double lowest = 0;
  double highest = 0;
  std::string unit;  // the tooltip
};

struct TransformDialogSpec {
  std::string_view action;
  std::string title;
  std::string command;
  std::vector<TransformField> numbers;
  // An axis choice instead of numbers: the labels, the word each sends and
  // the one chosen at start.
  std::vector<std::pair<std::string, std::string>> axes;
  std::size_t start_axis = 0;
};

// None for an id that opens no transform dialog.
[[nodiscard]] std::optional<TransformDialogSpec> transform_dialog_spec(std::string_view action);

// The arguments the command gets for those values (numbers in field order,
// or the chosen axis).
[[nodiscard]] std::vector<commands::value::CommandArg> transform_args(
    const TransformDialogSpec& spec, const std::vector<double>& numbers, std::size_t axis);

// Runs the command; a refusal becomes a note labelled with the command id.
void run_transform(shared::SharedHandle& handle, const TransformDialogSpec& spec,
                   const std::vector<double>& numbers, std::size_t axis);

// The dialog over `parent` (none: "This needs a window"); "Select
// something first" without a selection. The title, or the refusal.
ActionOutcome open_transform_dialog(std::string_view action,
                                    const std::shared_ptr<shared::SharedHandle>& handle,
                                    GtkWindow* parent);

// Registers the six actions on the window's facade.
void install_transform_dialogs(AppState& state, GtkWindow* window);

}  // namespace app::window
