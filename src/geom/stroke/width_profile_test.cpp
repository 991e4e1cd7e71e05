#include "geom/stroke/width_profile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "geom/stroke/measure.hpp"

namespace geom::stroke {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

StrokeShape profile(std::vector<WidthPoint> points, double width = 4) {
  StrokeShape s;
  s.width = width;
  s.width_points = std::move(points);
  return s;
}

BezPath line(Point a, Point b) {
  return {PathEl::move_to(a), PathEl::line_to(b)};
}

using LR = std::pair<double, double>;

TEST(HalfWidthsAt, SmoothstepBetweenPoints) {
  StrokeShape s = profile({{0, 1, 1}, {1, 5, 5}});
  EXPECT_EQ(half_widths_at(s, 0.5), (LR{3, 3}));
  EXPECT_EQ(half_widths_at(s, 0.25), (LR{1.625, 1.625}));
  EXPECT_EQ(half_widths_at(s, -1), (LR{1, 1}));
  EXPECT_EQ(half_widths_at(s, 2), (LR{5, 5}));
  // Unsorted input is sorted by t.
  EXPECT_EQ(half_widths_at(profile({{1, 5, 5}, {0, 1, 1}}), 0.25), (LR{1.625, 1.625}));
  // One point holds everywhere; none gives half the width on both sides.
  for (double f : {0.0, 0.3, 1.0}) EXPECT_EQ(half_widths_at(profile({{0.3, 2, 4}}), f), (LR{2, 4}));
  EXPECT_EQ(half_widths_at(profile({}, 6), 0.4), (LR{3, 3}));
  EXPECT_EQ(half_widths_at(profile({}, -6), 0.4), (LR{0, 0}));
}

TEST(HalfWidthsAt, TiesAndBadValues) {
  // Equal t at the start: the earlier listed; at the end: the later listed;
  // inside: the earlier listed (it ends the pair before, with m = 1).
  EXPECT_EQ(half_widths_at(profile({{0, 1, 1}, {0, 2, 2}, {1, 3, 3}}), 0), (LR{1, 1}));
  EXPECT_EQ(half_widths_at(profile({{0, 1, 1}, {1, 2, 2}, {1, 3, 3}}), 1), (LR{3, 3}));
  EXPECT_EQ(half_widths_at(profile({{0, 1, 1}, {0.5, 2, 2}, {0.5, 3, 3}, {1, 4, 4}}), 0.5),
            (LR{2, 2}));
  // Negative and not-a-number half-widths count as 0.
  EXPECT_EQ(half_widths_at(profile({{0, -1, kNaN}}), 0.5), (LR{0, 0}));
  // A not-a-number t sorts to an end and never pairs.
  StrokeShape nan_t = profile({{kNaN, 9, 9}, {0, 1, 1}, {1, 5, 5}});
  EXPECT_EQ(half_widths_at(nan_t, 0.5), (LR{3, 3}));
}

// The table answers as the plain definition does: random profiles against a
// linear scan written from the definition.
TEST(HalfWidthsAt, TableMatchesTheDefinition) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<int> count(1, 12);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<WidthPoint> pts;
    int n = count(rng);
    for (int i = 0; i < n; ++i)
      pts.push_back({std::round(unit(rng) * 8) / 8, unit(rng) * 5, unit(rng) * 5});
    StrokeShape s = profile(pts);
    std::vector<WidthPoint> sorted = pts;
    std::ranges::stable_sort(sorted, {}, &WidthPoint::t);
    WidthProfileTable table(s);
    for (int k = 0; k <= 32; ++k) {
      double f = k / 32.0;
      LR want;
      if (sorted.front().t >= f) {
        want = {sorted.front().left, sorted.front().right};
      } else if (f >= sorted.back().t) {
        want = {sorted.back().left, sorted.back().right};
      } else {
        for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
          const WidthPoint& a = sorted[i];
          const WidthPoint& b = sorted[i + 1];
          if (!(a.t <= f && f <= b.t)) continue;
          double m = b.t - a.t > 1e-9 ? (f - a.t) / (b.t - a.t) : 0;
          double sm = (3 - 2 * m) * m * m;
          want = {a.left + (b.left - a.left) * sm, a.right + (b.right - a.right) * sm};
          break;
        }
      }
      EXPECT_EQ(table.at(f), want) << trial << " " << f;
    }
  }
}

TEST(VariableWidthOutline, SamplesAndPolygons) {
  StrokeShape s = profile({{0, 1, 1}, {1, 5, 5}});
  struct Row {
    double length;
    std::size_t samples;
  };
  for (Row r : {Row{10, 9}, Row{100, 41}, Row{1000, 241}}) {
    BezPath out = variable_width_outline(line({0, 0}, {r.length, 0}), s);
    // Open: one polygon of both sides' samples, closed.
    ASSERT_EQ(out.size(), 2 * r.samples + 1) << r.length;
    EXPECT_EQ(out.back().kind, ElKind::ClosePath);
    EXPECT_EQ(out.front().p[0], (Point{0, 1}));
    EXPECT_EQ(out[r.samples - 1].p[0], (Point{r.length, 5}));
    EXPECT_EQ(out[r.samples].p[0], (Point{r.length, -5}));
  }
  EXPECT_TRUE(variable_width_outline(line({0, 0}, {1e-10, 0}), s).empty());
}

TEST(VariableWidthOutline, SubpathsShareTheProfileAndRingsWindOpposite) {
  // Lengths 30 and 70: the second starts at fraction 0.3.
  BezPath two = line({0, 0}, {30, 0});
  BezPath second = line({0, 10}, {70, 10});
  two.insert(two.end(), second.begin(), second.end());
  StrokeShape s = profile({{0, 0, 0}, {1, 10, 10}});
  BezPath out = variable_width_outline(two, s);
  std::size_t second_start = 2 * 13 + 1;  // 30 / 2.5 = 12 steps
  ASSERT_GT(out.size(), second_start);
  double expected = half_widths_at(s, 0.3).first;
  EXPECT_NEAR(out[second_start].p[0].y, 10 + expected, 1e-12);

  // A closed square gives two rings of opposite winding: a band, not a disc.
  BezPath square = {PathEl::move_to({0, 0}), PathEl::line_to({40, 0}), PathEl::line_to({40, 40}),
                    PathEl::line_to({0, 40}), PathEl::close()};
  BezPath band = variable_width_outline(square, profile({{0, 2, 2}}));
  EXPECT_EQ(std::ranges::count_if(band, [](const PathEl& e) { return e.kind == ElKind::MoveTo; }),
            2);
  EXPECT_EQ(winding(band, {20, 20}), 0);
}

// A million width points sort once and are looked up by bisection.
TEST(VariableWidthOutline, MillionPointsAreBounded) {
  std::vector<WidthPoint> pts;
  pts.reserve(1'000'000);
  for (long long i = 0; i < 1'000'000; ++i)
    pts.push_back(
        {static_cast<double>(i * 7919 % 1'000'000) / 1e6, 1.0 + static_cast<double>(i % 3), 2});
  BezPath out = variable_width_outline(line({0, 0}, {5000, 0}), profile(std::move(pts)));
  EXPECT_EQ(out.size(), 2 * 241 + 1u);
}

}  // namespace
}  // namespace geom::stroke
