// Booleans, outline stroke, offset, simplify and pixel snapping.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "commands/cmds/pathops.hpp"
#include "commands/cmds/pathops_support.hpp"
#include "commands/editable_path.hpp"
#include "commands/geometry.hpp"
#include "commands/node_edits.hpp"
#include "commands/tool_lookups.hpp"
#include "geom/boolean/boolean.hpp"
#include "geom/freehand/freehand.hpp"
#include "geom/stroke/outline.hpp"
#include "model/node.hpp"

namespace commands::cmds::pathops {
namespace detail {

std::vector<model::NodeId> editable_shape_targets(const model::Document& doc,
                                                  std::span<const model::NodeId> ids) {
  std::vector<model::NodeId> out = tools::editable_leaves(doc, ids);
  std::erase_if(out, [&](model::NodeId id) { return !tools::is_editable_path(doc, id); });
  return out;
}

geom::Affine inverse_or_identity(const geom::Affine& t) {
  if (!(std::abs(t.determinant()) >= 1e-12)) return geom::Affine::identity();
  return t.inverse().value_or(geom::Affine::identity());
}

model::NodeEntry fresh_entry(model::Node node) {
  return model::Subtree::make(std::make_shared<const model::Node>(std::move(node))).entries.front();
}

void Inserts::add(const model::Parent& parent, std::size_t index, model::NodeEntry entry) {
  items_.push_back({parent, index, items_.size(), std::move(entry)});
}

void Inserts::emit(model::tx::Tx& tx) {
  // A later place first, so that the earlier ones still count from the
  // snapshot; one place keeps its nodes in the order they were added.
  const auto parent_key = [](const model::Parent& p) {
    const std::uint64_t id = p.is_page() ? p.page_id()->value : p.node_id()->value;
    return std::pair(p.is_page(), id);
  };
  std::sort(items_.begin(), items_.end(), [&](const Item& a, const Item& b) {
    if (a.index != b.index) return a.index > b.index;
    if (a.parent != b.parent) return parent_key(a.parent) < parent_key(b.parent);
    return a.order < b.order;
  });
  std::size_t k = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const bool same_place =
        i > 0 && items_[i].index == items_[i - 1].index && items_[i].parent == items_[i - 1].parent;
    k = same_place ? k + 1 : 0;
    tx.push(
        model::tx::TxOp::insert(items_[i].parent, items_[i].index + k, std::move(items_[i].entry)));
  }
  items_.clear();
}

}  // namespace detail

namespace {

using detail::editable_shape_targets;
using detail::fresh_entry;
using detail::inverse_or_identity;
using geom::path::FilledPath;
using geom::path::VectorPath;
using model::NodeId;
using model::tx::Tx;
using model::tx::TxOp;

constexpr double kTolerance = 0.05;

geom::boolean::BooleanOp geometry_op(BooleanOp op) {
  switch (op) {
    case BooleanOp::Unite:
      return geom::boolean::BooleanOp::Union;
    case BooleanOp::Intersect:
      return geom::boolean::BooleanOp::Intersect;
    case BooleanOp::MinusFront:
      return geom::boolean::BooleanOp::Difference;
    case BooleanOp::Exclude:
      return geom::boolean::BooleanOp::Exclude;
  }
  return geom::boolean::BooleanOp::Union;
}

// Whether the polygon grid holds every coordinate; an outline beyond it
// would come back empty and read as "no area".
bool fits_grid(std::span<const geom::PathEl> elements) {
  for (const geom::PathEl& el : elements) {
    for (int i = 0; i < el.point_count(); ++i) {
      const geom::Point p = el.p[i];
      if (!(std::abs(p.x) <= geom::boolean::kMaxCoordinate) ||
          !(std::abs(p.y) <= geom::boolean::kMaxCoordinate)) {
        return false;
      }
    }
  }
  return true;
}

geom::FillRule own_fill_rule(const model::Node& node) {
  const auto* p = node.kind.get<model::NodeKind::Path>();
  return p ? p->fill_rule : geom::FillRule::NonZero;
}

bool stroke_visible(const model::paint::Stroke& s) {
  return s.paint.visible && s.width > 0;
}

bool has_visible_fill(const model::Node& node) {
  return std::any_of(node.paints->begin(), node.paints->end(),
                     [](const model::paint::Paint& p) { return p.visible; });
}

// A copy of `source` turned into a free path of `path`, named `name`, never
// a main component.
model::Node derived_node(const model::Node& source, const FilledPath& path, std::string_view name) {
  model::Node node = source;
  commands::set_node_path(node, commands::bez_to_vector_path(path.elements, path.fill_rule));
  node.name = model::SharedText(name);
  node.component = nullptr;
  return node;
}

// Each stroke's half-width plus its miter reach bounds how far its outline
// can go; a band that does not fit the grid is left out.
bool outline_fits(const geom::BezPath& outline, const model::paint::Stroke& s) {
  const auto box = geom::bounding_box(outline);
  if (!box) return false;
  const double reach = s.width * std::max(1.0, s.miter_limit);
  const double m = geom::boolean::kMaxCoordinate;
  return std::isfinite(reach) && box->x0 - reach >= -m && box->x1 + reach <= m &&
         box->y0 - reach >= -m && box->y1 + reach <= m;
}

// Resolving a band into simple contours costs the polygon engine the square
// of the edges that overlap one scanline, which a long wavy path makes all
// of them; past the budget the band keeps the non-zero rule, which covers
// the same area.
constexpr std::size_t kResolveBudget = 20000;

FilledPath stroke_band(const FilledPath& path, const geom::stroke::StrokeShape& shape) {
  FilledPath band = geom::stroke::outline(path, shape, kTolerance);
  if (band.elements.size() > kResolveBudget) return band;
  return geom::boolean::normalize(band, kTolerance);
}

}  // namespace

std::string_view undo_label(BooleanOp op) {
  switch (op) {
    case BooleanOp::Unite:
      return "Unite";
    case BooleanOp::Intersect:
      return "Intersect";
    case BooleanOp::MinusFront:
      return "Minus Front";
    case BooleanOp::Exclude:
      return "Exclude";
  }
  return "Unite";
}

FilledPath boolean_fold(std::span<const FilledPath> operands, BooleanOp op, double tolerance) {
  if (operands.empty()) return {};
  FilledPath acc = operands.front();
  for (const FilledPath& next : operands.subspan(1)) {
    acc = geom::boolean::boolean_op(acc, next, geometry_op(op), tolerance);
  }
  return geom::boolean::normalize(acc, tolerance);
}

PathResult combine_paths(const CommandContext& ctx, BooleanOp op) {
  const model::Document& doc = ctx.document;
  const std::vector<NodeId> operands = editable_shape_targets(doc, ctx.selection);
  if (operands.size() < 2) return std::unexpected(std::string(kSelectTwoShapes));
  std::vector<FilledPath> outlines;
  outlines.reserve(operands.size());
  for (NodeId id : operands) {
    const model::NodeEntry* e = doc.node(id);
    auto outline = e ? commands::shape_outline(*e->node) : std::nullopt;
    if (!outline) return std::unexpected(std::string(kSelectTwoShapes));
    geom::transform_in_place(*outline, node_world_transform(doc, id));
    if (!fits_grid(*outline)) {
      return std::unexpected(std::string("the shapes lie too far out to combine"));
    }
    outlines.push_back({std::move(*outline), geom::FillRule::NonZero});
  }
  const FilledPath folded = boolean_fold(outlines, op, kTolerance);
  const auto place = node_position(doc, operands.back());
  if (!place) return std::unexpected(std::string(kSelectTwoShapes));

  PathEdit out{begin_edit(ctx, undo_label(op)), {}};
  if (!folded.elements.empty()) {
    const model::Node& first = *doc.node(operands.front())->node;
    const model::Node& last = *doc.node(operands.back())->node;
    const geom::Affine to_parent =
        inverse_or_identity(parent_world_transform(doc, operands.back()));
    model::Node node = first;
    if (op != BooleanOp::MinusFront) {
      node.paints = last.paints;
      node.strokes = last.strokes;
    }
    commands::set_node_path(
        node, commands::bez_to_vector_path(folded.elements, folded.fill_rule).transformed(to_parent));
    node.transform = geom::Affine::identity();
    node.name = model::SharedText("Compound Path");
    node.component = nullptr;
    model::NodeEntry entry = fresh_entry(std::move(node));
    out.selection.push_back(entry.id);
    out.tx.push(TxOp::insert(place->first, place->second + 1, std::move(entry)));
  }
  for (NodeId id : operands) out.tx.push(TxOp::Remove{id});
  return out;
}

PathResult outline_stroke(const CommandContext& ctx) {
  const model::Document& doc = ctx.document;
  PathEdit out{begin_edit(ctx, "Outline Stroke"), {}};
  detail::Inserts inserts;
  std::vector<NodeId> removed;
  bool any_stroke = false;
  for (NodeId id : editable_shape_targets(doc, ctx.selection)) {
    const model::NodeEntry* e = doc.node(id);
    if (e == nullptr) return std::unexpected(std::string(kSelectStroked));
    const model::Node& source = *e->node;
    std::vector<const model::paint::Stroke*> strokes;
    for (const model::paint::Stroke& s : *source.strokes) {
      if (stroke_visible(s)) strokes.push_back(&s);
    }
    if (strokes.empty()) {
      out.selection.push_back(id);
      continue;
    }
    any_stroke = true;
    const auto outline = commands::shape_outline(source);
    const auto place = node_position(doc, id);
    if (!outline || !place) return std::unexpected(std::string(kSelectStroked));
    const FilledPath path{*outline, own_fill_rule(source)};
    std::vector<model::NodeEntry> made;
    for (const model::paint::Stroke* s : strokes) {
      // Dropping the stroke without its outline would lose it.
      if (!outline_fits(*outline, *s)) {
        return std::unexpected(std::string("the stroke is too wide to outline"));
      }
      const FilledPath band = stroke_band(path, commands::geometry_stroke(*s));
      if (band.elements.empty()) continue;
      model::Node node = derived_node(source, band, "Outlined Stroke");
      node.paints = std::make_shared<const std::vector<model::paint::Paint>>(
          std::vector<model::paint::Paint>{s->paint});
      node.strokes = model::Node::empty_strokes();
      made.push_back(fresh_entry(std::move(node)));
    }
    const bool keep = has_visible_fill(source);
    if (keep) {
      out.tx = push_clear_strokes_node(std::move(out.tx), ctx, id);
      out.selection.push_back(id);
    }
    for (model::NodeEntry& entry : made) {
      out.selection.push_back(entry.id);
      inserts.add(place->first, place->second + 1, std::move(entry));
    }
    // A shape whose strokes gave no outline is not lost for want of one.
    if (!keep && !made.empty()) removed.push_back(id);
  }
  if (!any_stroke) return std::unexpected(std::string(kSelectStroked));
  inserts.emit(out.tx);
  for (NodeId id : removed) out.tx.push(TxOp::Remove{id});
  return out;
}

std::optional<PathEdit> offset_path(const CommandContext& ctx, double distance) {
  if (!std::isfinite(distance)) return std::nullopt;
  const model::Document& doc = ctx.document;
  PathEdit out{begin_edit(ctx, "Offset Path"), {}};
  detail::Inserts inserts;
  for (NodeId id : editable_shape_targets(doc, ctx.selection)) {
    const model::NodeEntry* e = doc.node(id);
    auto outline = e ? commands::shape_outline(*e->node) : std::nullopt;
    if (!outline) return std::nullopt;
    const auto box = geom::bounding_box(*outline);
    if (!box) continue;
    // Shrinking by more than half the narrower side leaves nothing: no
    // need to build a band as wide as the distance to learn that.
    if (distance < 0 && -distance > std::min(box->width(), box->height()) / 2) continue;
    if (!outline_fits(*outline, model::paint::Stroke::solid({}, 2 * std::abs(distance)))) continue;
    const FilledPath grown =
        geom::boolean::offset_path({std::move(*outline), own_fill_rule(*e->node)},
                                   geom::stroke::LineJoin::Miter, distance, kTolerance);
    if (grown.elements.empty()) continue;
    const auto place = node_position(doc, id);
    if (!place) return std::nullopt;
    model::Node node =
        derived_node(*e->node, grown, fmt::format("{} offset", e->node->name.view()));
    model::NodeEntry entry = fresh_entry(std::move(node));
    out.selection.push_back(entry.id);
    inserts.add(place->first, place->second + 1, std::move(entry));
  }
  if (inserts.empty()) return std::nullopt;
  inserts.emit(out.tx);
  return out;
}

std::optional<PathEdit> simplify_paths(const CommandContext& ctx, double strength) {
  const model::Document& doc = ctx.document;
  PathEdit out{begin_edit(ctx, "Simplify"), ctx.selection};
  bool changed = false;
  for (NodeId id : editable_shape_targets(doc, ctx.selection)) {
    const model::NodeEntry* e = doc.node(id);
    const auto path = e ? commands::editable_path(*e->node) : std::nullopt;
    if (!path) return std::nullopt;
    const VectorPath simple = geom::freehand::simplify_path(*path, strength, kTolerance);
    if (simple.subpaths.empty()) continue;
    out.tx = std::move(out.tx).append_tx(
        commands::set_path_transaction(doc, id, simple, "Simplify", ctx.owner));
    changed = true;
  }
  if (!changed) return std::nullopt;
  return out;
}

std::optional<PathEdit> make_pixel_perfect(const CommandContext& ctx) {
  const model::Document& doc = ctx.document;
  const std::vector<NodeId> targets = editable_shape_targets(doc, ctx.selection);
  if (targets.empty()) return std::nullopt;
  PathEdit out{begin_edit(ctx, "Make Pixel Perfect"), ctx.selection};
  using K = model::NodeKind;
  for (NodeId id : targets) {
    const model::NodeEntry* e = doc.node(id);
    if (e == nullptr) return std::nullopt;
    const model::Node& node = *e->node;
    const geom::Affine w = node_world_transform(doc, id);
    const geom::Affine inv = inverse_or_identity(w);
    const bool moved_only = std::abs(w.a - 1) < 1e-9 && std::abs(w.b) < 1e-9 &&
                            std::abs(w.c) < 1e-9 && std::abs(w.d - 1) < 1e-9;
    const auto* rect = node.kind.get<K::Rect>();
    const auto* ellipse = node.kind.get<K::Ellipse>();
    if (moved_only && (rect || ellipse)) {
      const geom::Rect box = rect ? rect->rect : ellipse->rect;
      const geom::Rect local = geom::Rect::from_points({box.x0, box.y0}, {box.x1, box.y1});
      const geom::Rect page = w.transform_rect(local);
      const geom::Rect snapped{std::round(page.x0), std::round(page.y0), std::round(page.x1),
                               std::round(page.y1)};
      const geom::Rect r = inv.transform_rect(snapped);
      out.tx = rect ? push_rectangle_rect_node(std::move(out.tx), ctx, id, r)
                    : push_ellipse_rect_node(std::move(out.tx), ctx, id, r);
      continue;
    }
    auto path = commands::editable_path(node);
    if (!path) return std::nullopt;
    for (geom::path::Subpath& sub : path->subpaths) {
      for (geom::path::PathNode& n : sub.nodes) {
        const geom::Point p = w * n.anchor;
        const geom::Vec2 delta{std::round(p.x) - p.x, std::round(p.y) - p.y};
        const geom::Vec2 d{inv.a * delta.x + inv.c * delta.y, inv.b * delta.x + inv.d * delta.y};
        n.anchor = n.anchor + d;
        n.in = n.in + d;
        n.out = n.out + d;
      }
    }
    out.tx = std::move(out.tx).append_tx(
        commands::set_path_transaction(doc, id, *path, "Make Pixel Perfect", ctx.owner));
  }
  return out;
}

}  // namespace commands::cmds::pathops
