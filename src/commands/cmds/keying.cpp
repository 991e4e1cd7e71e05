#include "commands/cmds/motion_commands.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "commands/cmds/motion.hpp"
#include "model/node.hpp"

namespace commands::cmds::motion {
namespace {

using model::Node;
using model::NodeKind;
using model::tx::Tx;
using model::tx::TxOp;

constexpr double kTolerance = 1e-9;
constexpr double kDegreesPerRadian = 57.29577951308232;

// Greater than the tolerance; a difference that is not a number is none.
bool changed(double difference) {
  return difference > kTolerance;
}

// The width and height of the geometry keys cannot change.
std::pair<double, double> own_size(const NodeKind& kind) {
  const geom::Rect* rect = nullptr;
  if (const auto* r = kind.get<NodeKind::Rect>()) rect = &r->rect;
  if (const auto* e = kind.get<NodeKind::Ellipse>()) rect = &e->rect;
  if (const auto* f = kind.get<NodeKind::Frame>()) rect = &f->rect;
  if (rect == nullptr) return {0.0, 0.0};
  return {rect->x1 - rect->x0, rect->y1 - rect->y0};
}

// Kinds whose geometry may differ by position alone and still be keyed.
bool keyable_kinds(const NodeKind& old_kind, const NodeKind& new_kind) {
  if (old_kind == new_kind) return true;
  if (old_kind.get<NodeKind::Frame>() && new_kind.get<NodeKind::Frame>()) return true;
  if (old_kind.get<NodeKind::Ellipse>() && new_kind.get<NodeKind::Ellipse>()) return true;
  const auto* a = old_kind.get<NodeKind::Rect>();
  const auto* b = new_kind.get<NodeKind::Rect>();
  return a && b && a->radii == b->radii && a->corner_styles == b->corner_styles;
}

geom::Point position(const Node& node) {
  return node.transform.apply(Node::local_centre(node));
}

double angle(const geom::Affine& t) {
  return std::atan2(t.b, t.a) * kDegreesPerRadian;
}

double scale(const geom::Affine& t) {
  return std::hypot(t.a, t.b);
}

// Into (−180, 180]: the shortest turn between two angles of atan2.
double shortest_turn(double degrees) {
  if (degrees > 180.0) return degrees - 360.0;
  if (degrees <= -180.0) return degrees + 360.0;
  return degrees;
}

double number_at(const Motion& motion, MotionProperty property, double time) {
  const KeyValue v = value_or_rest(motion, property, time);
  const double* n = v.as_number();
  return n != nullptr ? *n : 0.0;
}

// Whether `to` is `from` turned and scaled evenly, mirrored in neither axis
// nor skewed: the only changes of shape rotation and scale keys can carry.
bool turn_and_even_scale(const geom::Affine& from, const geom::Affine& to) {
  geom::Affine from_linear = from;
  from_linear.e = 0.0;
  from_linear.f = 0.0;
  const std::optional<geom::Affine> undo = from_linear.inverse();
  if (!undo) return false;
  geom::Affine m = to * *undo;
  const double size = std::max(1.0, std::abs(m.a) + std::abs(m.b));
  return m.determinant() > 0.0 && std::abs(m.a - m.d) <= 1e-9 * size &&
         std::abs(m.b + m.c) <= 1e-9 * size;
}

// The keys that record the change from `old_node` to `new_node`; none when
// the change is not one keys carry.
std::optional<std::vector<std::pair<MotionProperty, KeyValue>>> keys_for(const Node& old_node,
                                                                         const Node& new_node,
                                                                         const Motion& motion,
                                                                         double time) {
  const auto [old_w, old_h] = own_size(old_node.kind);
  const auto [new_w, new_h] = own_size(new_node.kind);
  if (changed(std::abs(old_w - new_w)) || changed(std::abs(old_h - new_h))) return std::nullopt;
  if (!keyable_kinds(old_node.kind, new_node.kind)) return std::nullopt;
  // A flip or a skew stays a plain edit, whichever axis it mirrors.
  if (!turn_and_even_scale(old_node.transform, new_node.transform)) return std::nullopt;

  const geom::Point from = position(old_node);
  const geom::Point to = position(new_node);
  const double dx = to.x - from.x;
  const double dy = to.y - from.y;
  const double turn = shortest_turn(angle(new_node.transform) - angle(old_node.transform));
  const double ratio = scale(new_node.transform) / scale(old_node.transform);
  const bool moved = changed(std::hypot(dx, dy));
  const bool turned = changed(std::abs(turn));
  const bool scaled = changed(std::abs(ratio - 1.0));
  const bool faded = changed(std::abs(old_node.opacity - new_node.opacity));
  if (!moved && !turned && !scaled && !faded) return std::nullopt;

  std::vector<std::pair<MotionProperty, KeyValue>> entries;
  const auto put = [&](MotionProperty property, double value) {
    entries.emplace_back(property, KeyValue::number(value));
  };
  if (moved) {
    put(MotionProperty::X, number_at(motion, MotionProperty::X, time) + dx);
    put(MotionProperty::Y, number_at(motion, MotionProperty::Y, time) + dy);
  }
  if (turned) put(MotionProperty::Rotation, number_at(motion, MotionProperty::Rotation, time) + turn);
  if (scaled) put(MotionProperty::Scale, number_at(motion, MotionProperty::Scale, time) * ratio);
  if (faded) {
    const double r = old_node.opacity > kTolerance ? new_node.opacity / old_node.opacity
                                                   : new_node.opacity;
    const double v = number_at(motion, MotionProperty::Opacity, time) * r;
    put(MotionProperty::Opacity, std::isnan(v) ? v : std::clamp(v, 0.0, 1.0));
  }
  // A scale from 0 (an infinite ratio) or any other key that is not a
  // number cannot be recorded: the edit stays a plain edit.
  for (const auto& entry : entries) {
    if (!std::isfinite(*entry.second.as_number())) return std::nullopt;
  }
  return entries;
}

}  // namespace

Tx key_edit_in_motion(const CommandContext& ctx, Tx edit) {
  if (ctx.mode != AppMode::Motion || !ctx.player.auto_key) return edit;
  const double time = ctx.player.playhead;
  Tx out;
  out.label = std::move(edit.label);
  out.owner = std::move(edit.owner);
  out.ops.reserve(edit.ops.size());
  // A node the edit puts under another parent keeps its place on the page
  // through its transform: that is no movement to animate.
  std::unordered_set<model::NodeId> placed;
  for (const TxOp& op : edit.ops) {
    if (const auto* move = op.get<TxOp::Move>()) placed.insert(move->id);
  }
  for (TxOp& op : edit.ops) {
    const auto* set = op.get<TxOp::SetNode>();
    const model::NodeEntry* entry = set != nullptr ? ctx.document.node(set->id) : nullptr;
    if (entry == nullptr || !set->node || placed.contains(set->id)) {
      out.push(std::move(op));
      continue;
    }
    const Node& old_node = *entry->node;
    const Motion motion = old_node.motion ? *old_node.motion : Motion{};
    const auto entries = keys_for(old_node, *set->node, motion, time);
    if (!entries) {
      out.push(std::move(op));
      continue;
    }
    // What keys do not carry (fills, names, ...) stays a plain edit.
    Node restored = *set->node;
    restored.transform = old_node.transform;
    restored.kind = old_node.kind;
    restored.opacity = old_node.opacity;
    restored.motion = old_node.motion;
    const model::NodeId id = set->id;
    if (!(restored == old_node)) {
      out.push(TxOp::SetNode{std::make_shared<const Node>(std::move(restored)), id});
    }
    out = push_set_motion(std::move(out), id, set_keys_at(motion, *entries, time));
  }
  return out;
}

}  // namespace commands::cmds::motion
