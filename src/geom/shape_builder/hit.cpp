#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "geom/shape_builder/rings.hpp"
#include "geom/shape_builder/shape_builder.hpp"

namespace geom::shape_builder {

namespace {

void append_once(std::vector<std::size_t>& list, std::size_t index) {
  if (std::ranges::find(list, index) == list.end()) list.push_back(index);
}

// Half-open on the maximum sides, so a point on a shared boundary belongs to
// one face only where the boxes decide it.
bool in_half_open(const Rect& box, Point p) {
  return box.x0 <= p.x && p.x < box.x1 && box.y0 <= p.y && p.y < box.y1;
}

double cross(Point o, Point a, Point b) {
  return geom::cross(a - o, b - o);
}

// The segments cross at a single point inside both.
bool crosses_properly(Point p1, Point p2, Point q1, Point q2) {
  double d1 = cross(q1, q2, p1), d2 = cross(q1, q2, p2);
  double d3 = cross(p1, p2, q1), d4 = cross(p1, p2, q2);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// The edge lies on the side's line.
bool collinear_with(Point p1, Point p2, Point c1, Point c2) {
  return cross(p1, p2, c1) == 0 && cross(p1, p2, c2) == 0 && cross(c1, c2, p1) == 0;
}

// min/max that take the other value for a NaN.
double lower(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}
double upper(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

// The boxes that every hit test starts with, computed once per call (a
// sweep tests up to 2001 points against them).
struct Boxes {
  std::vector<std::optional<Rect>> faces;
  std::vector<std::optional<Rect>> edges;  // exact bounds of each piece's curve

  explicit Boxes(const ShapeRegions& regions, bool with_faces = true, bool with_edges = true) {
    if (with_faces)
      for (const RegionFace& f : regions.faces) faces.push_back(detail::points_box(f.rings));
    if (with_edges)
      for (const RegionEdge& e : regions.edges)
        edges.push_back(bounding_box(VectorPath{{e.piece}, FillRule::NonZero}.to_bezpath()));
  }
};

std::optional<std::size_t> face_at(const ShapeRegions& regions, const Boxes& boxes, Point p) {
  std::optional<std::size_t> hit;
  for (std::size_t i = 0; i < regions.faces.size(); ++i) {
    const RegionFace& face = regions.faces[i];
    if (!boxes.faces[i] || !in_half_open(*boxes.faces[i], p)) continue;
    if (!detail::in_rings(face.rings, p)) continue;
    if (!hit || face.area < regions.faces[*hit].area) hit = i;
  }
  return hit;
}

std::optional<std::size_t> edge_at(const ShapeRegions& regions, const Boxes& boxes, Point p,
                                   double radius) {
  std::optional<std::size_t> hit;
  double best = radius;
  for (std::size_t i = 0; i < regions.edges.size(); ++i) {
    const std::optional<Rect>& box = boxes.edges[i];
    if (!box) continue;
    if (!(box->x0 - radius <= p.x && p.x < box->x1 + radius && box->y0 - radius <= p.y &&
          p.y < box->y1 + radius))
      continue;
    double d = VectorPath{{regions.edges[i].piece}, FillRule::NonZero}.distance_to(p);
    if (best >= d) {
      hit = i;
      best = d;
    }
  }
  return hit;
}

}  // namespace

std::optional<std::size_t> face_at(const ShapeRegions& regions, Point p) {
  return face_at(regions, Boxes(regions, true, false), p);
}

std::optional<std::size_t> edge_at(const ShapeRegions& regions, Point p, double radius) {
  return edge_at(regions, Boxes(regions, false, true), p, radius);
}

void sweep_touch(const ShapeRegions& regions, std::vector<std::size_t>& faces,
                 std::vector<std::size_t>& edges, Point from, Point to, double radius) {
  double step = std::fmax(radius / 2.0, 0.25);
  double steps = std::ceil(distance(from, to) / step);
  std::int64_t n = 0;
  if (std::isnan(steps))
    n = 0;
  else if (steps >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
    n = std::numeric_limits<std::int64_t>::max();
  else if (steps > 0)
    n = static_cast<std::int64_t>(steps);
  n = std::clamp<std::int64_t>(n, 1, 2000);
  const Boxes boxes(regions);
  for (std::int64_t m = 0; m <= n; ++m) {
    Point at = from + (to - from) * (static_cast<double>(m) / static_cast<double>(n));
    if (auto f = face_at(regions, boxes, at)) append_once(faces, *f);
    if (auto e = edge_at(regions, boxes, at, radius)) append_once(edges, *e);
  }
}

void rect_touch(const ShapeRegions& regions, Point corner_a, Point corner_b,
                std::vector<std::size_t>& faces, std::vector<std::size_t>& edges) {
  const Point lo{lower(corner_a.x, corner_b.x), lower(corner_a.y, corner_b.y)};
  const Point hi{upper(corner_a.x, corner_b.x), upper(corner_a.y, corner_b.y)};
  auto in_rect = [&](Point p) { return lo.x <= p.x && p.x < hi.x && lo.y <= p.y && p.y < hi.y; };
  const Point corners[4] = {lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};

  for (std::size_t i = 0; i < regions.faces.size(); ++i) {
    const RegionFace& face = regions.faces[i];
    bool touched = detail::in_rings(face.rings, lo);
    for (const Ring& ring : face.rings) {
      for (std::size_t k = 0; k < ring.size() && !touched; ++k) {
        Point a = ring[k], b = ring[(k + 1) % ring.size()];
        if (in_rect(a) || in_rect(b)) {
          touched = true;
          break;
        }
        for (int side = 0; side < 4; ++side) {
          Point c1 = corners[side], c2 = corners[(side + 1) % 4];
          if (crosses_properly(a, b, c1, c2) || collinear_with(a, b, c1, c2)) {
            touched = true;
            break;
          }
        }
      }
      if (touched) break;
    }
    if (touched) append_once(faces, i);
  }

  for (std::size_t i = 0; i < regions.edges.size(); ++i) {
    const Subpath& piece = regions.edges[i].piece;
    if (piece.nodes.size() < 2) continue;
    bool touched = false;
    for (const CubicBez& c : piece.cubic_segments(0, piece.segment_count())) {
      for (int j = 0; j <= 32 && !touched; ++j) touched = in_rect(c.eval(j / 32.0));
      if (touched) break;
    }
    if (touched) append_once(edges, i);
  }
}

}  // namespace geom::shape_builder
