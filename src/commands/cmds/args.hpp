#pragma once

// How handlers read their typed arguments: by name, as text or as a number
// with its operator. Every handler reads them through these.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/value.hpp"

namespace commands::cmds {

// The first argument named `name`, or none.
[[nodiscard]] const value::CommandArg* find_arg(std::span<const value::CommandArg> args,
                                                std::string_view name);

// The text of the first argument named `name`, when it carries text.
[[nodiscard]] std::optional<std::string> text_arg(std::span<const value::CommandArg> args,
                                                  std::string_view name);

// A number, angle, percent or duration (ms), or a length in points: its
// value and operator.
struct NumberArg {
  double value = 0.0;
  value::RelOp op = value::RelOp::Set;
};
[[nodiscard]] std::optional<NumberArg> number_arg(std::span<const value::CommandArg> args,
                                                  std::string_view name);

// The number as a signed amount: "-3" is typed as "subtract 3".
[[nodiscard]] inline double signed_value(const NumberArg& n) {
  return n.op == value::RelOp::Subtract ? -n.value : n.value;
}

}  // namespace commands::cmds
