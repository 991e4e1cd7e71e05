#include "geom/stroke/width_profile.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "geom/stroke/measure.hpp"

namespace geom::stroke {
namespace {

// IEEE total order: −NaN < −∞ < … < −0 < +0 < … < +∞ < +NaN.
std::int64_t total_order_key(double v) {
  auto bits = std::bit_cast<std::int64_t>(v);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

double non_negative(double v) {
  return v > 0.0 ? v : 0.0;
}

}  // namespace

WidthProfileTable::WidthProfileTable(const StrokeShape& shape)
    : points_(shape.width_points), base_(non_negative(shape.width) * 0.5) {
  std::ranges::stable_sort(points_, {}, [](const WidthPoint& p) { return total_order_key(p.t); });
  numbers_begin_ = 0;
  while (numbers_begin_ < points_.size() && std::isnan(points_[numbers_begin_].t)) ++numbers_begin_;
  numbers_end_ = points_.size();
  while (numbers_end_ > numbers_begin_ && std::isnan(points_[numbers_end_ - 1].t)) --numbers_end_;
}

std::pair<double, double> WidthProfileTable::at(double f) const {
  if (points_.empty()) return {base_, base_};
  auto result = [](double l, double r) { return std::pair{non_negative(l), non_negative(r)}; };
  const WidthPoint& first = points_.front();
  if (first.t >= f) return result(first.left, first.right);
  const WidthPoint& last = points_.back();
  if (f >= last.t) return result(last.left, last.right);
  // The first pair (a, b) with a.t <= f <= b.t: b is the first numeric point
  // at or past f, and a the point before it, when that is numeric too.
  auto begin = points_.begin() + static_cast<std::ptrdiff_t>(numbers_begin_);
  auto end = points_.begin() + static_cast<std::ptrdiff_t>(numbers_end_);
  auto b = std::lower_bound(begin, end, f, [](const WidthPoint& p, double v) { return p.t < v; });
  if (b == begin || b == end) return {base_, base_};
  const WidthPoint& pb = *b;
  const WidthPoint& pa = *(b - 1);
  double span = pb.t - pa.t;
  double m = span > 1e-9 ? (f - pa.t) / span : 0.0;
  double s = (3.0 - 2.0 * m) * m * m;
  return result(pa.left + (pb.left - pa.left) * s, pa.right + (pb.right - pa.right) * s);
}

std::pair<double, double> half_widths_at(const StrokeShape& shape, double f) {
  return WidthProfileTable(shape).at(f);
}

BezPath variable_width_outline(std::span<const PathEl> elements, const StrokeShape& shape) {
  std::vector<MeasuredSubpath> subs = measure_subpaths(elements);
  double total = total_length(subs);
  if (!(total > 1e-9)) return {};
  WidthProfileTable profile(shape);
  BezPath out;
  std::vector<Point> left;
  std::vector<Point> right;
  double before = 0.0;
  for (const MeasuredSubpath& sp : subs) {
    double len = sp.length();
    double base = before;
    before += len;
    if (!(len > 1e-9)) continue;
    int n = static_cast<int>(std::clamp(std::round(len / 2.5), 8.0, 240.0));
    left.clear();
    right.clear();
    SegmentCursor cursor(sp.segments);
    for (int i = 0; i <= n; ++i) {
      double p = static_cast<double>(i) * len / static_cast<double>(n);
      SegmentCursor::Location at = cursor.locate(p);
      const MeasuredSegment& seg = sp.segments[at.index];
      Point point = point_at(seg, at.t);
      Vec2 normal = unit_normal(tangent_at(seg, at.t));
      auto [l, r] = profile.at((p + base) / total);
      left.push_back(point + normal * l);
      right.push_back(point - normal * r);
    }
    out.push_back(PathEl::move_to(left.front()));
    for (std::size_t i = 1; i < left.size(); ++i) out.push_back(PathEl::line_to(left[i]));
    if (sp.closed) {
      out.push_back(PathEl::close());
      out.push_back(PathEl::move_to(right.back()));
    } else {
      out.push_back(PathEl::line_to(right.back()));
    }
    for (std::size_t i = right.size() - 1; i-- > 0;) out.push_back(PathEl::line_to(right[i]));
    out.push_back(PathEl::close());
  }
  return out;
}

}  // namespace geom::stroke
