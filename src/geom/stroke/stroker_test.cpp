#include "geom/stroke/stroker.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "geom/stroke/raster_for_tests.hpp"

namespace geom::stroke {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

StrokerStyle round_style(double width) {
  return {width, LineJoin::Round, 4, LineCap::Round, LineCap::Round, 0.01};
}

TEST(Stroker, PenThatNeverMovesDrawsNothing) {
  const BezPath still[] = {
      {PathEl::move_to({3, 3})},
      {PathEl::move_to({3, 3}), PathEl::line_to({3, 3})},
      {PathEl::move_to({3, 3}), PathEl::curve_to({3, 3}, {3, 3}, {3, 3}), PathEl::close()},
      {PathEl::move_to({3, 3}), PathEl::quad_to({3, 3}, {3, 3})},
      {PathEl::close()},
  };
  for (const BezPath& p : still) EXPECT_TRUE(stroker_outline(p, round_style(4)).empty());
}

// Contours wind positively (closed subpaths pair a positive outer ring with a
// negative inner one), so the area with multiplicity is never negative.
TEST(Stroker, OutlineWindsPositively) {
  const BezPath paths[] = {
      {PathEl::move_to({0, 0}), PathEl::line_to({10, 0}), PathEl::line_to({10, 10})},
      {PathEl::move_to({0, 0}), PathEl::line_to({10, 0}), PathEl::line_to({10, -10})},
      {PathEl::move_to({0, 0}), PathEl::line_to({0, 10}), PathEl::line_to({10, 10}),
       PathEl::close()},
      {PathEl::move_to({0, 0}), PathEl::curve_to({40, 30}, {-30, 30}, {10, 0})},
  };
  for (const BezPath& p : paths) {
    for (LineJoin join : {LineJoin::Miter, LineJoin::Round, LineJoin::Bevel}) {
      BezPath out = stroker_outline(p, {6, join, 4, LineCap::Square, LineCap::Butt, 0.01});
      EXPECT_GT(signed_area(out), 0);
      // No point anywhere has a negative winding number.
      for (double x = -8; x <= 18; x += 0.37)
        for (double y = -18; y <= 28; y += 0.41) EXPECT_GE(winding(out, {x, y}), 0);
    }
  }
}

// A curve that bends tighter than half the pen, with a cusp, is covered
// without holes: every point within half the width of the curve is inside.
TEST(Stroker, TightCurvesAndCuspsLeaveNoHoles) {
  BezPath cusp = {PathEl::move_to({0, 0}), PathEl::curve_to({30, 20}, {0, 20}, {30, 0})};
  BezPath out = stroker_outline(cusp, round_style(16));
  CubicBez c{{0, 0}, {30, 20}, {0, 20}, {30, 0}};
  int checked = 0;
  for (double x = -10; x <= 40; x += 0.25) {
    for (double y = -10; y <= 25; y += 0.25) {
      double d = std::sqrt(nearest(PathSeg(c), {x, y}).distance_sq);
      if (d < 7.9) {
        EXPECT_NE(winding(out, {x, y}), 0) << x << ", " << y;
        ++checked;
      } else if (d > 8.1) {
        EXPECT_EQ(winding(out, {x, y}), 0) << x << ", " << y;
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

TEST(Stroker, HostileInputStaysBounded) {
  BezPath bad = {PathEl::move_to({0, 0}), PathEl::curve_to({kNaN, 1}, {2, kInf}, {3, 3}),
                 PathEl::move_to({0, 0}), PathEl::line_to({10, 0})};
  BezPath out = stroker_outline(bad, round_style(2));
  EXPECT_FALSE(out.empty());  // the good subpath survives
  for (const PathEl& el : out)
    for (int i = 0; i < el.point_count(); ++i) EXPECT_TRUE(is_finite(el.p[i]));

  // A pen a million times wider than the curve still gives a bounded outline.
  BezPath curve = {PathEl::move_to({0, 0}), PathEl::curve_to({1, 1}, {2, -1}, {3, 0})};
  EXPECT_LT(stroker_outline(curve, round_style(1e12)).size(), 5000u);
  EXPECT_LT(stroker_outline(curve, round_style(1e-12)).size(), 5000u);
}

}  // namespace
}  // namespace geom::stroke
