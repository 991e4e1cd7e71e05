#pragma once

// The stacking-order commands: bring to front, bring forward, send
// backward and send to back, each within the targets' own parents.

#include <cstdint>
#include <span>
#include <string_view>

#include "commands/command.hpp"

namespace commands::cmds::arrange {

enum class Mode : std::uint8_t { Front = 0, Forward = 1, Backward = 2, Back = 3 };

[[nodiscard]] HandlerResult arrange(const CommandContext& ctx,
                                    std::span<const value::CommandArg> args, Mode mode,
                                    std::string_view label);

HandlerResult front(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult forward(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult backward(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult back(const CommandContext& ctx, std::span<const value::CommandArg> args);

}  // namespace commands::cmds::arrange
