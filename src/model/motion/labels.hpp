#pragma once

// Motion property names as people type them, and the titles and held states
// the page-motion inspector shows for a listed page animation.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/motion/page.hpp"
#include "model/motion/track.hpp"

namespace model::motion {

// A property name as typed or sent by an agent: White_Space trimmed at both
// ends, ASCII letters folded, then one of x, y, s, o, path, scale, color,
// colour, rotate, opacity, rotation. None for anything else.
[[nodiscard]] std::optional<MotionProperty> parse_property(std::string_view text);

namespace page {

// "Group · {n} {word}s" for an animation that runs on n ≥ 2 distinct
// selectors, the word taken from the entry's label; the empty text (show the
// label) otherwise. `selectors` holds one selector per animated element.
[[nodiscard]] std::string group_label(std::string_view label,
                                      std::span<const std::string> selectors);

// The pointer or focus state to hold so that a CSS transition can be
// previewed: `trigger` itself when `kind` is "css-transition" and the trigger
// is hover, focus, active, focus-within or focus-visible; else the empty text.
// The result points into `trigger`.
[[nodiscard]] std::string_view forced_state(std::string_view kind, std::string_view trigger);

// The same for a listed animation: its label and target selectors, its kind
// and trigger.
[[nodiscard]] inline std::string group_label(const PageAnimation& entry) {
  return group_label(entry.label, entry.selectors);
}
[[nodiscard]] inline std::string_view forced_state(const PageAnimation& entry) {
  return forced_state(entry.kind, entry.trigger);
}

}  // namespace page
}  // namespace model::motion
