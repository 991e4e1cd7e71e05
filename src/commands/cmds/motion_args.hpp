#pragma once

// How the motion commands read their typed numbers, and the outcomes they
// give back.

#include <optional>
#include <span>
#include <string_view>

#include "commands/frame.hpp"
#include "commands/cmds/args.hpp"

namespace commands::cmds::motion {

// The number applied to `base` by its operator.
[[nodiscard]] double related(double base, const NumberArg& n);

[[nodiscard]] inline HandlerResult edit(model::tx::Tx tx) {
  return CommandOutcome{CommandOutcome::Edit{std::move(tx), std::nullopt}};
}

[[nodiscard]] inline std::unexpected<CommandError> refuse(std::string_view text) {
  return std::unexpected(CommandError::message(std::string(text)));
}

inline constexpr std::string_view kNotFinite = "the result is not a finite number";

}  // namespace commands::cmds::motion
