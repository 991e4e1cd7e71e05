#include "geom/stroke/stroker.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace geom::stroke {
namespace {

constexpr double kPi = std::numbers::pi;
// Points closer than this to a segment's start do not move the pen.
constexpr double kStill = 1e-12;
// Subdivision of one curve stops at 2^10 steps.
constexpr int kMaxDepth = 10;

Vec2 normalized_or(Vec2 v, Vec2 fallback) {
  double len = length(v);
  return len > 0.0 && std::isfinite(len) ? v / len : fallback;
}

// The left normal of a unit tangent.
constexpr Vec2 left_normal(Vec2 t) {
  return {-t.y, t.x};
}
constexpr Vec2 tangent_of(Vec2 n) {
  return {n.y, -n.x};
}

// One entry of a side of the outline: a line or a cubic arc to `p`. A pivot
// is the vertex on the inner side of a corner, removable where the two
// offset edges around it cross.
struct SideEntry {
  Point p;
  Point c1{}, c2{};
  bool curve = false;
  bool pivot = false;
  bool band = false;  // the offset edge of a straight band
};

using Side = std::vector<SideEntry>;  // entry 0 is the start point

// Start and end directions of a segment by its control points, skipping
// coincident ones.
Vec2 start_direction(const CubicBez& c) {
  for (Point q : {c.p1, c.p2, c.p3}) {
    Vec2 d = q - c.p0;
    if (length(d) > kStill) return normalized_or(d, {1, 0});
  }
  return {1, 0};
}

Vec2 end_direction(const CubicBez& c) {
  for (Point q : {c.p2, c.p1, c.p0}) {
    Vec2 d = c.p3 - q;
    if (length(d) > kStill) return normalized_or(d, {1, 0});
  }
  return {1, 0};
}

struct Seg {
  CubicBez c;
  bool curved = false;
};

double control_turn(const CubicBez& c) {
  Vec2 legs[3] = {c.p1 - c.p0, c.p2 - c.p1, c.p3 - c.p2};
  double turn = 0.0;
  const Vec2* prev = nullptr;
  for (const Vec2& leg : legs) {
    if (!(length_sq(leg) > 0.0)) continue;
    if (prev) turn += std::abs(std::atan2(cross(*prev, leg), dot(*prev, leg)));
    prev = &leg;
  }
  return turn;
}

double control_flatness(const CubicBez& c) {
  Vec2 chord = c.p3 - c.p0;
  double len = length(chord);
  if (!(len > 0.0)) return std::max(distance(c.p0, c.p1), distance(c.p0, c.p2));
  return std::max(std::abs(cross(chord, c.p1 - c.p0)), std::abs(cross(chord, c.p2 - c.p0))) / len;
}

// Parameters 0 = t0 < ... < tn = 1 at which the curve is sampled: each step
// flat within `flat` and turning by at most `max_turn`.
void sample_params(const CubicBez& c, double flat, double max_turn, std::vector<double>& ts) {
  ts.clear();
  ts.push_back(0.0);
  struct Item {
    double t0, t1;
    int depth;
  };
  std::vector<Item> stack{{0.0, 1.0, 0}};
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    CubicBez piece = c.subsegment(it.t0, it.t1);
    bool fine = control_flatness(piece) <= flat && control_turn(piece) <= max_turn;
    if (fine || it.depth >= kMaxDepth) {
      ts.push_back(it.t1);
      continue;
    }
    double m = 0.5 * (it.t0 + it.t1);
    stack.push_back({m, it.t1, it.depth + 1});
    stack.push_back({it.t0, m, it.depth + 1});
  }
}

class Outliner {
 public:
  Outliner(const StrokerStyle& style, BezPath& out) : style_(style), out_(out) {
    h_ = style.width * 0.5;
    tol_ = style.tolerance;
    // Offsetting by true normals: the sag of an offset chord is about
    // (radius + h)·δ²/8, split between the centre's flatness and h·δ²/8.
    double ratio = tol_ / (2.0 * h_);
    max_turn_ =
        ratio >= 1.0 ? kPi / 4 : std::clamp(2.0 * std::acos(1.0 - ratio), 2 * kPi / 256, kPi / 4);
  }

  void subpath(const std::vector<Seg>& segs, bool closed) {
    if (segs.empty()) return;
    // A subpath with a coordinate that is not finite has no outline.
    for (const Seg& s : segs)
      for (Point q : {s.c.p0, s.c.p1, s.c.p2, s.c.p3})
        if (!is_finite(q)) return;
    right_.clear();
    left_.clear();
    for (std::size_t i = 0; i < segs.size(); ++i) {
      const Seg& s = segs[i];
      Vec2 t0 = s.curved ? start_direction(s.c) : normalized_or(s.c.p3 - s.c.p0, {1, 0});
      if (i == 0) {
        begin(s.c.p0, left_normal(t0));
        first_normal_ = n_;
      } else {
        rotate(left_normal(t0), true);
      }
      if (s.curved) {
        curve(s.c);
      } else {
        translate(s.c.p3, n_);
      }
    }
    if (closed) {
      rotate(first_normal_, true);
      close_ring(right_);
      close_ring(left_);
      emit_side(right_, false);
      out_.push_back(PathEl::close());
      emit_side(left_, true);
      out_.push_back(PathEl::close());
      return;
    }
    // Open: right side out, end cap, left side back, start cap.
    cap(right_, p_, n_, style_.end_cap, left_.back().p);
    emit_side(right_, false);
    emit_reversed_tail(left_);
    Side start_cap{{left_.front().p}};
    cap(start_cap, start_point_, -first_normal_, style_.start_cap, right_.front().p);
    for (std::size_t i = 1; i < start_cap.size(); ++i) emit_entry(start_cap[i]);
    out_.push_back(PathEl::close());
  }

 private:
  Point right_of(Point p, Vec2 n) const { return p - n * h_; }
  Point left_of(Point p, Vec2 n) const { return p + n * h_; }

  void begin(Point p, Vec2 n) {
    p_ = p;
    n_ = n;
    start_point_ = p;
    right_.push_back({right_of(p, n)});
    left_.push_back({left_of(p, n)});
  }

  // Moves the pen straight to `p` with normal `n` (a convex band).
  void translate(Point p, Vec2 n) {
    line_on(right_, right_of(p, n));
    line_on(left_, left_of(p, n));
    p_ = p;
    n_ = n;
  }

  // Appends a line; first lets a pivot before it collapse into the crossing
  // of the two offset edges around it.
  void line_on(Side& side, Point e) {
    std::size_t k = side.size();
    if (k >= 4 && side[k - 2].pivot && !side[k - 1].curve && side[k - 3].band) {
      Point s = side[k - 4].p;
      Point a = side[k - 3].p;
      Point b = side[k - 1].p;
      if (auto x = crossing(s, a, b, e)) {
        side.resize(k - 3);
        side.push_back({*x, {}, {}, false, false, true});
      }
    }
    side.push_back({e, {}, {}, false, false, true});
  }

  // The crossing of segments s→a and b→e strictly inside both.
  static std::optional<Point> crossing(Point s, Point a, Point b, Point e) {
    Vec2 d1 = a - s;
    Vec2 d2 = e - b;
    double den = cross(d1, d2);
    if (!(std::abs(den) > 0.0)) return std::nullopt;
    double u = cross(b - s, d2) / den;
    double v = cross(b - s, d1) / den;
    if (!(u > 0.0 && u < 1.0 && v > 0.0 && v < 1.0)) return std::nullopt;
    return s + d1 * u;
  }

  // Turns the pen about the current point to normal `n`. Corners use the
  // join kind; turns inside a curve (where it bends tighter than the pen or
  // has a cusp) are round.
  void rotate(Vec2 n, bool corner) {
    Vec2 a = tangent_of(n_);
    Vec2 b = tangent_of(n);
    double c = cross(a, b);
    double d = dot(a, b);
    if (c == 0.0 && d > 0.0) {
      n_ = n;
      return;
    }
    bool left_turn = c > 0.0 || (c == 0.0 && d < 0.0);
    double theta = (c == 0.0 && d < 0.0) ? kPi : std::atan2(c, d);
    Side& outer = left_turn ? right_ : left_;
    Side& inner = left_turn ? left_ : right_;
    double sign = left_turn ? -1.0 : 1.0;  // outer offset is V + sign·h·n
    Point ob = p_ + n * (sign * h_);

    bool tiny = d > 0.0 && std::abs(c) < 2.0 * tol_ / style_.width;
    LineJoin join = corner ? style_.join : LineJoin::Round;
    if (tiny || join == LineJoin::Bevel || !std::isfinite(theta)) {
      outer.push_back({ob});
    } else if (join == LineJoin::Miter) {
      double r = style_.miter_ratio;
      if (2.0 < r * r * (1.0 + d)) outer.push_back({p_ + (n_ + n) * (sign * h_ / (1.0 + d))});
      outer.push_back({ob});
    } else {
      arc(outer, p_, n_ * (sign * h_), theta);
      outer.back().p = ob;  // exactly where the next band starts
    }

    inner.push_back({p_, {}, {}, false, corner});
    inner.push_back({p_ - n * (sign * h_)});
    n_ = n;
  }

  // Circular arc about `center` from center + `from`, sweeping `theta`.
  void arc(Side& side, Point center, Vec2 from, double theta) {
    double r = length(from);
    int n = std::max(1, static_cast<int>(std::ceil(std::abs(theta) / (kPi / 2))));
    // The cubic's radial error is about 2.7e-4·r for a quarter circle and
    // grows with the sixth power of the angle.
    while (n < 16 && r * 2.7e-4 * std::pow(std::abs(theta) / n / (kPi / 2), 6) > tol_ * 0.5) ++n;
    double phi = theta / n;
    double k = 4.0 / 3.0 * std::tan(phi / 4);
    Vec2 v = from;
    for (int i = 0; i < n; ++i) {
      double cs = std::cos(phi * (i + 1));
      double sn = std::sin(phi * (i + 1));
      Vec2 w = {from.x * cs - from.y * sn, from.x * sn + from.y * cs};
      Vec2 vt = {-v.y, v.x};
      Vec2 wt = {-w.y, w.x};
      side.push_back({center + w, center + v + vt * k, center + w - wt * k, true, false});
      v = w;
    }
  }

  void cap(Side& side, Point p, Vec2 n, LineCap kind, Point to) {
    Vec2 t = tangent_of(n);
    Point from = side.back().p;
    switch (kind) {
      case LineCap::Butt:
        break;
      case LineCap::Square:
        side.push_back({from + t * h_});
        side.push_back({to + t * h_});
        break;
      case LineCap::Round:
        arc(side, p, from - p, kPi);
        side.back().p = to;
        return;
    }
    side.push_back({to});
  }

  void curve(const CubicBez& c) {
    sample_params(c, tol_ * 0.5, max_turn_, ts_);
    Point prev_p = c.p0;
    Vec2 prev_n = n_;
    Vec2 end_n = left_normal(end_direction(c));
    for (std::size_t i = 1; i < ts_.size(); ++i) {
      double t = ts_[i];
      bool last = i + 1 == ts_.size();
      Point p = last ? c.p3 : c.eval(t);
      Vec2 chord = p - prev_p;
      Vec2 n;
      if (last) {
        n = end_n;
      } else {
        Vec2 d = c.deriv(t);
        n = length(d) > kStill ? left_normal(normalized_or(d, {1, 0}))
                               : left_normal(normalized_or(chord, tangent_of(prev_n)));
      }
      if (band_is_convex(prev_p, prev_n, p, n)) {
        translate(p, n);
      } else if (length(chord) > kStill) {
        Vec2 m = left_normal(normalized_or(chord, {1, 0}));
        rotate(m, false);
        translate(p, m);
        rotate(n, false);
      } else {
        p_ = p;
        rotate(n, false);
      }
      prev_p = p;
      prev_n = n;
    }
  }

  // Whether the band between two pen positions is a convex quadrilateral
  // that winds positively: then it can stand for the step's sweep.
  bool band_is_convex(Point p0, Vec2 n0, Point p1, Vec2 n1) const {
    if (!(dot(n0, n1) > 0.5)) return false;
    Point q[4] = {right_of(p0, n0), right_of(p1, n1), left_of(p1, n1), left_of(p0, n0)};
    for (int i = 0; i < 4; ++i) {
      Vec2 e0 = q[(i + 1) % 4] - q[i];
      Vec2 e1 = q[(i + 2) % 4] - q[(i + 1) % 4];
      if (!(cross(e0, e1) > 0.0)) return false;
    }
    return true;
  }

  // Lets the last pivot of a ring collapse against the ring's first edge.
  void close_ring(Side& side) {
    std::size_t k = side.size();
    if (k >= 5 && side[k - 2].pivot && !side[k - 1].curve && side[k - 3].band && side[1].band) {
      if (auto x = crossing(side[k - 4].p, side[k - 3].p, side[k - 1].p, side[1].p)) {
        side.resize(k - 3);
        side.front().p = *x;
        side.push_back({*x, {}, {}, false, false, true});
      }
    }
  }

  void emit_entry(const SideEntry& e) {
    out_.push_back(e.curve ? PathEl::curve_to(e.c1, e.c2, e.p) : PathEl::line_to(e.p));
  }

  void emit_side(const Side& side, bool reversed) {
    if (!reversed) {
      out_.push_back(PathEl::move_to(side.front().p));
      for (std::size_t i = 1; i < side.size(); ++i) emit_entry(side[i]);
      return;
    }
    out_.push_back(PathEl::move_to(side.back().p));
    emit_reversed_tail(side);
  }

  void emit_reversed_tail(const Side& side) {
    for (std::size_t i = side.size() - 1; i >= 1; --i) {
      const SideEntry& e = side[i];
      Point to = side[i - 1].p;
      out_.push_back(e.curve ? PathEl::curve_to(e.c2, e.c1, to) : PathEl::line_to(to));
    }
  }

  const StrokerStyle& style_;
  BezPath& out_;
  double h_ = 0.5;
  double tol_ = 0.05;
  double max_turn_ = kPi / 4;
  Point p_{};
  Vec2 n_{};
  Point start_point_{};
  Vec2 first_normal_{};
  Side right_;
  Side left_;
  std::vector<double> ts_;
};

}  // namespace

BezPath stroker_outline(std::span<const PathEl> elements, const StrokerStyle& style) {
  BezPath out;
  if (!(style.width > 0.0) || !std::isfinite(style.width)) return out;
  StrokerStyle s = style;
  if (!(s.tolerance > 0.0) || !std::isfinite(s.tolerance)) s.tolerance = 0.05;
  Outliner outliner(s, out);

  std::vector<Seg> segs;
  Point start{};
  Point current{};
  auto flush = [&](bool closed) {
    outliner.subpath(segs, closed);
    segs.clear();
  };
  auto still = [&](std::initializer_list<Point> pts) {
    for (Point q : pts)
      if (!(distance(q, current) <= kStill)) return false;
    return true;
  };
  for (const PathEl& el : elements) {
    switch (el.kind) {
      case ElKind::MoveTo:
        flush(false);
        start = current = el.p[0];
        break;
      case ElKind::LineTo:
        if (!still({el.p[0]})) segs.push_back({{current, current, el.p[0], el.p[0]}, false});
        current = el.p[0];
        break;
      case ElKind::QuadTo:
        if (!still({el.p[0], el.p[1]})) {
          CubicBez c = raise(QuadBez{current, el.p[0], el.p[1]});
          segs.push_back({c, true});
        }
        current = el.p[1];
        break;
      case ElKind::CurveTo:
        if (!still({el.p[0], el.p[1], el.p[2]}))
          segs.push_back({{current, el.p[0], el.p[1], el.p[2]}, true});
        current = el.p[2];
        break;
      case ElKind::ClosePath:
        if (!still({start})) segs.push_back({{current, current, start, start}, false});
        current = start;
        flush(true);
        break;
    }
  }
  flush(false);
  return out;
}

}  // namespace geom::stroke
