#pragma once

// The component commands: make a component, add a variant, place an
// instance, detach, swap variant, reset overrides and select the main
// component.

#include <expected>
#include <span>
#include <vector>

#include "commands/command.hpp"
#include "model/ids.hpp"
#include "model/tx/tx.hpp"

namespace commands::cmds::components {

// The instances the targets are or lie in (the nearest one above each),
// each once; "select an instance" when there is none.
[[nodiscard]] std::expected<std::vector<model::NodeId>, CommandError> selected_instances(
    const CommandContext& ctx, std::span<const value::CommandArg> args);
// `tx` followed by the operations that bring the instances it affects up
// to date.
[[nodiscard]] model::tx::Tx with_instance_sync(const CommandContext& ctx, model::tx::Tx tx);

HandlerResult make(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult add_variant(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult place_instance(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult detach(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult swap_variant(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult reset_overrides(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult select_main(const CommandContext& ctx, std::span<const value::CommandArg> args);

}  // namespace commands::cmds::components
