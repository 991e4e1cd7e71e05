// The motion path commands: follow a shape, make a path from keyed places,
// take a path away and move one of its points.

#include <cmath>

#include "commands/cmds/motion.hpp"
#include "commands/cmds/motion_args.hpp"
#include "commands/geometry.hpp"
#include "model/node.hpp"

namespace commands::cmds::motion {
namespace {

using model::NodeId;
using model::tx::Tx;

// A travel time for an object without keys.
constexpr double kDefaultTravelMs = 1000.0;

bool animated(const model::Node& node) {
  return node.motion && (!node.motion->tracks.empty() || node.motion->path);
}

}  // namespace

Tx move_path_point(const CommandContext& ctx, std::span<const NodeId> nodes, std::size_t index,
                   double x, double y) {
  Tx tx = begin_edit(ctx, "Move path point");
  for (NodeId id : nodes) {
    if (ctx.document.node(id) == nullptr) continue;
    auto moved = Motion::move_path_place(motion_of(ctx.document, id), index, geom::Point{x, y});
    if (moved) tx = push_set_motion(std::move(tx), id, std::move(*moved));
  }
  return tx;
}

HandlerResult path_point(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(targets.error());
  double slot[3] = {};
  constexpr std::string_view kNames[] = {"i", "x", "y"};
  for (std::size_t k = 0; k < 3; ++k) {
    const auto typed = number_arg(args, kNames[k]);
    if (!typed) return refuse("which " + std::string(kNames[k]) + "?");
    slot[k] = related(0.0, *typed);
  }
  const double i = slot[0];
  if (!(i >= 1.0) || i != std::floor(i)) return refuse("points count from 1");
  if (!std::isfinite(i) || !std::isfinite(slot[1]) || !std::isfinite(slot[2])) {
    return refuse(kNotFinite);
  }
  // A point number past every path's length finds nothing either way.
  const double largest = 1e15;
  const auto index = static_cast<std::size_t>(std::min(i, largest) - 1.0);
  Tx tx = move_path_point(ctx, *targets, index, slot[1], slot[2]);
  if (tx.ops.empty()) return refuse("that path has no such point");
  return edit(std::move(tx));
}

HandlerResult path_follow(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(targets.error());
  std::optional<std::size_t> shape;
  for (std::size_t k = 0; k < targets->size() && !shape; ++k) {
    const model::NodeEntry* entry = ctx.document.node((*targets)[k]);
    if (entry == nullptr || entry->node->kind.tag() != model::NodeKind::Tag::Path) continue;
    if (!animated(*entry->node)) shape = k;
  }
  if (!shape) return refuse("select the shape to follow, and the object that follows it");
  const NodeId shape_id = (*targets)[*shape];
  const auto* path = ctx.document.node(shape_id)->node->kind.get<model::NodeKind::Path>();
  auto line = model::motion::path::MotionPath::from_outline(
      *path->elements, node_world_transform(ctx.document, shape_id));
  if (!line) return refuse("that shape has no line to follow");

  Tx tx = begin_edit(ctx, "Follow path");
  for (std::size_t k = 0; k < targets->size(); ++k) {
    const NodeId id = (*targets)[k];
    if (k == *shape || ctx.document.node(id) == nullptr) continue;
    const Motion motion = motion_of(ctx.document, id);
    const double duration = Motion::duration(motion);
    const double travel = duration > 0.0 ? duration : kDefaultTravelMs;
    tx = push_set_motion(std::move(tx), id, Motion::attach_path(motion, *line, travel));
  }
  if (tx.ops.empty()) return refuse("select the object that follows it as well");
  return edit(std::move(tx));
}

HandlerResult path_remove(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(targets.error());
  Tx tx = begin_edit(ctx, "Remove motion path");
  for (NodeId id : *targets) {
    const model::NodeEntry* entry = ctx.document.node(id);
    if (entry == nullptr || !entry->node->motion || !entry->node->motion->path) continue;
    tx = push_set_motion(std::move(tx), id, Motion::remove_path(*entry->node->motion));
  }
  if (tx.ops.empty()) return refuse("there is no motion path");
  return edit(std::move(tx));
}

HandlerResult path_make(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(targets.error());
  Tx tx = begin_edit(ctx, "Make Motion Path");
  std::optional<std::string> last_error;
  for (NodeId id : *targets) {
    if (ctx.document.node(id) == nullptr) continue;
    auto made = Motion::make_path_from_keys(motion_of(ctx.document, id));
    if (!made) {
      last_error = model::motion::message(made.error());
      continue;
    }
    tx = push_set_motion(std::move(tx), id, std::move(*made));
  }
  if (tx.ops.empty()) return refuse(last_error.value_or("nothing to make"));
  return edit(std::move(tx));
}

}  // namespace commands::cmds::motion
