#pragma once

// The structure commands: group, ungroup, delete, rename, lock and
// visibility, duplicate and move copy. Each builds one edit and says what
// to select afterwards.

#include <span>
#include <vector>

#include "commands/command.hpp"
#include "model/ids.hpp"

namespace commands::cmds::structure {

HandlerResult group(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult ungroup(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult delete_nodes(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult rename(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult lock(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult unlock(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult unlock_all(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult hide(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult show(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult hide_others(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult show_others(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult show_all(const CommandContext& ctx, std::span<const value::CommandArg> args);

// The siblings of the targets that are not targets themselves, each once,
// target by target in child order; empty when the targets do not resolve.
[[nodiscard]] std::vector<model::NodeId> others(const CommandContext& ctx,
                                                std::span<const value::CommandArg> args);

// `c` copies (1 to 100) of each top-level target above it, copy r shifted
// by 10·r right and down on the page.
HandlerResult duplicate(const CommandContext& ctx, std::span<const value::CommandArg> args);

// One copy of each top-level selected object, shifted by (dx, dy) on the
// page; the copies are selected in document order.
HandlerResult move_copy(const CommandContext& ctx, double dx, double dy);

}  // namespace commands::cmds::structure
