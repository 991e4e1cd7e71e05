#pragma once

// The design-token commands (use, detach, new and rename a token) and the
// choice of the document's current token mode.

#include <span>

#include "commands/command.hpp"
#include "commands/value.hpp"

namespace commands::cmds::token {

HandlerResult apply(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult detach(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult make(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult rename(const CommandContext& ctx, std::span<const value::CommandArg> args);
// The listed mode equal to the typed name with A to Z folded, in its
// stored spelling.
HandlerResult show_mode(const CommandContext& ctx, std::span<const value::CommandArg> args);

}  // namespace commands::cmds::token
