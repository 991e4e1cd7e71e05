#pragma once

// What Motion mode's side panel shows of the selected object and the
// timeline, the one-line summary of an object's animated values beside its
// lane, and the jump to one of its keys. Row edits come back through the
// Properties edit path under the rows' keys.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/motion/easing.hpp"
#include "model/motion/track.hpp"
#include "ui/props/panel_rows.hpp"

namespace app::session {
class Session;
}

namespace app::motion_view {

struct MotionPanel {
  std::string title;
  std::vector<ui::props::PanelSection> sections;
  friend bool operator==(const MotionPanel&, const MotionPanel&) = default;
};

// The easings the "Easing in" row offers; its option index is the place in
// this table.
struct EasingPreset {
  std::string_view id;
  std::string_view label;
  model::motion::Easing easing;
};
[[nodiscard]] const std::array<EasingPreset, 5>& easing_presets();

[[nodiscard]] MotionPanel build_panel(const session::Session& s);

// "x 10 · y 20 · 45° · 150% · opacity 50% · #ff0000", the parts the motion
// animates; "no keys" for none.
[[nodiscard]] std::string values_at(const model::motion::Motion& motion, double ms);

// Selects key `index` (from 0, in time order) of the first selected object
// and puts the playhead on it; an index past its keys changes nothing.
void pick_key(session::Session& s, std::uint64_t index);

}  // namespace app::motion_view
