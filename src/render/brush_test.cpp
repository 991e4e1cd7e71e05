#include "render/brush.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>

namespace render::brush {
namespace {

using geom::Point;
using model::BrushPoint;
using model::BrushStroke;

BrushPoint pt(double x, double y, float pressure = 1.0f, float time = 0.0f, float tx = 0.0f,
              float ty = 0.0f) {
  return BrushPoint{x, y, pressure, tx, ty, time};
}

BrushStroke stroke(std::string_view brush, std::vector<BrushPoint> points, double width = 4.0,
                   float smoothing = 0.0f) {
  return BrushStroke::make(brush, std::move(points), width, smoothing);
}

TEST(BrushFactors, PressureAndTiltAndSpeedTable) {
  struct Case {
    const char* name;
    std::vector<BrushPoint> samples;
    std::vector<double> expected;
  };
  const double p99 = std::pow(double(0.99f), 0.85) * 0.88 + 0.12;
  const std::vector<Case> cases = {
      {"mouse at rest: speed mode, factor 1", {pt(0, 0), pt(1, 0)}, {1.0, 1.0}},
      {"pressure 0 and 1", {pt(0, 0, 0.0f), pt(1, 0, 1.0f)}, {0.12, 1.0}},
      {"one sample below 1 turns on pressure for all: fast motion does not thin",
       {pt(0, 0, 1.0f, 0), pt(10, 0, 1.0f, 1), pt(20, 0, 0.99f, 2)},
       {1.0, 1.0, p99}},
      {"tilt 90 degrees", {pt(0, 0, 1.0f, 0, 90, 0)}, {1.5}},
      {"tilt hypot 100 caps at 90", {pt(0, 0, 1.0f, 0, 60, 80)}, {1.5}},
      {"5 units per ms everywhere",
       {pt(0, 0, 1, 0), pt(5, 0, 1, 1), pt(10, 0, 1, 2)},
       {0.45, 0.45, 0.45}},
      {"equal times count as speed 0", {pt(0, 0, 1, 3), pt(50, 0, 1, 3)}, {1.0, 1.0}},
  };
  for (const Case& c : cases) {
    const std::vector<double> f = width_factors(c.samples);
    ASSERT_EQ(f.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < f.size(); ++i) EXPECT_NEAR(f[i], c.expected[i], 1e-9) << c.name;
  }
}

TEST(BrushFactors, SpeedIsSmoothedOverTwoNeighbours) {
  // One fast step among slow ones: its speed is averaged with its
  // neighbours before it thins the line.
  const std::vector<BrushPoint> s = {pt(0, 0, 1, 0), pt(0.1, 0, 1, 1), pt(10.1, 0, 1, 2),
                                     pt(10.2, 0, 1, 3), pt(10.3, 0, 1, 4)};
  const std::vector<double> f = width_factors(s);
  // speeds: [0.1, 0.1, 10, 0.1, 0.1]; smoothed at 2: mean of all = 2.08.
  const double d = 2.08 / 2.5;
  EXPECT_NEAR(f[2], 1.0 - 0.55 * d * d * (3.0 - 2.0 * d), 1e-6);
  // At the ends the window is cut: (0.1 + 0.1 + 10) / 3 is past 2.5.
  EXPECT_NEAR(f[0], 0.45, 1e-9);
}

TEST(BrushSpine, KeepsSamplesFartherThanAHundredthAndShapeBrushesExactly) {
  const BrushStroke s =
      stroke("pencil", {pt(0, 0, 0.2f), pt(0.005, 0, 0.7f), pt(3, 0, 0.1f, 50), pt(3, 4, 1, 51)});
  const std::vector<SpineSample> sp = spine(s);
  ASSERT_EQ(sp.size(), 3u);
  EXPECT_EQ(sp[0], (SpineSample{0, 0, 1.0}));
  EXPECT_EQ(sp[1], (SpineSample{3, 0, 1.0}));
  EXPECT_EQ(sp[2], (SpineSample{3, 4, 1.0}));
  for (const char* name : {"line", "rect", "ellipse"}) {
    EXPECT_EQ(spine(stroke(name, {pt(0, 0, 0.2f), pt(3, 0, 0.1f)})).size(), 2u) << name;
  }
  EXPECT_TRUE(spine(stroke("brush", {})).empty());
  // A single kept sample takes the first factor of all samples.
  const std::vector<SpineSample> one = spine(stroke("brush", {pt(1, 1, 0.0f), pt(1.001, 1, 1.0f)}));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_NEAR(one[0].factor, 0.12, 1e-12);
}

TEST(BrushSpine, ResamplesSegmentsAtOneAndAHalfUnits) {
  const std::vector<SpineSample> sp =
      spine(stroke("brush", {pt(0, 0), pt(10, 0), pt(20, 0)}, 4.0, 0.0f));
  ASSERT_EQ(sp.size(), 15u);
  for (const SpineSample& s : sp) EXPECT_NEAR(s.y, 0.0, 1e-12);
  EXPECT_EQ(sp[7].x, 10.0);  // a segment's last sample is exactly its end
  EXPECT_EQ(sp[14].x, 20.0);
  for (std::size_t i = 1; i < sp.size(); ++i) EXPECT_GT(sp[i].x, sp[i - 1].x);
}

TEST(BrushSpine, SmoothingWindowIsATriangleOfRoundedHalfWidth) {
  // A zigzag, so that any averaging shows. Width 4 and smoothing 100: a
  // window of 14 units at spacing 1.5, i.e. 9 samples each side.
  std::vector<BrushPoint> zig;
  for (int i = 0; i < 12; ++i) zig.push_back(pt(i * 6.0, (i % 2) * 5.0));
  const std::vector<SpineSample> raw = spine(stroke("brush", zig, 4.0, 0.0f));
  const std::vector<SpineSample> smooth = spine(stroke("brush", zig, 4.0, 100.0f));
  ASSERT_EQ(raw.size(), smooth.size());
  const std::size_t n = raw.size();
  auto expected = [&](std::size_t k, std::size_t r) {
    const std::size_t h = std::min({r, k, n - 1 - k});
    double sx = 0, sy = 0, sw = 0;
    for (std::size_t j = k - h; j <= k + h; ++j) {
      const double w = double(h + 1) - std::fabs(double(j) - double(k));
      sx += raw[j].x * w;
      sy += raw[j].y * w;
      sw += w;
    }
    return Point{sx / sw, sy / sw};
  };
  EXPECT_EQ(smooth.front().x, raw.front().x);
  EXPECT_EQ(smooth.back().y, raw.back().y);
  for (std::size_t k = 1; k + 1 < n; ++k) {
    EXPECT_NEAR(smooth[k].x, expected(k, 9).x, 1e-9) << k;
    EXPECT_NEAR(smooth[k].y, expected(k, 9).y, 1e-9) << k;
  }
  // Not some neighbouring window.
  EXPECT_GT(
      std::fabs(smooth[20].y - expected(20, 8).y) + std::fabs(smooth[20].y - expected(20, 10).y),
      1e-6);
}

TEST(BrushOutline, SingleSampleIsACircleAndTwoSamplesAStadium) {
  const geom::BezPath dot = outline(stroke("brush", {pt(10, 20)}, 10.0));
  const auto box = geom::bounding_box(dot);
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->x0, 5, 1e-6);
  EXPECT_NEAR(box->x1, 15, 1e-6);
  EXPECT_NEAR(std::fabs(geom::signed_area(dot)), std::numbers::pi * 25, 0.05);

  const geom::BezPath bar = outline(stroke("pencil", {pt(0, 0), pt(100, 0)}, 10.0));
  struct Probe {
    Point p;
    bool inside;
  };
  for (const Probe& probe :
       {Probe{{50, 4.9}, true}, Probe{{50, 5.1}, false}, Probe{{-4.9, 0}, true},
        Probe{{-5.1, 0}, false}, Probe{{104.9, 0}, true}, Probe{{105.1, 0}, false},
        Probe{{-3, 3}, true}, Probe{{-4, 4}, false}}) {
    EXPECT_EQ(geom::winding(bar, probe.p) != 0, probe.inside) << probe.p.x << "," << probe.p.y;
  }
}

TEST(BrushOutline, NoRoundEndsAtWidthZeroAndNothingForNoSamples) {
  const geom::BezPath bar = outline(stroke("pencil", {pt(0, 0), pt(100, 0)}, 0.0));
  for (const geom::PathEl& el : bar) EXPECT_NE(el.kind, geom::ElKind::CurveTo);
  EXPECT_TRUE(outline(stroke("brush", {})).empty());
  EXPECT_TRUE(outline(stroke("brush", {pt(1, 1)}, 0.0)).empty());
}

TEST(BrushOutline, EndCirclesWindLikeTheBody) {
  // Drawn leftwards and rightwards: every contour turns the same way, so the
  // non-zero fill never cancels an end.
  for (double dir : {1.0, -1.0}) {
    const geom::BezPath o = outline(stroke("pencil", {pt(0, 0), pt(dir * 50, 0)}, 8.0));
    EXPECT_NE(geom::winding(o, {0.0, 0.0}), 0);
    EXPECT_NE(geom::winding(o, {dir * -3.5, 0.0}), 0);
    EXPECT_NE(geom::winding(o, {dir * 53.5, 0.0}), 0);
  }
}

TEST(BrushSpinePath, StraightStrokeIsOneLineAndCurvesPassThroughKeptPoints) {
  const geom::BezPath line = spine_path(stroke("brush", {pt(0, 0), pt(10, 0), pt(20, 0)}));
  ASSERT_EQ(line.size(), 2u);
  EXPECT_EQ(line[0], geom::PathEl::move_to({0, 0}));
  EXPECT_EQ(line[1], geom::PathEl::line_to({20, 0}));

  const geom::BezPath single = spine_path(stroke("brush", {pt(3, 4)}));
  ASSERT_EQ(single.size(), 2u);
  EXPECT_EQ(single[1], geom::PathEl::line_to({3, 4}));

  const geom::BezPath bend = spine_path(stroke("pencil", {pt(0, 0), pt(50, 50), pt(100, 0)}));
  ASSERT_EQ(bend.size(), 3u);
  EXPECT_EQ(bend[1].kind, geom::ElKind::CurveTo);
  EXPECT_EQ(bend[1].p[2], (Point{50, 50}));
  // Catmull-Rom: the first control point leans towards the next point.
  EXPECT_EQ(bend[1].p[0], (Point{50.0 / 6, 50.0 / 6}));
}

// The textbook recursion, as the reference for the bounded iteration.
std::vector<Point> simplify_reference(std::span<const Point> pts, double tol) {
  if (pts.size() <= 2) return {pts.begin(), pts.end()};
  const Point a = pts.front(), b = pts.back();
  const double d = geom::distance(a, b);
  double best = -1;
  std::size_t split = 1;
  for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
    const double dist =
        d < 1e-12 ? geom::distance(pts[i], a) : std::fabs(geom::cross(pts[i] - a, b - a)) / d;
    if (dist > best) {
      best = dist;
      split = i;
    }
  }
  if (tol >= best) return {a, b};
  std::vector<Point> left = simplify_reference(pts.subspan(0, split + 1), tol);
  const std::vector<Point> right = simplify_reference(pts.subspan(split), tol);
  left.pop_back();
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

TEST(BrushSimplify, MatchesTheRecursiveDefinition) {
  std::mt19937 rng(7);
  std::normal_distribution<double> step(0.0, 2.0);
  for (int round = 0; round < 50; ++round) {
    std::vector<Point> pts{{0, 0}};
    const int n = 3 + round * 7;
    for (int i = 1; i < n; ++i)
      pts.push_back(pts.back() + Point{1.0 + std::fabs(step(rng)), step(rng)});
    for (double tol : {0.1, 0.5, 2.0}) {
      EXPECT_EQ(simplify(pts, tol), simplify_reference(pts, tol)) << round << " " << tol;
    }
  }
  const std::vector<Point> chord = {{0, 0}, {1, 0}, {2, 0}, {5, 0}};
  EXPECT_EQ(simplify(chord, 0.0), (std::vector<Point>{{0, 0}, {5, 0}}));
  const std::vector<Point> loop = {{0, 0}, {3, 4}, {0, 0}};  // ends meet: distance to A
  EXPECT_EQ(simplify(loop, 4.0), loop);
}

TEST(BrushRoundOutline, WidthZeroStrokesAtOneTenth) {
  const geom::BezPath line = {geom::PathEl::move_to({0, 0}), geom::PathEl::line_to({10, 0})};
  const auto box = geom::bounding_box(round_outline(line, 0.0));
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->y0, -0.05, 1e-3);
  EXPECT_NEAR(box->x1, 10.05, 1e-3);
  const auto wide = geom::bounding_box(round_outline(line, 6.0));
  ASSERT_TRUE(wide);
  EXPECT_NEAR(wide->x0, -3.0, 1e-2);
}

TEST(BrushHelpers, SmoothWidthsAndAnchorPoints) {
  const std::vector<double> v = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(smooth_widths(v, 0, 6), (std::vector<double>{2, 2.5, 3, 4, 4.5, 5}));
  EXPECT_EQ(smooth_widths(v, 4, 9), (std::vector<double>{4.5, 5}));
  EXPECT_TRUE(smooth_widths(v, 3, 3).empty());

  const geom::BezPath p = {geom::PathEl::move_to({1, 1}), geom::PathEl::quad_to({2, 2}, {3, 1}),
                           geom::PathEl::curve_to({4, 0}, {5, 0}, {6, 1}), geom::PathEl::close(),
                           geom::PathEl::line_to({7, 7})};
  EXPECT_EQ(anchor_points(p), (std::vector<Point>{{1, 1}, {3, 1}, {6, 1}, {7, 7}}));
}

}  // namespace
}  // namespace render::brush
