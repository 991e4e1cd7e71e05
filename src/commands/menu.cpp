#include "commands/menu.hpp"

#include <algorithm>
#include <array>

#include "commands/frame.hpp"

namespace commands::menu {
namespace {

constexpr MenuSpec kDesignBar[] = {
    {"Edit", 1}, {"Object", 2}, {"Text", 3}, {"Arrange", 4}, {"View", 11}};
constexpr MenuSpec kBrowserBar[] = {{"Edit", 1}, {"Page", 8}, {"View", 11}};
constexpr MenuSpec kDrawBar[] = {{"Edit", 1}, {"Layer", 5}, {"Brush", 6}, {"View", 11}};
constexpr MenuSpec kMotionBar[] = {{"Edit", 1}, {"Object", 2}, {"Animation", 7}, {"View", 11}};
constexpr MenuSpec kOptimizeBar[] = {{"Edit", 1}, {"Page", 9}, {"Checks", 10}, {"View", 11}};

}  // namespace

std::span<const MenuSpec> menu_bar(ModeMask mode) {
  if (mode & mode_bits::kDesign) return kDesignBar;
  if (mode & mode_bits::kBrowserView) return kBrowserBar;
  if (mode & mode_bits::kDraw) return kDrawBar;
  if (mode & mode_bits::kMotion) return kMotionBar;
  if (mode & mode_bits::kOptimize) return kOptimizeBar;
  return kDesignBar;
}

std::vector<MenuEntry> menu_entries(const registry::Registry& registry, std::uint8_t menu,
                                    ModeMask mode, const shortcuts::ShortcutRemaps& remaps) {
  std::vector<MenuEntry> out;
  for (const Command& c : registry.commands()) {
    if (c.hidden || c.menu == kNoMenu || c.menu != menu || (c.modes & mode) == 0) continue;
    out.push_back({shortcuts::chords_for_command(remaps, registry, c.id), c.id, c.label,
                   c.checkable, c.kind, c.needs, c.section, c.order});
  }
  return out;
}

Menu build_menu(const registry::Registry& registry, const shortcuts::ShortcutRemaps& remaps,
                ModeMask mode, std::string_view title, std::uint8_t menu) {
  std::vector<MenuEntry> entries = menu_entries(registry, menu, mode, remaps);
  std::stable_sort(entries.begin(), entries.end(), [](const MenuEntry& a, const MenuEntry& b) {
    return a.section != b.section ? a.section < b.section : a.order < b.order;
  });
  Menu out{{}, title, menu};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i == 0 || entries[i].section != entries[i - 1].section) out.sections.emplace_back();
    out.sections.back().push_back(std::move(entries[i]));
  }
  return out;
}

Menu project_menu(const registry::Registry& registry, const shortcuts::ShortcutRemaps& remaps,
                  ModeMask mode) {
  return build_menu(registry, remaps, mode, "Project", 0);
}

std::vector<Menu> non_empty_groups(std::span<const MenuSpec> groups,
                                   const std::function<std::optional<Menu>(const MenuSpec&)>& build) {
  std::vector<Menu> out;
  for (const MenuSpec& group : groups) {
    std::optional<Menu> menu = build(group);
    if (!menu) continue;
    const bool any = std::any_of(menu->sections.begin(), menu->sections.end(),
                                 [](const auto& section) { return !section.empty(); });
    if (any) out.push_back(std::move(*menu));
  }
  return out;
}

std::vector<Menu> menus_for_mode(const registry::Registry& registry,
                                 const shortcuts::ShortcutRemaps& remaps, ModeMask mode) {
  return non_empty_groups(menu_bar(mode), [&](const MenuSpec& spec) -> std::optional<Menu> {
    return build_menu(registry, remaps, mode, spec.title, spec.menu);
  });
}

std::string_view menu_title(const Command& command, ModeMask mode) {
  if (command.menu == kNoMenu) return "";
  if (command.menu == 0) return "Project";
  ModeMask bar = mode;
  if ((command.modes & mode) == 0 && command.modes != 0) {
    bar = static_cast<ModeMask>(command.modes & -command.modes);  // its lowest bit
  }
  for (const MenuSpec& spec : menu_bar(bar)) {
    if (spec.menu == command.menu) return spec.title;
  }
  return "";
}

bool is_enabled(const MenuEntry& entry, const CommandContext& ctx) {
  if (!ctx.document.locked) return needs_met(ctx, entry.needs);
  if (entry.id == "edit.undo" || entry.id == "edit.redo" || entry.id == "file.place") return false;
  if (entry.id == "file.lock_document") return needs_met(ctx, entry.needs);
  if (entry.kind == CommandKind::Edit) return false;
  return needs_met(ctx, entry.needs);
}

}  // namespace commands::menu
