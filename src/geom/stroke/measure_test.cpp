#include "geom/stroke/measure.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace geom::stroke {
namespace {

BezPath polyline(std::initializer_list<Point> pts) {
  BezPath p;
  for (Point q : pts) p.push_back(p.empty() ? PathEl::move_to(q) : PathEl::line_to(q));
  return p;
}

double sum_lengths(const std::vector<MeasuredSegment>& segs) {
  double s = 0;
  for (const auto& seg : segs) s += seg.length;
  return s;
}

TEST(MeasureSubpaths, EmptyAndDegenerateInput) {
  EXPECT_TRUE(measure_subpaths({}).empty());
  EXPECT_TRUE(measure_subpaths(BezPath{PathEl::move_to({1, 1})}).empty());
  EXPECT_TRUE(measure_subpaths(BezPath{PathEl::move_to({1, 1}), PathEl::line_to({1, 1 + 1e-10}),
                                       PathEl::curve_to({1, 1}, {1, 1}, {1, 1}), PathEl::close()})
                  .empty());
  // A close-path before any subpath is skipped; a line-to opens a subpath
  // from the origin.
  auto subs = measure_subpaths(BezPath{PathEl::close(), PathEl::line_to({3, 4})});
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(subs[0].segments[0].p0, (Point{0, 0}));
  EXPECT_DOUBLE_EQ(subs[0].length(), 5.0);
}

TEST(MeasureSubpaths, ClosedIsGeometric) {
  // A triangle back to its start without close-path measures closed.
  auto tri = measure_subpaths(polyline({{0, 0}, {4, 0}, {0, 3}, {0, 0}}));
  ASSERT_EQ(tri.size(), 1u);
  EXPECT_TRUE(tri[0].closed);
  EXPECT_EQ(tri[0].segments.size(), 3u);
  EXPECT_DOUBLE_EQ(tri[0].length(), 12.0);

  // Closed by close-path with a last segment too short to keep: still closed.
  BezPath almost = polyline({{0, 0}, {4, 0}, {0, 3}, {1e-10, 0}});
  almost.push_back(PathEl::close());
  auto a = measure_subpaths(almost);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_TRUE(a[0].closed);
  EXPECT_EQ(a[0].segments.size(), 3u);

  // Open, and a close-path that adds the closing side; drawing on after a
  // close-path continues the same subpath from its start.
  BezPath two = polyline({{0, 0}, {4, 0}});
  two.push_back(PathEl::line_to({4, 3}));
  two.push_back(PathEl::close());
  two.push_back(PathEl::line_to({-2, 0}));
  auto b = measure_subpaths(two);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].segments.size(), 4u);
  EXPECT_FALSE(b[0].closed);
  EXPECT_EQ(b[0].segments[3].p0, (Point{0, 0}));
}

TEST(MeasureSubpaths, QuadIsRaisedAndCurvesAreMeasured) {
  auto q = measure_subpaths(BezPath{PathEl::move_to({0, 0}), PathEl::quad_to({1, 1}, {2, 0})});
  ASSERT_EQ(q.size(), 1u);
  const MeasuredSegment& s = q[0].segments[0];
  EXPECT_TRUE(s.curved);
  EXPECT_NEAR(s.p1.x, 2.0 / 3, 1e-15);
  EXPECT_NEAR(s.p1.y, 2.0 / 3, 1e-15);
  EXPECT_NEAR(s.p2.x, 4.0 / 3, 1e-15);
  EXPECT_NEAR(s.p2.y, 2.0 / 3, 1e-15);
  // A quarter circle of radius 10 by its usual cubic (a little longer than
  // the circle's 15.70796); reference by fine numerical integration.
  constexpr double k = 0.5522847498307936;
  auto arc = measure_subpaths(
      BezPath{PathEl::move_to({10, 0}), PathEl::curve_to({10, 10 * k}, {10 * k, 10}, {0, 10})});
  EXPECT_NEAR(arc[0].length(), 15.710166980737, 1e-6);
}

// Splitting without measuring keeps and drops exactly the segments that
// measuring does, curves of every size around the 1e-9 cut included (a
// loop whose ends meet, a cubic whose control points alone move).
TEST(SplitSubpaths, SameSegmentsAsMeasuring) {
  const std::vector<BezPath> cases = {
      {},
      polyline({{0, 0}, {4, 0}, {0, 3}, {0, 0}}),
      BezPath{PathEl::move_to({1, 1}), PathEl::curve_to({1, 1}, {1, 1}, {1, 1 + 1e-12}),
              PathEl::curve_to({1, 1 + 4e-10}, {1, 1 + 4e-10}, {1, 1}), PathEl::close()},
      BezPath{PathEl::move_to({0, 0}), PathEl::curve_to({5, 5}, {-5, 5}, {0, 0}),
              PathEl::quad_to({1, 1}, {2, 0}), PathEl::close(), PathEl::move_to({9, 9}),
              PathEl::curve_to({9, 9 + 3e-10}, {9 + 3e-10, 9}, {9, 9}), PathEl::line_to({10, 9})},
      BezPath{PathEl::close(), PathEl::quad_to({0, 0}, {0, 0}), PathEl::line_to({3, 4})},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto measured = measure_subpaths(cases[i]);
    const auto split = split_subpaths(cases[i]);
    ASSERT_EQ(split.size(), measured.size()) << "case " << i;
    for (std::size_t k = 0; k < split.size(); ++k) {
      EXPECT_EQ(split[k].closed, measured[k].closed) << "case " << i;
      ASSERT_EQ(split[k].segments.size(), measured[k].segments.size()) << "case " << i;
      for (std::size_t j = 0; j < split[k].segments.size(); ++j) {
        const MeasuredSegment& a = split[k].segments[j];
        const MeasuredSegment& b = measured[k].segments[j];
        EXPECT_TRUE(a.p0 == b.p0 && a.p1 == b.p1 && a.p2 == b.p2 && a.p3 == b.p3 &&
                    a.curved == b.curved)
            << "case " << i << " segment " << j;
        if (!a.curved) {
          EXPECT_EQ(a.length, b.length);
        }
      }
    }
  }
}

TEST(ParamAtLength, StraightAndCurved) {
  MeasuredSegment line = MeasuredSegment::line({0, 0}, {10, 0});
  EXPECT_EQ(param_at_length(line, 2.5), 0.25);
  EXPECT_EQ(param_at_length(line, -1), 0.0);
  EXPECT_EQ(param_at_length(line, 12), 1.0);
  EXPECT_EQ(param_at_length(MeasuredSegment::line({1, 1}, {1, 1}), 3), 0.0);
  EXPECT_EQ(param_at_length(line, std::numeric_limits<double>::quiet_NaN()), 0.0);

  // On curves, including one with a cusp, the part before the parameter
  // has the asked length.
  for (MeasuredSegment c : {MeasuredSegment::cubic({0, 0}, {30, 40}, {60, -40}, {90, 0}),
                            MeasuredSegment::cubic({10, 20}, {100, 80}, {10, 80}, {100, 20})}) {
    for (double s : {0.0001, 1.0, 16.0, c.length * 0.5, c.length - 1.5, c.length - 1e-4}) {
      double t = param_at_length(c, s);
      EXPECT_NEAR(split_segment(c, t).first.length, s, 1e-7) << s;
    }
  }
}

TEST(SubRange, PiecesBetweenTwoLengths) {
  auto subs = measure_subpaths(BezPath{PathEl::move_to({0, 0}), PathEl::line_to({10, 0}),
                                       PathEl::curve_to({20, 0}, {20, 10}, {20, 20}),
                                       PathEl::line_to({20, 40})});
  const auto& segs = subs[0].segments;
  double len = subs[0].length();
  struct Row {
    double a, b;
    std::size_t pieces;
  };
  for (Row r : {Row{2, 5, 1}, Row{5, 15, 2}, Row{5, len - 3, 3}, Row{0, len, 3}, Row{10, 10, 0},
                Row{-5, 3, 1}, Row{len - 1, len + 9, 1}}) {
    auto pieces = sub_range(segs, r.a, r.b);
    ASSERT_EQ(pieces.size(), r.pieces) << r.a << ".." << r.b;
    if (pieces.empty()) continue;
    double a = std::max(r.a, 0.0);
    double b = std::min(r.b, len);
    EXPECT_NEAR(sum_lengths(pieces), b - a, 1e-7);
    // Consecutive pieces meet.
    for (std::size_t i = 1; i < pieces.size(); ++i) EXPECT_EQ(pieces[i].p0, pieces[i - 1].p3);
  }
  // A stub of 2e-4 keeps its length on a long curve.
  auto stub = sub_range(segs, 15 - 1e-4, 15 + 1e-4);
  EXPECT_NEAR(sum_lengths(stub), 2e-4, 1e-9);
}

TEST(TangentAndPoint, FallbacksAtDegenerateEnds) {
  MeasuredSegment c = MeasuredSegment::cubic({0, 0}, {0, 0}, {10, 10}, {20, 0});
  // The derivative vanishes at 0: the direction at 1e-4 is used.
  Vec2 t0 = tangent_at(c, 0);
  double t = 1e-4;
  Vec2 d = (c.p2 - c.p1) * (2 * t * (1 - t)) + (c.p3 - c.p2) * (t * t);
  EXPECT_NEAR(t0.x, d.x / length(d), 1e-9);
  EXPECT_NEAR(t0.y, d.y / length(d), 1e-9);
  // A curve with all points in one place has no tangent.
  EXPECT_EQ(tangent_at(MeasuredSegment{{1, 1}, {1, 1}, {1, 1}, {1, 1}, 0, true}, 0.5),
            (Vec2{0, 0}));
  EXPECT_EQ(tangent_at(MeasuredSegment::line({0, 0}, {0, 3}), 0.3), (Vec2{0, 1}));
  EXPECT_EQ(point_at(MeasuredSegment::line({0, 0}, {0, 4}), 0.25), (Point{0, 1}));
  EXPECT_EQ(point_at(c, 1), (Point{20, 0}));
}

TEST(ProbeAtFraction, ClampsAndAnswersOnTheOutline) {
  BezPath two = polyline({{0, 0}, {30, 0}});
  BezPath second = polyline({{0, 10}, {0, 80}});
  two.insert(two.end(), second.begin(), second.end());
  PathProbe end = probe_at_fraction(two, 1.5);
  EXPECT_EQ(end.fraction, 1.0);
  EXPECT_EQ(end.point, (Point{0, 80}));
  EXPECT_EQ(end.normal, (Vec2{-1, 0}));
  // 0.3 of 100 is the end of the first subpath; a little past it is on the
  // second.
  EXPECT_EQ(probe_at_fraction(two, 0.3).point, (Point{30, 0}));
  PathProbe p = probe_at_fraction(two, 0.5);
  EXPECT_NEAR(p.point.y, 30, 1e-9);
  EXPECT_EQ(p.fraction, 0.5);
  EXPECT_EQ(p.distance, 0.0);

  PathProbe none = probe_at_fraction(BezPath{PathEl::move_to({5, 5})}, 0.5);
  EXPECT_EQ(none.point, (Point{0, 0}));
  EXPECT_EQ(none.normal, (Vec2{0, 1}));
  EXPECT_EQ(none.fraction, 0.5);
}

TEST(NearestProbe, SamplesByLength) {
  // Length 10: n = 16 steps of 0.625; the query nears the sample at 3.125.
  PathProbe p = nearest_probe(polyline({{0, 0}, {10, 0}}), {3.1, 1});
  EXPECT_DOUBLE_EQ(p.point.x, 3.125);
  EXPECT_NEAR(p.distance, std::hypot(0.025, 1), 1e-12);
  EXPECT_DOUBLE_EQ(p.fraction, 0.3125);
  EXPECT_EQ(p.normal, (Vec2{0, 1}));
  // Length 1000: n = 400 steps of 2.5.
  EXPECT_DOUBLE_EQ(nearest_probe(polyline({{0, 0}, {1000, 0}}), {501.2, 3}).point.x, 500.0);
  // Ties keep the earliest sample.
  EXPECT_DOUBLE_EQ(nearest_probe(polyline({{0, 0}, {10, 0}}), {0.3125, 1}).point.x, 0.0);

  PathProbe none = nearest_probe(BezPath{PathEl::move_to({5, 5})}, {1, 1});
  EXPECT_EQ(none.distance, std::numeric_limits<double>::max());
  EXPECT_EQ(none.fraction, 0.0);
}

}  // namespace
}  // namespace geom::stroke
