#pragma once

// The right-click menus of the canvas and of a layers row: lists of command
// ids chosen by what was clicked and what is selected, each shown with its
// table label and the chords that run it now. The window turns the list
// into its popover and runs the chosen id.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "commands/keys.hpp"
#include "commands/registry.hpp"
#include "commands/shortcuts.hpp"
#include "model/ids.hpp"

namespace commands {
struct CommandContext;
}

namespace commands::context_menu {

struct ContextMenuEntry {
  bool separator = false;
  // A command id, or "pick:{uuid}" (select one of the objects under the
  // pointer), "page:{page id}" (move to that page), "panel:{command id}".
  std::string id;
  std::string label;
  std::vector<keys::KeyChord> chords;  // empty for the items not in the table
  std::array<std::uint8_t, 2> flags{};
  friend bool operator==(const ContextMenuEntry&, const ContextMenuEntry&) = default;
};

// What the window knows when the canvas menu opens.
struct CanvasFlags {
  bool paste_available = false;
  bool properties_available = false;  // copied properties to paste
  bool group_isolated = false;
  bool can_repeat_transform = false;
  bool export_marked = false;  // marks the empty-canvas menu's export entry
};

// The ids a right-click acts on: none over empty canvas, the selection
// when the clicked (first) id is selected, else the clicked id alone.
[[nodiscard]] std::vector<model::NodeId> context_targets(std::span<const model::NodeId> selection,
                                                         std::span<const model::NodeId> under);

// Adds the command's item when the registry knows the id.
void push_command_entry(std::vector<ContextMenuEntry>& entries, const registry::Registry& registry,
                        const shortcuts::ShortcutRemaps& remaps, std::string_view id);
// Adds a separator unless the list is empty or already ends with one.
void push_separator(std::vector<ContextMenuEntry>& entries);
// No separator twice in a row, none first or last.
void tidy(std::vector<ContextMenuEntry>& entries);

// The canvas menu for the context's selection (already made the targets)
// and the ids under the pointer.
[[nodiscard]] std::vector<ContextMenuEntry> canvas_menu(const registry::Registry& registry,
                                                        const shortcuts::ShortcutRemaps& remaps,
                                                        const CommandContext& ctx,
                                                        std::span<const model::NodeId> under,
                                                        const CanvasFlags& flags);
// The menu of a layers row; empty when the id names no node.
[[nodiscard]] std::vector<ContextMenuEntry> layer_row_menu(const registry::Registry& registry,
                                                           const shortcuts::ShortcutRemaps& remaps,
                                                           const CommandContext& ctx,
                                                           model::NodeId row, bool others_hidden);

}  // namespace commands::context_menu
