#include <algorithm>
#include <cmath>

#include "geom/shape_builder/rings.hpp"
#include "geom/shape_builder/shape_builder.hpp"

namespace geom::shape_builder {

using path::PathNode;

namespace {

struct Match {
  std::size_t segment;
  double t;
};

struct EdgeMatch {
  std::size_t segment;
  double start;
  double end;
};

bool is_straight(const CubicBez& c) {
  return c.p1 == c.p0 && c.p2 == c.p3;
}

// The parameter of the segment's point nearest to `v`: projection on the
// chord for a straight segment; for a curve, 33 samples and a ternary
// search around the best one.
double nearest_parameter(const CubicBez& c, Point v) {
  if (is_straight(c)) {
    Vec2 chord = c.p3 - c.p0;
    double len2 = length_sq(chord);
    if (!(len2 > 0.0)) return 0.0;
    return std::clamp(dot(v - c.p0, chord) / len2, 0.0, 1.0);
  }
  double best_t = 0.0;
  double best = distance_sq(c.eval(0.0), v);
  for (int j = 1; j <= 32; ++j) {
    double t = j / 32.0;
    double d = distance_sq(c.eval(t), v);
    if (d < best) {
      best = d;
      best_t = t;
    }
  }
  double lo = std::max(best_t - 1.0 / 32, 0.0), hi = std::min(best_t + 1.0 / 32, 1.0);
  for (int i = 0; i < 40; ++i) {
    double m1 = lo + (hi - lo) / 3.0, m2 = hi - (hi - lo) / 3.0;
    if (distance_sq(c.eval(m1), v) < distance_sq(c.eval(m2), v))
      hi = m2;
    else
      lo = m1;
  }
  return (lo + hi) / 2.0;
}

Ring cleaned(const Ring& ring) {
  Ring pts(ring);
  if (pts.size() > 1 && pts.back() == pts.front()) pts.pop_back();
  Ring out;
  for (Point p : pts)
    if (out.empty() || distance(p, out.back()) > 1e-9) out.push_back(p);
  if (out.size() >= 2 && distance(out.back(), out.front()) <= 1e-9) out.pop_back();
  return out;
}

std::optional<Subpath> ring_outline(const Ring& ring_in, std::span<const CubicBez> segments,
                                    std::span<const Rect> boxes, double tol) {
  Ring pts = cleaned(ring_in);
  const std::size_t n = pts.size();
  if (n < 3) return std::nullopt;

  std::vector<std::vector<Match>> matches(n);
  for (std::size_t i = 0; i < n; ++i) {
    Point v = pts[i];
    for (std::size_t k = 0; k < segments.size(); ++k) {
      const Rect& b = boxes[k];
      if (!(b.x0 <= v.x && v.x < b.x1 && b.y0 <= v.y && v.y < b.y1)) continue;
      double t = nearest_parameter(segments[k], v);
      if (distance(segments[k].eval(t), v) <= tol) matches[i].push_back({k, t});
    }
  }

  std::vector<std::optional<EdgeMatch>> edge(n);
  for (std::size_t i = 0; i < n; ++i) {
    Point a = pts[i], b = pts[(i + 1) % n];
    Point mid = midpoint(a, b);
    std::optional<EdgeMatch> best;
    double best_dev = 0.0;
    for (const Match& ma : matches[i]) {
      for (const Match& mb : matches[(i + 1) % n]) {
        if (ma.segment != mb.segment) continue;
        const CubicBez& c = segments[ma.segment];
        bool straight = is_straight(c);
        if (!(std::abs(mb.t - ma.t) < 0.5 || straight)) continue;
        double dev = straight ? 0.0 : distance(mid, c.eval((ma.t + mb.t) / 2.0));
        if (!best || dev < best_dev) {
          best = EdgeMatch{ma.segment, ma.t, mb.t};
          best_dev = dev;
        }
      }
    }
    if (best && best_dev <= 0.25 * distance(a, b) + tol) edge[i] = best;
  }

  auto continues = [&](std::size_t i) {
    const auto& cur = edge[i];
    const auto& prev = edge[(i + n - 1) % n];
    return cur && prev && cur->segment == prev->segment &&
           (cur->end - cur->start) * (prev->end - prev->start) > 0 &&
           std::abs(cur->start - prev->end) <= 1e-6;
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!continues(i)) {
      start = i;
      break;
    }
  }

  std::vector<PathNode> nodes{PathNode::corner(pts[start])};
  std::size_t i = start;
  std::size_t walked = 0;
  while (walked < n) {
    std::size_t first = i, last = i;
    ++walked;
    while (walked < n && continues((last + 1) % n)) {
      last = (last + 1) % n;
      ++walked;
    }
    Point w = pts[(last + 1) % n];
    const auto& m = edge[first];
    if (!m || is_straight(segments[m->segment])) {
      nodes.push_back(PathNode::corner(w));
    } else {
      CubicBez c = sub_segment(segments[m->segment], m->start, edge[last]->end);
      PathNode& prev = nodes.back();
      prev.out = prev.anchor + (c.p1 - c.p0);
      nodes.push_back({w, w + (c.p2 - c.p3), w, false});
    }
    i = (last + 1) % n;
  }
  // Back at the start: the closing node hands its in handle to the first.
  PathNode closing = nodes.back();
  nodes.pop_back();
  nodes.front().in = nodes.front().anchor + (closing.in - closing.anchor);
  if (nodes.size() < 2) return std::nullopt;
  return Subpath{std::move(nodes), true};
}

}  // namespace

CubicBez sub_segment(const CubicBez& segment, double a, double b) {
  if (a > b) {
    CubicBez r = sub_segment(segment, b, a);
    return {r.p3, r.p2, r.p1, r.p0};
  }
  CubicBez part = a > 1e-12 ? segment.split(a).second : segment;
  double h = a < 0.999999999999 ? (b - a) / (1.0 - a) : 1.0;
  if (h < 0.999999999999) part = part.split(h).first;
  return part;
}

std::vector<Rect> segment_boxes(std::span<const CubicBez> segments, double margin) {
  std::vector<Rect> out;
  out.reserve(segments.size());
  for (const CubicBez& c : segments)
    out.push_back(Rect::from_points(c.p0, c.p1).united(c.p2).united(c.p3).inflated(margin, margin));
  return out;
}

VectorPath face_outline(const ShapeRegions& regions, std::span<const Ring> rings) {
  const double tol = std::max(regions.tolerance, 0.05);
  std::vector<Rect> boxes = segment_boxes(regions.segments, tol);
  VectorPath out{{}, FillRule::EvenOdd};
  for (const Ring& ring : rings)
    if (auto sp = ring_outline(ring, regions.segments, boxes, tol))
      out.subpaths.push_back(std::move(*sp));
  return out;
}

}  // namespace geom::shape_builder
