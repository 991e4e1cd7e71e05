#pragma once

// The curve facility: small geometry values, curve elements and the
// algorithms on them (flattening, winding, exact bounds, signed area, arc
// length and its inverse, nearest point). Pure functions on values; nothing
// here checks for non-finite input: outside numbers are checked where they
// enter (see checked_bezpath and the SVG path data reader).

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace geom {

// ---------------------------------------------------------------------------
// Points, rectangles, affine transforms

struct Point {
  double x = 0.0;
  double y = 0.0;

  constexpr Point operator+(Point o) const { return {x + o.x, y + o.y}; }
  constexpr Point operator-(Point o) const { return {x - o.x, y - o.y}; }
  constexpr Point operator-() const { return {-x, -y}; }
  constexpr Point operator*(double s) const { return {x * s, y * s}; }
  constexpr Point operator/(double s) const { return {x / s, y / s}; }
  constexpr Point& operator+=(Point o) { return *this = *this + o; }
  constexpr Point& operator-=(Point o) { return *this = *this - o; }
  constexpr Point& operator*=(double s) { return *this = *this * s; }
  constexpr Point& operator/=(double s) { return *this = *this / s; }
  // Plain numeric comparison: a NaN coordinate never compares equal.
  friend constexpr bool operator==(Point, Point) = default;
};
constexpr Point operator*(double s, Point p) {
  return p * s;
}

// A displacement; the same value type as a point.
using Vec2 = Point;

constexpr double dot(Point a, Point b) {
  return a.x * b.x + a.y * b.y;
}
constexpr double cross(Point a, Point b) {
  return a.x * b.y - a.y * b.x;
}
constexpr double length_sq(Point v) {
  return dot(v, v);
}
inline double length(Point v) {
  return std::hypot(v.x, v.y);
}
inline double distance(Point a, Point b) {
  return length(b - a);
}
constexpr double distance_sq(Point a, Point b) {
  return length_sq(b - a);
}
constexpr Point lerp(Point a, Point b, double t) {
  return a + (b - a) * t;
}
constexpr Point midpoint(Point a, Point b) {
  return (a + b) * 0.5;
}
inline bool is_finite(Point p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

struct Rect {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;

  static constexpr Rect from_points(Point a, Point b) {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.x < b.x ? b.x : a.x,
            a.y < b.y ? b.y : a.y};
  }
  constexpr double width() const { return x1 - x0; }
  constexpr double height() const { return y1 - y0; }
  constexpr Point origin() const { return {x0, y0}; }
  constexpr Point center() const { return {(x0 + x1) * 0.5, (y0 + y1) * 0.5}; }
  // No area: zero or negative width or height (or a NaN edge).
  constexpr bool is_empty() const { return !(x1 > x0 && y1 > y0); }
  // Edges included.
  constexpr bool contains(Point p) const {
    return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1;
  }
  constexpr bool intersects(const Rect& o) const {
    return o.x0 <= x1 && x0 <= o.x1 && o.y0 <= y1 && y0 <= o.y1;
  }
  constexpr Rect united(const Rect& o) const {
    return {x0 < o.x0 ? x0 : o.x0, y0 < o.y0 ? y0 : o.y0, x1 > o.x1 ? x1 : o.x1,
            y1 > o.y1 ? y1 : o.y1};
  }
  constexpr Rect united(Point p) const {
    return {x0 < p.x ? x0 : p.x, y0 < p.y ? y0 : p.y, x1 > p.x ? x1 : p.x, y1 > p.y ? y1 : p.y};
  }
  constexpr Rect inflated(double dx, double dy) const {
    return {x0 - dx, y0 - dy, x1 + dx, y1 + dy};
  }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// Maps (x, y) to (a·x + c·y + e, b·x + d·y + f).
struct Affine {
  double a = 1.0;
  double b = 0.0;
  double c = 0.0;
  double d = 1.0;
  double e = 0.0;
  double f = 0.0;

  static constexpr Affine identity() { return {}; }
  static constexpr Affine translate(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
  static constexpr Affine translate(Vec2 v) { return translate(v.x, v.y); }
  static constexpr Affine scale(double s) { return {s, 0, 0, s, 0, 0}; }
  static constexpr Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  // Counter-clockwise in a y-up frame (clockwise on a y-down canvas).
  static Affine rotate(double radians);

  constexpr Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  constexpr Point operator*(Point p) const { return apply(p); }
  // (A * B)(p) == A(B(p)): B is applied first.
  constexpr Affine operator*(const Affine& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b,     a * o.c + c * o.d,
            b * o.c + d * o.d, a * o.e + c * o.f + e, b * o.e + d * o.f + f};
  }
  // This transform followed by `next`.
  constexpr Affine then(const Affine& next) const { return next * *this; }
  constexpr double determinant() const { return a * d - b * c; }
  // None when the determinant is zero or not finite.
  std::optional<Affine> inverse() const;
  // Bounding box of the transformed corners.
  Rect transform_rect(const Rect& r) const;
  bool is_finite() const;
  friend constexpr bool operator==(const Affine&, const Affine&) = default;
};

// ---------------------------------------------------------------------------
// Curve elements

enum class ElKind : std::uint8_t { MoveTo, LineTo, QuadTo, CurveTo, ClosePath };

// One curve element. Unused points are zero so that equality is plain
// member-wise comparison.
struct PathEl {
  ElKind kind = ElKind::MoveTo;
  Point p[3] = {};

  static constexpr PathEl move_to(Point p) { return {ElKind::MoveTo, {p, {}, {}}}; }
  static constexpr PathEl line_to(Point p) { return {ElKind::LineTo, {p, {}, {}}}; }
  static constexpr PathEl quad_to(Point c, Point p) { return {ElKind::QuadTo, {c, p, {}}}; }
  static constexpr PathEl curve_to(Point c1, Point c2, Point p) {
    return {ElKind::CurveTo, {c1, c2, p}};
  }
  static constexpr PathEl close() { return {ElKind::ClosePath, {}}; }

  // Number of points the kind uses (0 for close-path).
  constexpr int point_count() const {
    switch (kind) {
      case ElKind::MoveTo:
      case ElKind::LineTo:
        return 1;
      case ElKind::QuadTo:
        return 2;
      case ElKind::CurveTo:
        return 3;
      case ElKind::ClosePath:
        return 0;
    }
    return 0;
  }
  // The point the element ends on; none for close-path.
  constexpr std::optional<Point> end_point() const {
    int n = point_count();
    if (n == 0) return std::nullopt;
    return p[n - 1];
  }
  friend constexpr bool operator==(const PathEl& l, const PathEl& r) {
    return l.kind == r.kind && l.p[0] == r.p[0] && l.p[1] == r.p[1] && l.p[2] == r.p[2];
  }
};

using BezPath = std::vector<PathEl>;

// The one element walk: a path reaches any consumer (cairo, SVG, PDF, a
// bounds collector) through these five calls.
class PathSink {
 public:
  virtual ~PathSink() = default;
  virtual void move_to(Point p) = 0;
  virtual void line_to(Point p) = 0;
  virtual void quad_to(Point c, Point p) = 0;
  virtual void curve_to(Point c1, Point c2, Point p) = 0;
  virtual void close() = 0;
};

// Feeds every element, in order, to the sink.
void walk(std::span<const PathEl> path, PathSink& sink);

// A sink that collects the elements it receives.
class BezPathBuilder final : public PathSink {
 public:
  void move_to(Point p) override { path_.push_back(PathEl::move_to(p)); }
  void line_to(Point p) override { path_.push_back(PathEl::line_to(p)); }
  void quad_to(Point c, Point p) override { path_.push_back(PathEl::quad_to(c, p)); }
  void curve_to(Point c1, Point c2, Point p) override {
    path_.push_back(PathEl::curve_to(c1, c2, p));
  }
  void close() override { path_.push_back(PathEl::close()); }
  const BezPath& path() const& { return path_; }
  BezPath take() && { return std::move(path_); }

 private:
  BezPath path_;
};

// ---------------------------------------------------------------------------
// Segments

struct NearestResult {
  double t = 0.0;            // parameter on the segment
  double distance_sq = 0.0;  // squared distance to the point
};

struct Line {
  Point p0, p1;
  constexpr Point eval(double t) const { return lerp(p0, p1, t); }
  constexpr Vec2 deriv(double) const { return p1 - p0; }
  constexpr Line subsegment(double t0, double t1) const { return {eval(t0), eval(t1)}; }
  constexpr std::pair<Line, Line> split(double t) const {
    Point m = eval(t);
    return {{p0, m}, {m, p1}};
  }
  friend constexpr bool operator==(const Line&, const Line&) = default;
};

struct QuadBez {
  Point p0, p1, p2;
  constexpr Point eval(double t) const {
    double mt = 1.0 - t;
    return p0 * (mt * mt) + p1 * (2.0 * mt * t) + p2 * (t * t);
  }
  constexpr Vec2 deriv(double t) const { return ((p1 - p0) * (1.0 - t) + (p2 - p1) * t) * 2.0; }
  QuadBez subsegment(double t0, double t1) const;
  std::pair<QuadBez, QuadBez> split(double t) const;
  friend constexpr bool operator==(const QuadBez&, const QuadBez&) = default;
};

struct CubicBez {
  Point p0, p1, p2, p3;
  constexpr Point eval(double t) const {
    double mt = 1.0 - t;
    return p0 * (mt * mt * mt) + p1 * (3.0 * mt * mt * t) + p2 * (3.0 * mt * t * t) +
           p3 * (t * t * t);
  }
  constexpr Vec2 deriv(double t) const {
    double mt = 1.0 - t;
    return ((p1 - p0) * (mt * mt) + (p2 - p1) * (2.0 * mt * t) + (p3 - p2) * (t * t)) * 3.0;
  }
  CubicBez subsegment(double t0, double t1) const;
  std::pair<CubicBez, CubicBez> split(double t) const;
  friend constexpr bool operator==(const CubicBez&, const CubicBez&) = default;
};

// A quadratic as the same curve of degree three.
constexpr CubicBez raise(const QuadBez& q) {
  return {q.p0, q.p0 + (q.p1 - q.p0) * (2.0 / 3.0), q.p2 + (q.p1 - q.p2) * (2.0 / 3.0), q.p2};
}

enum class SegKind : std::uint8_t { Line, Quad, Cubic };

// One segment of a path: a line, quadratic or cubic with its points in
// p[0..degree]; unused points are zero.
struct PathSeg {
  SegKind kind = SegKind::Line;
  std::array<Point, 4> p = {};

  constexpr PathSeg() = default;
  constexpr PathSeg(const Line& l) : kind(SegKind::Line), p{l.p0, l.p1, {}, {}} {}
  constexpr PathSeg(const QuadBez& q) : kind(SegKind::Quad), p{q.p0, q.p1, q.p2, {}} {}
  constexpr PathSeg(const CubicBez& c) : kind(SegKind::Cubic), p{c.p0, c.p1, c.p2, c.p3} {}

  constexpr int degree() const { return kind == SegKind::Line ? 1 : kind == SegKind::Quad ? 2 : 3; }
  constexpr Point start() const { return p[0]; }
  constexpr Point end() const { return p[static_cast<std::size_t>(degree())]; }
  Point eval(double t) const;
  Vec2 deriv(double t) const;
  PathSeg subsegment(double t0, double t1) const;
  std::pair<PathSeg, PathSeg> split(double t) const;
  PathSeg reversed() const;
  // The same curve as a cubic (lines get their inner points at one and two
  // thirds, so that parameters keep their meaning).
  CubicBez to_cubic() const;
  // The element that draws this segment from its start.
  PathEl to_element() const;
  friend constexpr bool operator==(const PathSeg&, const PathSeg&) = default;
};

// The segments of a path, in element order, without allocating. A move-to
// starts a subpath; every line, quad and curve element is one segment from
// the current point; a close-path is a straight segment back to the
// subpath's start only when the current point differs from it. Elements
// before the first move-to start from (0, 0).
class Segments {
 public:
  explicit Segments(std::span<const PathEl> path) : path_(path) {}

  class iterator {
   public:
    using value_type = PathSeg;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    const PathSeg& operator*() const { return seg_; }
    const PathSeg* operator->() const { return &seg_; }
    iterator& operator++() {
      advance();
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      advance();
      return old;
    }
    // Index of the element that made the current segment.
    std::size_t element_index() const { return index_ - 1; }
    friend bool operator==(const iterator& a, const iterator& b) {
      return a.index_ == b.index_ && a.done_ == b.done_;
    }

   private:
    friend class Segments;
    iterator(std::span<const PathEl> path, bool end);
    void advance();

    std::span<const PathEl> path_;
    std::size_t index_ = 0;
    bool done_ = true;
    Point current_ = {};
    Point start_ = {};
    PathSeg seg_ = {};
  };

  iterator begin() const { return iterator(path_, false); }
  iterator end() const { return iterator(path_, true); }

 private:
  std::span<const PathEl> path_;
};

inline Segments segments(std::span<const PathEl> path) {
  return Segments(path);
}

// ---------------------------------------------------------------------------
// Algorithms on segments

// Arc length, with an absolute error below `accuracy`.
double arclen(const PathSeg& seg, double accuracy);
// The parameter at which the arc length from the segment's start equals
// `length` (within `accuracy`); 0 for lengths not above 0, 1 for lengths
// at or past the segment's length.
double inv_arclen(const PathSeg& seg, double length, double accuracy);
// The closest point of the segment to `p`.
NearestResult nearest(const PathSeg& seg, Point p);
// Exact bounds (curve extrema, not the control hull).
Rect bounding_box(const PathSeg& seg);
// The area term 1/2 ∮ (x dy − y dx) of the segment alone.
double signed_area(const PathSeg& seg);

// ---------------------------------------------------------------------------
// Algorithms on paths

// Flattens to a polyline within `tolerance`: the sink receives move_to,
// line_to and close calls only. Every line ends on a point of the curve, each
// segment's last line ends exactly on the segment's end point, and every
// point of a line lies within `tolerance` of the curve. A tolerance that is
// not a positive finite number is raised to a small positive one; the number
// of lines per segment is bounded.
void flatten(std::span<const PathEl> path, double tolerance, PathSink& sink);

// How many points `flatten` reports for the path (move-to and line points
// included), without flattening it. O(elements).
std::size_t flatten_point_count(std::span<const PathEl> path, double tolerance);

// Same, handing each flattened element to `fn(const PathEl&)`.
template <class F>
void flatten(std::span<const PathEl> path, double tolerance, F&& fn) requires
    requires(F f, const PathEl& e) {
  f(e);
}
{
  struct Adapter final : PathSink {
    F& fn;
    explicit Adapter(F& f) : fn(f) {}
    void move_to(Point p) override { fn(PathEl::move_to(p)); }
    void line_to(Point p) override { fn(PathEl::line_to(p)); }
    void quad_to(Point, Point p) override { fn(PathEl::line_to(p)); }
    void curve_to(Point, Point, Point p) override { fn(PathEl::line_to(p)); }
    void close() override { fn(PathEl::close()); }
  } adapter(fn);
  flatten(path, tolerance, static_cast<PathSink&>(adapter));
}

// Winding number of the point: every subpath counts as closed. Points on the
// outline may count either way.
int winding(std::span<const PathEl> path, Point p);

// Exact bounds of the path's segments (curve extrema, not control points);
// none for a path without segments (a lone move-to draws nothing).
std::optional<Rect> bounding_box(std::span<const PathEl> path);

// 1/2 ∮ (x dy − y dx) with every subpath closed: positive for a subpath
// that turns from +x towards +y.
double signed_area(std::span<const PathEl> path);

// The path with every subpath reversed (same subpaths, same closed flags).
BezPath reversed(std::span<const PathEl> path);

BezPath transformed(std::span<const PathEl> path, const Affine& t);
void transform_in_place(BezPath& path, const Affine& t);

// ---------------------------------------------------------------------------
// Outside input

enum class PathDataError : std::uint8_t {
  Malformed,  // not path data
  NotFinite,  // a coordinate that is infinite or not a number
};
std::string message(PathDataError e);

bool all_finite(std::span<const PathEl> path);
// The check for curve elements that come from outside (files, agents,
// pages): refuses any coordinate that is not finite, so no document holds a
// value its file format cannot write and read back.
std::expected<BezPath, PathDataError> checked_bezpath(BezPath path);

}  // namespace geom
