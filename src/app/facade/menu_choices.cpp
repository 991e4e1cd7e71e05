#include "app/facade/menu_choices.hpp"

#include <algorithm>

namespace app::facade {

std::string choice_hint(const commands::menu::MenuEntry& entry) {
  if (entry.chords.empty()) return {};
  std::string hint = entry.chords.front().fmt();
  std::replace(hint.begin(), hint.end(), '+', ' ');
  return hint;
}

bool choice_needs_something(const commands::menu::MenuEntry& entry) {
  return entry.needs != commands::CommandNeeds::Nothing;
}

ui::chrome::ChoiceItem menu_choice(const commands::menu::MenuEntry& entry) {
  ui::chrome::ChoiceItem item;
  item.id = std::string(entry.id);
  item.label = std::string(entry.label);
  item.hint = choice_hint(entry);
  item.needs_selection = choice_needs_something(entry);
  return item;
}

std::vector<ui::chrome::ChoiceItem> menu_choices(const commands::menu::Menu& menu) {
  std::vector<ui::chrome::ChoiceItem> items;
  for (const auto& section : menu.sections) {
    for (const commands::menu::MenuEntry& entry : section) items.push_back(menu_choice(entry));
  }
  return items;
}

std::vector<ui::chrome::ChoiceItem> context_choices(
    const std::vector<commands::context_menu::ContextMenuEntry>& entries) {
  std::vector<ui::chrome::ChoiceItem> rows;
  rows.reserve(entries.size());
  for (const commands::context_menu::ContextMenuEntry& entry : entries) {
    ui::chrome::ChoiceItem& row = rows.emplace_back();
    if (entry.separator) {
      row.section = true;
      continue;
    }
    row.id = entry.id;
    row.label = entry.label;
    commands::menu::MenuEntry shown;
    shown.chords = entry.chords;
    row.hint = choice_hint(shown);
  }
  return rows;
}

}  // namespace app::facade
