#include "geom/stroke/measure.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace geom::stroke {
namespace {

constexpr double kMinSegment = 1e-9;
constexpr double kClosedDistance = 1e-6;

double cubic_length(Point a, Point b, Point c, Point d) {
  return arclen(PathSeg(CubicBez{a, b, c, d}), kArcAccuracy);
}

// De Casteljau at t: the two halves' control points.
std::pair<CubicBez, CubicBez> split_cubic(const MeasuredSegment& s, double t) {
  Point p01 = lerp(s.p0, s.p1, t);
  Point p12 = lerp(s.p1, s.p2, t);
  Point p23 = lerp(s.p2, s.p3, t);
  Point p012 = lerp(p01, p12, t);
  Point p123 = lerp(p12, p23, t);
  Point m = lerp(p012, p123, t);
  return {{s.p0, p01, p012, m}, {m, p123, p23, s.p3}};
}

Vec2 derivative_dir(const MeasuredSegment& s, double t) {
  Vec2 d0 = s.p1 - s.p0;
  Vec2 d1 = s.p2 - s.p1;
  Vec2 d2 = s.p3 - s.p2;
  return lerp(lerp(d0, d1, t), lerp(d1, d2, t), t);
}

}  // namespace

MeasuredSegment MeasuredSegment::line(Point a, Point b) {
  return {a, a, b, b, distance(a, b), false};
}

MeasuredSegment MeasuredSegment::cubic(Point a, Point b, Point c, Point d) {
  return {a, b, c, d, cubic_length(a, b, c, d), true};
}

double MeasuredSubpath::length() const {
  double sum = 0.0;
  for (const MeasuredSegment& s : segments) sum += s.length;
  return sum;
}

double total_length(std::span<const MeasuredSubpath> subpaths) {
  double sum = 0.0;
  for (const MeasuredSubpath& sp : subpaths) sum += sp.length();
  return sum;
}

namespace {

// Whether a cubic is longer than kMinSegment: its chord and its control
// polygon bound its arc length, which is measured only between them.
bool cubic_counts(Point a, Point b, Point c, Point d) {
  if (distance(a, d) > kMinSegment) return true;
  if (distance(a, b) + distance(b, c) + distance(c, d) <= kMinSegment) return false;
  return cubic_length(a, b, c, d) > kMinSegment;
}

std::vector<MeasuredSubpath> subpaths_of(std::span<const PathEl> elements, bool measure) {
  std::vector<MeasuredSubpath> subs;
  Point current{};
  Point start{};
  auto ensure_subpath = [&] {
    if (subs.empty()) subs.emplace_back();
  };
  auto push_cubic = [&](Point a, Point b, Point c, Point d) {
    if (measure) {
      MeasuredSegment seg = MeasuredSegment::cubic(a, b, c, d);
      if (seg.length > kMinSegment) subs.back().segments.push_back(seg);
    } else if (cubic_counts(a, b, c, d)) {
      subs.back().segments.push_back({a, b, c, d, 0.0, true});
    }
  };
  for (const PathEl& el : elements) {
    switch (el.kind) {
      case ElKind::MoveTo:
        subs.emplace_back();
        start = current = el.p[0];
        break;
      case ElKind::LineTo: {
        ensure_subpath();
        Point p = el.p[0];
        if (distance(current, p) > kMinSegment)
          subs.back().segments.push_back(MeasuredSegment::line(current, p));
        current = p;
        break;
      }
      case ElKind::QuadTo: {
        ensure_subpath();
        Point c = el.p[0];
        Point p = el.p[1];
        push_cubic(current, current + (c - current) * (2.0 / 3.0), p + (c - p) * (2.0 / 3.0), p);
        current = p;
        break;
      }
      case ElKind::CurveTo: {
        ensure_subpath();
        push_cubic(current, el.p[0], el.p[1], el.p[2]);
        current = el.p[2];
        break;
      }
      case ElKind::ClosePath:
        if (subs.empty()) continue;
        if (distance(current, start) > kMinSegment)
          subs.back().segments.push_back(MeasuredSegment::line(current, start));
        current = start;
        break;
    }
    if (!subs.empty() && !subs.back().segments.empty())
      subs.back().closed = distance(start, current) < kClosedDistance;
  }
  std::erase_if(subs, [](const MeasuredSubpath& sp) { return sp.segments.empty(); });
  return subs;
}

}  // namespace

std::vector<MeasuredSubpath> measure_subpaths(std::span<const PathEl> elements) {
  return subpaths_of(elements, true);
}

std::vector<MeasuredSubpath> split_subpaths(std::span<const PathEl> elements) {
  return subpaths_of(elements, false);
}

std::pair<MeasuredSegment, MeasuredSegment> split_segment(const MeasuredSegment& seg, double t) {
  if (!seg.curved) {
    Point m = seg.p0 + (seg.p3 - seg.p0) * t;
    return {MeasuredSegment::line(seg.p0, m), MeasuredSegment::line(m, seg.p3)};
  }
  auto [a, b] = split_cubic(seg, t);
  return {MeasuredSegment::cubic(a.p0, a.p1, a.p2, a.p3),
          MeasuredSegment::cubic(b.p0, b.p1, b.p2, b.p3)};
}

MeasuredSegment cut_segment(const MeasuredSegment& seg, double from, double to) {
  bool cut_end = to < seg.length;
  bool cut_start = from > 0.0;
  if (!seg.curved) {
    MeasuredSegment piece = seg;
    if (cut_end) piece = split_segment(piece, param_at_length(piece, to)).first;
    if (cut_start) piece = split_segment(piece, param_at_length(piece, from)).second;
    return piece;
  }
  if (!cut_end && !cut_start) return seg;
  // Both parameters on the whole segment, and one arc length for the piece:
  // the same piece as cutting twice, at a quarter of the cost.
  double t1 = cut_end ? param_at_length(seg, to) : 1.0;
  double t0 = cut_start ? param_at_length(seg, from) : 0.0;
  if (t0 > t1) t0 = t1;
  CubicBez c = CubicBez{seg.p0, seg.p1, seg.p2, seg.p3}.subsegment(t0, t1);
  if (t0 == 0.0) c.p0 = seg.p0;
  if (t1 == 1.0) c.p3 = seg.p3;
  return MeasuredSegment::cubic(c.p0, c.p1, c.p2, c.p3);
}

double param_at_length(const MeasuredSegment& seg, double s) {
  if (!(seg.length > 0.0)) return 0.0;
  double t = std::clamp(s / seg.length, 0.0, 1.0);
  if (std::isnan(t)) t = 0.0;
  if (t >= 1.0 || t <= 0.0 || !seg.curved) return t;
  // Fine enough that stubs of 1e-4 (the dots of zero-length dashes) keep
  // their length on long curves.
  return inv_arclen(PathSeg(CubicBez{seg.p0, seg.p1, seg.p2, seg.p3}), s, 1e-9);
}

std::vector<MeasuredSegment> sub_range(std::span<const MeasuredSegment> segments, double a,
                                       double b) {
  std::vector<MeasuredSegment> out;
  double d = 0.0;
  for (const MeasuredSegment& seg : segments) {
    double e = d + seg.length;
    if (b <= d || a >= e) {
      d = e;
      continue;
    }
    MeasuredSegment piece = cut_segment(seg, a - d, b - d);
    if (piece.length > kMinSegment) out.push_back(piece);
    d = e;
  }
  return out;
}

Vec2 tangent_at(const MeasuredSegment& seg, double t) {
  Vec2 chord = seg.p3 - seg.p0;
  double chord_len = length(chord);
  if (!seg.curved) return chord_len > 1e-12 ? chord / chord_len : Vec2{};
  for (double at :
       {t, std::min(std::max(t + 1e-4, 0.0), 1.0), std::min(std::max(t - 1e-4, 0.0), 1.0)}) {
    Vec2 d = derivative_dir(seg, at);
    double len = length(d);
    if (len > 1e-9) return d / len;
  }
  return chord_len > 1e-12 ? chord / chord_len : Vec2{};
}

Point point_at(const MeasuredSegment& seg, double t) {
  if (!seg.curved) return seg.p0 + (seg.p3 - seg.p0) * t;
  return split_cubic(seg, t).first.p3;
}

Vec2 unit_normal(Vec2 tangent) {
  double len = length(tangent);
  if (!(len > 1e-12)) return {};
  return Vec2{-tangent.y, tangent.x} / len;
}

SegmentCursor::Location SegmentCursor::locate(double position) {
  while (index_ + 1 < segments_.size() &&
         !(before_ + segments_[index_].length + 1e-9 >= position)) {
    before_ += segments_[index_].length;
    ++index_;
  }
  const MeasuredSegment& seg = segments_[index_];
  double local = std::min(std::max(position - before_, 0.0), seg.length);
  return {index_, param_at_length(seg, local)};
}

namespace {

// The subpath holding `position` by the locating rule, and the length of the
// subpaths before it.
std::pair<std::size_t, double> locate_subpath(std::span<const MeasuredSubpath> subs,
                                              double position) {
  double before = 0.0;
  for (std::size_t i = 0; i < subs.size(); ++i) {
    double len = subs[i].length();
    if (before + len + 1e-9 >= position || i + 1 == subs.size()) return {i, before};
    before += len;
  }
  return {0, 0.0};
}

}  // namespace

PathProbe probe_at_fraction(std::span<const PathEl> elements, double f) {
  std::vector<MeasuredSubpath> subs = measure_subpaths(elements);
  double total = total_length(subs);
  PathProbe probe{{0.0, 0.0}, {0.0, 1.0}, std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0), 0.0};
  if (!(total > 1e-9)) return probe;
  double position = probe.fraction * total;
  auto [index, before] = locate_subpath(subs, position);
  SegmentCursor cursor(subs[index].segments);
  SegmentCursor::Location at = cursor.locate(position - before);
  const MeasuredSegment& seg = subs[index].segments[at.index];
  probe.point = point_at(seg, at.t);
  probe.normal = unit_normal(tangent_at(seg, at.t));
  return probe;
}

PathProbe nearest_probe(std::span<const PathEl> elements, Point query) {
  std::vector<MeasuredSubpath> subs = measure_subpaths(elements);
  double total = total_length(subs);
  PathProbe best{{0.0, 0.0}, {0.0, 1.0}, 0.0, std::numeric_limits<double>::max()};
  if (!(total > 1e-9)) return best;
  double before = 0.0;
  for (const MeasuredSubpath& sp : subs) {
    double len = sp.length();
    if (len > 1e-9) {
      int n = static_cast<int>(std::clamp(std::round(len * 0.5), 16.0, 400.0));
      SegmentCursor cursor(sp.segments);
      for (int i = 0; i <= n; ++i) {
        double s = static_cast<double>(i) * len / static_cast<double>(n);
        SegmentCursor::Location at = cursor.locate(s);
        const MeasuredSegment& seg = sp.segments[at.index];
        Point p = point_at(seg, at.t);
        double d = distance(p, query);
        if (d < best.distance) {
          best = {p, unit_normal(tangent_at(seg, at.t)), (s + before) / total, d};
        }
      }
    }
    before += len;
  }
  return best;
}

PathEl segment_element(const MeasuredSegment& seg) {
  return seg.curved ? PathEl::curve_to(seg.p1, seg.p2, seg.p3) : PathEl::line_to(seg.p3);
}

void append_pieces(std::span<const MeasuredSegment> pieces, BezPath& out) {
  if (pieces.empty()) return;
  out.push_back(PathEl::move_to(pieces.front().p0));
  for (const MeasuredSegment& piece : pieces) out.push_back(segment_element(piece));
}

}  // namespace geom::stroke
