// Compound paths, their fill rule, and the settings of clipping and opacity
// masks.

#include <fmt/format.h>

#include <memory>

#include "commands/cmds/pathops.hpp"
#include "commands/cmds/pathops_support.hpp"
#include "commands/editable_path.hpp"
#include "commands/filters.hpp"
#include "commands/geometry.hpp"
#include "commands/node_edits.hpp"
#include "commands/tool_lookups.hpp"
#include "model/node.hpp"

namespace commands::cmds::pathops {
namespace {

using detail::fresh_entry;
using geom::path::VectorPath;
using model::NodeId;
using model::tx::Tx;
using model::tx::TxOp;

// The plain path targets whose path holds two or more subpaths.
std::vector<NodeId> compound_targets(const model::Document& doc,
                                     std::span<const NodeId> selection) {
  return filters::compound_paths(doc, plain_path_targets(doc, selection));
}

const model::NodeKind::Group* group_of(const model::Document& doc, NodeId id) {
  const model::NodeEntry* e = doc.node(id);
  return e ? e->node->kind.get<model::NodeKind::Group>() : nullptr;
}

bool is_clip_group(const model::Document& doc, NodeId id) {
  const auto* g = group_of(doc, id);
  return g != nullptr && g->clip;
}

bool is_mask_group(const model::Document& doc, NodeId id) {
  const auto* g = group_of(doc, id);
  return g != nullptr && g->mask.has_value();
}

// One member per selected node that qualifies; none when none does.
template <class Qualifies, class Push>
std::optional<Tx> for_selected(const CommandContext& ctx, std::string_view label,
                               Qualifies qualifies, Push push) {
  Tx tx = begin_edit(ctx, label);
  bool any = false;
  for (NodeId id : ctx.selection) {
    if (!qualifies(ctx.document, id)) continue;
    tx = push(std::move(tx), id);
    any = true;
  }
  if (!any) return std::nullopt;
  return tx;
}

}  // namespace

std::vector<NodeId> plain_path_targets(const model::Document& doc, std::span<const NodeId> ids) {
  return commands::plain_path_nodes(doc, detail::editable_shape_targets(doc, ids));
}

std::optional<VectorPath> world_path(const model::Document& doc, NodeId id) {
  const model::NodeEntry* e = doc.node(id);
  auto path = e ? commands::editable_path(*e->node) : std::nullopt;
  if (!path) return std::nullopt;
  return path->transformed(node_world_transform(doc, id));
}

std::optional<PathEdit> make_compound_path(const CommandContext& ctx) {
  const model::Document& doc = ctx.document;
  const std::vector<NodeId> operands = detail::editable_shape_targets(doc, ctx.selection);
  if (operands.size() < 2) return std::nullopt;
  const auto place = node_position(doc, operands.back());
  if (!place) return std::nullopt;
  VectorPath merged{{}, geom::FillRule::EvenOdd};
  for (NodeId id : operands) {
    auto path = world_path(doc, id);
    if (!path) return std::nullopt;
    for (geom::path::Subpath& sub : path->subpaths) merged.subpaths.push_back(std::move(sub));
  }
  merged =
      merged.transformed(detail::inverse_or_identity(parent_world_transform(doc, operands.back())));
  model::Node node = *doc.node(operands.front())->node;
  commands::set_node_path(node, merged);
  node.transform = geom::Affine::identity();
  node.name = model::SharedText("Compound Path");
  node.component = nullptr;
  model::NodeEntry entry = fresh_entry(std::move(node));
  PathEdit out{begin_edit(ctx, "Make Compound Path"), {entry.id}};
  out.tx.push(TxOp::insert(place->first, place->second + 1, std::move(entry)));
  for (NodeId id : operands) out.tx.push(TxOp::Remove{id});
  return out;
}

std::optional<PathEdit> release_compound_path(const CommandContext& ctx) {
  const model::Document& doc = ctx.document;
  const std::vector<NodeId> targets = compound_targets(doc, ctx.selection);
  if (targets.empty()) return std::nullopt;
  PathEdit out{begin_edit(ctx, "Release Compound Path"), {}};
  detail::Inserts inserts;
  for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
    const model::Node& source = *doc.node(*it)->node;
    const auto path = commands::editable_path(source);
    const auto place = node_position(doc, *it);
    if (!path || !place) return std::nullopt;
    for (std::size_t k = 0; k < path->subpaths.size(); ++k) {
      model::Node node = source;
      commands::set_node_path(node, VectorPath{{path->subpaths[k]}, path->fill_rule});
      node.name = model::SharedText(fmt::format("Path {}", k + 1));
      model::NodeEntry entry = fresh_entry(std::move(node));
      out.selection.push_back(entry.id);
      inserts.add(place->first, place->second + 1, std::move(entry));
    }
  }
  if (out.selection.empty()) return std::nullopt;
  inserts.emit(out.tx);
  for (auto it = targets.rbegin(); it != targets.rend(); ++it) out.tx.push(TxOp::Remove{*it});
  return out;
}

std::optional<Tx> set_even_odd(const CommandContext& ctx, geom::FillRule rule) {
  const std::vector<NodeId> targets = compound_targets(ctx.document, ctx.selection);
  if (targets.empty()) return std::nullopt;
  Tx tx = begin_edit(ctx, "Fill Rule");
  for (NodeId id : targets) tx = push_fill_rule_node(std::move(tx), ctx, id, rule);
  return tx;
}

std::optional<Tx> release_clipping_mask(const CommandContext& ctx) {
  return for_selected(ctx, "Release Clipping Mask", is_clip_group, [&](Tx tx, NodeId id) {
    return push_release_clip_node(std::move(tx), ctx, id);
  });
}

std::optional<Tx> release_opacity_mask(const CommandContext& ctx) {
  return for_selected(ctx, "Release Mask", is_mask_group, [&](Tx tx, NodeId id) {
    return push_mask_release_node(std::move(tx), ctx, id, "Release Mask");
  });
}

std::optional<Tx> set_mask_inverted(const CommandContext& ctx, bool flag) {
  return for_selected(ctx, "Invert Mask", is_mask_group, [&](Tx tx, NodeId id) {
    return push_mask_inverted_node(std::move(tx), ctx, id, flag, "Invert Mask");
  });
}

std::optional<Tx> set_mask_clip(const CommandContext& ctx, bool flag) {
  return for_selected(ctx, "Mask Clip", is_mask_group, [&](Tx tx, NodeId id) {
    return push_mask_clip_node(std::move(tx), ctx, id, flag, "Mask Clip");
  });
}

}  // namespace commands::cmds::pathops
