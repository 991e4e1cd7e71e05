// The keyframe commands and the steps every motion command shares.

#include "commands/cmds/motion.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "commands/cmds/motion_args.hpp"
#include "model/node.hpp"

namespace commands::cmds::motion {
namespace {

using model::NodeId;
using model::motion::Easing;
using model::tx::Tx;

const model::Node* node_in(const model::Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  return entry != nullptr ? entry->node.get() : nullptr;
}

// The listed keys per object, objects in ascending id order, each object's
// times in list order; objects missing from the document are left out.
std::map<NodeId, std::vector<double>> keys_by_object(const model::Document& doc,
                                                     std::span<const KeyRef> keys) {
  std::map<NodeId, std::vector<double>> out;
  for (const auto& [id, time] : keys) {
    if (node_in(doc, id) != nullptr) out[id].push_back(time);
  }
  return out;
}

// The keys a move or delete acts on: the selected keys, else each target's
// key at the playhead.
std::vector<KeyRef> keys_to_act_on(const CommandContext& ctx,
                                   std::span<const value::CommandArg> args) {
  std::vector<KeyRef> keys;
  if (!ctx.player.selected_keyframes.empty()) {
    for (const KeyRef& key : ctx.player.selected_keyframes) {
      if (node_in(ctx.document, key.first) != nullptr) keys.push_back(key);
    }
    return keys;
  }
  const auto targets = target_nodes(ctx, args);
  if (!targets) return keys;
  for (NodeId id : *targets) {
    if (auto key = keyed_at(ctx, id)) keys.push_back(*key);
  }
  return keys;
}

// The time typed in `t` from `base`, or `base` when there is none; below 0
// (or not a number) it is 0.
std::expected<double, CommandError> time_from(std::span<const value::CommandArg> args,
                                              double base, bool required,
                                              std::string_view missing) {
  const auto typed = number_arg(args, "t");
  if (!typed && required) return refuse(missing);
  const double time = typed ? related(base, *typed) : base;
  if (std::isinf(time) && time > 0.0) return refuse(kNotFinite);
  return time > 0.0 ? time : 0.0;
}

std::optional<Easing> easing_of(const value::EasingArg& arg) {
  if (const auto* word = std::get_if<value::EasingArg::Keyword>(&arg.value)) {
    return Easing::from_word(word->text);
  }
  if (const auto* c = std::get_if<value::EasingArg::CubicBezier>(&arg.value)) {
    return Easing::cubic_bezier(c->points[0], c->points[1], c->points[2], c->points[3]);
  }
  const auto& s = std::get<value::EasingArg::Spring>(arg.value);
  return Easing::spring(s.stiffness, s.damping);
}

}  // namespace


double related(double base, const NumberArg& n) {
  switch (n.op) {
    case value::RelOp::Set:
      return n.value;
    case value::RelOp::Add:
      return base + n.value;
    case value::RelOp::Subtract:
      return base - n.value;
    case value::RelOp::Multiply:
      return n.value * base;
    case value::RelOp::Divide:
      return base / n.value;
  }
  return n.value;
}

// --- Shared steps -------------------------------------------------------------

Tx push_set_motion(Tx edit, NodeId node, Motion motion) {
  std::shared_ptr<const Motion> stored;
  if (!motion.tracks.empty() || motion.path) {
    stored = std::make_shared<const Motion>(std::move(motion));
  }
  edit.push(model::tx::TxOp::SetMotion{node, std::move(stored)});
  return edit;
}

Motion motion_of(const model::Document& doc, NodeId node) {
  const model::Node* n = node_in(doc, node);
  return n != nullptr && n->motion ? *n->motion : Motion{};
}

KeyValue value_or_rest(const Motion& motion, MotionProperty property, double time) {
  if (auto v = Motion::value_at(motion, property, time)) return *v;
  switch (property) {
    case MotionProperty::Scale:
    case MotionProperty::Opacity:
      return KeyValue::number(1.0);
    case MotionProperty::Colour:
      return KeyValue::colour(model::paint::Rgba{0.0f, 0.0f, 0.0f, 1.0f});
    default:
      return KeyValue::number(0.0);
  }
}

std::optional<KeyRef> keyed_at(const CommandContext& ctx, NodeId node) {
  const model::Node* n = node_in(ctx.document, node);
  if (n == nullptr || !n->motion) return std::nullopt;
  const auto time = Motion::key_near(*n->motion, ctx.player.playhead);
  if (!time) return std::nullopt;
  return KeyRef{node, *time};
}

Motion set_keys_at(Motion motion, std::span<const std::pair<MotionProperty, KeyValue>> entries,
                   double time) {
  for (const auto& [property, value] : entries) {
    const model::motion::Track* track = Motion::track(motion, property);
    if (time >= 1.0 && (track == nullptr || track->keys->empty())) {
      // A new track starts from rest at the beginning of the timeline.
      motion = Motion::set_key(motion, property, value_or_rest(motion, property, 0.0),
                               std::nullopt, 0.0);
    }
    motion = Motion::set_key(motion, property, value, std::nullopt, time);
  }
  return motion;
}

// --- Keyframe operations ------------------------------------------------------

Tx add_keys_at(const CommandContext& ctx, std::span<const NodeId> nodes, double time) {
  Tx tx = begin_edit(ctx, "Add keyframe");
  for (NodeId id : nodes) {
    if (node_in(ctx.document, id) == nullptr) continue;
    const Motion before = motion_of(ctx.document, id);
    std::vector<MotionProperty> properties;
    if (before.tracks.empty()) {
      properties = {MotionProperty::X, MotionProperty::Y, MotionProperty::Scale,
                    MotionProperty::Opacity};
    } else {
      for (const model::motion::Track& track : before.tracks) {
        if (track.property != MotionProperty::Path) properties.push_back(track.property);
      }
    }
    Motion after = before;
    for (MotionProperty property : properties) {
      const model::motion::Track* track = Motion::track(after, property);
      if (track != nullptr &&
          std::any_of(track->keys->begin(), track->keys->end(), [&](const auto& key) {
            return std::abs(key.time - time) < model::motion::kSameTimeMs;
          })) {
        continue;
      }
      const std::pair<MotionProperty, KeyValue> entry{property,
                                                      value_or_rest(before, property, time)};
      after = set_keys_at(std::move(after), std::span(&entry, 1), time);
    }
    if (!(after == before)) tx = push_set_motion(std::move(tx), id, std::move(after));
  }
  return tx;
}

Tx move_keys(const CommandContext& ctx, std::span<const KeyRef> keys, double delta) {
  Tx tx = begin_edit(ctx, "Move keyframe");
  if (keys.empty() || !std::isfinite(delta)) return tx;
  double earliest = keys.front().second;
  for (const KeyRef& key : keys) earliest = std::min(earliest, key.second);
  // No key moves before 0.
  if (std::isfinite(earliest)) delta = std::max(delta, -earliest);
  for (auto& [id, times] : keys_by_object(ctx.document, keys)) {
    Motion motion = motion_of(ctx.document, id);
    std::sort(times.begin(), times.end());
    // The key travelling furthest ahead moves first, so none lands on a key
    // still to move.
    if (delta > 0.0) std::reverse(times.begin(), times.end());
    for (double time : times) motion = Motion::move_keys(motion, time, time + delta);
    tx = push_set_motion(std::move(tx), id, std::move(motion));
  }
  return tx;
}

Tx ease_keys(const CommandContext& ctx, std::span<const KeyRef> keys, const Easing& easing) {
  Tx tx = begin_edit(ctx, "Easing");
  for (const auto& [id, times] : keys_by_object(ctx.document, keys)) {
    Motion motion = motion_of(ctx.document, id);
    for (double time : times) motion = Motion::set_easing_at(motion, time, easing);
    tx = push_set_motion(std::move(tx), id, std::move(motion));
  }
  return tx;
}

Tx set_key_value(const CommandContext& ctx, NodeId node, MotionProperty property,
                 KeyValue value) {
  Tx tx = begin_edit(ctx, "Keyframe value");
  if (node_in(ctx.document, node) == nullptr) return tx;
  const std::pair<MotionProperty, KeyValue> entry{property, std::move(value)};
  return push_set_motion(
      std::move(tx), node,
      set_keys_at(motion_of(ctx.document, node), std::span(&entry, 1), ctx.player.playhead));
}

// --- Handlers -----------------------------------------------------------------

HandlerResult add_keyframe(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(targets.error());
  const auto time = time_from(args, ctx.player.playhead, false, {});
  if (!time) return std::unexpected(time.error());
  Tx tx = add_keys_at(ctx, *targets, *time);
  if (tx.ops.empty()) return refuse("there is a key here already");
  return edit(std::move(tx));
}

HandlerResult move_keyframe(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const std::vector<KeyRef> keys = keys_to_act_on(ctx, args);
  if (keys.empty()) return refuse("select a key first");
  double base = keys.front().second;
  for (const KeyRef& key : keys) base = std::min(base, key.second);
  const auto time = time_from(args, base, true, "move the key to when?");
  if (!time) return std::unexpected(time.error());
  return edit(move_keys(ctx, keys, *time - base));
}

HandlerResult delete_keyframe(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const std::vector<KeyRef> keys = keys_to_act_on(ctx, args);
  if (keys.empty()) return refuse("no key to delete");
  Tx tx = begin_edit(ctx, "Delete keyframe");
  for (const auto& [id, times] : keys_by_object(ctx.document, keys)) {
    Motion motion = motion_of(ctx.document, id);
    for (double time : times) motion = Motion::remove_keys_at(motion, time);
    tx = push_set_motion(std::move(tx), id, std::move(motion));
  }
  return edit(std::move(tx));
}

HandlerResult ease(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const value::EasingArg* typed = nullptr;
  for (const value::CommandArg& arg : args) {
    if (arg.name != "e") continue;
    if (const auto* e = std::get_if<value::ArgValue::Easing>(&arg.value.value)) {
      typed = &e->easing;
    }
    break;
  }
  if (typed == nullptr) return refuse("which easing?");
  const std::optional<Easing> easing = easing_of(*typed);
  if (!easing) return refuse("no such easing");
  if (!Easing::checked(*easing)) return refuse(kNotFinite);

  std::vector<KeyRef> selected;
  for (const KeyRef& key : ctx.player.selected_keyframes) {
    if (node_in(ctx.document, key.first) != nullptr) selected.push_back(key);
  }
  if (!selected.empty()) return edit(ease_keys(ctx, selected, *easing));

  const auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(targets.error());
  Tx tx = begin_edit(ctx, "Easing");
  for (NodeId id : *targets) {
    const model::Node* node = node_in(ctx.document, id);
    if (node == nullptr || !node->motion) continue;
    Motion motion = *node->motion;
    if (motion.tracks.empty() && !motion.path) continue;
    const std::vector<double> times = Motion::key_times(motion);
    // The first key of a motion starts it: no segment arrives there.
    for (std::size_t i = 1; i < times.size(); ++i) {
      motion = Motion::set_easing_at(motion, times[i], *easing);
    }
    tx = push_set_motion(std::move(tx), id, std::move(motion));
  }
  if (tx.ops.empty()) return refuse("nothing is animated");
  return edit(std::move(tx));
}

}  // namespace commands::cmds::motion
