#include "commands/cmds/align.hpp"

#include "commands/cmds/boards.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <compare>
#include <cmath>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "commands/cmds/transform.hpp"
#include "commands/editable_path.hpp"
#include "commands/entry_steps.hpp"
#include "commands/filters.hpp"
#include "commands/frame.hpp"
#include "commands/geometry.hpp"
#include "commands/node_edits.hpp"
#include "commands/transform_edit.hpp"
#include "model/board.hpp"
#include "model/frame_index.hpp"
#include "text/unicode.hpp"
namespace commands::cmds::align {

namespace {

std::optional<model::tx::Tx> unless_empty(model::tx::Tx tx) {
  if (tx.ops.empty()) return std::nullopt;
  return tx;
}

}  // namespace

model::tx::Tx move_transaction(const model::Document& doc, std::string_view label,
                               std::optional<model::SharedText> owner,
                               std::span<const NodeMove> moves) {
  model::tx::Tx tx = model::tx::Tx::make(label).with_owner(std::move(owner));
  for (const NodeMove& m : moves) {
    // Also refuses offsets that are not numbers.
    if (!(m.dx * m.dx + m.dy * m.dy >= 1e-18)) continue;
    const model::NodeEntry* entry = doc.node(m.id);
    if (entry == nullptr) continue;
    const geom::Vec2 e = page_offset_to_parent(doc, m.id, m.dx, m.dy);
    model::Node node = *entry->node;
    node.transform.e += e.x;
    node.transform.f += e.y;
    tx.push(model::tx::TxOp::SetNode{std::make_shared<const model::Node>(std::move(node)), m.id});
  }
  return tx;
}

std::optional<model::tx::Tx> align_nodes(const model::Document& doc,
                                         std::span<const model::NodeId> ids, AlignEdge edge,
                                         std::optional<geom::Rect> reference,
                                         std::optional<model::SharedText> owner) {
  const std::vector<NodeBox> boxes = world_bounds_list(doc, ids);
  std::vector<model::NodeId> present;
  present.reserve(boxes.size());
  for (const auto& [id, r] : boxes) present.push_back(id);
  geom::Rect target{};
  if (reference) {
    target = *reference;
  } else {
    if (boxes.size() < 2) return std::nullopt;
    std::vector<geom::Rect> rects;
    rects.reserve(boxes.size());
    for (const auto& [id, r] : boxes) rects.push_back(r);
    target = *filters::union_bounds(rects);
  }
  const std::vector<NodeMove> moves =
      align_moves(doc, present, true, std::nullopt, edge_value(target, edge), edge);
  return unless_empty(move_transaction(doc, "Align", std::move(owner), moves));
}

std::optional<model::tx::Tx> distribute_nodes(const model::Document& doc,
                                              std::span<const model::NodeId> ids, Axis axis,
                                              std::optional<model::SharedText> owner) {
  const bool x = axis == Axis::Horizontal;
  std::vector<NodeBox> boxes = world_bounds_list(doc, ids);
  if (boxes.size() < 2) return std::nullopt;
  const auto lo = [x](const NodeBox& b) { return x ? b.second.x0 : b.second.y0; };
  const auto hi = [x](const NodeBox& b) { return x ? b.second.x1 : b.second.y1; };
  std::ranges::stable_sort(boxes, [&](const NodeBox& a, const NodeBox& b) {
    return std::strong_order(lo(a), lo(b)) < 0;
  });
  const double first = lo(boxes.front());
  const double last = hi(boxes.back());
  double sizes = 0.0;
  for (const NodeBox& b : boxes) sizes += hi(b) - lo(b);
  const double gap = (last - first - sizes) / static_cast<double>(boxes.size() - 1);
  std::vector<double> targets;
  targets.reserve(boxes.size());
  double at = first;
  for (const NodeBox& b : boxes) {
    targets.push_back(at);
    at += (hi(b) - lo(b)) + gap;
  }
  const std::vector<NodeMove> moves = distribute_moves(boxes, axis, targets, 0);
  return unless_empty(move_transaction(doc, "Distribute Spacing", std::move(owner), moves));
}

geom::Rect single_reference(const model::Document& doc, model::PageId page, model::NodeId id) {
  std::optional<model::NodeId> board;
  if (const model::NodeEntry* entry = doc.node(id)) {
    std::optional<model::NodeId> at = entry->parent.node_id();
    while (at && !board) {
      if (doc.is_board(*at)) board = at;
      const model::NodeEntry* up = doc.node(*at);
      if (up == nullptr) break;
      at = up->parent.node_id();
    }
  }
  if (!board) {
    const geom::Rect b = node_world_bounds(doc, id);
    const double x = (b.x0 + b.x1) / 2;
    const double y = (b.y0 + b.y1) / 2;
    // The last board in page order whose bounds hold the centre, found
    // among the frames the frame index puts there.
    std::optional<model::NodeId> under;
    for (const model::FramePlace* place : model::frame_index(doc).at(page, {x, y}, 0)) {
      const auto info = doc.board_info(place->id);
      if (!info) continue;
      const geom::Rect& r = info->bounds;
      if (!(r.x0 <= x && x < r.x1 && r.y0 <= y && y < r.y1)) continue;
      if (!under || model::before_in_page_order(doc, *under, place->id)) under = place->id;
    }
    if (under && *under != id) board = under;
  }
  if (board) {
    if (const auto info = doc.board_info(*board)) return info->bounds;
  }
  if (const auto content = boards::page_content_bounds(doc, page)) return *content;
  return {0, 0, 1280, 800};
}


namespace {


HandlerResult run_align(const CommandContext& ctx, std::span<const value::CommandArg> args,
                        AlignEdge edge) {
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  const std::vector<model::NodeId> top = top_level_in_order(ctx, *targets);
  std::vector<model::NodeId> present;
  for (const model::NodeId id : top) {
    if (ctx.document.node(id) != nullptr) present.push_back(id);
  }
  if (present.empty()) return std::unexpected(CommandError::message("the objects are gone"));
  std::optional<geom::Rect> reference;
  if (present.size() == 1) {
    reference = single_reference(ctx.document, ctx.page, present.front());
  }
  auto tx = align_nodes(ctx.document, present, edge, reference, ctx.owner);
  if (!tx) return std::unexpected(CommandError::message("the objects are already aligned"));
  return CommandOutcome{CommandOutcome::Edit{std::move(*tx), std::nullopt}};
}

HandlerResult run_distribute(const CommandContext& ctx, std::span<const value::CommandArg> args,
                             std::optional<Axis> axis) {
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  const std::vector<model::NodeId> top = top_level_in_order(ctx, *targets);
  if (!axis) {
    std::vector<geom::Rect> rects;
    for (const model::NodeId id : top) {
      if (ctx.document.node(id) != nullptr) rects.push_back(node_world_bounds(ctx.document, id));
    }
    const auto u = filters::union_bounds(rects);
    axis = u && u->width() >= u->height() ? Axis::Horizontal : Axis::Vertical;
  }
  auto tx = distribute_nodes(ctx.document, top, *axis, ctx.owner);
  if (!tx) {
    return std::unexpected(
        CommandError::message("select three or more objects that are not evenly spaced"));
  }
  return CommandOutcome{CommandOutcome::Edit{std::move(*tx), std::nullopt}};
}

}  // namespace

HandlerResult align_left(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return run_align(ctx, args, AlignEdge::Left);
}
HandlerResult align_hcentre(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return run_align(ctx, args, AlignEdge::HCentre);
}
HandlerResult align_right(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return run_align(ctx, args, AlignEdge::Right);
}
HandlerResult align_top(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return run_align(ctx, args, AlignEdge::Top);
}
HandlerResult align_vcentre(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return run_align(ctx, args, AlignEdge::VCentre);
}
HandlerResult align_bottom(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return run_align(ctx, args, AlignEdge::Bottom);
}
HandlerResult distribute(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return run_distribute(ctx, args, std::nullopt);
}
HandlerResult distribute_h(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return run_distribute(ctx, args, Axis::Horizontal);
}
HandlerResult distribute_v(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return run_distribute(ctx, args, Axis::Vertical);
}

}  // namespace commands::cmds::align
