#pragma once

// The handlers the command table refers to.

#include <span>
#include <vector>

#include "commands/command.hpp"

namespace commands::cmds {

// The placeholder of a handler still to be built; run_handler answers
// "{id} is not available in this build" for it.
HandlerResult not_available(const CommandContext& ctx, std::span<const value::CommandArg> args);

// app.mode: the mode named by the argument `m` ("switch to which mode?"
// when there is none).
HandlerResult switch_mode(const CommandContext& ctx, std::span<const value::CommandArg> args);
// mode.next, mode.previous: the cycle Draw, Design, Motion, Optimize.
HandlerResult next_mode(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult previous_mode(const CommandContext& ctx, std::span<const value::CommandArg> args);

// Effect-only handlers: one playback request, or an empty selection.
HandlerResult play(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult pause(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult play_pause(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult toggle_loop(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult toggle_auto_key(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult toggle_motion_paths(const CommandContext& ctx,
                                  std::span<const value::CommandArg> args);
HandlerResult toggle_onion_skin(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult select_none(const CommandContext& ctx, std::span<const value::CommandArg> args);

// The view toggles: a ToggleView effect carrying the command's own id, for
// the window to flip that flag of its view (guides::toggle_view_flag).
HandlerResult toggle_snap_grid(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult toggle_snap_pixel(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult toggle_pixel_grid(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult toggle_rulers(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult toggle_ruler_mode(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult toggle_guides_hidden(const CommandContext& ctx,
                                   std::span<const value::CommandArg> args);
HandlerResult toggle_guides_locked(const CommandContext& ctx,
                                   std::span<const value::CommandArg> args);

// Collect for Export (true) or Remove from Export (false): sets the
// collected-for-export flag of each selected node whose flag differs; fails
// when that changes no node. The selection stays.
HandlerResult set_export_collected(const CommandContext& ctx, bool value);

// Gives the path, compound, mask and export entries of `table` their
// phrases and handlers (making them Edit entries without live preview) and
// appends the boolean path entries after the Object menu's last order, each
// only when its id is not in the table yet.
void complete_path_commands(std::vector<Command>& table);

}  // namespace commands::cmds
