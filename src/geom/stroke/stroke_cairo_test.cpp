// Our stroke outlines against cairo's own stroker: both are rasterised at
// four pixels per unit into A8 masks, and the pixels whose coverage differs
// by more than a quarter are counted.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "geom/stroke/fixed_width.hpp"
#include "geom/stroke/raster_for_tests.hpp"
#include "geom/stroke/stroker.hpp"

namespace geom::stroke {
namespace {

using testing::CairoStroke;
using testing::View;

// A pixel counts as different when coverage differs by more than 64/255.
constexpr int kThreshold = 64;
// The bound: differing pixels at most 0.5 % of the pixels either mask covers,
// plus a handful for the ends of curves.
constexpr double kRelativeBound = 0.005;
constexpr int kAbsoluteSlack = 12;

struct NamedPath {
  std::string name;
  BezPath elements;
  // Corners sharper than the miter ratio of 20 (miter limit 10) allows.
  bool has_hairpin = false;
  // Cairo leaves a false hole inside a closed curve that bends tighter than
  // half the width; ours covers it (see TightCircleIsCoveredWhole).
  double tightest_radius = 1e9;
};

BezPath circle(Point c, double r) {
  constexpr double k = 0.5522847498307936;
  return {PathEl::move_to({c.x + r, c.y}),
          PathEl::curve_to({c.x + r, c.y + k * r}, {c.x + k * r, c.y + r}, {c.x, c.y + r}),
          PathEl::curve_to({c.x - k * r, c.y + r}, {c.x - r, c.y + k * r}, {c.x - r, c.y}),
          PathEl::curve_to({c.x - r, c.y - k * r}, {c.x - k * r, c.y - r}, {c.x, c.y - r}),
          PathEl::curve_to({c.x + k * r, c.y - r}, {c.x + r, c.y - k * r}, {c.x + r, c.y}),
          PathEl::close()};
}

BezPath star() {
  BezPath p;
  for (int i = 0; i < 5; ++i) {
    double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
    Point q{60 + 45 * std::cos(a), 60 + 45 * std::sin(a)};
    p.push_back(i == 0 ? PathEl::move_to(q) : PathEl::line_to(q));
  }
  p.push_back(PathEl::close());
  return p;
}

std::vector<NamedPath> paths() {
  return {
      {"zigzag",
       {PathEl::move_to({10, 10}), PathEl::line_to({40, 60}), PathEl::line_to({70, 15}),
        PathEl::line_to({100, 55})}},
      {"star", star()},
      {"s_curve", {PathEl::move_to({10, 50}), PathEl::curve_to({30, -20}, {70, 120}, {100, 30})}},
      {"loop", {PathEl::move_to({20, 20}), PathEl::curve_to({120, 90}, {-40, 90}, {60, 20})}},
      {"cusp", {PathEl::move_to({10, 20}), PathEl::curve_to({100, 80}, {10, 80}, {100, 20})}},
      {"circle", circle({60, 60}, 30)},
      {"small_circle", circle({60, 60}, 3), false, 3.0},
      {"quads",
       {PathEl::move_to({10, 60}), PathEl::quad_to({35, 0}, {60, 60}),
        PathEl::quad_to({85, 120}, {110, 60})}},
      {"line_curve_corners",
       {PathEl::move_to({10, 100}), PathEl::line_to({40, 20}),
        PathEl::curve_to({60, 60}, {90, 10}, {110, 100}), PathEl::line_to({20, 110}),
        PathEl::close()}},
      {"hairpin",
       {PathEl::move_to({10, 40}), PathEl::line_to({110, 43}), PathEl::line_to({10, 46})},
       true},
  };
}

View view_for(const BezPath& elements, double width) {
  Rect box = *bounding_box(elements);
  double margin = 3 * width + 2;
  return {box.inflated(margin, margin), 4.0};
}

struct Outcome {
  int differing;
  int covered;
};

Outcome compare(const BezPath& ours, FillRule rule, const BezPath& path, const CairoStroke& style,
                const View& view) {
  testing::Mask mine = testing::fill_mask(view, ours, rule);
  testing::Mask theirs = testing::cairo_stroke_mask(view, path, style);
  return {testing::differing_pixels(mine, theirs, kThreshold),
          std::max(testing::covered_pixels(mine), testing::covered_pixels(theirs))};
}

bool within_bound(const Outcome& o) {
  return o.differing <= kRelativeBound * o.covered + kAbsoluteSlack;
}

const char* cap_name(LineCap c) {
  return c == LineCap::Butt ? "butt" : c == LineCap::Round ? "round" : "square";
}
const char* join_name(LineJoin j) {
  return j == LineJoin::Miter ? "miter" : j == LineJoin::Round ? "round" : "bevel";
}

// Every path with every cap, join and three widths; the stroker alone and
// the whole fixed-width outline (with its corner patches) both match cairo.
TEST(StrokeAgainstCairo, CapsJoinsWidthsAndCurves) {
  double worst = 0.0;
  for (const NamedPath& np : paths()) {
    for (double width : {1.0, 6.0, 14.0}) {
      if (width / 2 > np.tightest_radius) continue;
      for (LineCap cap : {LineCap::Butt, LineCap::Round, LineCap::Square}) {
        for (LineJoin join : {LineJoin::Miter, LineJoin::Round, LineJoin::Bevel}) {
          for (double m : {10.0, 1.0}) {
            SCOPED_TRACE(np.name + " width " + std::to_string(width) + " " + cap_name(cap) + " " +
                         join_name(join) + " m " + std::to_string(m));
            double ratio = std::sqrt(1 + 4 * m * m);
            CairoStroke style{width, cap, join, ratio, {}};
            View view = view_for(np.elements, width);

            StrokerStyle raw{width, join, ratio, cap, cap, 0.01};
            Outcome stroker = compare(stroker_outline(np.elements, raw), FillRule::NonZero,
                                      np.elements, style, view);
            EXPECT_TRUE(within_bound(stroker))
                << "stroker: " << stroker.differing << " of " << stroker.covered;
            worst = std::max(worst, double(stroker.differing) / stroker.covered);

            // Clipped miters extend what cairo bevels: compared separately.
            bool clipped = join == LineJoin::Miter && (m == 1.0 || np.has_hairpin);
            if (clipped) continue;
            Outcome full = compare(stroke_elements(np.elements, cap, join, {}, width, m, 0.01),
                                   FillRule::NonZero, np.elements, style, view);
            EXPECT_TRUE(within_bound(full))
                << "outline: " << full.differing << " of " << full.covered;
            worst = std::max(worst, double(full.differing) / full.covered);
          }
        }
      }
    }
  }
  std::printf("worst differing fraction: %.5f\n", worst);
}

// The comparison sees real faults: a stroke a quarter unit too wide, a wrong
// cap or a wrong join is far outside the bound.
TEST(StrokeAgainstCairo, ComparisonCatchesWrongStrokes) {
  const BezPath zigzag = paths()[0].elements;
  View view = view_for(zigzag, 6);
  CairoStroke reference{6, LineCap::Butt, LineJoin::Miter, std::sqrt(401.0), {}};
  for (const auto& [cap, join, width] : {std::tuple{LineCap::Butt, LineJoin::Miter, 6.25},
                                         std::tuple{LineCap::Square, LineJoin::Miter, 6.0},
                                         std::tuple{LineCap::Butt, LineJoin::Bevel, 6.0}}) {
    Outcome o = compare(stroke_elements(zigzag, cap, join, {}, width, 10, 0.01), FillRule::NonZero,
                        zigzag, reference, view);
    EXPECT_FALSE(within_bound(o)) << o.differing << " of " << o.covered;
  }
}

TEST(StrokeAgainstCairo, Dashes) {
  struct Row {
    std::vector<double> dashes;
    LineCap cap;
    double width;
  };
  const std::vector<Row> rows = {
      {{12, 6}, LineCap::Butt, 4},       {{12, 6}, LineCap::Round, 4},
      {{12, 6}, LineCap::Square, 2},     {{0, 8}, LineCap::Round, 5},
      {{20, 5, 3, 5}, LineCap::Butt, 6}, {{7}, LineCap::Round, 3},
      {{0.5, 2}, LineCap::Butt, 1},
  };
  double worst = 0.0;
  for (const NamedPath& np : paths()) {
    // Closed polygons: see the next test.
    if (np.name == "star" || np.name == "line_curve_corners") continue;
    for (const Row& row : rows) {
      SCOPED_TRACE(np.name + " dashes[0] " + std::to_string(row.dashes[0]) + " " +
                   cap_name(row.cap));
      std::vector<double> pattern = row.dashes;
      if (pattern.size() % 2 == 1)
        pattern.insert(pattern.end(), row.dashes.begin(), row.dashes.end());
      CairoStroke style{row.width, row.cap, LineJoin::Round, 20.0, pattern};
      View view = view_for(np.elements, row.width);
      Outcome o = compare(
          stroke_elements(np.elements, row.cap, LineJoin::Round, row.dashes, row.width, 10.0, 0.01),
          FillRule::NonZero, np.elements, style, view);
      EXPECT_TRUE(within_bound(o)) << o.differing << " of " << o.covered;
      worst = std::max(worst, double(o.differing) / o.covered);
    }
  }
  std::printf("worst differing fraction with dashes: %.5f\n", worst);
}

// Cairo joins the last dash of a closed path to its first across the start
// point, where ours caps both; and a dash that begins exactly on a corner
// gets cairo's join there, ours a cap. Away from those two, closed polygons
// compare equal.
TEST(StrokeAgainstCairo, DashesOnClosedPolygonsOffAtTheStart) {
  BezPath square = {PathEl::move_to({10, 10}), PathEl::line_to({90, 10}), PathEl::line_to({90, 90}),
                    PathEl::line_to({10, 90}), PathEl::close()};
  // Perimeter 320 ends inside a gap (320 mod 23 = 21); dashes cross the
  // corners at 80 and 240, and a gap covers the one at 160.
  std::vector<double> dashes = {14, 9};
  for (LineCap cap : {LineCap::Butt, LineCap::Round, LineCap::Square}) {
    SCOPED_TRACE(cap_name(cap));
    CairoStroke style{4, cap, LineJoin::Miter, std::sqrt(401.0), dashes};
    View view = view_for(square, 4);
    Outcome o = compare(stroke_elements(square, cap, LineJoin::Miter, dashes, 4, 10, 0.01),
                        FillRule::NonZero, square, style, view);
    EXPECT_TRUE(within_bound(o)) << o.differing << " of " << o.covered;
  }
}

// A circle of radius 3 stroked 14 wide covers the disc of radius 10 whole:
// every point there lies within 7 of the circle.
TEST(StrokeCoverage, TightCircleIsCoveredWhole) {
  BezPath c = circle({0, 0}, 3);
  View view{{-12, -12, 12, 12}, 4.0};
  for (LineJoin join : {LineJoin::Miter, LineJoin::Round, LineJoin::Bevel}) {
    testing::Mask m = testing::fill_mask(
        view, stroke_elements(c, LineCap::Butt, join, {}, 14, 10, 0.01), FillRule::NonZero);
    EXPECT_NEAR(testing::covered_area(m, view), std::numbers::pi * 100, 0.5);
    EXPECT_EQ(testing::coverage_at(m, view, {0.1, 0.1}), 1.0);
  }
}

}  // namespace
}  // namespace geom::stroke
