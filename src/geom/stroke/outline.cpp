#include "geom/stroke/outline.hpp"

#include <algorithm>

#include "geom/boolean/boolean.hpp"
#include "geom/stroke/arrows.hpp"
#include "geom/stroke/dashes.hpp"
#include "geom/stroke/fixed_width.hpp"
#include "geom/stroke/measure.hpp"
#include "geom/stroke/width_profile.hpp"

namespace geom::stroke {
namespace {

double orientation_of(std::span<const PathEl> body) {
  double area = signed_area(body);
  return area == 0.0 ? 1.0 : area;
}

BezPath with_heads(BezPath body, std::span<const PathEl> elements, const StrokeShape& shape,
                   double tolerance) {
  BezPath heads = arrowheads(elements, shape, tolerance);
  if (heads.empty()) return body;
  double reference = orientation_of(body);
  return append_oriented(std::move(body), heads, reference);
}

}  // namespace

BezPath append_oriented(BezPath base, std::span<const PathEl> extra, double reference) {
  std::size_t begin = 0;
  auto flush = [&](std::size_t end) {
    if (end == begin) return;
    std::span<const PathEl> sub = extra.subspan(begin, end - begin);
    if (reference * signed_area(sub) < 0.0) {
      BezPath flipped = reversed(sub);
      base.insert(base.end(), flipped.begin(), flipped.end());
    } else {
      base.insert(base.end(), sub.begin(), sub.end());
    }
    begin = end;
  };
  for (std::size_t i = 0; i < extra.size(); ++i)
    if (extra[i].kind == ElKind::MoveTo) flush(i);
  flush(extra.size());
  return base;
}

path::FilledPath outline(const path::FilledPath& path, const StrokeShape& shape, double tolerance) {
  const BezPath& elements = path.elements;
  if (!shape.width_points.empty()) {
    BezPath body = variable_width_outline(elements, shape);
    return {with_heads(std::move(body), elements, shape, tolerance), FillRule::NonZero};
  }

  double w = shape.width;
  bool aligned = false;
  if (shape.align != StrokeAlign::Center) {
    std::vector<MeasuredSubpath> subs = measure_subpaths(elements);
    aligned = !subs.empty() &&
              std::ranges::all_of(subs, [](const MeasuredSubpath& sp) { return sp.closed; });
    if (aligned) w = 2.0 * shape.width;
  }

  BezPath lines = trim_for_arrows(elements, shape);
  std::vector<double> dashes;
  if (!shape.dashes.empty() && w > 0.0) {
    if (shape.align_dashes) {
      lines = aligned_dashes(lines, shape.dashes);
    } else {
      dashes = dash_lengths(shape.dashes, w);
      for (double& d : dashes) d *= w;
    }
  }
  BezPath body =
      stroke_elements(lines, shape.cap, shape.join, dashes, w, shape.miter_limit, tolerance);

  if (!aligned) return {with_heads(std::move(body), elements, shape, tolerance), FillRule::NonZero};
  return boolean::boolean_op({std::move(body), FillRule::NonZero}, path,
                             shape.align == StrokeAlign::Inside ? boolean::BooleanOp::Intersect
                                                                : boolean::BooleanOp::Difference,
                             tolerance);
}

path::FilledPath outline_filled(const path::FilledPath& path, const StrokeShape& shape,
                                double tolerance) {
  return boolean::normalize(outline(path, shape, tolerance), tolerance);
}

}  // namespace geom::stroke
