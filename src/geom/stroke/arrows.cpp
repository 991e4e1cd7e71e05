#include "geom/stroke/arrows.hpp"

#include <algorithm>
#include <cmath>

#include "geom/stroke/fixed_width.hpp"
#include "geom/stroke/measure.hpp"

namespace geom::stroke {
namespace {

constexpr double kKappa = 0.5522847498307936;

double setback(ArrowKind kind, double size) {
  return kind == ArrowKind::Triangle ? 2.25 * size : 0.0;
}

Vec2 first_direction(Point from, std::initializer_list<Point> candidates, bool towards) {
  for (Point q : candidates) {
    Vec2 d = towards ? q - from : from - q;
    double len = length(d);
    if (len > 1e-9) return d / len;
  }
  return {1, 0};
}

void place(const BezPath& head, Point anchor, double angle, BezPath& out) {
  double c = std::cos(angle);
  double s = std::sin(angle);
  Affine to_end{c, s, -s, c, anchor.x, anchor.y};
  for (const PathEl& el : head) {
    PathEl moved = el;
    for (int i = 0; i < el.point_count(); ++i) moved.p[i] = to_end.apply(el.p[i]);
    out.push_back(moved);
  }
}

}  // namespace

double arrow_size(const StrokeShape& shape) {
  double scale = std::isnan(shape.arrow_scale) ? 1.0 : std::max(shape.arrow_scale, 1.0);
  double width = std::isnan(shape.width) ? 0.5 : std::max(shape.width, 0.5);
  return scale * width / 100.0;
}

BezPath rect_elements(double x0, double y0, double x1, double y1) {
  return {PathEl::move_to({x0, y0}), PathEl::line_to({x1, y0}), PathEl::line_to({x1, y1}),
          PathEl::line_to({x0, y1}), PathEl::close()};
}

BezPath arrowhead_shape(ArrowKind kind, double s, double tolerance) {
  switch (kind) {
    case ArrowKind::None:
      return {};
    case ArrowKind::Arrow: {
      BezPath chevron = {PathEl::move_to({-4 * s, -2.2 * s}), PathEl::line_to({0, 0}),
                         PathEl::line_to({-4 * s, 2.2 * s})};
      return stroke_elements(chevron, LineCap::Butt, LineJoin::Miter, {}, s, 2.0, tolerance);
    }
    case ArrowKind::Triangle:
      return {PathEl::move_to({0, 0}), PathEl::line_to({-4.5 * s, -2.25 * s}),
              PathEl::line_to({-4.5 * s, 2.25 * s}), PathEl::line_to({0, 0}), PathEl::close()};
    case ArrowKind::Circle: {
      double r = 2 * s;
      double k = kKappa * r;
      return {PathEl::move_to({r, 0}),
              PathEl::curve_to({r, k}, {k, r}, {0, r}),
              PathEl::curve_to({-k, r}, {-r, k}, {-r, 0}),
              PathEl::curve_to({-r, -k}, {-k, -r}, {0, -r}),
              PathEl::curve_to({k, -r}, {r, -k}, {r, 0}),
              PathEl::close()};
    }
    case ArrowKind::Square:
      return rect_elements(-1.75 * s, -1.75 * s, 1.75 * s, 1.75 * s);
    case ArrowKind::Bar:
      return rect_elements(-0.5 * s, -2.5 * s, 0.5 * s, 2.5 * s);
  }
  return {};
}

BezPath trim_for_arrows(std::span<const PathEl> elements, const StrokeShape& shape) {
  double s = arrow_size(shape);
  double at_start = setback(shape.start_arrow, s);
  double at_end = setback(shape.end_arrow, s);
  if (!(at_start > 0.0) && !(at_end > 0.0)) return BezPath(elements.begin(), elements.end());
  BezPath out;
  for (const MeasuredSubpath& sp : measure_subpaths(elements)) {
    if (sp.closed) {
      append_pieces(sp.segments, out);
      continue;
    }
    double len = sp.length();
    if (len > at_start + at_end) append_pieces(sub_range(sp.segments, at_start, len - at_end), out);
  }
  return out;
}

BezPath arrowheads(std::span<const PathEl> elements, const StrokeShape& shape, double tolerance) {
  if (shape.start_arrow == ArrowKind::None && shape.end_arrow == ArrowKind::None) return {};
  double s = arrow_size(shape);
  if (!std::isfinite(s)) return {};
  BezPath start_head = arrowhead_shape(shape.start_arrow, s, tolerance);
  BezPath end_head = arrowhead_shape(shape.end_arrow, s, tolerance);
  BezPath out;
  for (const MeasuredSubpath& sp : measure_subpaths(elements)) {
    if (sp.closed) continue;
    if (shape.start_arrow != ArrowKind::None) {
      const MeasuredSegment& first = sp.segments.front();
      Vec2 d = first_direction(first.p0, {first.p1, first.p2, first.p3}, true);
      place(start_head, first.p0, std::atan2(-d.y, -d.x), out);
    }
    if (shape.end_arrow != ArrowKind::None) {
      const MeasuredSegment& last = sp.segments.back();
      Vec2 d = first_direction(last.p3, {last.p2, last.p1, last.p0}, false);
      place(end_head, last.p3, std::atan2(d.y, d.x), out);
    }
  }
  return out;
}

}  // namespace geom::stroke
