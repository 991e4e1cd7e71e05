#pragma once

// The Type menu's steps (size, leading, baseline shift and tracking in
// fixed amounts) as data, and the one-field text changes the Properties
// panel hands to the formatting operation.

#include <cstdint>
#include <string_view>
#include <variant>

#include "commands/cmds/text.hpp"

namespace app::text_steps {

using StepKind = std::uint8_t;
inline constexpr StepKind kTracking = 0;
inline constexpr StepKind kLeading = 1;
inline constexpr StepKind kBaselineShift = 2;
inline constexpr StepKind kFontSize = 3;
inline constexpr StepKind kResetTracking = 255;
inline constexpr StepKind kNotAStep = 254;

struct TypeStep {
  StepKind kind = kNotAStep;
  double amount = 0.0;
  friend bool operator==(const TypeStep&, const TypeStep&) = default;
};

// The step a command id names; kind kNotAStep for any other id.
[[nodiscard]] TypeStep parse_step(std::string_view command_id);

// The undo label of a formatting change of that kind: "Tracking" (also for
// a reset), "Leading", "Baseline Shift", "Font Size".
[[nodiscard]] std::string_view step_label(StepKind kind);

// What one step does to a run: the formatting engine's step change, or
// tracking 0 for a reset.
[[nodiscard]] commands::cmds::text::FormatChange step_change(TypeStep step);

// The Properties panel's one-field setters, by their labels: "Leading"
// (back to automatic, the value unused), "Underline" (a flag), "Case" (the
// case byte), "Font Style" and "Font" (texts). None for another label or a
// value of the wrong kind.
using SetterValue = std::variant<std::monostate, bool, std::uint8_t, std::string_view>;
[[nodiscard]] std::optional<commands::cmds::text::FormatChange> text_setter(
    std::string_view label, SetterValue value);

}  // namespace app::text_steps
