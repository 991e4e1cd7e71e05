#pragma once

// The commands that edit animation: keyframes, easing, motion paths, the
// timeline's length and the player's requests, with the operations the
// application's timeline calls directly. Every edit gives each changed object
// one SetMotion carrying its whole new motion; objects missing from the
// document are left out.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "commands/cmds/motion_commands.hpp"
#include "commands/frame.hpp"
#include "model/motion/track.hpp"

namespace commands::cmds::motion {

using model::motion::KeyValue;
using model::motion::Motion;
using model::motion::MotionProperty;

// A key of one object: (node, time in ms).
using KeyRef = std::pair<model::NodeId, double>;

// --- Shared steps -------------------------------------------------------------

// Appends the SetMotion of `node`; a motion without tracks and without a
// path is stored as none.
[[nodiscard]] model::tx::Tx push_set_motion(model::tx::Tx edit, model::NodeId node,
                                            Motion motion);

// The node's motion, or an empty one when it has none or is missing.
[[nodiscard]] Motion motion_of(const model::Document& doc, model::NodeId node);

// The value of `property` at `time`, the property's resting value where the
// motion has no key of it.
[[nodiscard]] KeyValue value_or_rest(const Motion& motion, MotionProperty property, double time);

// The node and its first key time within 1 ms of the playhead.
[[nodiscard]] std::optional<KeyRef> keyed_at(const CommandContext& ctx, model::NodeId node);

// Sets each (property, value) at `time`; a property without a track first
// gets a key at 0 holding its value there, when `time` is 1 ms or later.
[[nodiscard]] Motion set_keys_at(Motion motion,
                                 std::span<const std::pair<MotionProperty, KeyValue>> entries,
                                 double time);

// --- Keyframe operations ------------------------------------------------------

// "Add keyframe": keys every animated property (x, y, scale and opacity of an
// unanimated object) at `time` where there is none yet.
[[nodiscard]] model::tx::Tx add_keys_at(const CommandContext& ctx,
                                        std::span<const model::NodeId> nodes, double time);
// "Move keyframe": shifts the keys by `delta` ms, never before 0.
[[nodiscard]] model::tx::Tx move_keys(const CommandContext& ctx, std::span<const KeyRef> keys,
                                      double delta);
// "Easing": the easing of the listed keys on every track.
[[nodiscard]] model::tx::Tx ease_keys(const CommandContext& ctx, std::span<const KeyRef> keys,
                                      const model::motion::Easing& easing);
// "Keyframe value": one property of one object at the playhead.
[[nodiscard]] model::tx::Tx set_key_value(const CommandContext& ctx, model::NodeId node,
                                          MotionProperty property, KeyValue value);

// --- Motion path operations ---------------------------------------------------

// "Move path point": point `index` (from 0) of each node's motion path to
// (x, y) in page coordinates; nodes without that point add nothing.
[[nodiscard]] model::tx::Tx move_path_point(const CommandContext& ctx,
                                            std::span<const model::NodeId> nodes,
                                            std::size_t index, double x, double y);

// --- Timeline -----------------------------------------------------------------

// The page's timeline in ms: its latest key rounded up to 100 ms, at least
// the stored length (2400 ms without one) and at least 1000 ms.
[[nodiscard]] double timeline_length(const model::Document& doc, model::PageId page);
// The page's objects with a track or a motion path, in page order.
[[nodiscard]] std::vector<model::NodeId> animated_descendants(const model::Document& doc,
                                                              model::PageId page);
// The Browser View frame a page timeline is for: `given`, else the first
// selected one, else the only one on the page; or the sentence saying why
// there is none.
[[nodiscard]] std::expected<model::NodeId, std::string> timeline_browser_view(
    const model::Document& doc, model::PageId page, std::span<const model::NodeId> selection,
    std::optional<model::NodeId> given);

// Applies a request to the player; `length` is the timeline's length in ms.
void apply(TimelinePlayer& player, const Playback& request, double length);

}  // namespace commands::cmds::motion
