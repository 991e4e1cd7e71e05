#include "geom/curve.hpp"

#include <gtest/gtest.h>

#include "geom/test_print.hpp"

#include <2geom/bezier-curve.h>
#include <2geom/path-sink.h>
#include <2geom/pathvector.h>
#include <2geom/sbasis-geometric.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace geom {
namespace {

// lib2geom serves as the independent oracle for winding, bounds, length and
// nearest points.
Geom::Point g(Point p) {
  return {p.x, p.y};
}

Geom::PathVector to_oracle(const BezPath& path) {
  Geom::PathBuilder b;
  for (const PathEl& el : path) {
    switch (el.kind) {
      case ElKind::MoveTo:
        b.moveTo(g(el.p[0]));
        break;
      case ElKind::LineTo:
        b.lineTo(g(el.p[0]));
        break;
      case ElKind::QuadTo:
        b.quadTo(g(el.p[0]), g(el.p[1]));
        break;
      case ElKind::CurveTo:
        b.curveTo(g(el.p[0]), g(el.p[1]), g(el.p[2]));
        break;
      case ElKind::ClosePath:
        b.closePath();
        break;
    }
  }
  b.flush();
  return b.peek();
}

std::unique_ptr<Geom::Curve> to_oracle(const PathSeg& s) {
  switch (s.kind) {
    case SegKind::Line:
      return std::make_unique<Geom::LineSegment>(g(s.p[0]), g(s.p[1]));
    case SegKind::Quad:
      return std::make_unique<Geom::QuadraticBezier>(g(s.p[0]), g(s.p[1]), g(s.p[2]));
    case SegKind::Cubic:
      return std::make_unique<Geom::CubicBezier>(g(s.p[0]), g(s.p[1]), g(s.p[2]), g(s.p[3]));
  }
  return nullptr;
}

// Distance from p to the curve, found by the oracle.
double oracle_distance(const Geom::Curve& c, Point p) {
  Geom::Point q = c.pointAt(c.nearestTime(g(p)));
  return std::hypot(q[Geom::X] - p.x, q[Geom::Y] - p.y);
}

class Rng {
 public:
  explicit Rng(unsigned seed) : gen_(seed) {}
  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(gen_);
  }
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen_); }
  Point point(double r = 100.0) { return {uniform(-r, r), uniform(-r, r)}; }

 private:
  std::mt19937_64 gen_;
};

BezPath random_path(Rng& rng, bool always_close) {
  BezPath path;
  int subpaths = 1 + rng.below(3);
  for (int s = 0; s < subpaths; ++s) {
    path.push_back(PathEl::move_to(rng.point()));
    int n = 1 + rng.below(6);
    for (int i = 0; i < n; ++i) {
      switch (rng.below(3)) {
        case 0:
          path.push_back(PathEl::line_to(rng.point()));
          break;
        case 1:
          path.push_back(PathEl::quad_to(rng.point(), rng.point()));
          break;
        default:
          path.push_back(PathEl::curve_to(rng.point(), rng.point(), rng.point()));
          break;
      }
    }
    if (always_close || rng.below(2) == 0) path.push_back(PathEl::close());
  }
  return path;
}

// Curves that break naive code: cusps, loops, collinear and coincident
// control points, and control points beyond the ends.
std::vector<PathSeg> awkward_segments() {
  return {
      CubicBez{{0, 0}, {1, 1}, {0, 1}, {1, 0}},          // cusp at t = 0.5
      CubicBez{{0, 0}, {30, 30}, {-20, 30}, {10, 0}},    // loop
      CubicBez{{0, 0}, {3, 0}, {-2, 0}, {1, 0}},         // collinear, turns back twice
      CubicBez{{5, 5}, {5, 5}, {5, 5}, {5, 5}},          // a point
      CubicBez{{0, 0}, {0, 0}, {10, 10}, {10, 10}},      // handles on their anchors
      CubicBez{{0, 0}, {0, 0}, {0, 0}, {10, 3}},         // both handles on the start
      CubicBez{{0, 0}, {100, 0}, {100, 100}, {0, 100}},  // wide turn
      QuadBez{{0, 0}, {50, 100}, {100, 0}},
      QuadBez{{0, 0}, {10, 0}, {-5, 0}},  // folds back on itself
      QuadBez{{1, 1}, {1, 1}, {1, 1}},
      Line{{0, 0}, {3, 4}},
  };
}

std::vector<PathSeg> random_segments(Rng& rng, int count) {
  std::vector<PathSeg> out = awkward_segments();
  for (int i = 0; i < count; ++i) {
    if (rng.below(2) == 0)
      out.push_back(QuadBez{rng.point(), rng.point(), rng.point()});
    else
      out.push_back(CubicBez{rng.point(), rng.point(), rng.point(), rng.point()});
  }
  return out;
}

std::string describe(const PathSeg& s) {
  std::string out = "segment";
  for (int i = 0; i <= s.degree(); ++i) {
    Point p = s.p[static_cast<std::size_t>(i)];
    out += " " + std::to_string(p.x) + "," + std::to_string(p.y);
  }
  return out;
}

class Recorder final : public PathSink {
 public:
  void move_to(Point p) override { els.push_back(PathEl::move_to(p)); }
  void line_to(Point p) override { els.push_back(PathEl::line_to(p)); }
  void quad_to(Point c, Point p) override { els.push_back(PathEl::quad_to(c, p)); }
  void curve_to(Point a, Point b, Point p) override { els.push_back(PathEl::curve_to(a, b, p)); }
  void close() override { els.push_back(PathEl::close()); }
  BezPath els;
};

double distance_to_polyline(Point p, const std::vector<Point>& poly) {
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i + 1 < poly.size(); ++i)
    best = std::min(best, std::sqrt(nearest(Line{poly[i], poly[i + 1]}, p).distance_sq));
  if (poly.size() == 1) best = distance(p, poly[0]);
  return best;
}

TEST(Flatten, StaysWithinToleranceAndEndsOnEveryEndPoint) {
  Rng rng(7);
  for (double tol : {1.0, 0.25, 0.01}) {
    for (const PathSeg& seg : random_segments(rng, 60)) {
      BezPath path = {PathEl::move_to(seg.start()), seg.to_element()};
      Recorder rec;
      flatten(path, tol, rec);
      ASSERT_GE(rec.els.size(), 2u);
      ASSERT_EQ(rec.els.front(), PathEl::move_to(seg.start()));
      // Bit-exact end point, not a re-evaluation at t = 1.
      ASSERT_EQ(rec.els.back(), PathEl::line_to(seg.end()));

      std::vector<Point> poly;
      for (const PathEl& el : rec.els) {
        ASSERT_TRUE(el.kind == ElKind::MoveTo || el.kind == ElKind::LineTo);
        poly.push_back(el.p[0]);
      }
      auto oracle = to_oracle(seg);
      // Every point of every chord lies within the tolerance of the curve...
      for (std::size_t i = 0; i + 1 < poly.size(); ++i) {
        for (int k = 0; k <= 8; ++k) {
          Point q = lerp(poly[i], poly[i + 1], k / 8.0);
          ASSERT_LE(oracle_distance(*oracle, q), tol * (1 + 1e-9) + 1e-9)
              << "tolerance " << tol << " chord " << i;
        }
      }
      // ...and the curve stays within the tolerance of the polyline.
      for (int k = 0; k <= 400; ++k) {
        Point q = seg.eval(k / 400.0);
        ASSERT_LE(distance_to_polyline(q, poly), tol * (1 + 1e-9) + 1e-9) << "tolerance " << tol;
      }
    }
  }
}

TEST(Flatten, KeepsSubpathStructureAndEndPointsOfWholePaths) {
  Rng rng(11);
  for (int i = 0; i < 50; ++i) {
    BezPath path = random_path(rng, false);
    Recorder rec;
    flatten(path, 0.1, rec);
    // Moves and closes pass through in order; each input element's end point
    // appears exactly, in order, among the lines.
    std::size_t j = 0;
    for (const PathEl& el : path) {
      if (el.kind == ElKind::ClosePath) {
        while (j < rec.els.size() && rec.els[j].kind == ElKind::LineTo) ++j;
        ASSERT_LT(j, rec.els.size());
        ASSERT_EQ(rec.els[j++].kind, ElKind::ClosePath);
        continue;
      }
      Point end = *el.end_point();
      ElKind want = el.kind == ElKind::MoveTo ? ElKind::MoveTo : ElKind::LineTo;
      while (j < rec.els.size() && !(rec.els[j].kind == want && rec.els[j].p[0] == end)) {
        ASSERT_EQ(rec.els[j].kind, ElKind::LineTo);
        ++j;
      }
      ASSERT_LT(j, rec.els.size());
      ++j;
    }
    EXPECT_EQ(j, rec.els.size());
  }
}

TEST(Flatten, OddTolerancesStayBoundedAndCallablesWork) {
  BezPath path = {PathEl::move_to({0, 0}), PathEl::curve_to({0, 100}, {100, 100}, {100, 0})};
  for (double tol : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    std::size_t n = 0;
    flatten(path, tol, [&](const PathEl&) { ++n; });
    EXPECT_GE(n, 2u);
    EXPECT_LT(n, 1'000'000u);
  }
  std::size_t lines = 0;
  flatten(path, std::numeric_limits<double>::infinity(),
          [&](const PathEl& e) { lines += e.kind == ElKind::LineTo; });
  EXPECT_EQ(lines, 1u);
  // Internal math does not check for infinities, but must not loop on them.
  BezPath wild = {PathEl::move_to({0, 0}),
                  PathEl::curve_to({std::numeric_limits<double>::infinity(), 0}, {1, 1}, {2, 2})};
  std::size_t n = 0;
  flatten(wild, 0.1, [&](const PathEl&) { ++n; });
  EXPECT_EQ(n, 2u);
}

TEST(Winding, AgreesWithOracleOnRandomClosedPaths) {
  Rng rng(3);
  int checked = 0;
  for (int i = 0; i < 200; ++i) {
    BezPath path = random_path(rng, true);
    Geom::PathVector pv = to_oracle(path);
    for (int k = 0; k < 40; ++k) {
      Point p = rng.point(110);
      // Points on the outline may count either way; keep clear of it.
      bool near_outline = false;
      for (const PathSeg& s : segments(path))
        if (nearest(s, p).distance_sq < 1e-12) near_outline = true;
      if (near_outline) continue;
      ASSERT_EQ(winding(path, p), pv.winding(g(p)))
          << "path " << i << " point " << p.x << "," << p.y;
      ++checked;
    }
  }
  EXPECT_GT(checked, 7000);
}

TEST(Winding, RaysThroughVerticesAndTangentsCountOnce) {
  BezPath diamond = {PathEl::move_to({0, -1}), PathEl::line_to({1, 0}), PathEl::line_to({0, 1}),
                     PathEl::line_to({-1, 0}), PathEl::close()};
  // A "circle" of four cubics, drawn the other way round.
  const double k = 0.5522847498;
  BezPath circle = {PathEl::move_to({1, 0}),
                    PathEl::curve_to({1, -k}, {k, -1}, {0, -1}),
                    PathEl::curve_to({-k, -1}, {-1, -k}, {-1, 0}),
                    PathEl::curve_to({-1, k}, {-k, 1}, {0, 1}),
                    PathEl::curve_to({k, 1}, {1, k}, {1, 0}),
                    PathEl::close()};
  BezPath open_square = {PathEl::move_to({0, 0}), PathEl::line_to({2, 0}), PathEl::line_to({2, 2}),
                         PathEl::line_to({0, 2})};  // closes implicitly
  struct Case {
    const char* name;
    const BezPath* path;
    Point p;
    int want;
  };
  const Case cases[] = {
      {"diamond centre, ray through the right vertex", &diamond, {0, 0}, 1},
      {"diamond, left of it on the vertex line", &diamond, {-2, 0}, 0},
      {"diamond, right of it on the vertex line", &diamond, {2, 0}, 0},
      {"diamond, level with the bottom vertex", &diamond, {-0.5, -1}, 0},
      {"circle centre, ray through joins", &circle, {0, 0}, -1},
      {"circle, left of the top tangent", &circle, {-3, -1}, 0},
      {"circle, level with the bottom tangent", &circle, {-3, 1}, 0},
      {"open subpath counts as closed", &open_square, {1, 1}, 1},
      {"outside the open square", &open_square, {3, 1}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(winding(*c.path, c.p), c.want) << c.name;

  // A hole drawn the other way cancels; a figure eight winds both ways.
  BezPath ring = diamond;
  BezPath inner = reversed(transformed(diamond, Affine::scale(0.5)));
  ring.insert(ring.end(), inner.begin(), inner.end());
  EXPECT_EQ(winding(ring, {0.1, 0.05}), 0);
  EXPECT_EQ(winding(ring, {0.75, 0.05}), 1);
  BezPath eight = {PathEl::move_to({0, 0}), PathEl::line_to({2, 2}), PathEl::line_to({2, 0}),
                   PathEl::line_to({0, 2}), PathEl::close()};
  EXPECT_EQ(winding(eight, {1.8, 1}) * winding(eight, {0.2, 1}), -1);
}

TEST(Bounds, ExactAndAgreeWithOracle) {
  Rng rng(5);
  for (int i = 0; i < 300; ++i) {
    BezPath path = random_path(rng, false);
    auto ours = bounding_box(path);
    auto theirs = to_oracle(path).boundsExact();
    ASSERT_TRUE(ours && theirs);
    const double eps = 1e-9;
    EXPECT_NEAR(ours->x0, theirs->left(), eps);
    EXPECT_NEAR(ours->y0, theirs->top(), eps);
    EXPECT_NEAR(ours->x1, theirs->right(), eps);
    EXPECT_NEAR(ours->y1, theirs->bottom(), eps);
  }
  // The curve's extremes, not its control points.
  BezPath arch = {PathEl::move_to({0, 0}), PathEl::curve_to({0, 4}, {4, 4}, {4, 0})};
  EXPECT_EQ(bounding_box(arch), (Rect{0, 0, 4, 3}));
  EXPECT_EQ(bounding_box(BezPath{}), std::nullopt);
  EXPECT_EQ(bounding_box(BezPath{PathEl::move_to({5, 5})}), std::nullopt);
  EXPECT_EQ(bounding_box(BezPath{PathEl::move_to({5, 5}), PathEl::line_to({1, 9})}),
            (Rect{1, 5, 5, 9}));
}

// The oracle's length: |B'| from lib2geom's s-power basis, integrated by
// adaptive Gauss-Kronrod between the zeros of x' and y', where a cusp puts a
// kink into |B'|. (lib2geom's own integrating length leaks a GSL workspace on
// every call, and its Bézier length routine stops short of 1e-4 on some
// curves.)
double oracle_length(const Geom::Curve& curve) {
  const Geom::D2<Geom::SBasis> d = Geom::derivative(curve.toSBasis());
  auto speed = [&](long double t) {
    Geom::Point v = d.valueAt(static_cast<double>(t));
    return std::hypot(static_cast<long double>(v[Geom::X]), static_cast<long double>(v[Geom::Y]));
  };
  static constexpr long double xk[8] = {
      0.991455371120812639206854697526329L, 0.949107912342758524526189684047851L,
      0.864864423359769072789712788640926L, 0.741531185599394439863864773280788L,
      0.586087235467691130294144845693013L, 0.405845151377397166906606412076961L,
      0.207784955007898467600689403773245L, 0.0L};
  static constexpr long double wk[8] = {
      0.022935322010529224963732008058970L, 0.063092092629978553290700663189204L,
      0.104790010322250183839876322541518L, 0.140653259715525918745189590510238L,
      0.169004726639267902826583426598550L, 0.190350578064785409913256402421014L,
      0.204432940075298892414161999234649L, 0.209482141084727828012999174891714L};
  static constexpr long double wg[4] = {
      0.129484966168869693270611432679082L, 0.279705391489276667901467771423780L,
      0.381830050505118944950369775488975L, 0.417959183673469387755102040816327L};
  auto kronrod = [&](long double a, long double b, long double& err) {
    long double c = (a + b) / 2, h = (b - a) / 2;
    long double fc = speed(c);
    long double k = wk[7] * fc, g = wg[3] * fc;
    for (int j = 0; j < 7; ++j) {
      long double f = speed(c - h * xk[j]) + speed(c + h * xk[j]);
      k += wk[j] * f;
      if (j % 2 == 1) g += wg[j / 2] * f;
    }
    err = std::fabs((k - g) * h);
    return k * h;
  };
  std::vector<double> cuts = {0.0, 1.0};
  for (int dim : {Geom::X, Geom::Y}) {
    for (double r : Geom::roots(d[dim])) {
      if (r > 0.0 && r < 1.0) cuts.push_back(r);
    }
  }
  std::sort(cuts.begin(), cuts.end());
  long double total = 0;
  std::vector<std::pair<long double, long double>> todo;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    if (cuts[i + 1] > cuts[i]) todo.emplace_back(cuts[i], cuts[i + 1]);
  }
  while (!todo.empty()) {
    auto [a, b] = todo.back();
    todo.pop_back();
    long double err = 0;
    long double part = kronrod(a, b, err);
    if (err <= 1e-15L || b - a < 1e-12L) {
      total += part;
    } else {
      long double m = (a + b) / 2;
      todo.emplace_back(a, m);
      todo.emplace_back(m, b);
    }
  }
  return static_cast<double>(total);
}

TEST(ArcLength, AgreesWithOracleIncludingCuspsAndLoops) {
  Rng rng(9);
  for (const PathSeg& seg : random_segments(rng, 2000)) {
    double want = oracle_length(*to_oracle(seg));
    for (double acc : {1e-4, 1e-8}) {
      EXPECT_NEAR(arclen(seg, acc), want, std::max(acc, want * 1e-9))
          << describe(seg) << "accuracy " << acc;
    }
  }
  // Exact cases.
  EXPECT_DOUBLE_EQ(arclen(Line{{0, 0}, {3, 4}}, 1e-4), 5.0);
  EXPECT_NEAR(arclen(CubicBez{{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 1e-10), 3.0, 1e-10);
}

TEST(ArcLength, InverseFindsTheParameterOfALength) {
  Rng rng(13);
  for (const PathSeg& seg : random_segments(rng, 100)) {
    double total = arclen(seg, 1e-10);
    for (double frac : {0.0, 0.1, 0.37, 0.5, 0.9, 0.999}) {
      double want = total * frac;
      double t = inv_arclen(seg, want, 1e-6);
      ASSERT_GE(t, 0.0);
      ASSERT_LE(t, 1.0);
      double got = t == 0.0 ? 0.0 : arclen(seg.subsegment(0.0, t), 1e-10);
      EXPECT_NEAR(got, want, 2e-6) << "fraction " << frac;
    }
    EXPECT_EQ(inv_arclen(seg, -1.0, 1e-6), 0.0);
    EXPECT_EQ(inv_arclen(seg, total + 1.0, 1e-6), 1.0);
  }
}

TEST(Nearest, AgreesWithOracle) {
  Rng rng(17);
  for (const PathSeg& seg : random_segments(rng, 100)) {
    auto oracle = to_oracle(seg);
    for (int k = 0; k < 20; ++k) {
      Point p = rng.point(120);
      NearestResult r = nearest(seg, p);
      EXPECT_NEAR(std::sqrt(r.distance_sq), distance(seg.eval(r.t), p), 1e-9);
      // Never farther than the oracle's answer (ours may be the better one).
      EXPECT_LE(std::sqrt(r.distance_sq), oracle_distance(*oracle, p) + 1e-7);
    }
  }
}

TEST(SignedArea, ExactShapesAndInvariants) {
  BezPath square = {PathEl::move_to({0, 0}), PathEl::line_to({1, 0}), PathEl::line_to({1, 1}),
                    PathEl::line_to({0, 1}), PathEl::close()};
  EXPECT_DOUBLE_EQ(signed_area(square), 1.0);
  // Archimedes: a parabolic segment holds 4/3 of its inscribed triangle.
  BezPath parabola = {PathEl::move_to({0, 0}), PathEl::quad_to({1, 2}, {2, 0}), PathEl::close()};
  EXPECT_NEAR(signed_area(parabola), -4.0 / 3.0, 1e-12);
  // The same parabola raised to a cubic, open (closes implicitly).
  CubicBez c = raise(QuadBez{{0, 0}, {1, 2}, {2, 0}});
  BezPath raised = {PathEl::move_to(c.p0), PathEl::curve_to(c.p1, c.p2, c.p3)};
  EXPECT_NEAR(signed_area(raised), -4.0 / 3.0, 1e-12);

  Rng rng(19);
  for (int i = 0; i < 100; ++i) {
    BezPath path = random_path(rng, false);
    double a = signed_area(path);
    double scale = std::max(1.0, std::abs(a));
    EXPECT_NEAR(signed_area(transformed(path, Affine::translate(37, -12))), a, 1e-9 * scale * 100);
    EXPECT_NEAR(signed_area(transformed(path, Affine::scale(2, 3))), 6 * a, 1e-9 * scale * 6);
    EXPECT_NEAR(signed_area(transformed(path, Affine::scale(-1, 1))), -a, 1e-9 * scale);
    EXPECT_NEAR(signed_area(reversed(path)), -a, 1e-9 * scale);
  }
}

TEST(Reversed, SameGeometryOtherDirection) {
  Rng rng(23);
  for (int i = 0; i < 100; ++i) {
    BezPath path = random_path(rng, false);
    BezPath back = reversed(path);
    auto b0 = bounding_box(path);
    auto b1 = bounding_box(back);
    ASSERT_TRUE(b0 && b1);
    EXPECT_NEAR(b1->x0, b0->x0, 1e-12);
    EXPECT_NEAR(b1->y0, b0->y0, 1e-12);
    EXPECT_NEAR(b1->x1, b0->x1, 1e-12);
    EXPECT_NEAR(b1->y1, b0->y1, 1e-12);
    BezPath twice = reversed(back);
    // Reversing twice gives the same segments; closed loops may start at
    // another vertex, so compare segment sets through the bounds and area.
    EXPECT_NEAR(signed_area(twice), signed_area(path),
                1e-9 * std::max(1.0, std::abs(signed_area(path))));
    for (int k = 0; k < 10; ++k) {
      Point p = rng.point(110);
      EXPECT_EQ(winding(back, p), -winding(path, p));
    }
  }
  // Open: the elements in the other order.
  BezPath open = {PathEl::move_to({0, 0}), PathEl::line_to({1, 0}), PathEl::quad_to({2, 1}, {3, 0}),
                  PathEl::curve_to({4, 1}, {5, 1}, {6, 0})};
  BezPath want = {PathEl::move_to({6, 0}), PathEl::curve_to({5, 1}, {4, 1}, {3, 0}),
                  PathEl::quad_to({2, 1}, {1, 0}), PathEl::line_to({0, 0})};
  EXPECT_EQ(reversed(open), want);
  // Closed with a curved first segment: the curve survives, the loop starts
  // where the closing edge began.
  BezPath closed = {PathEl::move_to({0, 0}), PathEl::curve_to({0, 1}, {1, 1}, {1, 0}),
                    PathEl::line_to({1, -1}), PathEl::close()};
  BezPath closed_back = {PathEl::move_to({1, -1}), PathEl::line_to({1, 0}),
                         PathEl::curve_to({1, 1}, {0, 1}, {0, 0}), PathEl::close()};
  EXPECT_EQ(reversed(closed), closed_back);
  EXPECT_EQ(reversed(BezPath{PathEl::move_to({2, 2}), PathEl::close()}),
            (BezPath{PathEl::move_to({2, 2}), PathEl::close()}));
}

TEST(Walk, FeedsEveryElementInOrder) {
  Rng rng(31);
  for (int i = 0; i < 20; ++i) {
    BezPath path = random_path(rng, false);
    BezPathBuilder builder;
    walk(path, builder);
    EXPECT_EQ(builder.path(), path);
    EXPECT_EQ(std::move(builder).take(), path);
  }
}

TEST(Segments, CountClosingEdgesOnlyWhenTheyMoveTheCurrentPoint) {
  auto count = [](const BezPath& p) {
    std::size_t n = 0;
    for ([[maybe_unused]] const PathSeg& s : segments(p)) ++n;
    return n;
  };
  BezPath square = {PathEl::move_to({0, 0}), PathEl::line_to({1, 0}), PathEl::line_to({1, 1}),
                    PathEl::line_to({0, 1}), PathEl::close()};
  EXPECT_EQ(count(square), 4u);
  BezPath returning = square;
  returning.insert(returning.end() - 1, PathEl::line_to({0, 0}));
  EXPECT_EQ(count(returning), 4u);
  EXPECT_EQ(count(BezPath{PathEl::move_to({1, 1}), PathEl::move_to({2, 2}), PathEl::close()}), 0u);
  // The closing segment runs back to the start; a line after the close
  // starts from there too.
  BezPath after = {PathEl::move_to({0, 0}), PathEl::line_to({4, 0}), PathEl::close(),
                   PathEl::line_to({0, 3})};
  std::vector<PathSeg> segs;
  for (const PathSeg& s : segments(after)) segs.push_back(s);
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(segs[1], PathSeg(Line{{4, 0}, {0, 0}}));
  EXPECT_EQ(segs[2], PathSeg(Line{{0, 0}, {0, 3}}));
}

TEST(SegmentOps, SplitAndSubsegmentTraceTheSameCurve) {
  Rng rng(29);
  for (const PathSeg& seg : random_segments(rng, 30)) {
    auto [a, b] = seg.split(0.3);
    PathSeg mid = seg.subsegment(0.2, 0.7);
    for (double u : {0.0, 0.25, 0.5, 1.0}) {
      Point pa = a.eval(u);
      Point pb = b.eval(u);
      Point pm = mid.eval(u);
      Point wa = seg.eval(0.3 * u);
      Point wb = seg.eval(0.3 + 0.7 * u);
      Point wm = seg.eval(0.2 + 0.5 * u);
      EXPECT_NEAR(pa.x, wa.x, 1e-9);
      EXPECT_NEAR(pa.y, wa.y, 1e-9);
      EXPECT_NEAR(pb.x, wb.x, 1e-9);
      EXPECT_NEAR(pb.y, wb.y, 1e-9);
      EXPECT_NEAR(pm.x, wm.x, 1e-9);
      EXPECT_NEAR(pm.y, wm.y, 1e-9);
    }
    CubicBez c = seg.to_cubic();
    Point p = PathSeg(c).eval(0.4);
    Point q = seg.eval(0.4);
    EXPECT_NEAR(p.x, q.x, 1e-9);
    EXPECT_NEAR(p.y, q.y, 1e-9);
    Point r = seg.reversed().eval(0.25);
    Point w = seg.eval(0.75);
    EXPECT_NEAR(r.x, w.x, 1e-9);
    EXPECT_NEAR(r.y, w.y, 1e-9);
  }
}

TEST(Affine, ComposesInvertsAndBoundsRects) {
  Affine r = Affine::rotate(std::numbers::pi / 2);
  Point p = r.apply({1, 0});
  EXPECT_NEAR(p.x, 0, 1e-15);
  EXPECT_NEAR(p.y, 1, 1e-15);
  Affine t = Affine::translate(10, 0);
  // (t * r) rotates first; r.then(t) says the same in reading order.
  EXPECT_EQ(t * r, r.then(t));
  Point q = (t * r).apply({1, 0});
  EXPECT_NEAR(q.x, 10, 1e-12);
  EXPECT_NEAR(q.y, 1, 1e-12);
  Affine m{2, 1, -1, 3, 5, 7};
  auto inv = m.inverse();
  ASSERT_TRUE(inv);
  Point back = inv->apply(m.apply({3, -4}));
  EXPECT_NEAR(back.x, 3, 1e-12);
  EXPECT_NEAR(back.y, -4, 1e-12);
  EXPECT_FALSE((Affine{1, 2, 2, 4, 0, 0}.inverse()));
  EXPECT_FALSE((Affine{std::nan(""), 0, 0, 1, 0, 0}.inverse()));
  EXPECT_EQ(r.transform_rect({0, 0, 2, 1}).x0, r.apply({0, 1}).x);
  EXPECT_TRUE(Rect::from_points({3, 1}, {1, 2}).contains({1, 1}));
  EXPECT_TRUE((Rect{0, 0, 0, 5}.is_empty()));
}

TEST(OutsideInput, NonFiniteCoordinatesAreRefused) {
  const double inf = std::numeric_limits<double>::infinity();
  BezPath good = {PathEl::move_to({0, 0}), PathEl::curve_to({1, 2}, {3, 4}, {5, 6}),
                  PathEl::close()};
  EXPECT_TRUE(checked_bezpath(good));
  for (int slot = 0; slot < 3; ++slot) {
    for (double bad : {inf, -inf, std::nan("")}) {
      BezPath p = good;
      p[1].p[slot].y = bad;
      auto r = checked_bezpath(p);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), PathDataError::NotFinite);
      EXPECT_FALSE(message(r.error()).empty());
    }
  }
}

}  // namespace
}  // namespace geom
