#include "commands/editable_path.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "commands/geometry_lists.hpp"

namespace commands {
namespace {

using geom::PathEl;
using geom::Point;
using geom::path::VectorPath;

// The corner from the end of the incoming edge to the start of the outgoing
// one, around the rectangle's corner point.
void add_corner(geom::BezPath& path, Point from, Point corner, Point to, double r,
                std::uint8_t style) {
  const double k = r * 0.5522847498307936;
  const geom::Vec2 in{(corner.x - from.x), (corner.y - from.y)};
  const double in_len = std::hypot(in.x, in.y);
  const geom::Vec2 out{(to.x - corner.x), (to.y - corner.y)};
  const double out_len = std::hypot(out.x, out.y);
  if (in_len <= 0 || out_len <= 0) {
    path.push_back(PathEl::line_to(to));
    return;
  }
  const geom::Vec2 u{in.x / in_len, in.y / in_len};
  const geom::Vec2 v{out.x / out_len, out.y / out_len};
  if (style == 0) {
    const Point p1{corner.x - u.x * (r - k), corner.y - u.y * (r - k)};
    const Point p2{corner.x + v.x * (r - k), corner.y + v.y * (r - k)};
    path.push_back(PathEl::curve_to(p1, p2, to));
  } else if (style == 1) {
    // Bowed inwards: each control point moved r across its edge.
    const Point p1{corner.x + v.x * k - u.x * r, corner.y + v.y * k - u.y * r};
    const Point p2{corner.x - u.x * k + v.x * r, corner.y - u.y * k + v.y * r};
    path.push_back(PathEl::curve_to(p1, p2, to));
  } else {
    path.push_back(PathEl::line_to(to));
  }
}

double lesser(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
double greater(double a, double b) {
  return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b);
}

bool same_anchor_kinds(const VectorPath& a, const VectorPath& b) {
  if (a.subpaths.size() != b.subpaths.size()) return false;
  for (std::size_t i = 0; i < a.subpaths.size(); ++i) {
    const auto& x = a.subpaths[i].nodes;
    const auto& y = b.subpaths[i].nodes;
    if (x.size() != y.size()) return false;
    for (std::size_t j = 0; j < x.size(); ++j) {
      if (x[j].smooth != y[j].smooth) return false;
    }
  }
  return true;
}

}  // namespace

geom::BezPath rounded_rect_outline(const geom::Rect& box, const std::array<double, 4>& radii,
                                   const std::array<std::uint8_t, 4>& styles) {
  const Point lo{lesser(box.x0, box.x1), lesser(box.y0, box.y1)};
  const Point hi{greater(box.x0, box.x1), greater(box.y0, box.y1)};
  const bool any = std::any_of(radii.begin(), radii.end(), [](double r) { return r > 0; });
  if (!any) {
    return {PathEl::move_to(lo), PathEl::line_to({hi.x, lo.y}), PathEl::line_to(hi),
            PathEl::line_to({lo.x, hi.y}), PathEl::close()};
  }
  const double limit = std::max(std::min(hi.x - lo.x, hi.y - lo.y) / 2, 0.0);
  std::array<double, 4> r{};
  for (std::size_t i = 0; i < 4; ++i) r[i] = std::clamp(radii[i], 0.0, limit);
  geom::BezPath path{PathEl::move_to({lo.x, lo.y + r[0]})};
  if (r[0] > 0) add_corner(path, {lo.x, lo.y + r[0]}, lo, {lo.x + r[0], lo.y}, r[0], styles[0]);
  path.push_back(PathEl::line_to({hi.x - r[1], lo.y}));
  if (r[1] > 0) {
    add_corner(path, {hi.x - r[1], lo.y}, {hi.x, lo.y}, {hi.x, lo.y + r[1]}, r[1], styles[1]);
  }
  path.push_back(PathEl::line_to({hi.x, hi.y - r[2]}));
  if (r[2] > 0) add_corner(path, {hi.x, hi.y - r[2]}, hi, {hi.x - r[2], hi.y}, r[2], styles[2]);
  path.push_back(PathEl::line_to({lo.x + r[3], hi.y}));
  if (r[3] > 0) {
    add_corner(path, {lo.x + r[3], hi.y}, {lo.x, hi.y}, {lo.x, hi.y - r[3]}, r[3], styles[3]);
  }
  path.push_back(PathEl::close());
  return path;
}

geom::BezPath ellipse_outline(const geom::Rect& box) {
  const double cx = (box.x0 + box.x1) / 2;
  const double cy = (box.y0 + box.y1) / 2;
  const double rx = std::abs(box.x1 - box.x0) / 2;
  const double ry = std::abs(box.y1 - box.y0) / 2;
  // A quarter arc strays by about 2.73e-4 of the radius, and each halving
  // of the arcs divides that by 64.
  int arcs = 4;
  double error = 2.73e-4 * std::max(rx, ry);
  while (error > 0.1 && arcs < (1 << 20)) {
    arcs *= 2;
    error /= 64;
  }
  const double step = 2 * std::numbers::pi / arcs;
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  const auto at = [&](double t) { return Point{cx + rx * std::cos(t), cy + ry * std::sin(t)}; };
  const auto tangent = [&](double t) { return Point{-rx * std::sin(t), ry * std::cos(t)}; };
  geom::BezPath out;
  out.reserve(static_cast<std::size_t>(arcs) + 2);
  out.push_back(PathEl::move_to(at(0)));
  for (int i = 0; i < arcs; ++i) {
    const double t0 = step * i;
    const double t1 = i + 1 == arcs ? 0 : step * (i + 1);
    const Point p0 = at(t0);
    const Point p1 = i + 1 == arcs ? at(0) : at(t1);
    out.push_back(PathEl::curve_to(p0 + tangent(t0) * k, p1 - tangent(step * (i + 1)) * k, p1));
  }
  out.push_back(PathEl::close());
  return out;
}

std::optional<geom::BezPath> shape_outline(const model::Node& node) {
  if (const auto* path = node.kind.get<model::NodeKind::Path>()) return *path->elements;
  if (const auto* rect = node.kind.get<model::NodeKind::Rect>()) {
    return rounded_rect_outline(rect->rect, rect->radii, rect->corner_styles);
  }
  if (const auto* ellipse = node.kind.get<model::NodeKind::Ellipse>()) {
    return ellipse_outline(ellipse->rect);
  }
  return std::nullopt;
}

VectorPath bez_to_vector_path(const geom::BezPath& path, geom::FillRule fill_rule) {
  return VectorPath::from_bezpath(path, fill_rule);
}

std::optional<VectorPath> editable_path(const model::Node& node) {
  const auto outline = shape_outline(node);
  if (!outline) return std::nullopt;
  const auto* free = node.kind.get<model::NodeKind::Path>();
  VectorPath path =
      bez_to_vector_path(*outline, free != nullptr ? free->fill_rule : geom::FillRule::NonZero);
  const model::PathAttrs* stored = free != nullptr ? node.path_attrs.get() : nullptr;
  if (stored == nullptr || stored->subpaths.size() != path.subpaths.size()) return path;
  for (std::size_t i = 0; i < path.subpaths.size(); ++i) {
    if (stored->subpaths[i].anchors.size() != path.subpaths[i].nodes.size()) return path;
  }
  for (std::size_t i = 0; i < path.subpaths.size(); ++i) {
    auto& nodes = path.subpaths[i].nodes;
    for (std::size_t j = 0; j < nodes.size(); ++j) {
      nodes[j].smooth = stored->subpaths[i].anchors[j].value != 0;
    }
  }
  return path;
}

void set_node_path(model::Node& node, const VectorPath& path) {
  geom::BezPath elements = path.to_bezpath();
  const VectorPath inferred = bez_to_vector_path(elements, path.fill_rule);
  const model::PathAttrs* old = node.path_attrs.get();
  const bool keeps_path_attrs = old != nullptr && !old->attrs.empty();
  if (same_anchor_kinds(inferred, path) && !keeps_path_attrs) {
    node.path_attrs = nullptr;
  } else {
    model::PathAttrs record;
    if (old != nullptr) record.attrs = old->attrs;
    record.subpaths = path_anchor_attrs(path.subpaths);
    node.path_attrs = std::make_shared<const model::PathAttrs>(std::move(record));
  }
  model::NodeKind::Path kind;
  kind.elements = std::make_shared<const geom::BezPath>(std::move(elements));
  kind.fill_rule = path.fill_rule;
  node.kind = std::move(kind);
}

model::tx::Tx set_path_transaction(const model::Document& doc, model::NodeId id,
                                   const VectorPath& path, std::string_view label,
                                   std::optional<model::SharedText> owner) {
  model::tx::Tx tx = model::tx::Tx::make(label).with_owner(std::move(owner));
  if (const model::NodeEntry* entry = doc.node(id)) {
    model::Node node = *entry->node;
    set_node_path(node, path);
    tx.push(model::tx::TxOp::SetNode{std::make_shared<const model::Node>(std::move(node)), id});
  }
  return tx;
}

model::Node new_path_node(const VectorPath& path, std::string_view name) {
  model::Node node = model::Node::make(name, model::NodeKind::path({}));
  node.paints = model::Node::empty_paints();
  node.strokes = std::make_shared<const std::vector<model::paint::Stroke>>(
      std::vector{model::paint::Stroke::solid({0, 0, 0, 1}, 1.0)});
  set_node_path(node, path);
  return node;
}

geom::stroke::StrokeShape geometry_stroke(const model::paint::Stroke& stroke) {
  return model::paint::Stroke::outline_shape(stroke);
}

}  // namespace commands
