#pragma once

// What a picker row made from a menu entry of the command table shows
// beside its id and label.

#include <string>
#include <vector>

#include "commands/cmds/context_menu.hpp"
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
// The rows of a right-click menu: separators as section rows, the chords
// that run an entry now as its hint.
[[nodiscard]] std::vector<ui::chrome::ChoiceItem> context_choices(
    const std::vector<commands::context_menu::ContextMenuEntry>& entries);

}  // namespace app::facade
