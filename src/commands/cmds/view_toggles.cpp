// The toggles of the window's view (snapping, grids, rulers, guides): each
// hands its own id to the window, which flips the flag of that view.

#include "commands/cmds/cmds.hpp"
#include "commands/frame.hpp"

namespace commands::cmds {
namespace {

HandlerResult toggle(std::string_view id) {
  return CommandOutcome{CommandOutcome::Effect{CommandEffect{CommandEffect::ToggleView{std::string(id)}}}};
}

}  // namespace

HandlerResult toggle_snap_grid(const CommandContext&, std::span<const value::CommandArg>) {
  return toggle("view.snap_grid");
}
HandlerResult toggle_snap_pixel(const CommandContext&, std::span<const value::CommandArg>) {
  return toggle("view.snap_pixel");
}
HandlerResult toggle_pixel_grid(const CommandContext&, std::span<const value::CommandArg>) {
  return toggle("view.pixel_grid");
}
HandlerResult toggle_rulers(const CommandContext&, std::span<const value::CommandArg>) {
  return toggle("view.rulers");
}
HandlerResult toggle_ruler_mode(const CommandContext&, std::span<const value::CommandArg>) {
  return toggle("view.ruler_mode");
}
HandlerResult toggle_guides_hidden(const CommandContext&, std::span<const value::CommandArg>) {
  return toggle("guides.hide");
}
HandlerResult toggle_guides_locked(const CommandContext&, std::span<const value::CommandArg>) {
  return toggle("guides.lock");
}

}  // namespace commands::cmds
