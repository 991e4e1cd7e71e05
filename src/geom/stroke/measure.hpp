#pragma once

// Outlines measured by arc length: subpaths of straight and cubic segments
// with their lengths, and the operations the outliners are built from
// (cutting, locating a length, taking the piece between two lengths), plus
// the two probes the width tool places and picks width points with.

#include <span>
#include <utility>
#include <vector>

#include "geom/curve.hpp"

namespace geom::stroke {

// Arc lengths of cubics are asked for at this accuracy.
inline constexpr double kArcAccuracy = 1e-6;

struct MeasuredSegment {
  Point p0, p1, p2, p3;  // a straight segment keeps p1 == p0 and p2 == p3
  double length = 0.0;
  bool curved = false;

  static MeasuredSegment line(Point a, Point b);
  // Measures the cubic's arc length.
  static MeasuredSegment cubic(Point a, Point b, Point c, Point d);
  friend bool operator==(const MeasuredSegment&, const MeasuredSegment&) = default;
};

struct MeasuredSubpath {
  std::vector<MeasuredSegment> segments;  // never empty; each longer than 1e-9
  bool closed = false;                    // ends within 1e-6 of where it started
  double length() const;
};

struct PathProbe {
  Point point;
  Vec2 normal;  // (−ty, tx) of the unit tangent; (0, 0) where there is none
  double fraction = 0.0;
  double distance = 0.0;  // nearest_probe only
};

// O(elements); one arc length per curve.
std::vector<MeasuredSubpath> measure_subpaths(std::span<const PathEl> elements);
// The same subpaths and segments without measuring curves (their `length`
// stays 0), for callers that need only the segments' ends and directions.
std::vector<MeasuredSubpath> split_subpaths(std::span<const PathEl> elements);
double total_length(std::span<const MeasuredSubpath> subpaths);

std::pair<MeasuredSegment, MeasuredSegment> split_segment(const MeasuredSegment& seg, double t);
// The parameter where the arc length from the start equals `s`, to 1e-9 of
// length on curves.
double param_at_length(const MeasuredSegment& seg, double s);
// The part of one segment between two lengths from its start (0 and its
// length keep that end as it is).
MeasuredSegment cut_segment(const MeasuredSegment& seg, double from, double to);
// The pieces of the subpath between lengths a and b (a <= b).
std::vector<MeasuredSegment> sub_range(std::span<const MeasuredSegment> segments, double a,
                                       double b);
Vec2 tangent_at(const MeasuredSegment& seg, double t);
Point point_at(const MeasuredSegment& seg, double t);

PathProbe probe_at_fraction(std::span<const PathEl> elements, double f);
PathProbe nearest_probe(std::span<const PathEl> elements, Point query);

// The element that draws the segment from its start (line-to or curve-to).
PathEl segment_element(const MeasuredSegment& seg);
// Move-to the first piece's start, then one element per piece; nothing for
// no pieces.
void append_pieces(std::span<const MeasuredSegment> pieces, BezPath& out);

// Locating positions: a cursor over one subpath's segments for positions
// that only grow, so a walk over many positions costs O(segments + positions).
class SegmentCursor {
 public:
  explicit SegmentCursor(std::span<const MeasuredSegment> segments) : segments_(segments) {}
  struct Location {
    std::size_t index = 0;  // segment
    double t = 0.0;         // parameter on it
  };
  // The first segment whose end (plus 1e-9) reaches `position`, else the
  // last; positions must not decrease between calls. Requires segments.
  Location locate(double position);

 private:
  std::span<const MeasuredSegment> segments_;
  std::size_t index_ = 0;
  double before_ = 0.0;  // length of the segments before index_
};

// The unit normal (−ty, tx) for a tangent, or (0, 0) for a tangent of no length.
Vec2 unit_normal(Vec2 tangent);

}  // namespace geom::stroke
