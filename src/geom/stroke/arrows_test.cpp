#include "geom/stroke/arrows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geom/stroke/measure.hpp"

namespace geom::stroke {
namespace {

BezPath line(Point a, Point b) {
  return {PathEl::move_to(a), PathEl::line_to(b)};
}

StrokeShape arrows(ArrowKind start, ArrowKind end, double width = 2, double scale = 100) {
  StrokeShape s;
  s.width = width;
  s.arrow_scale = scale;
  s.start_arrow = start;
  s.end_arrow = end;
  return s;
}

void expect_near(Point a, Point b) {
  EXPECT_NEAR(a.x, b.x, 1e-12);
  EXPECT_NEAR(a.y, b.y, 1e-12);
}

TEST(ArrowSize, WidthAndScaleHaveFloors) {
  struct Row {
    double width, scale, size;
  };
  for (Row r : {Row{2, 100, 2}, Row{0.2, 100, 0.5}, Row{4, 0, 0.04}, Row{4, 250, 10},
                Row{0, 100, 0.5}, Row{std::numeric_limits<double>::quiet_NaN(), 100, 0.5}}) {
    EXPECT_DOUBLE_EQ(arrow_size(arrows(ArrowKind::None, ArrowKind::Arrow, r.width, r.scale)),
                     r.size)
        << r.width << " " << r.scale;
  }
}

TEST(Arrowheads, TriangleAtTheEndOfALine) {
  // Width 2, scale 100: s = 2; tip at the end, base 9 back and 9 across.
  BezPath heads =
      arrowheads(line({0, 0}, {10, 0}), arrows(ArrowKind::None, ArrowKind::Triangle), 0.05);
  ASSERT_EQ(heads.size(), 5u);
  expect_near(heads[0].p[0], {10, 0});
  expect_near(heads[1].p[0], {1, -4.5});
  expect_near(heads[2].p[0], {1, 4.5});
  expect_near(heads[3].p[0], {10, 0});
  EXPECT_EQ(heads[4].kind, ElKind::ClosePath);
  // The line is stroked only up to the middle of the triangle.
  BezPath trimmed =
      trim_for_arrows(line({0, 0}, {10, 0}), arrows(ArrowKind::None, ArrowKind::Triangle));
  ASSERT_EQ(trimmed.size(), 2u);
  expect_near(trimmed[0].p[0], {0, 0});
  expect_near(trimmed[1].p[0], {5.5, 0});
}

TEST(Arrowheads, PointOutOfTheLineAtBothEnds) {
  // Drawn from (10, 0) to (0, 0): the start head points to +x, the end
  // head to −x; the start head comes first.
  BezPath heads =
      arrowheads(line({10, 0}, {0, 0}), arrows(ArrowKind::Triangle, ArrowKind::Triangle), 0.05);
  ASSERT_EQ(heads.size(), 10u);
  expect_near(heads[0].p[0], {10, 0});
  EXPECT_LT(heads[1].p[0].x, 10);  // base behind the tip, on the line
  expect_near(heads[5].p[0], {0, 0});
  EXPECT_GT(heads[6].p[0].x, 0);
}

TEST(Arrowheads, ShapesAreCentredOrTippedOnTheEnd) {
  StrokeShape shape = arrows(ArrowKind::None, ArrowKind::Circle);
  BezPath end_line = line({0, 0}, {10, 0});
  struct Row {
    ArrowKind kind;
    Rect bounds;
  };
  // s = 2 at width 2.
  for (Row r :
       {Row{ArrowKind::Circle, {6, -4, 14, 4}}, Row{ArrowKind::Square, {6.5, -3.5, 13.5, 3.5}},
        Row{ArrowKind::Bar, {9, -5, 11, 5}}, Row{ArrowKind::Triangle, {1, -4.5, 10, 4.5}}}) {
    shape.end_arrow = r.kind;
    auto box = bounding_box(arrowheads(end_line, shape, 0.01));
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->x0, r.bounds.x0, 1e-9) << int(r.kind);
    EXPECT_NEAR(box->y0, r.bounds.y0, 1e-9) << int(r.kind);
    EXPECT_NEAR(box->x1, r.bounds.x1, 1e-9) << int(r.kind);
    EXPECT_NEAR(box->y1, r.bounds.y1, 1e-9) << int(r.kind);
  }
  // The open arrow's centre line has its apex on the end; its mitred outline
  // reaches a little past it.
  shape.end_arrow = ArrowKind::Arrow;
  auto box = bounding_box(arrowheads(end_line, shape, 0.01));
  ASSERT_TRUE(box);
  EXPECT_GT(box->x1, 10);
  EXPECT_LT(box->x1, 13);
  EXPECT_NEAR(box->x0, 2, 1.5);
}

TEST(TrimForArrows, OnlyTrianglesTrim) {
  BezPath l = line({0, 0}, {10, 0});
  for (ArrowKind k :
       {ArrowKind::Arrow, ArrowKind::Circle, ArrowKind::Square, ArrowKind::Bar, ArrowKind::None})
    EXPECT_EQ(trim_for_arrows(l, arrows(k, k)), l);
  // A line of 8 with triangles at both ends (setbacks 4.5 + 4.5): gone.
  StrokeShape both = arrows(ArrowKind::Triangle, ArrowKind::Triangle);
  EXPECT_TRUE(trim_for_arrows(line({0, 0}, {8, 0}), both).empty());
  EXPECT_EQ(arrowheads(line({0, 0}, {8, 0}), both, 0.05).size(), 10u);
}

TEST(TrimForArrows, ClosedSubpathsKeepLengthAndGetNoHeads) {
  BezPath square = {PathEl::move_to({0, 0}), PathEl::line_to({10, 0}), PathEl::line_to({10, 10}),
                    PathEl::line_to({0, 10}), PathEl::close()};
  StrokeShape shape = arrows(ArrowKind::Triangle, ArrowKind::Triangle);
  EXPECT_TRUE(arrowheads(square, shape, 0.05).empty());
  BezPath trimmed = trim_for_arrows(square, shape);
  // Re-emitted without the close-path, closing side included.
  ASSERT_EQ(trimmed.size(), 5u);
  EXPECT_EQ(trimmed.back(), PathEl::line_to({0, 0}));
  EXPECT_DOUBLE_EQ(measure_subpaths(trimmed)[0].length(), 40);
}

}  // namespace
}  // namespace geom::stroke
