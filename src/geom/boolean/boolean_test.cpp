#include "geom/boolean/boolean.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "geom/stroke/fixed_width.hpp"

namespace geom::boolean {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

BezPath rect(double x0, double y0, double x1, double y1) {
  return {PathEl::move_to({x0, y0}), PathEl::line_to({x1, y0}), PathEl::line_to({x1, y1}),
          PathEl::line_to({x0, y1}), PathEl::close()};
}

BezPath circle(Point c, double r) {
  constexpr double k = 0.5522847498307936;
  return {PathEl::move_to({c.x + r, c.y}),
          PathEl::curve_to({c.x + r, c.y + k * r}, {c.x + k * r, c.y + r}, {c.x, c.y + r}),
          PathEl::curve_to({c.x - k * r, c.y + r}, {c.x - r, c.y + k * r}, {c.x - r, c.y}),
          PathEl::curve_to({c.x - r, c.y - k * r}, {c.x - k * r, c.y - r}, {c.x, c.y - r}),
          PathEl::curve_to({c.x + k * r, c.y - r}, {c.x + r, c.y - k * r}, {c.x + r, c.y}),
          PathEl::close()};
}

double area(const FilledPath& p) {
  return std::abs(signed_area(p.elements));
}

TEST(EffectiveTolerance, RaisesSmallAndReplacesNonFinite) {
  struct Row {
    double in, out;
  };
  for (Row r : {Row{0.001, 0.01}, Row{0.0, 0.01}, Row{-3, 0.01}, Row{0.2, 0.2}, Row{kInf, 0.05},
                Row{-kInf, 0.05}, Row{kNaN, 0.05}}) {
    EXPECT_EQ(effective_tolerance(r.in), r.out) << r.in;
  }
  // The effective tolerance is what flattening uses.
  FilledPath c{circle({0, 0}, 50), FillRule::NonZero};
  EXPECT_EQ(flatten_polylines(c, 0.001), flatten_polylines(c, 0.01));
  EXPECT_EQ(flatten_polylines(c, kNaN), flatten_polylines(c, 0.05));
  EXPECT_NE(flatten_polylines(c, 0.01), flatten_polylines(c, 0.05));
}

TEST(FlattenPolylines, CleansAndDropsDegenerateRings) {
  // A closed triangle whose last point repeats its first: three points.
  FilledPath tri{{PathEl::move_to({0, 0}), PathEl::line_to({4, 0}), PathEl::line_to({4, 4}),
                  PathEl::line_to({4, 4}), PathEl::line_to({0, 0}), PathEl::close()},
                 FillRule::NonZero};
  auto lines = flatten_polylines(tri, 0.01);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (Polyline{{0, 0}, {4, 0}, {4, 4}}));

  // A lone line, a ring with a non-finite point and a move without drawing
  // leave nothing; the good ring after them survives.
  FilledPath mixed{{PathEl::move_to({0, 0}), PathEl::line_to({10, 0}), PathEl::move_to({0, 0}),
                    PathEl::line_to({kNaN, 1}), PathEl::line_to({3, 3}), PathEl::line_to({0, 3}),
                    PathEl::close(), PathEl::move_to({7, 7}), PathEl::move_to({20, 20}),
                    PathEl::line_to({30, 20}), PathEl::line_to({30, 30}), PathEl::close()},
                   FillRule::NonZero};
  lines = flatten_polylines(mixed, 0.01);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].front(), (Point{20, 20}));

  FilledPath lone{{PathEl::move_to({0, 0}), PathEl::line_to({10, 0})}, FillRule::EvenOdd};
  EXPECT_EQ(normalize(lone, 0.01), (FilledPath{{}, FillRule::NonZero}));
  EXPECT_TRUE(normalize_contours(lone, 0.01).empty());
}

TEST(Normalize, ResolvesSelfOverlapByFillRule) {
  // Two overlapping squares drawn the same way round: non-zero fills the
  // overlap, even-odd leaves it open.
  BezPath two = rect(0, 0, 10, 10);
  BezPath other = rect(5, 5, 15, 15);
  two.insert(two.end(), other.begin(), other.end());
  FilledPath nonzero = normalize({two, FillRule::NonZero}, 0.01);
  FilledPath evenodd = normalize({two, FillRule::EvenOdd}, 0.01);
  EXPECT_EQ(nonzero.fill_rule, FillRule::EvenOdd);
  EXPECT_NEAR(area(nonzero), 175, 1e-9);
  EXPECT_NEAR(area(evenodd), 150, 1e-9);
  EXPECT_FALSE(contains_point(evenodd, {7, 7}));
  EXPECT_TRUE(contains_point(nonzero, {7, 7}));
}

TEST(BooleanOp, EmptyOperands) {
  FilledPath square{rect(0, 0, 10, 10), FillRule::NonZero};
  FilledPath empty{{}, FillRule::NonZero};
  FilledPath u = boolean_op(square, empty, BooleanOp::Union, 0.01);
  EXPECT_EQ(u, normalize(square, 0.01));
  EXPECT_EQ(u.fill_rule, FillRule::EvenOdd);
  EXPECT_NEAR(area(u), 100, 1e-9);
  EXPECT_TRUE(boolean_op(square, empty, BooleanOp::Intersect, 0.01).elements.empty());
  EXPECT_NEAR(area(boolean_op(empty, square, BooleanOp::Exclude, 0.01)), 100, 1e-9);
}

TEST(BooleanOp, FourOperationsOnTwoSquares) {
  FilledPath a{rect(0, 0, 10, 10), FillRule::NonZero};
  FilledPath b{rect(5, 0, 15, 10), FillRule::EvenOdd};
  struct Row {
    BooleanOp op;
    double area;
    Point in, out;
  };
  for (Row r :
       {Row{BooleanOp::Union, 150, {12, 5}, {16, 5}}, Row{BooleanOp::Intersect, 50, {7, 5}, {2, 5}},
        Row{BooleanOp::Difference, 50, {2, 5}, {7, 5}},
        Row{BooleanOp::Exclude, 100, {12, 5}, {7, 5}}}) {
    FilledPath res = boolean_op(a, b, r.op, 0.01);
    EXPECT_NEAR(area(res), r.area, 1e-9) << int(r.op);
    EXPECT_TRUE(contains_point(res, r.in)) << int(r.op);
    EXPECT_FALSE(contains_point(res, r.out)) << int(r.op);
  }
}

TEST(BooleanOp, HolesStayHoles) {
  FilledPath outer{rect(0, 0, 30, 30), FillRule::NonZero};
  FilledPath inner{rect(10, 10, 20, 20), FillRule::NonZero};
  FilledPath ring = boolean_op(outer, inner, BooleanOp::Difference, 0.01);
  EXPECT_EQ(ring.fill_rule, FillRule::EvenOdd);
  EXPECT_NEAR(area(ring), 800, 1e-9);
  EXPECT_FALSE(contains_point(ring, {15, 15}));
  EXPECT_TRUE(contains_point(ring, {5, 15}));
}

// Outside numbers the grid cannot hold end in an empty result, never in a
// crash or an exception.
TEST(BooleanOp, HostileCoordinates) {
  FilledPath square{rect(0, 0, 10, 10), FillRule::NonZero};
  for (double v : {1e15, -1e15, kInf, -kInf, kNaN, 1.2e12, 1e300}) {
    SCOPED_TRACE(v);
    FilledPath bad{rect(0, 0, v, 10), FillRule::NonZero};
    bad.elements.push_back(PathEl::move_to({v, v}));
    bad.elements.push_back(PathEl::curve_to({v, 0}, {0, v}, {-v, 3}));
    for (BooleanOp op :
         {BooleanOp::Union, BooleanOp::Intersect, BooleanOp::Difference, BooleanOp::Exclude}) {
      FilledPath r = boolean_op(square, bad, op, 0.01);
      if (std::isfinite(v) && std::abs(v) > kMaxCoordinate) {
        EXPECT_TRUE(r.elements.empty());
      }
      // Subpaths with a coordinate that is not finite are dropped whole.
      if (!std::isfinite(v)) {
        EXPECT_EQ(r, boolean_op(square, FilledPath{}, op, 0.01));
      }
      for (const PathEl& el : r.elements)
        for (int i = 0; i < el.point_count(); ++i) EXPECT_TRUE(is_finite(el.p[i]));
    }
    (void)normalize(bad, kNaN);
    (void)offset_path(bad, stroke::LineJoin::Round, 3, 0.01);
    (void)contains_point(bad, {1, 1});
    (void)contains_point(square, {v, v});
  }
  // Within the grid, large coordinates work.
  FilledPath big{rect(-1e11, -1e11, 1e11, 1e11), FillRule::NonZero};
  EXPECT_NEAR(area(boolean_op(big, square, BooleanOp::Difference, 0.01)), 4e22 - 100, 4e22 * 1e-12);

  auto over = overlay(std::vector<Polyline>{{{0, 0}, {2e12, 0}, {0, 1}}}, {}, FillRule::NonZero,
                      OverlayRule::Subject);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), OverlayError::OutOfRange);
  EXPECT_FALSE(message(over.error()).empty());
}

// An outline whose flattening would pass the budget is flattened coarser,
// within its visible precision; ordinary outlines keep their tolerance.
TEST(FlattenBudget, CoarsensOnlyWhatWouldPassIt) {
  const BezPath small = circle({0, 0}, 100);
  EXPECT_EQ(budgeted_tolerance(small, 0.05), 0.05);
  EXPECT_EQ(budgeted_tolerance(small, 0.001), 0.01);

  // Radius 1e10 at 0.05 would take about a million points.
  const BezPath huge = circle({0, 0}, 1e10);
  ASSERT_GT(flatten_point_count(huge, 0.05), kFlattenBudget);
  const double t = budgeted_tolerance(huge, 0.05);
  EXPECT_GT(t, 0.05);
  EXPECT_LE(t, 2e10 * kVisiblePrecision);
  EXPECT_LE(flatten_point_count(huge, t), kFlattenBudget);

  const FilledPath u =
      boolean_op({huge, FillRule::NonZero}, {circle({1e10, 0}, 10), FillRule::NonZero},
                 BooleanOp::Union, 0.05);
  EXPECT_LE(u.elements.size(), kFlattenBudget + 100);
  // Every point of the big circle's outline stays within the coarse
  // tolerance of it; the small circle, which bulges out at (1e10, 0),
  // keeps its own shape.
  std::size_t near_small = 0;
  for (const PathEl& el : u.elements) {
    if (el.kind == ElKind::ClosePath) continue;
    const Point p = el.p[0];
    const double from_small = std::hypot(p.x - 1e10, p.y);
    if (from_small <= 10.5) {
      ++near_small;
      continue;
    }
    double d2 = kInf;
    for (const PathSeg& seg : segments(huge)) d2 = std::min(d2, nearest(seg, p).distance_sq);
    // The grid's rounding comes on top of the tolerance.
    EXPECT_LE(std::sqrt(d2), t + 1e-3) << p.x << " " << p.y;
  }
  EXPECT_GT(near_small, 20u);

  // Many small curves far apart: the coarsest allowed tolerance cannot meet
  // the budget, so it stops at the visible precision.
  BezPath many;
  for (int i = 0; i < 60000; ++i) {
    const BezPath c = circle({i * 1000.0, 0}, 400);
    many.insert(many.end(), c.begin(), c.end());
  }
  const double coarse = budgeted_tolerance(many, 0.05);
  EXPECT_LE(coarse, 6e7 * kVisiblePrecision);
  EXPECT_GT(coarse, 0.05);
}

TEST(OffsetPath, GrowsShrinksAndKeepsZero) {
  FilledPath square{rect(0, 0, 10, 10), FillRule::NonZero};
  EXPECT_EQ(offset_path(square, stroke::LineJoin::Miter, -0.0, 0.01), square);
  EXPECT_EQ(offset_path(square, stroke::LineJoin::Miter, kNaN, 0.01), square);
  EXPECT_EQ(offset_path(square, stroke::LineJoin::Miter, kInf, 0.01), square);

  FilledPath grown = offset_path(square, stroke::LineJoin::Miter, 5, 0.01);
  EXPECT_EQ(grown.fill_rule, FillRule::EvenOdd);
  EXPECT_NEAR(area(grown), 400, 1e-6);  // miters at right angles: a 20 × 20 square
  FilledPath rounded = offset_path(square, stroke::LineJoin::Round, 5, 0.01);
  // Flattening at 0.01 cuts at most that much along the perimeter.
  EXPECT_NEAR(area(rounded), 100 + 4 * 50 + std::numbers::pi * 25,
              0.01 * (40 + 10 * std::numbers::pi));
  FilledPath bevelled = offset_path(square, stroke::LineJoin::Bevel, 5, 0.01);
  EXPECT_NEAR(area(bevelled), 100 + 4 * 50 + 4 * 12.5, 1e-6);
  FilledPath shrunk = offset_path(square, stroke::LineJoin::Miter, -2, 0.01);
  EXPECT_NEAR(area(shrunk), 36, 1e-6);
  EXPECT_TRUE(offset_path(square, stroke::LineJoin::Miter, -6, 0.01).elements.empty());
}

// Closed areas are offset contour by contour; the area is the one the old
// road (the area united with, or less, a band of square caps and mitred
// joins, limit 2) gives, sharp corners bevelled alike, holes and concave
// corners included.
TEST(OffsetPath, ContoursAgreeWithTheBand) {
  const auto band_offset = [](const FilledPath& path, double d) {
    FilledPath band{stroke::stroke_elements(path.elements, stroke::LineCap::Square,
                                            stroke::LineJoin::Miter, {}, 2.0 * std::abs(d), 2.0,
                                            0.01),
                    FillRule::NonZero};
    return boolean_op(path, band, d > 0 ? BooleanOp::Union : BooleanOp::Difference, 0.01);
  };
  BezPath holed = rect(0, 0, 30, 30);
  const BezPath hole = rect(10, 10, 20, 20);
  holed.insert(holed.end(), hole.begin(), hole.end());
  const BezPath sharp{PathEl::move_to({0, 0}), PathEl::line_to({40, 4}), PathEl::line_to({0, 8}),
                      PathEl::close()};
  // `n` corners around the origin at the radius `radius` gives each.
  const auto around = [](int n, auto radius) {
    BezPath out;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * std::numbers::pi * i / n;
      const double r = radius(i, a);
      const Point p{r * std::cos(a), r * std::sin(a)};
      out.push_back(i == 0 ? PathEl::move_to(p) : PathEl::line_to(p));
    }
    out.push_back(PathEl::close());
    return out;
  };
  const BezPath star = around(10, [](int i, double) { return i % 2 == 0 ? 20.0 : 8.0; });
  const BezPath ring = around(400, [](int i, double) { return 100 + (i % 2 == 0 ? 1.5 : -1.5); });
  // Dense and smooth: many small concave turns, each offset to where its
  // edges cross.
  const BezPath waves = around(3000, [](int, double a) { return 200 + 8 * std::sin(12 * a); });
  struct Case {
    const char* name;
    FilledPath path;
  };
  const Case cases[] = {{"square", {rect(0, 0, 10, 10), FillRule::NonZero}},
                        {"holed", {holed, FillRule::EvenOdd}},
                        {"sharp", {sharp, FillRule::NonZero}},
                        {"star", {star, FillRule::NonZero}},
                        {"ring", {ring, FillRule::NonZero}},
                        {"waves", {waves, FillRule::NonZero}}};
  for (const Case& c : cases) {
    for (const double d : {5.0, 1.0, -1.0}) {
      const FilledPath mine = offset_path(c.path, stroke::LineJoin::Miter, d, 0.01);
      const FilledPath old = band_offset(c.path, d);
      EXPECT_EQ(mine.fill_rule, FillRule::EvenOdd) << c.name;
      EXPECT_NEAR(area(mine), area(old), 1e-3 * std::max(1.0, area(old))) << c.name << " " << d;
      // The same place, not only the same size.
      EXPECT_NEAR(area(boolean_op(mine, old, BooleanOp::Exclude, 0.01)), 0,
                  1e-3 * std::max(1.0, area(old)))
          << c.name << " " << d;
    }
  }
  // An open subpath keeps the band, whose ends are square caps.
  const FilledPath open{{PathEl::move_to({0, 0}), PathEl::line_to({10, 0}), PathEl::line_to({10, 10})},
                        FillRule::NonZero};
  EXPECT_NEAR(area(offset_path(open, stroke::LineJoin::Miter, 1, 0.01)), area(band_offset(open, 1)),
              1e-6);
}

TEST(ContainsPoint, OpenSubpathsCountAsClosed) {
  FilledPath open_triangle{
      {PathEl::move_to({0, 0}), PathEl::line_to({10, 0}), PathEl::line_to({0, 10}),
       PathEl::move_to({20, 0}), PathEl::line_to({30, 0}), PathEl::line_to({20, 10})},
      FillRule::NonZero};
  EXPECT_TRUE(contains_point(open_triangle, {2, 2}));
  EXPECT_TRUE(contains_point(open_triangle, {22, 2}));
  EXPECT_FALSE(contains_point(open_triangle, {8, 8}));
  EXPECT_FALSE(contains_point(open_triangle, {kNaN, 2}));

  // Two nested squares drawn the same way: even-odd leaves a hole, non-zero
  // does not.
  BezPath nested = rect(0, 0, 10, 10);
  BezPath inner = rect(3, 3, 7, 7);
  nested.insert(nested.end(), inner.begin(), inner.end());
  EXPECT_FALSE(contains_point({nested, FillRule::EvenOdd}, {5, 5}));
  EXPECT_TRUE(contains_point({nested, FillRule::NonZero}, {5, 5}));
}

}  // namespace
}  // namespace geom::boolean
