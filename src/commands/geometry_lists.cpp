#include "commands/geometry_lists.hpp"

#include <cmath>
#include <limits>

#include "commands/editable_path.hpp"
#include "commands/geometry.hpp"
#include "commands/layout_edit.hpp"
#include "commands/tool_lookups.hpp"
#include "geom/shape_builder/shape_builder.hpp"

namespace commands {

std::vector<geom::Rect> child_bounds_in_parent(const model::Document& doc,
                                               std::span<const model::NodeId> children) {
  std::vector<geom::Rect> out;
  out.reserve(children.size());
  for (const model::NodeId id : children) out.push_back(node_bounds_in_parent(doc, id));
  return out;
}

std::vector<const geom::PathSeg*> non_degenerate_segments(
    std::span<const geom::PathSeg> segments) {
  std::vector<const geom::PathSeg*> out;
  out.reserve(segments.size());
  for (const geom::PathSeg& seg : segments) {
    if (seg.kind == geom::SegKind::Line && std::hypot(seg.p[1].x - seg.p[0].x,
                                                      seg.p[1].y - seg.p[0].y) <= 1e-9) {
      continue;
    }
    out.push_back(&seg);
  }
  return out;
}

std::vector<model::PathAttrs::Subpath> path_anchor_attrs(
    std::span<const geom::path::Subpath> contours) {
  std::vector<model::PathAttrs::Subpath> out;
  out.reserve(contours.size());
  for (const geom::path::Subpath& contour : contours) {
    model::PathAttrs::Subpath stored;
    stored.anchors.reserve(contour.nodes.size());
    for (const geom::path::PathNode& anchor : contour.nodes) {
      stored.anchors.push_back({model::AttrMap::shared_empty(), anchor.smooth ? 1u : 0u});
    }
    out.push_back(std::move(stored));
  }
  return out;
}

std::vector<std::pair<double, double>> ruler_marks(std::span<const double> values, double offset,
                                                   double scale) {
  std::vector<std::pair<double, double>> out;
  out.reserve(values.size());
  for (const double v : values) out.emplace_back(offset + scale * v, v);
  return out;
}

std::vector<double> ruler_tick_values(std::int64_t first, std::int64_t last, double base,
                                      double step, double factor) {
  std::vector<double> out;
  if (first > last) return out;
  // The difference may not fit a signed integer: count in unsigned.
  const std::uint64_t span = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
  const std::size_t n = span >= kMaxRulerValues ? kMaxRulerValues : static_cast<std::size_t>(span) + 1;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto k = static_cast<double>(first + static_cast<std::int64_t>(i));
    out.push_back(base + k * step * factor);
  }
  return out;
}

}  // namespace commands

namespace commands::tools {

std::optional<model::tx::Tx> auto_layout_tx(const model::Document& doc, model::NodeId frame) {
  return frame_layout_tx(doc, frame);
}

std::vector<NodePath> editable_paths_in_page_space(const model::Document& doc,
                                                   std::vector<model::NodeId> ids) {
  std::vector<NodePath> out;
  for (const model::NodeId id : ids) {
    if (!is_editable_path(doc, id)) continue;
    const model::NodeEntry* entry = doc.node(id);
    if (entry == nullptr) continue;
    auto path = editable_path(*entry->node);
    if (!path) continue;
    out.push_back({id, path->transformed(node_world_transform(doc, id))});
  }
  return out;
}

std::vector<NodePath> paths_in_page_space(const model::Document& doc,
                                          std::span<const model::NodeId> ids) {
  std::vector<NodePath> out;
  for (const model::NodeId id : ids) {
    const model::NodeEntry* entry = doc.node(id);
    if (entry == nullptr) continue;
    auto path = editable_path(*entry->node);
    if (!path) continue;
    out.push_back({id, path->transformed(node_world_transform(doc, id))});
  }
  return out;
}

std::vector<geom::path::VectorPath> shape_builder_outlines(
    const geom::shape_builder::ShapeRegions& regions, std::span<const std::size_t> indices) {
  std::vector<geom::path::VectorPath> out;
  for (const std::size_t i : indices) {
    if (i >= regions.faces.size()) continue;
    geom::path::VectorPath outline =
        geom::shape_builder::face_outline(regions, regions.faces[i].rings);
    if (outline.subpaths.empty()) break;
    out.push_back(std::move(outline));
  }
  return out;
}

std::vector<StopHandle> gradient_stop_handles(geom::Point start, geom::Point end,
                                              std::span<const model::paint::GradientStop> stops,
                                              double zoom) {
  const double dx = end.x - start.x;
  const double dy = end.y - start.y;
  const double length = std::hypot(dx, dy);
  const double push = 14.0 / zoom;
  const geom::Vec2 off =
      length > 1e-9 ? geom::Vec2{-dy / length * push, dx / length * push} : geom::Vec2{0, push};
  std::vector<StopHandle> out;
  out.reserve(stops.size());
  for (const model::paint::GradientStop& stop : stops) {
    const double t = stop.offset;
    out.push_back({{start.x + dx * t + off.x, start.y + dy * t + off.y}, stop.color, stop.offset});
  }
  return out;
}

}  // namespace commands::tools

namespace commands {

double edge_value(const geom::Rect& r, AlignEdge edge) {
  switch (edge) {
    case AlignEdge::Left:
      return r.x0;
    case AlignEdge::HCentre:
      return (r.x0 + r.x1) * 0.5;
    case AlignEdge::Right:
      return r.x1;
    case AlignEdge::Top:
      return r.y0;
    case AlignEdge::VCentre:
      return (r.y0 + r.y1) * 0.5;
    case AlignEdge::Bottom:
      return r.y1;
  }
  return r.x0;
}

std::vector<NodeBox> world_bounds_list(const model::Document& doc,
                                       std::span<const model::NodeId> ids) {
  std::vector<NodeBox> out;
  out.reserve(ids.size());
  for (const model::NodeId id : ids) {
    if (doc.node(id) != nullptr) out.emplace_back(id, node_world_bounds(doc, id));
  }
  return out;
}

std::vector<NodeMove> align_moves(const model::Document& doc, std::span<const model::NodeId> ids,
                                  bool explicit_target, std::optional<model::NodeId> key,
                                  double target, AlignEdge edge) {
  const bool along_x = static_cast<int>(edge) < 3;
  std::vector<NodeMove> out;
  out.reserve(ids.size());
  for (const model::NodeId id : ids) {
    if (!explicit_target && key && id == *key) continue;
    const double d = target - edge_value(node_world_bounds(doc, id), edge);
    out.push_back(along_x ? NodeMove{id, d, 0.0} : NodeMove{id, 0.0, d});
  }
  return out;
}

std::vector<NodeMove> distribute_moves(std::span<const NodeBox> boxes, Axis axis,
                                       std::span<const double> targets,
                                       std::size_t first_target) {
  std::vector<NodeMove> out;
  if (first_target >= targets.size()) return out;
  const std::size_t n = std::min(boxes.size(), targets.size() - first_target);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& [id, r] = boxes[i];
    const double target = targets[first_target + i];
    if (axis == Axis::Horizontal) {
      out.push_back({id, target - r.x0, 0.0});
    } else {
      out.push_back({id, 0.0, target - r.y0});
    }
  }
  return out;
}

}  // namespace commands

namespace commands {

std::vector<double> child_gaps(std::span<const geom::Rect> sorted, bool horizontal) {
  std::vector<double> out;
  if (sorted.size() < 2) return out;
  out.reserve(sorted.size() - 1);
  for (std::size_t k = 1; k < sorted.size(); ++k) {
    out.push_back(horizontal ? sorted[k].x0 - sorted[k - 1].x1 : sorted[k].y0 - sorted[k - 1].y1);
  }
  return out;
}

}  // namespace commands
