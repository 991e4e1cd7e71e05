#pragma once

// The motion commands as the command table and the typed line see them: the
// handlers, and the recording of edits as keyframes (in Motion mode with
// auto-key on, a finished edit that moves, turns, scales or fades objects
// becomes keys at the playhead, and the objects keep what they store).

#include "commands/frame.hpp"

namespace commands::cmds::motion {

// The edit with each such SetNode replaced by a SetMotion (preceded by a
// SetNode holding the changes keys cannot carry, when there are any). Other
// operations, size changes and objects not in the snapshot pass through. A
// turn is keyed as the shortest one, in (−180°, 180°]; an edit whose key
// would not be a finite number (a scale from 0) passes through unkeyed.
// Outside Motion mode or with auto-key off the edit comes back as it is.
[[nodiscard]] model::tx::Tx key_edit_in_motion(const CommandContext& ctx, model::tx::Tx edit);

HandlerResult add_keyframe(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult move_keyframe(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult delete_keyframe(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult ease(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult path_point(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult path_follow(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult path_remove(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult path_make(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult scrub(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult speed(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult length(const CommandContext& ctx, std::span<const value::CommandArg> args);

}  // namespace commands::cmds::motion
