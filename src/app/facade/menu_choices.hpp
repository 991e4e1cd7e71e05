#pragma once

// What a picker row made from a menu entry of the command table shows
// beside its id and label.

#include <string>

#include "commands/menu.hpp"

namespace app::facade {

// The entry's first shortcut with each "+" as a space ("Ctrl Shift G");
// empty for a command without one.
[[nodiscard]] std::string choice_hint(const commands::menu::MenuEntry& entry);

// The command needs something, such as a selection, before it can run.
[[nodiscard]] bool choice_needs_something(const commands::menu::MenuEntry& entry);

}  // namespace app::facade
