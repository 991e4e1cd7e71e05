#include "commands/cmds/frames.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <unordered_set>
#include <vector>

#include "commands/frame.hpp"
#include "commands/geometry.hpp"
#include "commands/geometry_lists.hpp"
#include "commands/node_edits.hpp"
#include "commands/tool_lookups.hpp"
#include "model/document.hpp"
#include "model/node.hpp"

namespace commands::cmds::frames {
namespace {

using model::NodeId;
using model::NodeKind;
using model::tx::Tx;
using model::tx::TxOp;

HandlerResult fail(std::string text) {
  return std::unexpected(CommandError::message(std::move(text)));
}

HandlerResult edit(Tx tx, std::optional<std::vector<NodeId>> selection = std::nullopt) {
  return CommandOutcome{CommandOutcome::Edit{std::move(tx), std::move(selection)}};
}

const NodeKind::Frame* frame_of(const model::Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  return entry ? entry->node->kind.get<NodeKind::Frame>() : nullptr;
}

bool before(double a, double b) { return std::strong_order(a, b) < 0; }

double whole(double x) { return std::round(std::max(0.0, x)); }

}  // namespace

model::AutoLayout infer_auto_layout(std::span<const geom::Rect> children, const geom::Rect& frame) {
  model::AutoLayout layout;
  layout.gap = 10;
  layout.padding = {10, 10, 10, 10};
  layout.counter_gap = 10;
  if (children.empty()) return layout;
  geom::Rect all = children.front();
  double cx0 = children.front().center().x, cx1 = cx0;
  double cy0 = children.front().center().y, cy1 = cy0;
  for (const geom::Rect& r : children) {
    all = all.united(r);
    const geom::Point c = r.center();
    cx0 = std::min(cx0, c.x);
    cx1 = std::max(cx1, c.x);
    cy0 = std::min(cy0, c.y);
    cy1 = std::max(cy1, c.y);
  }
  const bool vertical = cx1 - cx0 < cy1 - cy0;
  layout.direction = vertical ? model::LayoutDirection::Vertical : model::LayoutDirection::Horizontal;
  std::vector<geom::Rect> order(children.begin(), children.end());
  std::ranges::stable_sort(order, [&](const geom::Rect& a, const geom::Rect& b) {
    return vertical ? before(a.y0, b.y0) : before(a.x0, b.x0);
  });
  double spaces = 0;
  for (const double gap : child_gaps(order, !vertical)) spaces += gap;
  layout.gap = order.size() < 2 ? 0.0 : whole(spaces / double(order.size() - 1));
  layout.padding = {whole(all.x0 - frame.x0), whole(all.y0 - frame.y0), whole(frame.x1 - all.x1),
                    whole(frame.y1 - all.y1)};
  layout.primary = model::LayoutAlign::Start;
  layout.counter = model::LayoutAlign::Start;
  return layout;
}

std::expected<FramedEdit, CommandError> frame_selection(const CommandContext& ctx,
                                                        std::span<const NodeId> ids,
                                                        bool auto_layout) {
  const model::Document& doc = ctx.document;
  if (ids.empty()) return std::unexpected(CommandError::message("nothing to frame"));
  const auto place = node_position(doc, ids.back());
  if (!place) return std::unexpected(CommandError::message("not on this page"));
  const auto& [parent, index] = *place;
  geom::Affine w = geom::Affine::identity();
  if (const auto up = parent.node_id(); up && doc.node(*up) != nullptr) {
    w = node_world_transform(doc, *up);
  }
  const bool invertible = std::abs(w.determinant()) > 1e-12;
  const geom::Affine w_inverse = invertible ? w.inverse().value_or(geom::Affine::identity())
                                            : geom::Affine::identity();

  std::vector<geom::Rect> local;
  std::vector<geom::Point> centres;
  local.reserve(ids.size());
  geom::Rect all = node_world_bounds(doc, ids.front());
  for (const NodeId id : ids) {
    const geom::Rect world = node_world_bounds(doc, id);
    all = all.united(world);
    local.push_back(bounding_box_under(world, w_inverse));
    centres.push_back(world.center());
  }
  NodeKind::Frame payload;
  payload.rect = bounding_box_under(all, w_inverse);
  payload.clips_content = true;

  std::vector<std::size_t> order(ids.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  model::Node node = model::Node::make("Frame", NodeKind(payload));
  if (auto_layout) {
    const model::AutoLayout layout = infer_auto_layout(local, payload.rect);
    const bool vertical = layout.direction == model::LayoutDirection::Vertical;
    payload.layout = layout;
    node = model::Node::make("Frame", NodeKind(payload));
    node.width_sizing = model::Sizing::Hug;
    node.height_sizing = model::Sizing::Hug;
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
      return vertical ? before(centres[a].y, centres[b].y) : before(centres[a].x, centres[b].x);
    });
  }
  if (ctx.owner) node.owner = ctx.owner;
  model::NodeEntry entry =
      model::Subtree::make(std::make_shared<const model::Node>(std::move(node))).entries.front();
  const NodeId frame = entry.id;

  Tx tx = begin_edit(ctx, auto_layout ? "Add Auto Layout" : "Frame Selection");
  tx.push(TxOp::insert(parent, index + 1, std::move(entry)));
  std::uint64_t i = 0;
  for (const std::size_t k : order) {
    const NodeId id = ids[k];
    const geom::Affine m = parent_world_transform(doc, id);
    if (m != w && invertible) tx = push_transform_node(std::move(tx), ctx, id, w_inverse * m);
    tx.push(TxOp::Move{model::Parent::node(frame), id, i++});
  }
  return FramedEdit{std::move(tx), frame};
}

bool browser_view_in_use(const model::Node& node) {
  return node.browser_view != nullptr && model::BrowserView::in_use(*node.browser_view);
}

std::string unique_frame_name(const model::Document& doc, std::optional<std::string_view> base) {
  std::string_view trimmed = base.value_or("");
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  const std::size_t first = trimmed.find_first_not_of(kBlank);
  trimmed = first == std::string_view::npos
                ? std::string_view{}
                : trimmed.substr(first, trimmed.find_last_not_of(kBlank) - first + 1);
  std::unordered_set<std::string_view> taken;
  taken.reserve(doc.nodes_iter().size());
  for (const auto& [id, entry] : doc.nodes_iter()) taken.insert(entry->node->name.view());
  if (!trimmed.empty() && !taken.contains(trimmed)) return std::string(trimmed);
  const std::string stem = trimmed.empty() ? std::string("Frame") : std::string(trimmed);
  // At most one number per node is taken, so the search ends.
  for (std::size_t n = trimmed.empty() ? 1 : 2;; ++n) {
    std::string name = fmt::format("{} {}", stem, n);
    if (!taken.contains(name)) return name;
  }
}

NewFrame new_frame(const model::Document& doc, model::PageId page, const geom::Rect& drawn,
                   std::optional<std::string_view> base, std::optional<model::SharedText> owner,
                   std::shared_ptr<const model::BrowserView> browser_view) {
  const geom::Rect r{std::min(drawn.x0, drawn.x1), std::min(drawn.y0, drawn.y1),
                     std::max(drawn.x0, drawn.x1), std::max(drawn.y0, drawn.y1)};
  // Walk the page without recursion: each node before its children's
  // subtrees, the children from last to first; only open chains are walked.
  std::optional<NodeId> host;
  if (const model::Page* p = doc.page(page)) {
    std::vector<NodeId> stack;
    for (std::size_t i = p->children.size(); i > 0; --i) stack.push_back(p->children[i - 1]);
    while (!stack.empty()) {
      const NodeId id = stack.back();
      stack.pop_back();
      const model::NodeEntry* entry = doc.node(id);
      if (entry == nullptr || !entry->node->visible || entry->node->locked) continue;
      if (entry->node->kind.get<NodeKind::Frame>() != nullptr) {
        const geom::Rect b = node_world_bounds(doc, id);
        if (b.x0 <= r.x0 && b.y0 <= r.y0 && r.x1 <= b.x1 && r.y1 <= b.y1) host = id;
      }
      for (const NodeId child : entry->children) stack.push_back(child);
    }
  }
  if (!host) host = tools::active_layer(doc, page);
  geom::Affine placement = geom::Affine::identity();
  if (host) {
    const geom::Affine world = node_world_transform(doc, *host);
    if (std::abs(world.determinant()) >= 1e-12) {
      placement = world.inverse().value_or(geom::Affine::identity());
    }
  }
  NodeKind::Frame payload;
  payload.rect = r;
  payload.clips_content = true;
  model::Node node = model::Node::make(unique_frame_name(doc, base), NodeKind(payload));
  node.transform = placement;
  node.paints = std::make_shared<const std::vector<model::paint::Paint>>(
      std::vector<model::paint::Paint>{model::paint::Paint::solid({1, 1, 1, 1})});
  node.strokes = model::Node::empty_strokes();
  node.owner = owner;
  const bool browser = browser_view != nullptr;
  node.browser_view = std::move(browser_view);
  model::NodeEntry entry =
      model::Subtree::make(std::make_shared<const model::Node>(std::move(node))).entries.front();
  const NodeId id = entry.id;
  const model::Parent parent = host ? model::Parent::node(*host) : model::Parent::page(page);
  std::size_t count = 0;
  if (host) {
    count = doc.node(*host)->children.size();
  } else if (const model::Page* p = doc.page(page)) {
    count = p->children.size();
  }
  Tx tx = Tx::make(browser ? "Browser View" : "Frame").with_owner(std::move(owner));
  tx.push(TxOp::insert(parent, count, std::move(entry)));
  return NewFrame{std::move(tx), id};
}

NewFrame new_plain_frame(const model::Document& doc, model::PageId page, const geom::Rect& rect,
                         std::optional<std::string_view> base,
                         std::optional<model::SharedText> owner) {
  return new_frame(doc, page, rect, base, std::move(owner), nullptr);
}

geom::Rect centered_rect(double width, double height, double cx, double cy) {
  const double x0 = std::round(cx - width / 2);
  const double y0 = std::round(cy - height / 2);
  return geom::Rect::from_points({x0, y0}, {x0 + width, y0 + height});
}

HandlerResult frame_selection_command(const CommandContext& ctx,
                                      std::span<const value::CommandArg> args) {
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  const std::vector<NodeId> ids = top_level_in_order(ctx, *targets);
  auto framed = frame_selection(ctx, ids, false);
  if (!framed) return std::unexpected(std::move(framed.error()));
  return edit(std::move(framed->tx), std::vector<NodeId>{framed->frame});
}

HandlerResult add_auto_layout(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const model::Document& doc = ctx.document;
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  std::vector<NodeId> ids = top_level_in_order(ctx, *targets);
  std::vector<NodeId> bare;
  for (const NodeId id : ids) {
    const auto* frame = frame_of(doc, id);
    if (frame != nullptr && !frame->layout) bare.push_back(id);
  }
  if (!bare.empty()) {
    Tx tx = begin_edit(ctx, "Add Auto Layout");
    for (const NodeId id : bare) {
      std::vector<geom::Rect> children;
      for (const NodeId child : doc.node(id)->children) {
        children.push_back(node_bounds_in_parent(doc, child));
      }
      tx = push_add_auto_layout_node(std::move(tx), ctx, id,
                                     infer_auto_layout(children, node_bounds_in(doc, id)));
    }
    return edit(std::move(tx));
  }
  std::erase_if(ids, [&](NodeId id) { return doc.node(id) == nullptr; });
  if (ids.empty()) return fail("nothing is selected");
  auto framed = frame_selection(ctx, ids, true);
  if (!framed) return std::unexpected(std::move(framed.error()));
  return edit(std::move(framed->tx), std::vector<NodeId>{framed->frame});
}

HandlerResult remove_auto_layout(const CommandContext& ctx,
                                 std::span<const value::CommandArg> args) {
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  Tx tx = begin_edit(ctx, "Remove Auto Layout");
  bool any = false;
  for (const NodeId id : *targets) {
    const auto* frame = frame_of(ctx.document, id);
    if (frame == nullptr || !frame->layout) continue;
    tx = push_remove_auto_layout_node(std::move(tx), ctx, id);
    any = true;
  }
  if (!any) return fail("no frame has auto layout");
  return edit(std::move(tx));
}

HandlerResult clip_content(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  std::vector<NodeId> frames;
  bool all_clip = true;
  for (const NodeId id : *targets) {
    const auto* frame = frame_of(ctx.document, id);
    if (frame == nullptr) continue;
    frames.push_back(id);
    all_clip = all_clip && frame->clips_content;
  }
  if (frames.empty()) return fail("select a frame");
  Tx tx = begin_edit(ctx, "Clip Content");
  for (const NodeId id : frames) tx = push_clip_content_flip_node(std::move(tx), ctx, id, all_clip);
  return edit(std::move(tx));
}

}  // namespace commands::cmds::frames
