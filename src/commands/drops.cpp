#include "commands/drops.hpp"

#include "commands/cmds/boards.hpp"
#include "commands/filters.hpp"
#include "commands/frame.hpp"
#include "commands/geometry.hpp"
#include "commands/node_edits.hpp"
#include "commands/tool_lookups.hpp"
#include "commands/transform_edit.hpp"
#include "model/tx/apply.hpp"

namespace commands {
namespace {

using model::NodeId;
using model::Parent;
using Tag = model::NodeKind::Tag;

const model::AutoLayout* layout_of(const model::Node& node) {
  const auto* frame = node.kind.get<model::NodeKind::Frame>();
  return frame != nullptr && frame->layout ? &*frame->layout : nullptr;
}

std::optional<std::size_t> insert_index(const model::Document& doc, NodeId frame,
                                        const IdSet& excluded, double x, double y) {
  const model::NodeEntry* entry = doc.node(frame);
  if (entry == nullptr) return std::nullopt;
  const model::AutoLayout* layout = layout_of(*entry->node);
  if (layout == nullptr) return std::nullopt;
  const bool horizontal = layout->direction == model::LayoutDirection::Horizontal;
  const double at = horizontal ? x : y;
  std::size_t count = 0;
  for (const NodeId child : entry->children) {
    if (excluded.contains(child)) continue;
    const geom::Rect b = node_world_bounds(doc, child);
    const double centre = horizontal ? (b.x0 + b.x1) * 0.5 : (b.y0 + b.y1) * 0.5;
    if (!(centre < at)) break;  // a NaN stops here too
    ++count;
  }
  return count;
}

// The node and none of its ancestors is an instance.
bool outside_instances(const model::Document& doc, NodeId id) {
  std::optional<NodeId> at = id;
  while (at) {
    const model::NodeEntry* entry = doc.node(*at);
    if (entry == nullptr) return false;
    if (entry->node->kind.tag() == Tag::Instance) return false;
    at = entry->parent.node_id();
  }
  return true;
}

// The parent of the outermost frame among `from` and its ancestors, and the
// index just above that frame.
std::optional<std::pair<Parent, std::size_t>> above_outermost_frame(const model::Document& doc,
                                                                   NodeId from) {
  std::optional<NodeId> outermost;
  std::optional<NodeId> at = from;
  while (at) {
    const model::NodeEntry* entry = doc.node(*at);
    if (entry == nullptr) break;
    if (entry->node->kind.tag() == Tag::Frame) outermost = at;
    at = entry->parent.node_id();
  }
  if (!outermost) return std::nullopt;
  const auto place = node_position(doc, *outermost);
  if (!place) return std::nullopt;
  return std::pair{place->first, place->second + 1};
}

}  // namespace

std::optional<std::size_t> layout_insert_index(const model::Document& doc, NodeId frame,
                                               std::span<const NodeId> excluded, double x,
                                               double y) {
  return insert_index(doc, frame, IdSet(excluded.begin(), excluded.end()), x, y);
}

model::tx::Tx drop_nodes(const model::Document& doc, model::PageId page,
                         std::span<const NodeId> dragged, double x, double y) {
  model::tx::Tx drop = model::tx::Tx::make("Drop");
  const std::optional<NodeId> target = cmds::boards::frame_at_point(doc, page, dragged, x, y);
  const IdSet excluded(dragged.begin(), dragged.end());
  model::Document d = doc;
  const model::AutoLayout* target_layout = nullptr;
  if (target) target_layout = layout_of(*doc.node(*target)->node);
  // The place in the target's auto layout: the children it counts are
  // never dragged ones and keep their boxes while the drop runs, so one
  // walk serves every dropped object.
  std::optional<std::size_t> layout_base;
  const auto layout_index = [&]() -> std::size_t {
    if (!layout_base) layout_base = insert_index(d, *target, excluded, x, y).value_or(0);
    return *layout_base;
  };
  std::size_t moved = 0;

  for (const NodeId v : dragged) {
    const model::NodeEntry* entry = d.node(v);
    if (entry == nullptr || entry->node->is_layer() || entry->node->locked) continue;
    const Parent old_parent = entry->parent;
    std::optional<std::pair<Parent, std::size_t>> destination;
    const auto into_target = [&] {
      const std::size_t index =
          target_layout != nullptr ? layout_index() + moved : d.node(*target)->children.size();
      destination = std::pair{Parent::node(*target), index};
    };

    const std::optional<NodeId> p = old_parent.node_id();
    const model::NodeEntry* parent_entry = p ? d.node(*p) : nullptr;
    if (p && parent_entry == nullptr) continue;
    if (parent_entry != nullptr && !parent_entry->node->is_layer()) {
      // Only objects directly in frames outside instances are dropped.
      if (parent_entry->node->kind.tag() != Tag::Frame || !outside_instances(d, *p)) continue;
      if (!target) {
        destination = above_outermost_frame(d, *p);
      } else if (*target == *p) {
        if (target_layout == nullptr || dragged.size() != 1) continue;
        const std::size_t index = layout_index();
        const auto place = node_position(d, v);
        if (place && place->second == index) continue;
        destination = std::pair{Parent::node(*target), index};
      } else {
        into_target();
      }
    } else {
      // On a layer or on the page: only a frame takes it.
      if (!target) continue;
      into_target();
    }
    if (!destination) continue;

    const auto& [to, index] = *destination;
    const geom::Affine m =
        node_world_inverse(d, to) * affine_inverse(node_world_inverse(d, old_parent));
    model::tx::Tx step = model::tx::Tx::make("Drop");
    if (m != geom::Affine::identity()) {
      const CommandContext ctx(CommandEnv::make(page), d);
      step = push_transform_node(std::move(step), ctx, v, m);
    }
    step.push(model::tx::TxOp::Move{to, v, index});
    auto applied = model::tx::apply(d, step);
    if (!applied) continue;
    d = std::move(applied->document);
    drop = std::move(drop).append_tx(std::move(step));
    ++moved;
  }
  return drop;
}

std::optional<NodeId> drop_target_at(const model::Document& doc, model::PageId page, double x,
                                     double y) {
  if (const auto frame = cmds::boards::frame_at_point(doc, page, {}, x, y)) return frame;
  return tools::active_layer(doc, page);
}

}  // namespace commands
