#include "geom/stroke/fixed_width.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "geom/stroke/dashes.hpp"
#include "geom/stroke/measure.hpp"
#include "geom/stroke/raster_for_tests.hpp"

namespace geom::stroke {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;

BezPath polyline(std::initializer_list<Point> pts) {
  BezPath p;
  for (Point q : pts) p.push_back(p.empty() ? PathEl::move_to(q) : PathEl::line_to(q));
  return p;
}

BezPath closed(BezPath p) {
  p.push_back(PathEl::close());
  return p;
}

// The subpaths of an outline as lists of their elements' end points.
std::vector<std::vector<Point>> subpath_points(const BezPath& p) {
  std::vector<std::vector<Point>> out;
  for (const PathEl& el : p) {
    if (el.kind == ElKind::MoveTo) out.emplace_back();
    if (auto e = el.end_point()) out.back().push_back(*e);
  }
  return out;
}

int count(const BezPath& p, ElKind kind) {
  return static_cast<int>(
      std::ranges::count_if(p, [&](const PathEl& e) { return e.kind == kind; }));
}

testing::Mask raster(const BezPath& outline, Rect view) {
  return testing::fill_mask({view, 8}, outline, FillRule::NonZero);
}

double coverage(const BezPath& outline, Rect view, Point p) {
  return testing::coverage_at(raster(outline, view), {view, 8}, p);
}

TEST(StrokeElements, WidthMustBePositiveAndFinite) {
  BezPath line = polyline({{0, 0}, {10, 0}});
  for (double w : {0.0, -1.0, kInf, kNaN})
    EXPECT_TRUE(stroke_elements(line, LineCap::Round, LineJoin::Round, {}, w, 10, 0.1).empty())
        << w;
  EXPECT_FALSE(stroke_elements(line, LineCap::Butt, LineJoin::Miter, {}, 1e-6, 10, 0.1).empty());
}

TEST(StrokeElements, ToleranceIsMadeEffective) {
  constexpr double k = 0.5522847498307936;
  BezPath arc = {PathEl::move_to({100, 0}),
                 PathEl::curve_to({100, 100 * k}, {100 * k, 100}, {0, 100})};
  auto with = [&](double tol) {
    return stroke_elements(arc, LineCap::Round, LineJoin::Round, {}, 30, 10, tol);
  };
  EXPECT_EQ(with(0), with(0.01));
  EXPECT_EQ(with(0.001), with(0.01));
  EXPECT_EQ(with(kNaN), with(0.05));
  EXPECT_EQ(with(kInf), with(0.05));
  EXPECT_NE(with(0.01), with(0.05));
}

TEST(StrokeElements, InvalidDashesEmptyTheOutline) {
  BezPath line = polyline({{0, 0}, {23, 0}});
  for (std::vector<double> d : {std::vector<double>{4, -1}, {kInf}, {3, kNaN}, {-0.5}}) {
    EXPECT_TRUE(stroke_elements(line, LineCap::Butt, LineJoin::Miter, d, 2, 10, 0.1).empty());
  }
  // A pattern summing to zero strokes solid; -0 counts as zero.
  BezPath solid = stroke_elements(line, LineCap::Butt, LineJoin::Miter, {}, 2, 10, 0.1);
  EXPECT_EQ(stroke_elements(line, LineCap::Butt, LineJoin::Miter, std::vector<double>{0, -0.0}, 2,
                            10, 0.1),
            solid);
}

TEST(RunningDashes, PatternRunsOnAndRestartsPerSubpath) {
  // [5] on a line of 23: dashes 0–5, 10–15 and 20–23.
  auto d = running_dashes(polyline({{0, 0}, {23, 0}}), std::vector<double>{5});
  ASSERT_TRUE(d);
  EXPECT_EQ(subpath_points(*d), (std::vector<std::vector<Point>>{
                                    {{0, 0}, {5, 0}}, {{10, 0}, {15, 0}}, {{20, 0}, {23, 0}}}));
  // [4, 1, 2] means 4 on, 1 off, 2 on, 4 off, 1 on, 2 off; every subpath
  // starts the pattern afresh.
  BezPath two = polyline({{0, 0}, {14, 0}});
  BezPath second = polyline({{0, 5}, {5, 5}});
  two.insert(two.end(), second.begin(), second.end());
  d = running_dashes(two, std::vector<double>{4, 1, 2});
  EXPECT_EQ(subpath_points(*d),
            (std::vector<std::vector<Point>>{
                {{0, 0}, {4, 0}}, {{5, 0}, {7, 0}}, {{11, 0}, {12, 0}}, {{0, 5}, {4, 5}}}));
}

TEST(RunningDashes, ClosedSubpathCoveredByFirstDashStaysClosed) {
  BezPath square = closed(polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  auto d = running_dashes(square, std::vector<double>{50, 10});
  ASSERT_TRUE(d);
  EXPECT_EQ(count(*d, ElKind::MoveTo), 1);
  EXPECT_EQ(d->back().kind, ElKind::ClosePath);
  // Stroked with joins at all four corners and no caps: as if undashed.
  EXPECT_EQ(stroke_elements(square, LineCap::Square, LineJoin::Miter, std::vector<double>{50, 10},
                            2, 10, 0.1),
            stroke_elements(square, LineCap::Square, LineJoin::Miter, {}, 2, 10, 0.1));
}

// The measured form handed on with the dashes is what measuring them gives.
TEST(RunningDashes, MeasuredFormMatchesMeasuring) {
  BezPath mixed = closed(polyline({{0, 0}, {30, 0}, {30, 20}}));
  BezPath curve = {PathEl::move_to({50, 0}), PathEl::curve_to({90, 40}, {10, 40}, {50, 1e-7}),
                   PathEl::quad_to({70, -20}, {90, 0})};
  mixed.insert(mixed.end(), curve.begin(), curve.end());
  for (std::vector<double> pattern : {std::vector<double>{7, 3}, {0, 5}, {100, 1}, {2.5}, {}}) {
    auto d = running_dashes_measured(mixed, pattern);
    ASSERT_TRUE(d);
    auto again = measure_subpaths(d->elements);
    ASSERT_EQ(d->subpaths.size(), again.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
      EXPECT_EQ(d->subpaths[i].closed, again[i].closed) << i;
      ASSERT_EQ(d->subpaths[i].segments.size(), again[i].segments.size()) << i;
      for (std::size_t k = 0; k < again[i].segments.size(); ++k) {
        EXPECT_EQ(d->subpaths[i].segments[k].p3, again[i].segments[k].p3);
        EXPECT_NEAR(d->subpaths[i].segments[k].length, again[i].segments[k].length, 1e-9);
      }
    }
  }
}

TEST(RunningDashes, ZeroLengthDashesDrawRoundDots) {
  BezPath line = polyline({{0, 0}, {30, 0}});
  BezPath dots = stroke_elements(line, LineCap::Round, LineJoin::Round, std::vector<double>{0, 10},
                                 2, 10, 0.01);
  Rect view{-3, -3, 33, 3};
  testing::Mask m = raster(dots, view);
  EXPECT_NEAR(testing::covered_area(m, {view, 8}), 3 * kPi, 0.05);
  for (double x : {0.0, 10.0, 20.0, -0.8, 10.8}) EXPECT_EQ(coverage(dots, view, {x, 0}), 1.0) << x;
  for (double x : {5.0, 15.0, 25.0, 30.0}) EXPECT_EQ(coverage(dots, view, {x, 0}), 0.0) << x;
}

TEST(StrokeElements, ReturningSubpathsAreClosed) {
  // A triangle drawn without close-path strokes as the closed one.
  BezPath open_tri = polyline({{0, 0}, {20, 0}, {10, 15}, {0, 0}});
  BezPath closed_tri = closed(polyline({{0, 0}, {20, 0}, {10, 15}}));
  for (LineJoin join : {LineJoin::Miter, LineJoin::Round, LineJoin::Bevel}) {
    EXPECT_EQ(testing::covered_area(
                  raster(stroke_elements(open_tri, LineCap::Square, join, {}, 2, 10, 0.01),
                         {-5, -5, 25, 20}),
                  {{-5, -5, 25, 20}, 8}),
              testing::covered_area(
                  raster(stroke_elements(closed_tri, LineCap::Square, join, {}, 2, 10, 0.01),
                         {-5, -5, 25, 20}),
                  {{-5, -5, 25, 20}, 8}));
  }
  // Two lines out and back stay open: a square cap shows behind the start.
  BezPath back = polyline({{0, 0}, {10, 0}, {0, 0}});
  Rect view{-3, -3, 13, 3};
  EXPECT_EQ(coverage(stroke_elements(back, LineCap::Square, LineJoin::Miter, {}, 2, 10, 0.01), view,
                     {-0.5, 0}),
            1.0);
  EXPECT_EQ(
      coverage(stroke_elements(closed(back), LineCap::Square, LineJoin::Miter, {}, 2, 10, 0.01),
               view, {-0.5, 0}),
      0.0);
  // A curve that comes back to its start is closed too.
  BezPath loop = {PathEl::move_to({0, 0}), PathEl::curve_to({20, 20}, {-20, 20}, {0, 0})};
  EXPECT_EQ(stroke_elements(loop, LineCap::Square, LineJoin::Round, {}, 2, 10, 0.05),
            stroke_elements(closed(loop), LineCap::Square, LineJoin::Round, {}, 2, 10, 0.05));
}

TEST(StrokeElements, CornerPatchesAndClippedMiters) {
  BezPath corner = polyline({{0, 0}, {10, 0}, {10, 10}});
  Rect view{-2, -3, 13, 12};
  // m = 10: a full miter (reach 1 < 20) and the inner wedge.
  BezPath full = stroke_elements(corner, LineCap::Butt, LineJoin::Miter, {}, 2, 10, 0.01);
  EXPECT_EQ(count(full, ElKind::ClosePath), 2);
  EXPECT_EQ(subpath_points(full).back().size(), 3u);
  EXPECT_EQ(coverage(full, view, {10.9, -0.9}), 1.0);

  // m = 0.25: bevel plus the pentagon that extends both edges by 0.5.
  BezPath clipped = stroke_elements(corner, LineCap::Butt, LineJoin::Miter, {}, 2, 0.25, 0.01);
  EXPECT_EQ(count(clipped, ElKind::ClosePath), 3);
  std::vector<Point> expected = {{10, 0}, {10, -1}, {10.5, -1}, {11, -0.5}, {11, 0}};
  std::vector<Point> got = subpath_points(clipped).back();
  std::ranges::sort(got, {}, [](Point p) { return std::pair{p.x, p.y}; });
  std::ranges::sort(expected, {}, [](Point p) { return std::pair{p.x, p.y}; });
  EXPECT_EQ(got, expected);
  EXPECT_EQ(coverage(clipped, view, {10.6, -0.6}), 1.0);
  EXPECT_EQ(coverage(clipped, view, {10.9, -0.9}), 0.0);

  // m = 0: the pentagon collapses onto the bevel.
  testing::Mask bevel =
      raster(stroke_elements(corner, LineCap::Butt, LineJoin::Bevel, {}, 2, 10, 0.01), view);
  testing::Mask zero =
      raster(stroke_elements(corner, LineCap::Butt, LineJoin::Miter, {}, 2, 0, 0.01), view);
  EXPECT_EQ(testing::differing_pixels(bevel, zero, 0), 0);

  // Round and bevel joins get the inner wedge only.
  for (LineJoin join : {LineJoin::Round, LineJoin::Bevel})
    EXPECT_EQ(
        count(stroke_elements(corner, LineCap::Butt, join, {}, 2, 0.25, 0.01), ElKind::ClosePath),
        2);
  // A path that doubles straight back gets no patch.
  BezPath back = polyline({{0, 0}, {10, 0}, {0, 0}});
  EXPECT_EQ(count(stroke_elements(back, LineCap::Butt, LineJoin::Miter, {}, 2, 0.25, 0.01),
                  ElKind::ClosePath),
            1);
}

TEST(DashLengths, BoundedBelowByTheWidth) {
  struct Row {
    std::vector<double> values;
    double width;
    std::vector<double> out;
  };
  const Row rows[] = {
      {{0.001}, 2, {0.01, 0.01}}, {{4, 2, 1}, 1, {4, 2, 1, 4, 2, 1}}, {{kNaN, 6}, 2, {0.01, 3}},
      {{-3, 4}, 2, {0.01, 2}},    {{1}, 0, {1 / 1e-9, 1 / 1e-9}},     {{}, 5, {}},
  };
  for (const Row& r : rows) EXPECT_EQ(dash_lengths(r.values, r.width), r.out);
}

// A pattern that is tiny against the path is cut only so far; the rest of the
// outline stays solid, so work and output stay bounded.
TEST(RunningDashes, TinyPatternOnLongPathIsBounded) {
  BezPath long_path = polyline({{0, 0}, {1e6, 0}});
  long_path.push_back(PathEl::curve_to({1e6 + 50, 0}, {1e6 + 50, 50}, {1e6, 50}));
  auto d = running_dashes(long_path, std::vector<double>{1e-9});
  ASSERT_TRUE(d);
  EXPECT_EQ(count(*d, ElKind::MoveTo), static_cast<int>(kMaxDashes) + 1);
  EXPECT_EQ(*d->back().end_point(), (Point{1e6, 50}));
  BezPath outline = stroke_elements(long_path, LineCap::Round, LineJoin::Round,
                                    std::vector<double>{1e-9}, 2, 10, 0.05);
  EXPECT_LT(outline.size(), 40 * kMaxDashes);

  // More subpaths than the bound allows dashes for: the first is cut until
  // the bound and ends solid, the later ones are solid.
  BezPath many;
  for (int i = 0; i < 3; ++i) {
    BezPath sub = polyline({{0, 10.0 * i}, {1e5, 10.0 * i}});
    many.insert(many.end(), sub.begin(), sub.end());
  }
  d = running_dashes(many, std::vector<double>{0.5});
  EXPECT_EQ(count(*d, ElKind::MoveTo), static_cast<int>(kMaxDashes) + 3);
}

}  // namespace
}  // namespace geom::stroke
