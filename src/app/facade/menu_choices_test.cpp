#include "app/facade/menu_choices.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "commands/registry.hpp"

namespace app::facade {
namespace {

using commands::menu::MenuEntry;

std::optional<MenuEntry> entry_of(std::string_view id) {
  const auto& reg = commands::registry::registry();
  for (const auto& menu : commands::menu::menus_for_mode(reg, {}, commands::mode_bits::kDesign)) {
    for (const auto& section : menu.sections) {
      for (const MenuEntry& entry : section) {
        if (entry.id == id) return entry;
      }
    }
  }
  return std::nullopt;
}

TEST(MenuChoices, HintsAndNeedsOfRegistryMenuEntries) {
  struct Case {
    std::string_view id;
    std::string hint;
    bool needs;
  } const cases[] = {
      {"object.ungroup", "Ctrl Shift G", true},
      {"edit.undo", "Ctrl Z", false},
  };
  for (const Case& c : cases) {
    const std::optional<MenuEntry> entry = entry_of(c.id);
    ASSERT_TRUE(entry) << c.id;
    EXPECT_EQ(choice_hint(*entry), c.hint) << c.id;
    EXPECT_EQ(choice_needs_something(*entry), c.needs) << c.id;
  }
  // The project menu's rows follow its sections and entries in order.
  const auto& reg = commands::registry::registry();
  const commands::menu::Menu project = commands::menu::project_menu(reg, {}, commands::mode_bits::kDesign);
  const std::vector<ui::chrome::ChoiceItem> rows = menu_choices(project);
  std::size_t at = 0;
  for (const auto& section : project.sections) {
    for (const MenuEntry& entry : section) {
      ASSERT_LT(at, rows.size());
      EXPECT_EQ(rows[at].id, entry.id);
      EXPECT_EQ(rows[at].label, entry.label);
      EXPECT_EQ(rows[at].hint, choice_hint(entry));
      EXPECT_EQ(rows[at].needs_selection, choice_needs_something(entry));
      ++at;
    }
  }
  EXPECT_EQ(at, rows.size());
  EXPECT_GT(rows.size(), 0U);
  MenuEntry bare;
  bare.id = "x.none";
  EXPECT_EQ(choice_hint(bare), "") << "a command without shortcuts";
}

}  // namespace
}  // namespace app::facade
