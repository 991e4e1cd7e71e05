#pragma once

// Small polygon helpers shared by the shape builder's steps.

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "geom/shape_builder/shape_builder.hpp"

namespace geom::shape_builder::detail {

// Absolute shoelace area of a ring taken as closed.
inline double ring_area(const Ring& ring) {
  double twice = 0.0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    Point a = ring[i], b = ring[(i + 1) % ring.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return std::abs(twice) / 2.0;
}

inline double rings_area(std::span<const Ring> rings) {
  double sum = 0.0;
  for (const Ring& r : rings) sum += ring_area(r);
  return sum;
}

// Squared distance from `q` to the segment from `a` to `b` (a ≠ b).
inline double segment_distance_sq(Point a, Point b, Point q) {
  Point ab = b - a;
  double t = std::clamp(dot(q - a, ab) / length_sq(ab), 0.0, 1.0);
  return distance_sq(q, a + ab * t);
}

// On the outline (within 1e-9 of an edge of non-zero length), or inside by
// the even-odd count of crossings of a ray towards +x, all rings together.
inline bool in_rings(std::span<const Ring> rings, Point p) {
  bool odd = false;
  for (const Ring& ring : rings) {
    std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
      Point a = ring[i], b = ring[(i + 1) % n];
      if (!(a == b) && segment_distance_sq(a, b, p) <= 1e-18) return true;
      if ((a.y > p.y) != (b.y > p.y)) {
        double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
        if (p.x < x) odd = !odd;
      }
    }
  }
  return odd;
}

inline std::optional<Rect> points_box(std::span<const Ring> rings) {
  std::optional<Rect> box;
  for (const Ring& r : rings)
    for (Point p : r) box = box ? box->united(p) : Rect{p.x, p.y, p.x, p.y};
  return box;
}

inline bool is_single_point(const Rect& r) {
  return r.x0 == r.x1 && r.y0 == r.y1;
}

// Each minimum below the other's maximum on both axes.
inline bool overlap_strictly(const Rect& a, const Rect& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// An open piece of a source subpath, cut where it enters or leaves closed
// outlines, appended to `edges`.
void cut_open_subpath(const Subpath& subpath, std::size_t source, std::size_t subpath_index,
                      std::span<const std::optional<FilledPath>> closed_outlines,
                      std::vector<RegionEdge>& edges);

}  // namespace geom::shape_builder::detail
