#include "geom/stroke/fixed_width.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "geom/boolean/boolean.hpp"
#include "geom/stroke/dashes.hpp"
#include "geom/stroke/measure.hpp"
#include "geom/stroke/stroker.hpp"

namespace geom::stroke {
namespace {

constexpr double kMinLength = 1e-9;

// Closes every subpath opened by a move-to that comes back to its start
// (within 1e-6) after three drawing elements, or after any that include a
// curve; a line out and back stays open.
BezPath close_returning(std::span<const PathEl> elements) {
  BezPath out;
  out.reserve(elements.size() + 4);
  bool open = false;
  Point start{};
  Point last{};
  int drawn = 0;
  bool curved = false;
  auto finish = [&] {
    if (open && distance(last, start) < 1e-6 && (drawn >= 3 || (drawn >= 1 && curved)))
      out.push_back(PathEl::close());
    open = false;
  };
  for (const PathEl& el : elements) {
    switch (el.kind) {
      case ElKind::MoveTo:
        finish();
        open = true;
        start = last = el.p[0];
        drawn = 0;
        curved = false;
        break;
      case ElKind::LineTo:
      case ElKind::QuadTo:
      case ElKind::CurveTo:
        ++drawn;
        curved = curved || el.kind != ElKind::LineTo;
        last = *el.end_point();
        break;
      case ElKind::ClosePath:
        open = false;
        break;
    }
    out.push_back(el);
  }
  finish();
  return out;
}

Vec2 incoming(const MeasuredSegment& s) {
  for (Point q : {s.p2, s.p1, s.p0}) {
    Vec2 d = s.p3 - q;
    double len = length(d);
    if (len > kMinLength) return d / len;
  }
  return {1, 0};
}

Vec2 outgoing(const MeasuredSegment& s) {
  for (Point q : {s.p1, s.p2, s.p3}) {
    Vec2 d = q - s.p0;
    double len = length(d);
    if (len > kMinLength) return d / len;
  }
  return {1, 0};
}

using Patch = std::vector<Point>;

void corner_patches(const MeasuredSegment& before, const MeasuredSegment& after, double h,
                    double reach_limit, bool miter, std::vector<Patch>& patches) {
  Point v = before.p3;
  Vec2 u = incoming(before);
  Vec2 w = outgoing(after);
  double c = cross(u, w);
  double d = dot(u, w);
  if ((d > 0.0 && std::abs(c) < 1e-9) || d + 1.0 < 1e-9) return;
  auto inner = [&](Vec2 q) { return c > 0.0 ? Vec2{-q.y, q.x} : Vec2{q.y, -q.x}; };
  auto outer = [&](Vec2 q) { return c > 0.0 ? Vec2{q.y, -q.x} : Vec2{-q.y, q.x}; };
  patches.push_back({v, v + inner(u) * h, v + inner(w) * h});
  if (!miter) return;
  double reach = h * std::abs(c) / (1.0 + d);
  if (!(reach > reach_limit) && !std::isnan(reach)) return;
  Point a = v + outer(u) * h;
  Point b = v + outer(w) * h;
  patches.push_back({v, a, a + u * reach_limit, b - w * reach_limit, b});
}

double shoelace(const Patch& p) {
  double sum = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Point& a = p[i];
    const Point& b = p[(i + 1) % p.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum * 0.5;
}

}  // namespace

BezPath stroke_elements(std::span<const PathEl> elements, LineCap cap, LineJoin join,
                        std::span<const double> dashes, double width, double miter_limit,
                        double tolerance) {
  if (!(width > 0.0) || !std::isfinite(width)) return {};
  BezPath lines = close_returning(elements);
  std::vector<MeasuredSubpath> measured;
  if (dashes.empty()) {
    // The corners need directions only: measuring every curve cost most of
    // an undashed stroke.
    measured = split_subpaths(lines);
  } else {
    std::optional<DashedElements> cut = running_dashes_measured(lines, dashes);
    if (!cut) return {};
    lines = std::move(cut->elements);
    measured = std::move(cut->subpaths);
  }
  double m = std::isnan(miter_limit) ? 0.0 : std::max(miter_limit, 0.0);
  StrokerStyle style;
  style.width = width;
  style.join = join;
  style.miter_ratio = std::sqrt(1.0 + 4.0 * m * m);
  style.start_cap = cap;
  style.end_cap = cap;
  style.tolerance = boolean::effective_tolerance(tolerance);
  BezPath out = stroker_outline(lines, style);

  double h = width * 0.5;
  double reach_limit = width * m;
  std::vector<Patch> patches;
  for (const MeasuredSubpath& sp : measured) {
    const auto& segs = sp.segments;
    for (std::size_t i = 1; i < segs.size(); ++i)
      corner_patches(segs[i - 1], segs[i], h, reach_limit, join == LineJoin::Miter, patches);
    if (sp.closed)
      corner_patches(segs.back(), segs.front(), h, reach_limit, join == LineJoin::Miter, patches);
  }
  if (patches.empty()) return out;
  double reference = signed_area(out);
  if (reference == 0.0) reference = 1.0;
  for (Patch& p : patches) {
    if (reference * shoelace(p) < 0.0) std::ranges::reverse(p);
    out.push_back(PathEl::move_to(p.front()));
    for (std::size_t i = 1; i < p.size(); ++i) out.push_back(PathEl::line_to(p[i]));
    out.push_back(PathEl::close());
  }
  return out;
}

}  // namespace geom::stroke
