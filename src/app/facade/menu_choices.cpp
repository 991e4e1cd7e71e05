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

}  // namespace app::facade
