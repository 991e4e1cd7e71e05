#include "geom/stroke/dashes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "geom/stroke/measure.hpp"

namespace geom::stroke {
namespace {

BezPath polyline(std::initializer_list<Point> pts, bool close = false) {
  BezPath p;
  for (Point q : pts) p.push_back(p.empty() ? PathEl::move_to(q) : PathEl::line_to(q));
  if (close) p.push_back(PathEl::close());
  return p;
}

struct Dash {
  Point start, end;
  double length;
  std::vector<Point> points;  // every end point along it
};

std::vector<Dash> dashes_of(const BezPath& p) {
  std::vector<Dash> out;
  EXPECT_EQ(std::ranges::count_if(p, [](const PathEl& e) { return e.kind == ElKind::ClosePath; }),
            0);
  for (const MeasuredSubpath& sp : measure_subpaths(p)) {
    Dash d{sp.segments.front().p0, sp.segments.back().p3, sp.length(), {sp.segments.front().p0}};
    for (const auto& s : sp.segments) d.points.push_back(s.p3);
    out.push_back(d);
  }
  return out;
}

bool passes_through(const Dash& d, Point corner) {
  for (std::size_t i = 1; i + 1 < d.points.size(); ++i)
    if (distance(d.points[i], corner) < 1e-9) return true;
  return false;
}

TEST(AlignedDashes, StraightLineStartsAndEndsWithHalfDashes) {
  auto d = dashes_of(aligned_dashes(polyline({{0, 0}, {100, 0}}), std::vector<double>{10, 5}));
  // k = 7, σ = 100/105: 8 dashes, the outer two halves.
  const double sigma = 100.0 / 105.0;
  ASSERT_EQ(d.size(), 8u);
  EXPECT_EQ(d.front().start, (Point{0, 0}));
  EXPECT_NEAR(d.front().length, 5 * sigma, 1e-9);
  EXPECT_NEAR(d.back().length, 5 * sigma, 1e-9);
  EXPECT_EQ(d.back().end, (Point{100, 0}));
  for (std::size_t i = 1; i + 1 < d.size(); ++i) EXPECT_NEAR(d[i].length, 10 * sigma, 1e-9);
  for (std::size_t i = 1; i < d.size(); ++i)
    EXPECT_NEAR(d[i].start.x - d[i - 1].end.x, 5 * sigma, 1e-9);
}

TEST(AlignedDashes, CornersSitInTheMiddleOfADash) {
  // Two legs of 50: k = 3 each; the half dashes at the corner merge.
  auto d =
      dashes_of(aligned_dashes(polyline({{0, 0}, {50, 0}, {50, 50}}), std::vector<double>{10, 5}));
  const double sigma = 50.0 / 45.0;
  ASSERT_EQ(d.size(), 7u);
  EXPECT_TRUE(passes_through(d[3], {50, 0}));
  EXPECT_NEAR(d[3].length, 10 * sigma, 1e-9);
  EXPECT_NEAR(d[3].start.x, 50 - 5 * sigma, 1e-9);

  // A closed rectangle drawn from a corner: one dash on every corner (made
  // of the half dashes of the two sides, each side stretched on its own), the
  // one at the start joined across the closing point.
  BezPath rect = polyline({{0, 0}, {40, 0}, {40, 20}, {0, 20}}, true);
  d = dashes_of(aligned_dashes(rect, std::vector<double>{4, 2}));
  for (Point corner : {Point{0, 0}, Point{40, 0}, Point{40, 20}, Point{0, 20}}) {
    int through = 0;
    for (const Dash& dash : d) through += passes_through(dash, corner) ? 1 : 0;
    EXPECT_EQ(through, 1) << corner.x << "," << corner.y;
  }
  EXPECT_EQ(d.size(), 4u + 6 + 2 + 6 + 2);  // k = 7 on the long sides, 3 on the short

  // On a square every side stretches alike: the corners are centred.
  BezPath square = polyline({{0, 0}, {30, 0}, {30, 30}, {0, 30}}, true);
  d = dashes_of(aligned_dashes(square, std::vector<double>{4, 2}));
  for (Point corner : {Point{0, 0}, Point{30, 0}, Point{30, 30}, Point{0, 30}}) {
    int through = 0;
    for (const Dash& dash : d) {
      if (!passes_through(dash, corner)) continue;
      ++through;
      EXPECT_NEAR(distance(dash.start, corner), distance(dash.end, corner), 1e-9);
    }
    EXPECT_EQ(through, 1) << corner.x << "," << corner.y;
  }
}

TEST(AlignedDashes, CircleHasNoCornersAndNoOffset) {
  constexpr double k = 0.5522847498307936;
  constexpr double r = 20;
  BezPath circle = {PathEl::move_to({r, 0}),
                    PathEl::curve_to({r, k * r}, {k * r, r}, {0, r}),
                    PathEl::curve_to({-k * r, r}, {-r, k * r}, {-r, 0}),
                    PathEl::curve_to({-r, -k * r}, {-k * r, -r}, {0, -r}),
                    PathEl::curve_to({k * r, -r}, {r, -k * r}, {r, 0}),
                    PathEl::close()};
  double len = measure_subpaths(circle)[0].length();
  auto d = dashes_of(aligned_dashes(circle, std::vector<double>{6, 3}));
  double kk = std::round(len / 9);
  double sigma = len / (9 * kk);
  ASSERT_EQ(d.size(), static_cast<std::size_t>(kk));
  EXPECT_EQ(d.front().start, (Point{r, 0}));
  EXPECT_NEAR(d.front().length, 6 * sigma, 1e-6);
}

TEST(AlignedDashes, TwoDegreesMakeACorner) {
  auto turned = [](double degrees) {
    double a = degrees * std::numbers::pi / 180;
    return polyline({{0, 0}, {50, 0}, {50 + 50 * std::cos(a), 50 * std::sin(a)}});
  };
  // 1°: one stretch of 100 (8 dashes); 3°: two stretches (7 dashes).
  EXPECT_EQ(dashes_of(aligned_dashes(turned(1), std::vector<double>{10, 5})).size(), 8u);
  EXPECT_EQ(dashes_of(aligned_dashes(turned(3), std::vector<double>{10, 5})).size(), 7u);
}

TEST(AlignedDashes, ZeroLengthDashesBecomeStubs) {
  auto d = dashes_of(aligned_dashes(polyline({{0, 0}, {16, 0}}), std::vector<double>{0, 8}));
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].start, (Point{0, 0}));
  EXPECT_NEAR(d[0].end.x, 1e-4, 1e-12);
  EXPECT_NEAR(d[1].start.x, 8 - 1e-4, 1e-12);
  EXPECT_NEAR(d[1].end.x, 8 + 1e-4, 1e-12);
  EXPECT_NEAR(d[2].start.x, 16 - 1e-4, 1e-12);
  EXPECT_EQ(d[2].end, (Point{16, 0}));
}

TEST(AlignedDashes, DegeneratePatterns) {
  BezPath line = polyline({{0, 0}, {16, 0}}, true);
  EXPECT_EQ(aligned_dashes(line, {}), line);
  EXPECT_EQ(aligned_dashes(line, std::vector<double>{1e-10, 1e-10}), line);
  // Entries that are not lengths give nothing, as for running dashes.
  EXPECT_TRUE(aligned_dashes(line, std::vector<double>{4, -1}).empty());
  EXPECT_TRUE(aligned_dashes(line, std::vector<double>{4, std::numeric_limits<double>::infinity()})
                  .empty());
}

// A pattern tiny against the path would need ~10^15 repetitions: the stretch
// stays solid instead.
TEST(AlignedDashes, TinyPatternIsBounded) {
  auto d = dashes_of(
      aligned_dashes(polyline({{0, 0}, {1e6, 0}, {1e6, 1e6}}), std::vector<double>{1e-9}));
  ASSERT_EQ(d.size(), 1u);
  EXPECT_NEAR(d[0].length, 2e6, 1e-6);
}

}  // namespace
}  // namespace geom::stroke
