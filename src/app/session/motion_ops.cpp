// The session's keyframe edits (delete, add, easing, a value at the
// playhead, key and motion-path point drags with a live preview) and the
// timeline's property edits.

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/session/session.hpp"
#include "app/shared/changes.hpp"
#include "commands/cmds/motion.hpp"
#include "commands/geometry.hpp"
#include "model/motion/easing.hpp"
#include "model/motion/track.hpp"
#include "model/node.hpp"

namespace app::session {

namespace changes = shared::changes;

using model::NodeId;
using model::motion::Easing;
using model::motion::KeyValue;
using model::motion::Motion;
using model::motion::MotionProperty;
using model::tx::Tx;
namespace motion_cmds = commands::cmds::motion;

namespace {

constexpr std::string_view kNotFinite = "the result is not a finite number";

const Motion* motion_in(const model::Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  return entry != nullptr ? entry->node->motion.get() : nullptr;
}

bool all_finite(const KeyValue& value) {
  if (const double* n = value.as_number()) return std::isfinite(*n);
  const model::paint::Rgba* c = value.as_colour();
  return std::isfinite(c->r) && std::isfinite(c->g) && std::isfinite(c->b) && std::isfinite(c->a);
}

}  // namespace

commands::CommandContext Session::motion_context() const {
  return commands::CommandContext(command_env(), committed());
}

std::expected<void, std::string> Session::commit_motion(Tx tx, std::string_view op) {
  if (auto done = commit(std::move(tx), op); !done) {
    return std::unexpected(model::message(done.error()));
  }
  return {};
}

// ---------------------------------------------------------------- keyframes

std::expected<void, std::string> Session::delete_keyframes() {
  if (player_.selected_keyframes.empty()) {
    return std::unexpected(std::string("No key is selected"));
  }
  const commands::CommandContext ctx = motion_context();
  Tx tx = commands::begin_edit(ctx, "Delete keyframe");
  std::vector<NodeId> nodes;
  nodes.reserve(player_.selected_keyframes.size());
  for (const KeyRef& key : player_.selected_keyframes) nodes.push_back(key.first);
  std::stable_sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  // Each object's keys, in selection order, from one pass over the keys.
  std::vector<std::vector<double>> times(nodes.size());
  for (const KeyRef& key : player_.selected_keyframes) {
    const auto at = std::lower_bound(nodes.begin(), nodes.end(), key.first) - nodes.begin();
    times[static_cast<std::size_t>(at)].push_back(key.second);
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (ctx.document.node(nodes[i]) == nullptr) continue;
    Motion motion = motion_cmds::motion_of(ctx.document, nodes[i]);
    for (const double time : times[i]) motion = Motion::remove_keys_at(motion, time);
    tx = motion_cmds::push_set_motion(std::move(tx), nodes[i], std::move(motion));
  }
  auto done = commit_motion(std::move(tx), "motion.delete_keyframe");
  player_.selected_keyframes.clear();
  return done;
}

std::expected<bool, std::string> Session::add_keyframes() {
  if (selection_.empty()) return std::unexpected(std::string("Select an object to animate"));
  const commands::CommandContext ctx = motion_context();
  const bool first = std::none_of(selection_.begin(), selection_.end(), [&](NodeId id) {
    const Motion* motion = motion_in(ctx.document, id);
    return motion != nullptr && !motion->tracks.empty();
  });
  Tx tx = motion_cmds::add_keys_at(ctx, selection_, player_.playhead);
  const bool added = !tx.ops.empty();
  if (added) {
    if (auto done = commit_motion(std::move(tx), "motion.add_keyframe"); !done) return std::unexpected(done.error());
  }
  const commands::CommandContext now = motion_context();
  player_.selected_keyframes.clear();
  for (const NodeId id : selection_) {
    if (const auto key = motion_cmds::keyed_at(now, id)) player_.selected_keyframes.push_back(*key);
  }
  changes::queue(*this, changes::kTimeline);
  if (!added) return std::unexpected(std::string("There is a key here already"));
  return first;
}

std::expected<void, std::string> Session::set_easing(const Easing& easing) {
  const commands::CommandContext ctx = motion_context();
  Tx tx = commands::begin_edit(ctx, "Easing");
  if (!player_.selected_keyframes.empty()) {
    tx = motion_cmds::ease_keys(ctx, player_.selected_keyframes, easing);
  } else {
    for (const NodeId id : ctx.selection) {
      const Motion* motion = motion_in(ctx.document, id);
      if (motion == nullptr) continue;
      const std::vector<double> times = Motion::key_times(*motion);
      Motion eased = *motion;
      // The first key has no stretch arriving at it.
      for (std::size_t k = 1; k < times.size(); ++k) {
        eased = Motion::set_easing_at(eased, times[k], easing);
      }
      tx = motion_cmds::push_set_motion(std::move(tx), id, std::move(eased));
    }
  }
  if (tx.ops.empty()) return {};
  return commit_motion(std::move(tx), "motion.ease");
}

std::expected<void, std::string> Session::key_values(
    NodeId node, std::span<const std::pair<MotionProperty, KeyValue>> entries) {
  for (const auto& entry : entries) {
    if (!all_finite(entry.second)) return std::unexpected(std::string(kNotFinite));
  }
  const commands::CommandContext ctx = motion_context();
  Tx tx = commands::begin_edit(ctx, "Keyframe value");
  if (ctx.document.node(node) != nullptr) {
    tx = motion_cmds::push_set_motion(
        std::move(tx), node,
        motion_cmds::set_keys_at(motion_cmds::motion_of(ctx.document, node), entries,
                                 player_.playhead));
  }
  if (!tx.ops.empty()) {
    if (auto done = commit_motion(std::move(tx), "motion.value"); !done) return done;
  }
  if (const auto key = motion_cmds::keyed_at(motion_context(), node)) {
    player_.selected_keyframes = {*key};
  }
  changes::queue(*this, changes::kTimeline);
  return {};
}

std::expected<void, std::string> Session::key_value(NodeId node, std::uint8_t property,
                                                    const KeyValue& value) {
  const auto known = MotionProperty::from_code(property);
  if (!known) return std::unexpected(std::string("That property has no keys"));
  const std::pair<MotionProperty, KeyValue> entry{*known, value};
  return key_values(node, std::span(&entry, 1));
}

std::expected<void, std::string> Session::preview_motion(Tx tx, std::string_view op) {
  if (auto shown = preview_edit(std::move(tx), op); !shown) {
    return std::unexpected(model::message(shown.error()));
  }
  return {};
}

std::expected<void, std::string> Session::drag_keyframes(std::span<const KeyRef> keys,
                                                         double shift) {
  return preview_motion(motion_cmds::move_keys(motion_context(), keys, shift),
                        "motion.move_keyframe");
}

std::expected<void, std::string> Session::drag_path_point(NodeId node, std::size_t point, double x,
                                                          double y) {
  const commands::CommandContext ctx = motion_context();
  const geom::Rect bounds = commands::node_world_bounds(ctx.document, node);
  const double dx = x - (bounds.x0 + bounds.x1) / 2.0;
  const double dy = y - (bounds.y0 + bounds.y1) / 2.0;
  Tx tx = motion_cmds::move_path_point(ctx, std::span(&node, 1), point, dx, dy);
  if (tx.ops.empty()) return std::unexpected(std::string("That path has no such point"));
  return preview_motion(std::move(tx), "motion.path_point");
}

std::expected<void, std::string> Session::finish_motion_drag(std::optional<std::vector<KeyRef>> keys) {
  if (!history_.preview_open()) return {};
  // Ends as every gesture ends, so the instances of an edited main component
  // follow in the same step.
  if (auto done = commit_preview(std::nullopt); !done) {
    return std::unexpected(model::message(done.error()));
  }
  if (keys) {
    player_.selected_keyframes = std::move(*keys);
    prune_key_selection();
  }
  return {};
}

std::expected<void, std::string> Session::finish_keyframe_drag(std::vector<KeyRef> keys) {
  return finish_motion_drag(std::move(keys));
}

std::expected<void, std::string> Session::finish_path_point_drag() {
  return finish_motion_drag(std::nullopt);
}

// ---------------------------------------------------------------- timeline fields

bool Session::set_motion_switch(std::string_view key, bool on) {
  bool* flag = key == "m.loop" ? &player_.loop : key == "m.autokey" ? &player_.auto_key : nullptr;
  if (flag == nullptr) return false;
  if (*flag == on) return true;
  const commands::Playback request =
      key == "m.loop" ? commands::Playback{commands::Playback::ToggleLoop{}}
                      : commands::Playback{commands::Playback::ToggleAutoKey{}};
  motion_cmds::apply(player_, request, motion_cmds::timeline_length(shown(), current_page_));
  changes::queue(*this, changes::kTimelineState);
  return true;
}

bool Session::set_motion_number(std::string_view key, bool commit_edit, double value) {
  if (!key.starts_with("m.")) return false;
  const std::string_view name = key.substr(2);
  constexpr std::string_view kObjectKeys[] = {"x", "y", "scale", "opacity", "rotation", "key_time"};
  const bool object_key = std::find(std::begin(kObjectKeys), std::end(kObjectKeys), name) !=
                          std::end(kObjectKeys);
  if (!object_key || selection_.empty()) return set_timeline_number(name, commit_edit, value);
  if (!commit_edit) return true;
  const NodeId node = selection_.front();

  if (name == "key_time") {
    if (player_.selected_keyframes.empty() || !std::isfinite(value)) return true;
    const KeyRef first = player_.selected_keyframes.front();
    const double target = std::max(value * 1000.0, 0.0);
    if (drag_keyframes(std::span(&first, 1), target - first.second)) {
      (void)finish_keyframe_drag({KeyRef{first.first, target}});
    }
    return true;
  }

  std::vector<std::pair<MotionProperty, KeyValue>> entries;
  if (name == "x" || name == "y") {
    const Motion* motion = motion_in(committed(), node);
    const geom::Point at =
        motion != nullptr ? Motion::position_at(*motion, player_.playhead) : geom::Point{};
    entries = {{MotionProperty::X, KeyValue::number(name == "x" ? value : at.x)},
               {MotionProperty::Y, KeyValue::number(name == "y" ? value : at.y)}};
  } else if (name == "scale") {
    entries = {{MotionProperty::Scale, KeyValue::number(std::clamp(value / 100.0, 0.1, 3.0))}};
  } else if (name == "opacity") {
    entries = {{MotionProperty::Opacity, KeyValue::number(std::clamp(value / 100.0, 0.0, 1.0))}};
  } else {
    entries = {{MotionProperty::Rotation, KeyValue::number(value)}};
  }
  if (auto keyed = key_values(node, entries); !keyed) add_plain_note("keyframe", keyed.error());
  return true;
}

void Session::apply_playback(const commands::Playback& request) {
  motion_cmds::apply(player_, request, motion_cmds::timeline_length(shown(), current_page_));
  changes::queue(*this, changes::kTimelineState);
}

void Session::play_stretch(double from_ms, double to_ms) {
  player_.playhead = from_ms;
  player_.playing = true;
  player_.play_mode = commands::TimelinePlayer::PlayMode::UntilStop;
  player_.stop_time = to_ms;
  changes::queue(*this, changes::kTimelineState);
}

bool Session::set_timeline_number(std::string_view key, bool commit_edit, double value) {
  if (key != "speed" && key != "length") return false;
  if (!commit_edit) return true;
  if (key == "speed") {
    constexpr double kSpeeds[] = {0.25, 0.5, 1.0};
    // Truncated and saturating: not a number and negatives pick the first.
    const std::size_t index = value >= 3.0 ? 2 : value >= 0.0 ? static_cast<std::size_t>(value) : 0;
    const commands::Playback request{commands::Playback::Speed{kSpeeds[index]}};
    motion_cmds::apply(player_, request, motion_cmds::timeline_length(shown(), current_page_));
    changes::queue(*this, changes::kTimelineState);
    return true;
  }
  const double ms = std::round(value * 1000.0);
  if (!std::isfinite(ms)) {
    add_plain_note("length", kNotFinite);
    return true;
  }
  if (auto ran = run_command_line(fmt::format("length {:.0f}ms", ms)); !ran) {
    add_plain_note("length", ran.error());
  }
  return true;
}

}  // namespace app::session
