#pragma once

// The window's menus, built from the command table: one "Project" menu and
// one bar per mode, each menu a titled list of sections of entries with the
// chords that run each command now. Plain values; the window draws them.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "commands/command.hpp"
#include "commands/keys.hpp"
#include "commands/registry.hpp"
#include "commands/shortcuts.hpp"

namespace commands {
struct CommandContext;
}

namespace commands::menu {

struct MenuEntry {
  std::vector<keys::KeyChord> chords;  // the first is the one a row shows
  std::string_view id;
  std::string_view label;
  bool checkable = false;
  CommandKind kind = CommandKind::Interface;
  CommandNeeds needs = CommandNeeds::Nothing;
  std::uint8_t section = 0;
  std::uint16_t order = 0;
};

struct Menu {
  std::vector<std::vector<MenuEntry>> sections;  // none empty
  std::string_view title;
  std::uint8_t menu = 0;
};

struct MenuSpec {
  std::string_view title;
  std::uint8_t menu = 0;
};

// The menus of a mode's bar, in bar order (`mode` is one ModeMask bit).
[[nodiscard]] std::span<const MenuSpec> menu_bar(ModeMask mode);

// The entries of menu `menu` offered in `mode`, hidden commands left out,
// in table order.
[[nodiscard]] std::vector<MenuEntry> menu_entries(const registry::Registry& registry,
                                                  std::uint8_t menu, ModeMask mode,
                                                  const shortcuts::ShortcutRemaps& remaps);
// Those entries sorted by section and order, cut into sections.
[[nodiscard]] Menu build_menu(const registry::Registry& registry,
                              const shortcuts::ShortcutRemaps& remaps, ModeMask mode,
                              std::string_view title, std::uint8_t menu);
[[nodiscard]] Menu project_menu(const registry::Registry& registry,
                                const shortcuts::ShortcutRemaps& remaps, ModeMask mode);
// The bar's menus that have an entry.
[[nodiscard]] std::vector<Menu> menus_for_mode(const registry::Registry& registry,
                                               const shortcuts::ShortcutRemaps& remaps,
                                               ModeMask mode);
// The groups whose built menu exists and has an entry, in order.
[[nodiscard]] std::vector<Menu> non_empty_groups(
    std::span<const MenuSpec> groups,
    const std::function<std::optional<Menu>(const MenuSpec&)>& build);

// The title of the menu the command belongs under (from the bar of `mode`
// when the command is offered there, else of its first mode); "" for none.
[[nodiscard]] std::string_view menu_title(const Command& command, ModeMask mode);
// Whether the entry's command can run in the context: its need, and on a
// locked document no edits.
[[nodiscard]] bool is_enabled(const MenuEntry& entry, const CommandContext& ctx);

}  // namespace commands::menu
