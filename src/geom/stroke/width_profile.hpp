#pragma once

// Strokes whose width varies along the path and may differ on the two
// sides: the half-widths at any position, and the outline built from
// evenly spaced samples pushed out by them.

#include <span>
#include <utility>
#include <vector>

#include "geom/curve.hpp"
#include "geom/stroke/shape.hpp"

namespace geom::stroke {

// Width points sorted once, for many look-ups: O(n log n) to build,
// O(log n) per position.
class WidthProfileTable {
 public:
  explicit WidthProfileTable(const StrokeShape& shape);
  // (left, right) at fraction f of the outline's length, both >= 0.
  std::pair<double, double> at(double f) const;

 private:
  std::vector<WidthPoint> points_;  // by t in the total order of doubles
  std::size_t numbers_begin_ = 0;   // points_[numbers_begin_, numbers_end_) have numeric t
  std::size_t numbers_end_ = 0;
  double base_ = 0.0;
};

// Smoothstep between neighbouring points; the first and last points hold
// before and after them; (width / 2, width / 2) without points.
std::pair<double, double> half_widths_at(const StrokeShape& shape, double f);

// Closed polygons: one per open subpath (ends cut straight across), an outer
// and a reversed inner ring per closed one. At most 241 samples per subpath.
BezPath variable_width_outline(std::span<const PathEl> elements, const StrokeShape& shape);

}  // namespace geom::stroke
