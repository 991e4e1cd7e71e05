#pragma once

// What a picker row made from a menu entry of the command table shows
// beside its id and label.

#include <string>
#include <vector>

#include "commands/menu.hpp"
#include "ui/chrome/words.hpp"

namespace app::facade {

// The entry's first shortcut with each "+" as a space ("Ctrl Shift G");
// empty for a command without one.
[[nodiscard]] std::string choice_hint(const commands::menu::MenuEntry& entry);

// The command needs something, such as a selection, before it can run.
[[nodiscard]] bool choice_needs_something(const commands::menu::MenuEntry& entry);

// One picker row per entry: the command's id and label, its hint, and
// `needs_selection` when the command needs something.
[[nodiscard]] ui::chrome::ChoiceItem menu_choice(const commands::menu::MenuEntry& entry);
// The rows of a menu, section after section, entry after entry.
[[nodiscard]] std::vector<ui::chrome::ChoiceItem> menu_choices(const commands::menu::Menu& menu);

}  // namespace app::facade
