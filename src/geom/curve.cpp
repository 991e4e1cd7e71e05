#include "geom/curve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace geom {

// ---------------------------------------------------------------------------
// Affine

Affine Affine::rotate(double radians) {
  double s = std::sin(radians);
  double c = std::cos(radians);
  return {c, s, -s, c, 0, 0};
}

std::optional<Affine> Affine::inverse() const {
  double det = determinant();
  if (det == 0.0 || !std::isfinite(det)) return std::nullopt;
  double inv = 1.0 / det;
  Affine r{d * inv, -b * inv, -c * inv, a * inv, 0, 0};
  r.e = -(r.a * e + r.c * f);
  r.f = -(r.b * e + r.d * f);
  return r;
}

Rect Affine::transform_rect(const Rect& r) const {
  Point p0 = apply({r.x0, r.y0});
  Rect out = Rect::from_points(p0, p0);
  out = out.united(apply({r.x1, r.y0}));
  out = out.united(apply({r.x0, r.y1}));
  return out.united(apply({r.x1, r.y1}));
}

bool Affine::is_finite() const {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
         std::isfinite(e) && std::isfinite(f);
}

// ---------------------------------------------------------------------------
// Segments

QuadBez QuadBez::subsegment(double t0, double t1) const {
  Point a = eval(t0);
  Point c = eval(t1);
  // The control point is where the end tangents meet.
  Point b = a + deriv(t0) * ((t1 - t0) * 0.5);
  return {a, b, c};
}

std::pair<QuadBez, QuadBez> QuadBez::split(double t) const {
  Point a = lerp(p0, p1, t);
  Point b = lerp(p1, p2, t);
  Point m = lerp(a, b, t);
  return {{p0, a, m}, {m, b, p2}};
}

CubicBez CubicBez::subsegment(double t0, double t1) const {
  Point a = eval(t0);
  Point d = eval(t1);
  double scale = (t1 - t0) * (1.0 / 3.0);
  Point b = a + deriv(t0) * scale;
  Point c = d - deriv(t1) * scale;
  return {a, b, c, d};
}

std::pair<CubicBez, CubicBez> CubicBez::split(double t) const {
  Point a = lerp(p0, p1, t);
  Point b = lerp(p1, p2, t);
  Point c = lerp(p2, p3, t);
  Point ab = lerp(a, b, t);
  Point bc = lerp(b, c, t);
  Point m = lerp(ab, bc, t);
  return {{p0, a, ab, m}, {m, bc, c, p3}};
}

namespace {
Line as_line(const PathSeg& s) {
  return {s.p[0], s.p[1]};
}
QuadBez as_quad(const PathSeg& s) {
  return {s.p[0], s.p[1], s.p[2]};
}
CubicBez as_cubic(const PathSeg& s) {
  return {s.p[0], s.p[1], s.p[2], s.p[3]};
}
}  // namespace

Point PathSeg::eval(double t) const {
  switch (kind) {
    case SegKind::Line:
      return as_line(*this).eval(t);
    case SegKind::Quad:
      return as_quad(*this).eval(t);
    case SegKind::Cubic:
      return as_cubic(*this).eval(t);
  }
  return {};
}

Vec2 PathSeg::deriv(double t) const {
  switch (kind) {
    case SegKind::Line:
      return as_line(*this).deriv(t);
    case SegKind::Quad:
      return as_quad(*this).deriv(t);
    case SegKind::Cubic:
      return as_cubic(*this).deriv(t);
  }
  return {};
}

PathSeg PathSeg::subsegment(double t0, double t1) const {
  switch (kind) {
    case SegKind::Line:
      return as_line(*this).subsegment(t0, t1);
    case SegKind::Quad:
      return as_quad(*this).subsegment(t0, t1);
    case SegKind::Cubic:
      return as_cubic(*this).subsegment(t0, t1);
  }
  return {};
}

std::pair<PathSeg, PathSeg> PathSeg::split(double t) const {
  switch (kind) {
    case SegKind::Line:
      return as_line(*this).split(t);
    case SegKind::Quad:
      return as_quad(*this).split(t);
    case SegKind::Cubic:
      return as_cubic(*this).split(t);
  }
  return {};
}

PathSeg PathSeg::reversed() const {
  switch (kind) {
    case SegKind::Line:
      return Line{p[1], p[0]};
    case SegKind::Quad:
      return QuadBez{p[2], p[1], p[0]};
    case SegKind::Cubic:
      return CubicBez{p[3], p[2], p[1], p[0]};
  }
  return {};
}

CubicBez PathSeg::to_cubic() const {
  switch (kind) {
    case SegKind::Line:
      return {p[0], lerp(p[0], p[1], 1.0 / 3.0), lerp(p[0], p[1], 2.0 / 3.0), p[1]};
    case SegKind::Quad:
      return raise(as_quad(*this));
    case SegKind::Cubic:
      return as_cubic(*this);
  }
  return {};
}

PathEl PathSeg::to_element() const {
  switch (kind) {
    case SegKind::Line:
      return PathEl::line_to(p[1]);
    case SegKind::Quad:
      return PathEl::quad_to(p[1], p[2]);
    case SegKind::Cubic:
      return PathEl::curve_to(p[1], p[2], p[3]);
  }
  return {};
}

Segments::iterator::iterator(std::span<const PathEl> path, bool end) : path_(path) {
  if (end) {
    index_ = path.size();
    return;
  }
  done_ = false;
  advance();
}

void Segments::iterator::advance() {
  while (index_ < path_.size()) {
    const PathEl& el = path_[index_++];
    switch (el.kind) {
      case ElKind::MoveTo:
        current_ = start_ = el.p[0];
        continue;
      case ElKind::LineTo:
        seg_ = Line{current_, el.p[0]};
        current_ = el.p[0];
        return;
      case ElKind::QuadTo:
        seg_ = QuadBez{current_, el.p[0], el.p[1]};
        current_ = el.p[1];
        return;
      case ElKind::CurveTo:
        seg_ = CubicBez{current_, el.p[0], el.p[1], el.p[2]};
        current_ = el.p[2];
        return;
      case ElKind::ClosePath:
        if (current_ != start_) {
          seg_ = Line{current_, start_};
          current_ = start_;
          return;
        }
        continue;
    }
  }
  done_ = true;
}

void walk(std::span<const PathEl> path, PathSink& sink) {
  for (const PathEl& el : path) {
    switch (el.kind) {
      case ElKind::MoveTo:
        sink.move_to(el.p[0]);
        break;
      case ElKind::LineTo:
        sink.line_to(el.p[0]);
        break;
      case ElKind::QuadTo:
        sink.quad_to(el.p[0], el.p[1]);
        break;
      case ElKind::CurveTo:
        sink.curve_to(el.p[0], el.p[1], el.p[2]);
        break;
      case ElKind::ClosePath:
        sink.close();
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// Polynomials in power form, c[0] + c[1]·t + ... + c[deg]·t^deg

namespace {

constexpr int kMaxDegree = 5;

struct Poly {
  std::array<double, kMaxDegree + 1> c = {};
  int deg = 0;

  double operator()(double t) const {
    double v = c[static_cast<std::size_t>(deg)];
    for (int i = deg - 1; i >= 0; --i) v = v * t + c[static_cast<std::size_t>(i)];
    return v;
  }
  Poly derivative() const {
    Poly d;
    d.deg = deg > 0 ? deg - 1 : 0;
    for (int i = 1; i <= deg; ++i)
      d.c[static_cast<std::size_t>(i - 1)] = c[static_cast<std::size_t>(i)] * i;
    return d;
  }
};

// A sign change of a continuous function between a and b, narrowed down by
// bisection to the last representable step.
double bisect(const Poly& p, double a, double b, double fa) {
  for (int i = 0; i < 100; ++i) {
    double m = 0.5 * (a + b);
    if (m <= a || m >= b) break;
    double fm = p(m);
    if (fm == 0.0) return m;
    if ((fm < 0.0) == (fa < 0.0)) {
      a = m;
      fa = fm;
    } else {
      b = m;
    }
  }
  return 0.5 * (a + b);
}

// Real roots in [lo, hi], ascending. The roots of the derivative split the
// interval into monotonic pieces, each holding at most one root, so no
// division by a leading coefficient that may vanish is needed.
void roots_in(const Poly& p, double lo, double hi, std::vector<double>& out) {
  if (p.deg == 0) return;
  if (p.deg == 1) {
    if (p.c[1] == 0.0) return;
    double t = -p.c[0] / p.c[1];
    if (t >= lo && t <= hi) out.push_back(t);
    return;
  }
  std::vector<double> crit;
  roots_in(p.derivative(), lo, hi, crit);
  double a = lo;
  double fa = p(a);
  if (fa == 0.0) out.push_back(a);
  crit.push_back(hi);
  for (double b : crit) {
    if (b <= a) continue;
    double fb = p(b);
    if (fb == 0.0) {
      out.push_back(b);
    } else if (fa != 0.0 && (fa < 0.0) != (fb < 0.0)) {
      out.push_back(bisect(p, a, b, fa));
    }
    a = b;
    fa = fb;
  }
}

// Power-form coefficients of one axis of a segment.
Poly axis_poly(const PathSeg& s, double Point::*axis) {
  Poly p;
  double p0 = s.p[0].*axis;
  double p1 = s.p[1].*axis;
  double p2 = s.p[2].*axis;
  double p3 = s.p[3].*axis;
  switch (s.kind) {
    case SegKind::Line:
      p.deg = 1;
      p.c = {p0, p1 - p0};
      break;
    case SegKind::Quad:
      p.deg = 2;
      p.c = {p0, 2.0 * (p1 - p0), p0 - 2.0 * p1 + p2};
      break;
    case SegKind::Cubic:
      p.deg = 3;
      p.c = {p0, 3.0 * (p1 - p0), 3.0 * (p0 - 2.0 * p1 + p2), -p0 + 3.0 * (p1 - p2) + p3};
      break;
  }
  return p;
}

Poly multiply(const Poly& a, const Poly& b) {
  Poly r;
  r.deg = a.deg + b.deg;
  for (int i = 0; i <= a.deg; ++i)
    for (int j = 0; j <= b.deg; ++j)
      r.c[static_cast<std::size_t>(i + j)] +=
          a.c[static_cast<std::size_t>(i)] * b.c[static_cast<std::size_t>(j)];
  return r;
}

Poly add(const Poly& a, const Poly& b) {
  Poly r;
  r.deg = std::max(a.deg, b.deg);
  for (std::size_t i = 0; i <= static_cast<std::size_t>(r.deg); ++i) r.c[i] = a.c[i] + b.c[i];
  return r;
}

// Parameters in (0, 1) where one axis of the segment turns.
void axis_extrema(const PathSeg& s, double Point::*axis, std::vector<double>& out) {
  if (s.kind == SegKind::Line) return;
  std::vector<double> r;
  roots_in(axis_poly(s, axis).derivative(), 0.0, 1.0, r);
  for (double t : r)
    if (t > 0.0 && t < 1.0) out.push_back(t);
}

// ---------------------------------------------------------------------------
// Arc length: adaptive Gauss-Legendre quadrature of |B'(t)|.

constexpr std::array<double, 4> kGlNodes = {0.1834346424956498, 0.5255324099163290,
                                            0.7966664774136267, 0.9602898564975363};
constexpr std::array<double, 4> kGlWeights = {0.3626837833783620, 0.3137066458778873,
                                              0.2223810344533745, 0.1012285362903763};

double gauss_legendre(const PathSeg& s, double a, double b) {
  double half = 0.5 * (b - a);
  double mid = 0.5 * (a + b);
  double sum = 0.0;
  for (std::size_t i = 0; i < kGlNodes.size(); ++i) {
    double dx = half * kGlNodes[i];
    sum += kGlWeights[i] * (length(s.deriv(mid - dx)) + length(s.deriv(mid + dx)));
  }
  return sum * half;
}

// Two levels of halving at least: a single comparison of the whole with its
// halves can agree by chance where the speed dips.
double integrate(const PathSeg& s, double a, double b, double whole, double accuracy, int depth) {
  double m = 0.5 * (a + b);
  double left = gauss_legendre(s, a, m);
  double right = gauss_legendre(s, m, b);
  double both = left + right;
  bool settled = depth >= 2 && !(std::abs(both - whole) > accuracy);
  if (settled || depth >= 40 || m <= a || m >= b) return both;
  return integrate(s, a, m, left, accuracy * 0.5, depth + 1) +
         integrate(s, m, b, right, accuracy * 0.5, depth + 1);
}

// Parameters where the speed |B'| turns: B'·B'' = 0. Near a cusp the speed
// has a kink there, which quadrature only handles well at a piece's end.
void speed_turns(const PathSeg& s, double t0, double t1, std::vector<double>& out) {
  Poly x = axis_poly(s, &Point::x).derivative();
  Poly y = axis_poly(s, &Point::y).derivative();
  Poly f = add(multiply(x, x.derivative()), multiply(y, y.derivative()));
  std::vector<double> r;
  roots_in(f, t0, t1, r);
  for (double t : r)
    if (t > t0 && t < t1) out.push_back(t);
}

double hull_length(const PathSeg& s) {
  double len = 0.0;
  for (int i = 0; i < s.degree(); ++i)
    len += distance(s.p[static_cast<std::size_t>(i)], s.p[static_cast<std::size_t>(i + 1)]);
  return len;
}

// Below rounding, asking for more accuracy only burns time.
double effective_accuracy(const PathSeg& s, double accuracy) {
  double floor = hull_length(s) * 1e-14;
  return accuracy > floor ? accuracy : (floor > 0.0 ? floor : 1e-300);
}

double arclen_range(const PathSeg& s, double t0, double t1, double accuracy) {
  if (s.kind == SegKind::Line) return distance(s.p[0], s.p[1]) * (t1 - t0);
  std::vector<double> ts = {t0};
  speed_turns(s, t0, t1, ts);
  ts.push_back(t1);
  double piece_accuracy = accuracy / static_cast<double>(ts.size() - 1);
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < ts.size(); ++i)
    sum += integrate(s, ts[i], ts[i + 1], gauss_legendre(s, ts[i], ts[i + 1]), piece_accuracy, 0);
  return sum;
}

}  // namespace

double arclen(const PathSeg& seg, double accuracy) {
  if (seg.kind == SegKind::Line) return distance(seg.p[0], seg.p[1]);
  return arclen_range(seg, 0.0, 1.0, effective_accuracy(seg, accuracy));
}

double inv_arclen(const PathSeg& seg, double length, double accuracy) {
  if (!(length > 0.0)) return 0.0;
  double acc = effective_accuracy(seg, accuracy);
  if (seg.kind == SegKind::Line) {
    double total = distance(seg.p[0], seg.p[1]);
    return length >= total ? 1.0 : length / total;
  }
  double inner = acc * 0.05;
  double total = arclen_range(seg, 0.0, 1.0, inner);
  if (length >= total) return 1.0;
  // Safeguarded Newton: the bracket [lo, hi] always holds the answer, and
  // the length up to lo is known, so each step measures only the new part.
  double lo = 0.0;
  double hi = 1.0;
  double s_lo = 0.0;
  double t = length / total;
  for (int i = 0; i < 100; ++i) {
    double s = s_lo + arclen_range(seg, lo, t, inner);
    double f = s - length;
    if (std::abs(f) <= acc) return t;
    if (f < 0.0) {
      lo = t;
      s_lo = s;
    } else {
      hi = t;
    }
    double speed = ::geom::length(seg.deriv(t));
    double next = speed > 0.0 ? t - f / speed : lo;
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    if (next <= lo || next >= hi) return t;
    t = next;
  }
  return t;
}

NearestResult nearest(const PathSeg& seg, Point p) {
  if (seg.kind == SegKind::Line) {
    Vec2 d = seg.p[1] - seg.p[0];
    double dd = length_sq(d);
    double t = dd > 0.0 ? std::clamp(dot(p - seg.p[0], d) / dd, 0.0, 1.0) : 0.0;
    return {t, distance_sq(seg.eval(t), p)};
  }
  // Critical points of the squared distance: (B(t) − p)·B'(t) = 0.
  Poly x = axis_poly(seg, &Point::x);
  Poly y = axis_poly(seg, &Point::y);
  x.c[0] -= p.x;
  y.c[0] -= p.y;
  Poly f = add(multiply(x, x.derivative()), multiply(y, y.derivative()));
  std::vector<double> candidates = {0.0, 1.0};
  roots_in(f, 0.0, 1.0, candidates);
  NearestResult best{0.0, distance_sq(seg.p[0], p)};
  for (double t : candidates) {
    Point q = t == 1.0 ? seg.end() : seg.eval(t);
    double dsq = distance_sq(q, p);
    if (dsq < best.distance_sq) best = {t, dsq};
  }
  return best;
}

Rect bounding_box(const PathSeg& seg) {
  Rect r = Rect::from_points(seg.start(), seg.end());
  std::vector<double> ts;
  axis_extrema(seg, &Point::x, ts);
  axis_extrema(seg, &Point::y, ts);
  for (double t : ts) r = r.united(seg.eval(t));
  return r;
}

double signed_area(const PathSeg& seg) {
  if (seg.kind == SegKind::Line) return 0.5 * cross(seg.p[0], seg.p[1]);
  // cross(B, B') has degree at most 5: three Gauss-Legendre nodes are exact.
  constexpr double r = 0.3872983346207417;  // sqrt(3/5) / 2
  constexpr std::array<double, 3> ts = {0.5 - r, 0.5, 0.5 + r};
  constexpr std::array<double, 3> ws = {5.0 / 18.0, 8.0 / 18.0, 5.0 / 18.0};
  double sum = 0.0;
  for (std::size_t i = 0; i < ts.size(); ++i)
    sum += ws[i] * cross(seg.eval(ts[i]), seg.deriv(ts[i]));
  return 0.5 * sum;
}

// ---------------------------------------------------------------------------
// Algorithms on paths

namespace {

// Every segment with each subpath closed: a subpath that does not return to
// its start gets the straight closing segment.
template <class F>
void for_each_closed_segment(std::span<const PathEl> path, F&& fn) {
  Point start{};
  Point current{};
  auto close_subpath = [&] {
    if (current != start) fn(PathSeg(Line{current, start}));
    current = start;
  };
  for (const PathEl& el : path) {
    switch (el.kind) {
      case ElKind::MoveTo:
        close_subpath();
        start = current = el.p[0];
        break;
      case ElKind::LineTo:
        fn(PathSeg(Line{current, el.p[0]}));
        current = el.p[0];
        break;
      case ElKind::QuadTo:
        fn(PathSeg(QuadBez{current, el.p[0], el.p[1]}));
        current = el.p[1];
        break;
      case ElKind::CurveTo:
        fn(PathSeg(CubicBez{current, el.p[0], el.p[1], el.p[2]}));
        current = el.p[2];
        break;
      case ElKind::ClosePath:
        close_subpath();
        break;
    }
  }
  close_subpath();
}

// Wang's bound: with n uniform parameter steps, the chords of a degree-d
// curve stay within d(d−1)/8 · max|Δ²P| / n² of it.
constexpr double kMaxLinesPerSegment = 262144.0;

std::size_t wang_count(const PathSeg& s, double tolerance) {
  double m = 0.0;
  double factor = 0.0;
  if (s.kind == SegKind::Quad) {
    m = length(s.p[0] - s.p[1] * 2.0 + s.p[2]);
    factor = 2.0 / 8.0;
  } else {
    m = std::max(length(s.p[0] - s.p[1] * 2.0 + s.p[2]), length(s.p[1] - s.p[2] * 2.0 + s.p[3]));
    factor = 6.0 / 8.0;
  }
  double n = std::ceil(std::sqrt(factor * m / tolerance));
  // Non-finite points make nothing worth subdividing.
  if (!(n >= 1.0) || !std::isfinite(m)) return 1;
  return static_cast<std::size_t>(std::min(n, kMaxLinesPerSegment));
}

void flatten_curve(const PathSeg& s, double tolerance, PathSink& sink) {
  std::size_t n = wang_count(s, tolerance);
  double step = 1.0 / static_cast<double>(n);
  for (std::size_t i = 1; i < n; ++i) sink.line_to(s.eval(static_cast<double>(i) * step));
  sink.line_to(s.end());
}

// Contribution of one segment to the winding number: crossings of the ray
// from p towards +x, counted +1 where the segment runs towards +y. Each
// y-monotonic piece covers the half-open range [min y, max y), so a vertex
// shared by two pieces counts once.
int segment_winding(const PathSeg& s, Point p) {
  double ymin = s.p[0].y;
  double ymax = ymin;
  double xmax = s.p[0].x;
  double xmin = xmax;
  for (int i = 1; i <= s.degree(); ++i) {
    Point q = s.p[static_cast<std::size_t>(i)];
    ymin = std::min(ymin, q.y);
    ymax = std::max(ymax, q.y);
    xmin = std::min(xmin, q.x);
    xmax = std::max(xmax, q.x);
  }
  if (p.y < ymin || p.y >= ymax || xmax <= p.x) return 0;

  if (s.kind == SegKind::Line) {
    Point a = s.p[0];
    Point b = s.p[1];
    if (a.y == b.y) return 0;
    bool up = b.y > a.y;
    if (up ? !(a.y <= p.y && p.y < b.y) : !(b.y <= p.y && p.y < a.y)) return 0;
    double c = cross(b - a, p - a);
    if (up) return c > 0.0 ? 1 : 0;
    return c < 0.0 ? -1 : 0;
  }

  std::vector<double> ts = {0.0};
  axis_extrema(s, &Point::y, ts);
  std::sort(ts.begin() + 1, ts.end());
  ts.push_back(1.0);
  Poly py = axis_poly(s, &Point::y);
  py.c[0] -= p.y;
  int w = 0;
  double y0 = s.p[0].y;
  for (std::size_t i = 0; i + 1 < ts.size(); ++i) {
    double t0 = ts[i];
    double t1 = ts[i + 1];
    double y1 = i + 2 == ts.size() ? s.end().y : s.eval(t1).y;
    double lo = std::min(y0, y1);
    double hi = std::max(y0, y1);
    bool counts = y0 != y1 && p.y >= lo && p.y < hi;
    double ya = y0;
    y0 = y1;
    if (!counts) continue;
    int dir = y1 > ya ? 1 : -1;
    if (xmin > p.x) {
      w += dir;
      continue;
    }
    double fa = ya - p.y;
    double t = fa == 0.0 ? t0 : bisect(py, t0, t1, fa);
    if (s.eval(t).x > p.x) w += dir;
  }
  return w;
}

}  // namespace

void flatten(std::span<const PathEl> path, double tolerance, PathSink& sink) {
  if (!(tolerance > 0.0)) tolerance = 1e-6;
  Point start{};
  Point current{};
  for (const PathEl& el : path) {
    switch (el.kind) {
      case ElKind::MoveTo:
        start = current = el.p[0];
        sink.move_to(current);
        break;
      case ElKind::LineTo:
        current = el.p[0];
        sink.line_to(current);
        break;
      case ElKind::QuadTo:
        flatten_curve(QuadBez{current, el.p[0], el.p[1]}, tolerance, sink);
        current = el.p[1];
        break;
      case ElKind::CurveTo:
        flatten_curve(CubicBez{current, el.p[0], el.p[1], el.p[2]}, tolerance, sink);
        current = el.p[2];
        break;
      case ElKind::ClosePath:
        sink.close();
        current = start;
        break;
    }
  }
}

std::size_t flatten_point_count(std::span<const PathEl> path, double tolerance) {
  if (!(tolerance > 0.0)) tolerance = 1e-6;
  std::size_t count = 0;
  Point start{};
  Point current{};
  for (const PathEl& el : path) {
    switch (el.kind) {
      case ElKind::MoveTo:
        start = current = el.p[0];
        ++count;
        break;
      case ElKind::LineTo:
        current = el.p[0];
        ++count;
        break;
      case ElKind::QuadTo:
        count += wang_count(QuadBez{current, el.p[0], el.p[1]}, tolerance);
        current = el.p[1];
        break;
      case ElKind::CurveTo:
        count += wang_count(CubicBez{current, el.p[0], el.p[1], el.p[2]}, tolerance);
        current = el.p[2];
        break;
      case ElKind::ClosePath:
        current = start;
        break;
    }
  }
  return count;
}

int winding(std::span<const PathEl> path, Point p) {
  int w = 0;
  for_each_closed_segment(path, [&](const PathSeg& s) { w += segment_winding(s, p); });
  return w;
}

std::optional<Rect> bounding_box(std::span<const PathEl> path) {
  std::optional<Rect> r;
  for (const PathSeg& s : segments(path)) {
    Rect b = bounding_box(s);
    r = r ? r->united(b) : b;
  }
  return r;
}

double signed_area(std::span<const PathEl> path) {
  double area = 0.0;
  for_each_closed_segment(path, [&](const PathSeg& s) { area += signed_area(s); });
  return area;
}

BezPath reversed(std::span<const PathEl> path) {
  BezPath out;
  out.reserve(path.size() + 1);
  std::vector<PathSeg> segs;
  Point start{};
  Point current{};
  bool closed = false;
  bool open = false;  // a subpath has started (by a move or a drawing element)
  auto finish = [&] {
    if (!open) return;
    out.push_back(PathEl::move_to(current));
    for (auto it = segs.rbegin(); it != segs.rend(); ++it)
      out.push_back(it->reversed().to_element());
    if (closed) out.push_back(PathEl::close());
    segs.clear();
    closed = false;
    open = false;
  };
  for (const PathEl& el : path) {
    if (el.kind == ElKind::MoveTo) {
      finish();
      start = current = el.p[0];
      open = true;
      continue;
    }
    if (el.kind == ElKind::ClosePath) {
      if (!open) {
        start = current;
        open = true;
      }
      // The reversed loop starts where the closing edge begins: the end of
      // the last drawn segment.
      closed = true;
      finish();
      current = start;
      continue;
    }
    if (!open) {
      start = current;
      open = true;
    }
    Point end = *el.end_point();
    switch (el.kind) {
      case ElKind::LineTo:
        segs.push_back(Line{current, end});
        break;
      case ElKind::QuadTo:
        segs.push_back(QuadBez{current, el.p[0], end});
        break;
      case ElKind::CurveTo:
        segs.push_back(CubicBez{current, el.p[0], el.p[1], end});
        break;
      default:
        break;
    }
    current = end;
  }
  finish();
  return out;
}

BezPath transformed(std::span<const PathEl> path, const Affine& t) {
  BezPath out(path.begin(), path.end());
  transform_in_place(out, t);
  return out;
}

void transform_in_place(BezPath& path, const Affine& t) {
  for (PathEl& el : path) {
    int n = el.point_count();
    for (int i = 0; i < n; ++i) el.p[i] = t.apply(el.p[i]);
  }
}

// ---------------------------------------------------------------------------
// Outside input

std::string message(PathDataError e) {
  switch (e) {
    case PathDataError::Malformed:
      return "The path data is not valid SVG path data.";
    case PathDataError::NotFinite:
      return "The path data holds a number that is too large or not a number.";
  }
  return "The path data could not be read.";
}

bool all_finite(std::span<const PathEl> path) {
  for (const PathEl& el : path) {
    int n = el.point_count();
    for (int i = 0; i < n; ++i)
      if (!is_finite(el.p[i])) return false;
  }
  return true;
}

std::expected<BezPath, PathDataError> checked_bezpath(BezPath path) {
  if (!all_finite(path)) return std::unexpected(PathDataError::NotFinite);
  return path;
}

}  // namespace geom
