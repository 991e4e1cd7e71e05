#pragma once

// Point reduction of a polyline: keeps the ends and every point that lies
// farther than `epsilon` from the chord between its kept neighbours. The walk
// uses an explicit stack, so a long stroke cannot exhaust the call stack.
// Each split scans its whole span, so a line whose farthest point always
// sits near a span's end would cost the square of its length: long lines
// are reduced in windows of kReduceWindow points, whose ends are kept.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "geom/curve.hpp"

namespace geom {

inline constexpr std::size_t kReduceWindow = 1024;

// `dist(start, end, q)` measures q against the chord from start to end; each
// caller brings its own rule (distance to the line, or to the segment).
template <class Dist>
[[nodiscard]] std::vector<Point> reduce_polyline(std::span<const Point> points, double epsilon,
                                                 Dist&& dist) {
  const std::size_t n = points.size();
  if (n <= 2) return {points.begin(), points.end()};
  std::vector<char> kept(n, 0);
  kept[0] = kept[n - 1] = 1;
  std::vector<std::pair<std::size_t, std::size_t>> stack;
  for (std::size_t end = n - 1; end > 0;) {
    const std::size_t start = end > kReduceWindow ? end - kReduceWindow : 0;
    kept[start] = 1;
    stack.push_back({start, end});
    end = start;
  }
  while (!stack.empty()) {
    auto [s, e] = stack.back();
    if (e - s < 2) {
      stack.pop_back();
      continue;
    }
    double worst = -1.0;
    std::size_t at = s;
    for (std::size_t k = s + 1; k < e; ++k) {
      const double d = dist(points[s], points[e], points[k]);
      if (d > worst) {
        worst = d;
        at = k;
      }
    }
    if (worst > epsilon) {
      kept[at] = 1;
      stack.back() = {s, at};
      stack.push_back({at, e});
    } else {
      stack.pop_back();
    }
  }
  std::vector<Point> out;
  for (std::size_t i = 0; i < n; ++i)
    if (kept[i]) out.push_back(points[i]);
  return out;
}

}  // namespace geom
