#include "render/brush.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

#include "geom/stroke/shape.hpp"
#include "geom/stroke/stroker.hpp"
#include "geom/stroke/width_profile.hpp"
#include "render/curves.hpp"

namespace render::brush {

namespace {

using geom::Point;

// Brushes whose samples are the shape itself.
bool exact_brush(std::string_view name) {
  return name == "line" || name == "rect" || name == "pencil" || name == "ellipse";
}

// Distance evaluations one simplification may spend.
constexpr std::uint64_t kSimplifyBudget = 50'000'000;

// Steps the resampling of one segment may take: the spacing keeps the whole
// spine near 3000 steps, this only guards numbers that are not finite.
constexpr double kMaxSegmentSteps = 4096.0;

double clamp01(double v) {
  if (!(v > 0)) return 0.0;
  return v < 1 ? v : 1.0;
}

// round() with halves away from zero, saturating at 0 below and at a large
// count above.
std::size_t round_count(double v) {
  if (!(v > 0)) return 0;
  if (v > 1e9) return std::size_t(1e9);
  return static_cast<std::size_t>(std::llround(v));
}

Point unit_or_zero(Point v) {
  const double len = geom::length(v);
  if (!(len >= 1e-12)) return {0.0, 0.0};
  return v / len;
}

geom::BezPath circle(Point c, double r) {
  return ellipse_elements(c, r, r, 0.05);
}

}  // namespace

std::vector<double> smooth_widths(std::span<const double> values, std::size_t first,
                                  std::size_t last) {
  std::vector<double> out;
  const std::size_t n = values.size();
  last = std::min(last, n);
  if (first >= last) return out;
  out.reserve(last - first);
  for (std::size_t j = first; j < last; ++j) {
    const std::size_t lo = j >= 2 ? j - 2 : 0;
    const std::size_t hi = std::min(j + 2, n - 1);
    double sum = 0;
    for (std::size_t i = lo; i <= hi; ++i) sum += values[i];
    out.push_back(sum / double(hi - lo + 1));
  }
  return out;
}

std::vector<double> width_factors(std::span<const model::BrushPoint> samples) {
  const std::size_t n = samples.size();
  std::vector<double> factors;
  if (n == 0) return factors;
  bool pressure_mode = false;
  for (const model::BrushPoint& p : samples) {
    if (std::fabs(double(p.pressure) - 1.0) > 1e-4) pressure_mode = true;
  }
  std::vector<double> speeds(n, 0.0);
  for (std::size_t i = 1; i < n; ++i) {
    const float dt = std::max(samples[i].time - samples[i - 1].time, 0.0f);
    const double dist =
        geom::distance({samples[i].x, samples[i].y}, {samples[i - 1].x, samples[i - 1].y});
    speeds[i] = dt > 0.001f ? dist / double(dt) : 0.0;
  }
  if (n > 1) speeds[0] = speeds[1];
  const std::vector<double> sv = smooth_widths(speeds, 0, n);

  factors.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const model::BrushPoint& p = samples[i];
    const double tilt = std::hypot(double(p.tilt_x), double(p.tilt_y));
    const double tilt_factor = 1.0 + std::min(std::isnan(tilt) ? 0.0 : tilt, 90.0) * 0.5 / 90.0;
    if (pressure_mode) {
      const double pressure = clamp01(p.pressure);
      factors.push_back(tilt_factor * (std::pow(pressure, 0.85) * 0.88 + 0.12));
    } else {
      const double d = clamp01(sv[i] / 2.5);
      factors.push_back(tilt_factor * (1.0 - 0.55 * d * d * (3.0 - 2.0 * d)));
    }
  }
  return factors;
}

std::vector<SpineSample> spine(const model::BrushStroke& stroke) {
  std::vector<SpineSample> out;
  const std::vector<model::BrushPoint>& all = *stroke.points;
  std::vector<model::BrushPoint> kept;
  kept.reserve(all.size());
  for (const model::BrushPoint& p : all) {
    if (!kept.empty() && geom::distance({kept.back().x, kept.back().y}, {p.x, p.y}) <= 0.01) {
      continue;
    }
    kept.push_back(p);
  }
  if (kept.empty()) return out;
  if (kept.size() == 1) {
    out.push_back({kept[0].x, kept[0].y, width_factors(all).front()});
    return out;
  }
  if (exact_brush(stroke.brush.view())) {
    out.reserve(kept.size());
    for (const model::BrushPoint& p : kept) out.push_back({p.x, p.y, 1.0});
    return out;
  }

  const std::vector<double> f = width_factors(kept);
  const std::size_t n = kept.size();
  auto pt = [&](std::size_t i) { return Point{kept[i].x, kept[i].y}; };
  double total = 0;
  for (std::size_t i = 1; i < n; ++i) total += geom::distance(pt(i - 1), pt(i));
  const double spacing = std::max(total / 3000.0, 1.5);

  out.push_back({kept[0].x, kept[0].y, f[0]});
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const Point p0 = pt(i);
    const Point p1 = pt(i + 1);
    const double g = geom::distance(p0, p1);
    const Point prev = i == 0 ? p0 : pt(i - 1);
    const Point next = i + 2 < n ? pt(i + 2) : p1;
    const Point t0 = unit_or_zero(p1 - prev) * g;
    const Point t1 = unit_or_zero(next - p0) * g;
    double steps = std::ceil(g / spacing);
    if (!(steps >= 1)) steps = 1;
    const std::size_t m = std::size_t(std::min(steps, kMaxSegmentSteps));
    for (std::size_t k = 1; k <= m; ++k) {
      const double t = double(k) / double(m);
      const double t2 = t * t, t3 = t2 * t;
      const double h00 = 2 * t3 - 3 * t2 + 1;
      const double h10 = t3 - 2 * t2 + t;
      const double h01 = 3 * t2 - 2 * t3;
      const double h11 = t3 - t2;
      Point pos = p0 * h00 + t0 * h10 + p1 * h01 + t1 * h11;
      if (k == m) pos = p1;
      out.push_back({pos.x, pos.y, f[i] + t * (f[i + 1] - f[i])});
    }
  }

  const std::size_t count = out.size();
  if (count >= 3) {
    const double s = std::clamp(double(stroke.smoothing), 0.0, 100.0) / 100.0;
    const std::size_t r = round_count(std::min((stroke.width * 1.5 + 8.0) * s, 60.0) / spacing);
    const std::vector<SpineSample> before = out;
    if (r >= 1) {
      for (std::size_t k = 1; k + 1 < count; ++k) {
        const std::size_t h = std::min({r, k, count - 1 - k});
        double sx = 0, sy = 0, sw = 0;
        for (std::size_t j = k - h; j <= k + h; ++j) {
          const double w = double(h + 1) - double(j > k ? j - k : k - j);
          sx += before[j].x * w;
          sy += before[j].y * w;
          sw += w;
        }
        out[k].x = sx / sw;
        out[k].y = sy / sw;
      }
    }
    std::vector<double> factors;
    factors.reserve(count);
    for (const SpineSample& sample : before) factors.push_back(sample.factor);
    const std::vector<double> smoothed = smooth_widths(factors, 0, count);
    for (std::size_t k = 0; k < count; ++k) out[k].factor = smoothed[k];
  }
  return out;
}

geom::BezPath outline(const model::BrushStroke& stroke) {
  const std::vector<SpineSample> s = spine(stroke);
  const std::size_t n = s.size();
  const double half = std::max(stroke.width, 0.0) / 2.0;
  if (n == 0) return {};
  auto lone_circle = [&]() -> geom::BezPath {
    const double r = half * s[0].factor;
    if (!(r > 0)) return {};
    return circle({s[0].x, s[0].y}, r);
  };
  if (n == 1) return lone_circle();

  std::vector<double> arc(n, 0.0);
  for (std::size_t i = 1; i < n; ++i) {
    arc[i] = arc[i - 1] + geom::distance({s[i].x, s[i].y}, {s[i - 1].x, s[i - 1].y});
  }
  const double total = arc[n - 1];
  if (!(total >= 1e-9)) return lone_circle();

  geom::BezPath centre;
  centre.reserve(n);
  centre.push_back(geom::PathEl::move_to({s[0].x, s[0].y}));
  for (std::size_t i = 1; i < n; ++i) centre.push_back(geom::PathEl::line_to({s[i].x, s[i].y}));

  geom::stroke::StrokeShape style;
  const std::size_t m = std::min<std::size_t>(n, 64);
  style.width_points.reserve(m);
  for (std::size_t j = 0; j < m; ++j) {
    const std::size_t index = j * (n - 1) / (m - 1);
    const double w = half * s[index].factor;
    style.width_points.push_back({arc[index] / total, w, w});
  }
  style.width = stroke.width;
  style.miter_limit = 10.0;
  style.arrow_scale = 100.0;
  geom::BezPath body = geom::stroke::variable_width_outline(centre, style);
  const double area = geom::signed_area(body);

  for (const SpineSample& end : {s.front(), s.back()}) {
    const double r = half * end.factor;
    if (!(r > 0.01)) continue;
    geom::BezPath cap = circle({end.x, end.y}, r);
    if ((geom::signed_area(cap) >= 0) != (area >= 0)) {
      for (geom::PathEl& el : cap) {
        for (int i = 0; i < el.point_count(); ++i) el.p[i].x = 2.0 * end.x - el.p[i].x;
      }
    }
    body.insert(body.end(), cap.begin(), cap.end());
  }
  return body;
}

std::vector<Point> simplify(std::span<const Point> points, double tolerance) {
  const std::size_t n = points.size();
  if (n <= 2) return {points.begin(), points.end()};
  std::vector<bool> keep(n, false);
  keep[0] = keep[n - 1] = true;
  std::uint64_t spent = 0;
  // Ranges still to split; the recursive definition keeps exactly the points
  // marked here, in order.
  std::vector<std::pair<std::size_t, std::size_t>> todo{{0, n - 1}};
  while (!todo.empty()) {
    const auto [first, last] = todo.back();
    todo.pop_back();
    if (last - first < 2) continue;
    if (spent > kSimplifyBudget) {
      for (std::size_t i = first + 1; i < last; ++i) keep[i] = true;
      continue;
    }
    const Point a = points[first];
    const Point b = points[last];
    const double d = geom::distance(a, b);
    double best = -1;
    std::size_t split = first + 1;
    for (std::size_t i = first + 1; i < last; ++i) {
      const double dist = d < 1e-12 ? geom::distance(points[i], a)
                                    : std::fabs(geom::cross(points[i] - a, b - a)) / d;
      if (dist > best) {
        best = dist;
        split = i;
      }
    }
    spent += last - first - 1;
    if (tolerance >= best) continue;
    keep[split] = true;
    todo.push_back({split, last});
    todo.push_back({first, split});
  }
  std::vector<Point> out;
  for (std::size_t i = 0; i < n; ++i) {
    if (keep[i]) out.push_back(points[i]);
  }
  return out;
}

geom::BezPath spine_path(const model::BrushStroke& stroke) {
  const std::vector<SpineSample> s = spine(stroke);
  geom::BezPath out;
  if (s.empty()) return out;
  if (s.size() == 1) {
    out.push_back(geom::PathEl::move_to({s[0].x, s[0].y}));
    out.push_back(geom::PathEl::line_to({s[0].x, s[0].y}));
    return out;
  }
  std::vector<Point> q;
  q.reserve(s.size());
  for (const SpineSample& sample : s) q.push_back({sample.x, sample.y});
  const std::vector<Point> r = simplify(q, std::max(stroke.width * 0.03, 0.25));
  out.push_back(geom::PathEl::move_to(r[0]));
  if (r.size() == 2) {
    out.push_back(geom::PathEl::line_to(r[1]));
    return out;
  }
  const std::size_t last = r.size() - 1;
  for (std::size_t i = 0; i < last; ++i) {
    const Point c1 = r[i] + (r[i + 1] - r[i == 0 ? 0 : i - 1]) / 6.0;
    const Point c2 = r[i + 1] - (r[std::min(i + 2, last)] - r[i]) / 6.0;
    out.push_back(geom::PathEl::curve_to(c1, c2, r[i + 1]));
  }
  return out;
}

geom::BezPath round_outline(std::span<const geom::PathEl> path, double width) {
  geom::stroke::StrokerStyle style;
  style.width = width > 0.1 ? width : 0.1;
  style.join = geom::stroke::LineJoin::Round;
  style.miter_ratio = 4.0;
  style.start_cap = geom::stroke::LineCap::Round;
  style.end_cap = geom::stroke::LineCap::Round;
  style.tolerance = 0.1;
  return geom::stroke::stroker_outline(path, style);
}

std::vector<Point> anchor_points(std::span<const geom::PathEl> path) {
  std::vector<Point> out;
  for (const geom::PathEl& el : path) {
    if (std::optional<Point> p = el.end_point()) out.push_back(*p);
  }
  return out;
}

}  // namespace render::brush
