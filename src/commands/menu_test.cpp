#include "commands/menu.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "commands/test_support.hpp"

namespace commands::menu {
namespace {

using namespace commands::testing;

const registry::Registry& reg() { return registry::registry(); }

// "Title: id id | id" per menu.
std::vector<std::string> bar_text(ModeMask mode, const shortcuts::ShortcutRemaps& remaps = {}) {
  std::vector<std::string> out;
  for (const Menu& m : menus_for_mode(reg(), remaps, mode)) {
    std::string line = std::string(m.title) + ":";
    for (std::size_t s = 0; s < m.sections.size(); ++s) {
      if (s > 0) line += " |";
      for (const MenuEntry& e : m.sections[s]) line += " " + std::string(e.id);
    }
    out.push_back(std::move(line));
  }
  return out;
}

bool lists(const std::vector<std::string>& bar, std::string_view id) {
  for (const std::string& line : bar) {
    if (line.find(" " + std::string(id) + " ") != std::string::npos ||
        line.ends_with(" " + std::string(id))) {
      return true;
    }
  }
  return false;
}

TEST(Menus, BarsPerModeListOnlyOfferedVisibleCommands) {
  struct Case {
    ModeMask mode;
    std::vector<std::string_view> titles;
  };
  const Case cases[] = {
      {mode_bits::kDesign, {"Edit", "Object", "Text", "Arrange", "View"}},
      {mode_bits::kBrowserView, {"Edit", "Page", "View"}},
      {mode_bits::kDraw, {"Edit", "Layer", "Brush", "View"}},
      {mode_bits::kMotion, {"Edit", "Object", "Animation", "View"}},
      {mode_bits::kOptimize, {"Edit", "Page", "Checks", "View"}},
  };
  for (const Case& c : cases) {
    const auto menus = menus_for_mode(reg(), {}, c.mode);
    std::vector<std::string_view> titles;
    for (const Menu& m : menus) {
      titles.push_back(m.title);
      for (const auto& section : m.sections) {
        ASSERT_FALSE(section.empty());
        for (const MenuEntry& e : section) {
          const Command* command = reg().find(e.id);
          EXPECT_FALSE(command->hidden) << e.id;
          EXPECT_NE(command->modes & c.mode, 0) << e.id;
          EXPECT_EQ(command->menu, m.menu) << e.id;
        }
      }
    }
    EXPECT_EQ(titles, c.titles);
    const auto bar = bar_text(c.mode);
    for (const Command& command : reg().commands()) {
      if (command.hidden) {
        EXPECT_FALSE(lists(bar, command.id)) << command.id;
      }
    }
  }
  EXPECT_FALSE(lists(bar_text(mode_bits::kMotion), "view.timeline"));
  EXPECT_TRUE(lists(bar_text(mode_bits::kDesign), "object.frame_selection"));
  EXPECT_FALSE(lists(bar_text(mode_bits::kMotion), "object.frame_selection"));
}

TEST(Menus, SectionsInOrderAndTheProjectMenu) {
  const Menu view = build_menu(reg(), {}, mode_bits::kDraw, "View", 11);
  std::vector<int> sections;
  for (const auto& s : view.sections) sections.push_back(s.front().section);
  EXPECT_TRUE(std::is_sorted(sections.begin(), sections.end()));
  EXPECT_EQ(std::set<int>(sections.begin(), sections.end()).size(), sections.size());
  for (const auto& s : view.sections) {
    for (std::size_t i = 1; i < s.size(); ++i) EXPECT_LT(s[i - 1].order, s[i].order);
  }

  const auto has = [](const Menu& m, std::string_view id) {
    for (const auto& s : m.sections) {
      for (const MenuEntry& e : s) {
        if (e.id == id) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(has(project_menu(reg(), {}, mode_bits::kBrowserView), "file.deploy"));
  EXPECT_FALSE(has(project_menu(reg(), {}, mode_bits::kDesign), "file.deploy"));
  EXPECT_EQ(project_menu(reg(), {}, mode_bits::kDesign).title, "Project");

  // Entries carry the chords that run the command now.
  const shortcuts::ShortcutRemaps remaps{
      {"file.save", keys::KeyChord::parse("Ctrl+Alt+Meta+Shift+U").value()}};
  const Menu project = project_menu(reg(), remaps, mode_bits::kDesign);
  for (const auto& s : project.sections) {
    for (const MenuEntry& e : s) {
      if (e.id == "file.save") {
        EXPECT_EQ(e.chords.at(0).fmt(), "Ctrl+Alt+Meta+Shift+U");
      } else if (e.id == "help.command_palette") {
        EXPECT_EQ(e.chords.size(), 2u);
      } else if (e.id == "project.all") {
        EXPECT_TRUE(e.chords.empty());
      }
    }
  }
}

TEST(Menus, EmptyGroupsAreDropped) {
  const MenuSpec groups[] = {{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}};
  const auto kept = non_empty_groups(groups, [](const MenuSpec& g) -> std::optional<Menu> {
    if (g.menu == 1) return std::nullopt;
    Menu m{{}, g.title, g.menu};
    if (g.menu == 2) m.sections = {{}};
    if (g.menu == 3) m.sections = {{}, {MenuEntry{}}};
    return m;
  });
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].title, "C");
}

TEST(Menus, TitlesAndEnabledEntries) {
  const auto title = [](std::string_view id, ModeMask mode) {
    return menu_title(*reg().find(id), mode);
  };
  EXPECT_EQ(title("layer.new", mode_bits::kDesign), "Layer");
  EXPECT_EQ(title("browser.reload", mode_bits::kOptimize), "Page");
  EXPECT_EQ(title("file.save", mode_bits::kDraw), "Project");
  EXPECT_EQ(title("selection.select", mode_bits::kDesign), "");
  EXPECT_EQ(title("edit.undo", mode_bits::kMotion), "Edit");

  Document doc;
  const NodeId rect = add(doc, doc.pages[0].id, node_of(model::NodeKind::Tag::Rect));
  const auto entry = [](std::string_view id) {
    const Command& c = *reg().find(id);
    return MenuEntry{{}, c.id, c.label, c.checkable, c.kind, c.needs, c.section, c.order};
  };
  CommandContext open = context(doc, {rect});
  EXPECT_TRUE(is_enabled(entry("edit.undo"), open));
  EXPECT_TRUE(is_enabled(entry("edit.cut"), open));
  open.selection.clear();
  EXPECT_FALSE(is_enabled(entry("edit.cut"), open));
  // is_enabled does not look at modes.
  EXPECT_TRUE(is_enabled(entry("layer.new"), open));

  Document locked_doc = doc;
  locked_doc.locked = true;
  const CommandContext locked = context(locked_doc, {rect});
  EXPECT_FALSE(is_enabled(entry("edit.undo"), locked));
  EXPECT_FALSE(is_enabled(entry("edit.redo"), locked));
  EXPECT_FALSE(is_enabled(entry("file.place"), locked));
  EXPECT_FALSE(is_enabled(entry("edit.cut"), locked));
  EXPECT_TRUE(is_enabled(entry("file.lock_document"), locked));
  EXPECT_TRUE(is_enabled(entry("edit.copy"), locked));
  EXPECT_FALSE(is_enabled(entry("edit.copy"), context(locked_doc)));
}

}  // namespace
}  // namespace commands::menu
