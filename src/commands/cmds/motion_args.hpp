#pragma once

// How the motion commands read their typed numbers, and the outcomes they
// give back.

#include <optional>
#include <span>
#include <string_view>

#include "commands/frame.hpp"

namespace commands::cmds::motion {

struct TypedNumber {
  double value = 0.0;
  value::RelOp op = value::RelOp::Set;
};

// The first argument named `name` when it holds a number, an angle, a
// percent, a duration (ms) or a length not given in percent; none for any
// other kind or no such argument.
[[nodiscard]] std::optional<TypedNumber> typed_number(std::span<const value::CommandArg> args,
                                                      std::string_view name);

// The number applied to `base` by its operator.
[[nodiscard]] double related(double base, const TypedNumber& n);

[[nodiscard]] inline HandlerResult edit(model::tx::Tx tx) {
  return CommandOutcome{CommandOutcome::Edit{std::move(tx), std::nullopt}};
}

[[nodiscard]] inline std::unexpected<CommandError> refuse(std::string_view text) {
  return std::unexpected(CommandError::message(std::string(text)));
}

inline constexpr std::string_view kNotFinite = "the result is not a finite number";

}  // namespace commands::cmds::motion
