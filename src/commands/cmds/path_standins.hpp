#pragma once

// TEMPORARY: minimal forms of the shared path helpers until the node edit
// builders and editable-path lookups land; removed on rebase.

#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "commands/frame.hpp"
#include "geom/path.hpp"
#include "geom/stroke/shape.hpp"
#include "model/node.hpp"

namespace commands {

template <class Change>
model::tx::Tx standin_push(model::tx::Tx tx, const CommandContext& ctx, model::NodeId id,
                           Change change) {
  const model::NodeEntry* entry = ctx.document.node(id);
  if (entry == nullptr) return tx;
  model::Node node = *entry->node;
  change(node);
  tx.push(model::tx::TxOp::SetNode{std::make_shared<const model::Node>(std::move(node)), id});
  return tx;
}

namespace tools {

inline std::vector<model::NodeId> editable_leaves(const model::Document& doc,
                                                  std::span<const model::NodeId> ids) {
  std::vector<model::NodeId> out;
  std::unordered_set<std::uint64_t> seen;
  for (model::NodeId root : ids) {
    if (doc.node(root) == nullptr) continue;
    std::vector<model::NodeId> stack{root};
    while (!stack.empty()) {
      const model::NodeId id = stack.back();
      stack.pop_back();
      const model::NodeEntry* e = doc.node(id);
      if (e == nullptr) continue;
      if (!e->node->kind.is_container()) {
        if (seen.insert(id.value).second) out.push_back(id);
      }
      for (model::NodeId child : e->children) stack.push_back(child);
    }
  }
  return out;
}

inline bool is_editable_path(const model::Document& doc, model::NodeId id) {
  const model::NodeEntry* e = doc.node(id);
  if (e == nullptr) return false;
  using Tag = model::NodeKind::Tag;
  const Tag tag = e->node->kind.tag();
  if (tag != Tag::Path && tag != Tag::Rect && tag != Tag::Ellipse) return false;
  while (e != nullptr) {
    if (!e->node->visible || e->node->locked) return false;
    const auto up = e->parent.node_id();
    e = up ? doc.node(*up) : nullptr;
  }
  return true;
}

inline std::optional<geom::BezPath> shape_outline(const model::Node& node) {
  using K = model::NodeKind;
  if (const auto* p = node.kind.get<K::Path>()) return *p->elements;
  if (const auto* r = node.kind.get<K::Rect>()) {
    const geom::Rect b = r->rect;
    return geom::BezPath{geom::PathEl::move_to({b.x0, b.y0}), geom::PathEl::line_to({b.x1, b.y0}),
                         geom::PathEl::line_to({b.x1, b.y1}), geom::PathEl::line_to({b.x0, b.y1}),
                         geom::PathEl::close()};
  }
  if (const auto* el = node.kind.get<K::Ellipse>()) {
    const geom::Rect b = el->rect;
    const double cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
    const double rx = std::abs(b.x1 - b.x0) / 2, ry = std::abs(b.y1 - b.y0) / 2;
    const double k = 0.5522847498307936;
    return geom::BezPath{
        geom::PathEl::move_to({cx + rx, cy}),
        geom::PathEl::curve_to({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry}),
        geom::PathEl::curve_to({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy}),
        geom::PathEl::curve_to({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry}),
        geom::PathEl::curve_to({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy}),
        geom::PathEl::close()};
  }
  return std::nullopt;
}

inline geom::path::VectorPath bez_to_vector_path(std::span<const geom::PathEl> elements,
                                                 geom::FillRule rule) {
  return geom::path::VectorPath::from_bezpath(elements, rule);
}

inline std::optional<geom::path::VectorPath> editable_path(const model::Node& node) {
  auto outline = shape_outline(node);
  if (!outline) return std::nullopt;
  const auto* p = node.kind.get<model::NodeKind::Path>();
  return bez_to_vector_path(*outline, p ? p->fill_rule : geom::FillRule::NonZero);
}

inline void set_node_path(model::Node& node, const geom::path::VectorPath& path) {
  model::NodeKind::Path p;
  p.elements = std::make_shared<const geom::BezPath>(path.to_bezpath());
  p.fill_rule = path.fill_rule;
  node.kind = p;
  node.path_attrs = nullptr;
}

inline model::tx::Tx set_path_transaction(const model::Document& doc, model::NodeId id,
                                          const geom::path::VectorPath& path,
                                          std::string_view label,
                                          std::optional<model::SharedText> owner) {
  model::tx::Tx tx = model::tx::Tx::make(label).with_owner(std::move(owner));
  const model::NodeEntry* e = doc.node(id);
  if (e == nullptr) return tx;
  model::Node node = *e->node;
  set_node_path(node, path);
  tx.push(model::tx::TxOp::SetNode{std::make_shared<const model::Node>(std::move(node)), id});
  return tx;
}

inline geom::stroke::StrokeShape geometry_stroke(const model::paint::Stroke& s) {
  geom::stroke::StrokeShape out;
  out.dashes.assign(s.dashes->begin(), s.dashes->end());
  out.width = s.width;
  out.miter_limit = s.miter_limit;
  return out;
}

}  // namespace tools

inline model::tx::Tx push_path_node(model::tx::Tx tx, const CommandContext& ctx, model::NodeId id,
                                    const geom::path::VectorPath& path) {
  return standin_push(std::move(tx), ctx, id,
                      [&](model::Node& n) { tools::set_node_path(n, path); });
}
inline model::tx::Tx push_fill_rule_node(model::tx::Tx tx, const CommandContext& ctx,
                                         model::NodeId id, geom::FillRule rule) {
  return standin_push(std::move(tx), ctx, id, [&](model::Node& n) {
    if (auto* p = n.kind.get_mut<model::NodeKind::Path>()) p->fill_rule = rule;
  });
}
inline model::tx::Tx push_clear_strokes_node(model::tx::Tx tx, const CommandContext& ctx,
                                             model::NodeId id) {
  return standin_push(std::move(tx), ctx, id,
                      [&](model::Node& n) { n.strokes = model::Node::empty_strokes(); });
}
inline model::tx::Tx push_rectangle_rect_node(model::tx::Tx tx, const CommandContext& ctx,
                                              model::NodeId id, double x0, double y0, double x1,
                                              double y1) {
  return standin_push(std::move(tx), ctx, id, [&](model::Node& n) {
    if (auto* r = n.kind.get_mut<model::NodeKind::Rect>()) r->rect = {x0, y0, x1, y1};
  });
}
inline model::tx::Tx push_ellipse_rect_node(model::tx::Tx tx, const CommandContext& ctx,
                                            model::NodeId id, double x0, double y0, double x1,
                                            double y1) {
  return standin_push(std::move(tx), ctx, id, [&](model::Node& n) {
    if (auto* r = n.kind.get_mut<model::NodeKind::Ellipse>()) r->rect = {x0, y0, x1, y1};
  });
}
inline model::tx::Tx push_release_clip_node(model::tx::Tx tx, const CommandContext& ctx,
                                            model::NodeId id) {
  return standin_push(std::move(tx), ctx, id, [&](model::Node& n) {
    if (auto* g = n.kind.get_mut<model::NodeKind::Group>()) g->clip = false;
    n.name = model::SharedText("Group");
  });
}
inline model::tx::Tx push_mask_release_node(model::tx::Tx tx, const CommandContext& ctx,
                                            model::NodeId id, std::string_view label) {
  return standin_push(std::move(tx), ctx, id, [&](model::Node& n) {
    if (auto* g = n.kind.get_mut<model::NodeKind::Group>()) g->mask.reset();
    if (label == "Release Mask") n.name = model::SharedText("Group");
  });
}
inline model::tx::Tx push_mask_inverted_node(model::tx::Tx tx, const CommandContext& ctx,
                                             model::NodeId id, bool flag, std::string_view label) {
  return standin_push(std::move(tx), ctx, id, [&](model::Node& n) {
    if (auto* g = n.kind.get_mut<model::NodeKind::Group>(); g && g->mask) g->mask->inverted = flag;
    if (label == "Release Mask") n.name = model::SharedText("Group");
  });
}
inline model::tx::Tx push_mask_clip_node(model::tx::Tx tx, const CommandContext& ctx,
                                         model::NodeId id, bool flag, std::string_view label) {
  return standin_push(std::move(tx), ctx, id, [&](model::Node& n) {
    if (auto* g = n.kind.get_mut<model::NodeKind::Group>(); g && g->mask) g->mask->clip = flag;
    if (label == "Release Mask") n.name = model::SharedText("Group");
  });
}
inline model::tx::Tx push_exported_node(model::tx::Tx tx, const CommandContext& ctx,
                                        model::NodeId id, bool flag) {
  return standin_push(std::move(tx), ctx, id, [&](model::Node& n) { n.export_asset = flag; });
}

}  // namespace commands
