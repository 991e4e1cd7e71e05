#include "model/motion/path.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace model::motion::path {
namespace {

using geom::BezPath;
using geom::Point;
using E = geom::PathEl;

void expect_near(Point got, Point want, double eps, const char* what) {
  EXPECT_NEAR(got.x, want.x, eps) << what;
  EXPECT_NEAR(got.y, want.y, eps) << what;
}

// An L: 10 along x, then 30 along y.
MotionPath l_shape() {
  return MotionPath::from_elements({E::move_to({0, 0}), E::line_to({10, 0}), E::line_to({10, 30})});
}

TEST(MotionPath, MeasuresOneRunningLengthPerSegment) {
  MotionPath l = l_shape();
  EXPECT_EQ(*l.lengths, (std::vector<double>{10, 40}));
  EXPECT_EQ(l.total_length(), 40);

  // The close adds the fourth side...
  MotionPath square =
      MotionPath::from_elements({E::move_to({0, 0}), E::line_to({10, 0}), E::line_to({10, 10}),
                                 E::line_to({0, 10}), E::close()});
  EXPECT_EQ(*square.lengths, (std::vector<double>{10, 20, 30, 40}));
  EXPECT_EQ(square.segment(3), geom::PathSeg(geom::Line{{0, 10}, {0, 0}}));
  // ...but not when the last line already returned to the start.
  MotionPath returned =
      MotionPath::from_elements({E::move_to({0, 0}), E::line_to({10, 0}), E::line_to({10, 10}),
                                 E::line_to({0, 0}), E::close()});
  EXPECT_EQ(returned.segment_count(), 3u);

  // Curves are measured to 1e-4.
  const double k = 0.5522847498307936;
  geom::CubicBez arc{{1, 0}, {1, k}, {k, 1}, {0, 1}};
  MotionPath quarter =
      MotionPath::from_elements({E::move_to({1, 0}), E::curve_to(arc.p1, arc.p2, arc.p3)});
  EXPECT_NEAR(quarter.total_length(), geom::arclen(arc, 1e-12), 1e-4);

  EXPECT_TRUE(MotionPath::from_elements({}).lengths->empty());
  EXPECT_TRUE(MotionPath::from_elements({E::move_to({3, 3}), E::close()}).lengths->empty());
  // A default path is empty, not null.
  MotionPath none;
  ASSERT_TRUE(none.path && none.lengths);
  EXPECT_EQ(none.point_at(0.5), (Point{0, 0}));
}

TEST(MotionPath, PointAtFollowsTheLength) {
  MotionPath l = l_shape();
  struct Case {
    double t;
    Point want;
  };
  const Case cases[] = {
      {0.0, {0, 0}},    {0.125, {5, 0}},
      {0.25, {10, 0}},  // corner: the end of the first segment
      {0.5, {10, 10}},  // a third of the second segment
      {0.75, {10, 20}}, {1.0, {10, 30}},
      {-3.0, {0, 0}},  // clamped
      {7.0, {10, 30}},  {std::nan(""), {0, 0}},
  };
  for (const Case& c : cases) {
    Point got = l.point_at(c.t);
    EXPECT_NEAR(got.x, c.want.x, 1e-9) << "t = " << c.t;
    EXPECT_NEAR(got.y, c.want.y, 1e-9) << "t = " << c.t;
  }

  // On curves: the arc length up to the point is the fraction of the total.
  MotionPath wave =
      MotionPath::from_elements({E::move_to({0, 0}), E::curve_to({30, 60}, {60, -60}, {90, 0}),
                                 E::quad_to({120, 40}, {150, 0})});
  for (double t : {0.1, 0.33, 0.5, 0.8, 0.95}) {
    Point p = wave.point_at(t);
    double target = t * wave.total_length();
    // Find which segment holds p and measure up to it.
    double before = 0.0;
    bool found = false;
    for (std::size_t i = 0; i < wave.segment_count() && !found; ++i) {
      geom::PathSeg seg = wave.segment(i);
      geom::NearestResult n = geom::nearest(seg, p);
      if (n.distance_sq < 1e-12) {
        double along = before + geom::arclen(seg.subsegment(0, n.t), 1e-9);
        EXPECT_NEAR(along, target, 2e-4) << "t = " << t;
        found = true;
      }
      before = (*wave.lengths)[i];
    }
    EXPECT_TRUE(found) << "t = " << t;
  }
}

TEST(MotionPath, PointAtOnDegeneratePaths) {
  EXPECT_EQ(MotionPath::from_elements({}).point_at(0.7), (Point{0, 0}));
  EXPECT_EQ(MotionPath::from_elements({E::move_to({4, 4})}).point_at(0.7), (Point{0, 0}));
  // Total length 0: the end of the last segment.
  MotionPath still = MotionPath::from_elements(
      {E::move_to({5, 5}), E::line_to({5, 5}), E::move_to({8, 1}), E::line_to({8, 1})});
  EXPECT_EQ(still.point_at(0.0), (Point{8, 1}));
  EXPECT_EQ(still.point_at(0.5), (Point{8, 1}));
  // A zero-length segment in the middle is skipped over.
  MotionPath gap = MotionPath::from_elements(
      {E::move_to({0, 0}), E::line_to({10, 0}), E::line_to({10, 0}), E::line_to({20, 0})});
  expect_near(gap.point_at(0.5), {10, 0}, 1e-12, "at the gap");
  expect_near(gap.point_at(0.75), {15, 0}, 1e-12, "past the gap");
}

TEST(MotionPath, ThroughPointsMakesCatmullRomCubics) {
  EXPECT_FALSE(MotionPath::through_points(std::vector<Point>{}));
  EXPECT_FALSE(MotionPath::through_points(std::vector<Point>{{1, 1}}));

  // Two points: a straight cubic with controls at one and five sixths.
  auto two = MotionPath::through_points(std::vector<Point>{{0, 0}, {60, 30}});
  ASSERT_TRUE(two);
  EXPECT_EQ(*two->path, (BezPath{E::move_to({0, 0}), E::curve_to({10, 5}, {50, 25}, {60, 30})}));
  EXPECT_NEAR(two->total_length(), std::hypot(60.0, 30.0), 1e-4);
  expect_near(two->point_at(0.5), {30, 15}, 1e-3, "halfway along the straight cubic");

  // Three places: the middle controls use the neighbours on both sides.
  std::vector<Point> pts = {{0, 0}, {10, 10}, {20, 0}};
  auto three = MotionPath::through_points(pts);
  ASSERT_TRUE(three);
  const BezPath& els = *three->path;
  ASSERT_EQ(els.size(), 3u);
  EXPECT_EQ(els[1], E::curve_to(Point{0, 0} + (Point{10, 10} - Point{0, 0}) / 6.0,
                                Point{10, 10} - (Point{20, 0} - Point{0, 0}) / 6.0, {10, 10}));
  EXPECT_EQ(els[2], E::curve_to(Point{10, 10} + (Point{20, 0} - Point{0, 0}) / 6.0,
                                Point{20, 0} - (Point{20, 0} - Point{10, 10}) / 6.0, {20, 0}));
  EXPECT_EQ(three->anchors(), pts);
}

TEST(MotionPath, AnchorsAndTheirFractions) {
  // Three collinear places 10 and 30 apart.
  auto p = MotionPath::through_points(std::vector<Point>{{0, 0}, {10, 0}, {40, 0}});
  ASSERT_TRUE(p);
  auto f = p->anchor_fractions();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0], 0.0);
  EXPECT_NEAR(f[1], 0.25, 1e-5);
  EXPECT_EQ(f[2], 1.0);
  EXPECT_EQ(p->place_progress(), f);

  // Closes are not anchors; the fourth side they add is cut off the list.
  MotionPath square = MotionPath::from_elements(
      {E::move_to({0, 0}), E::line_to({10, 0}), E::line_to({10, 10}), E::close()});
  EXPECT_EQ(square.anchors(), (std::vector<Point>{{0, 0}, {10, 0}, {10, 10}}));
  EXPECT_EQ(square.places(), square.anchors());
  const double total = 20 + std::hypot(10.0, 10.0);
  auto sf = square.anchor_fractions();
  ASSERT_EQ(sf.size(), 3u);
  EXPECT_DOUBLE_EQ(sf[1], 10 / total);
  EXPECT_DOUBLE_EQ(sf[2], 20 / total);

  // Total length 0: everything after the first 0 is 1.
  MotionPath still =
      MotionPath::from_elements({E::move_to({1, 1}), E::line_to({1, 1}), E::line_to({1, 1})});
  EXPECT_EQ(still.anchor_fractions(), (std::vector<double>{0, 1, 1}));
  EXPECT_TRUE(MotionPath::from_elements({}).anchor_fractions().empty());
  // Lone moves are anchors without segments: the list stops short.
  MotionPath moves =
      MotionPath::from_elements({E::move_to({0, 0}), E::move_to({5, 0}), E::line_to({9, 0})});
  EXPECT_EQ(moves.anchor_fractions(), (std::vector<double>{0, 1}));
}

TEST(MotionPath, MoveAnchorCarriesTheNeighbouringHandles) {
  MotionPath cubic =
      MotionPath::from_elements({E::move_to({0, 0}), E::curve_to({10, 10}, {20, 10}, {30, 0}),
                                 E::curve_to({40, -10}, {50, -10}, {60, 0})});
  EXPECT_FALSE(cubic.move_anchor(3, {1, 1}));
  EXPECT_FALSE(cubic.move_place(99, {1, 1}));

  // First anchor: the move point and the first control of the first cubic.
  auto first = cubic.move_anchor(0, {2, 3});
  ASSERT_TRUE(first);
  EXPECT_EQ(*first->path, (BezPath{E::move_to({2, 3}), E::curve_to({12, 13}, {20, 10}, {30, 0}),
                                   E::curve_to({40, -10}, {50, -10}, {60, 0})}));
  // Middle anchor: its cubic's second control and end, the next cubic's first control.
  auto mid = cubic.move_anchor(1, {30, 5});
  ASSERT_TRUE(mid);
  EXPECT_EQ(*mid->path, (BezPath{E::move_to({0, 0}), E::curve_to({10, 10}, {20, 15}, {30, 5}),
                                 E::curve_to({40, -5}, {50, -10}, {60, 0})}));
  // The lengths are measured again.
  EXPECT_NE(*mid->lengths, *cubic.lengths);
  EXPECT_NEAR(mid->total_length(), MotionPath::from_elements(*mid->path).total_length(), 0);
  // The original is untouched.
  EXPECT_EQ((*cubic.path)[1], E::curve_to({10, 10}, {20, 10}, {30, 0}));

  // Quadratics share their control: it follows halfway.
  MotionPath quads =
      MotionPath::from_elements({E::move_to({0, 0}), E::quad_to({10, 10}, {20, 0}),
                                 E::quad_to({30, -10}, {40, 0}), E::line_to({50, 0})});
  auto q = quads.move_anchor(1, {20, 4});
  ASSERT_TRUE(q);
  EXPECT_EQ(*q->path, (BezPath{E::move_to({0, 0}), E::quad_to({10, 12}, {20, 4}),
                               E::quad_to({30, -8}, {40, 0}), E::line_to({50, 0})}));
  // A line as the next element stays; a close is skipped when counting.
  auto last_quad = quads.move_anchor(2, {40, 6});
  ASSERT_TRUE(last_quad);
  EXPECT_EQ((*last_quad->path)[3], E::line_to({50, 0}));
  MotionPath closed =
      MotionPath::from_elements({E::move_to({0, 0}), E::line_to({10, 0}), E::close(),
                                 E::move_to({20, 0}), E::line_to({30, 0})});
  auto after_close = closed.move_anchor(2, {21, 1});
  ASSERT_TRUE(after_close);
  EXPECT_EQ((*after_close->path)[3], E::move_to({21, 1}));
  EXPECT_FALSE(closed.move_anchor(4, {0, 0}));
}

TEST(MotionPath, FromOutlineKeepsTheFirstSubpathFromTheOrigin) {
  BezPath outline = {E::move_to({10, 20}), E::line_to({30, 20}),   E::quad_to({40, 30}, {30, 40}),
                     E::close(),           E::move_to({100, 100}), E::line_to({200, 100})};
  auto mp = MotionPath::from_outline(outline, geom::Affine::scale(2));
  ASSERT_TRUE(mp);
  EXPECT_EQ(*mp->path, (BezPath{E::move_to({0, 0}), E::line_to({40, 0}),
                                E::quad_to({60, 20}, {40, 40}), E::close()}));
  EXPECT_EQ(mp->segment_count(), 3u);

  // Elements before the first move are dropped with the rest.
  auto lead =
      MotionPath::from_outline(BezPath{E::line_to({5, 5}), E::move_to({1, 1}), E::line_to({2, 1})},
                               geom::Affine::identity());
  ASSERT_TRUE(lead);
  EXPECT_EQ(*lead->path, (BezPath{E::move_to({0, 0}), E::line_to({1, 0})}));

  EXPECT_FALSE(MotionPath::from_outline(BezPath{E::move_to({3, 3})}, geom::Affine::identity()));
  EXPECT_FALSE(
      MotionPath::from_outline(BezPath{E::move_to({3, 3}), E::close()}, geom::Affine::identity()));
  EXPECT_FALSE(MotionPath::from_outline(BezPath{E::line_to({3, 3})}, geom::Affine::identity()));
  EXPECT_FALSE(MotionPath::from_outline(BezPath{}, geom::Affine::identity()));
  // The first subpath alone decides, even when a later one has segments.
  EXPECT_FALSE(
      MotionPath::from_outline(BezPath{E::move_to({0, 0}), E::move_to({1, 1}), E::line_to({2, 2})},
                               geom::Affine::identity()));
}

TEST(MotionPath, EqualityComparesElementsByValue) {
  BezPath els = {E::move_to({0, 0}), E::line_to({1, 2})};
  EXPECT_EQ(MotionPath::from_elements(els), MotionPath::from_elements(els));
  EXPECT_NE(MotionPath::from_elements(els),
            MotionPath::from_elements({E::move_to({0, 0}), E::line_to({1, 3})}));
  MotionPath nan = MotionPath::from_elements({E::move_to({std::nan(""), 0})});
  EXPECT_NE(nan, nan);
  EXPECT_EQ(MotionPath{}, MotionPath::from_elements({}));
}

TEST(PushFlattened, SubdividesLinesEvenly) {
  std::vector<std::vector<Point>> lines;
  // A line before any move is ignored; so is a close.
  push_flattened(lines, E::line_to({1, 1}), 1.0);
  EXPECT_TRUE(lines.empty());
  push_flattened(lines, E::move_to({0, 0}), 1.0);
  push_flattened(lines, E::line_to({3.5, 0}), 1.0);  // n = ceil(3.5) = 4: three points between
  push_flattened(lines, E::close(), 1.0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (std::vector<Point>{{0, 0}, {0.875, 0}, {1.75, 0}, {2.625, 0}, {3.5, 0}}));

  // Short lines and odd spacings add only the end point.
  push_flattened(lines, E::move_to({10, 10}), 1.0);
  push_flattened(lines, E::line_to({10.5, 10}), 1.0);
  push_flattened(lines, E::line_to({12, 10}), -1.0);
  push_flattened(lines, E::line_to({14, 10}), std::nan(""));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], (std::vector<Point>{{10, 10}, {10.5, 10}, {12, 10}, {14, 10}}));

  // Fed by flattening, no two neighbours are farther apart than the spacing.
  BezPath curve = {E::move_to({0, 0}), E::curve_to({0, 50}, {80, 50}, {80, 0}),
                   E::move_to({100, 0}), E::line_to({100, 9})};
  std::vector<std::vector<Point>> polys;
  geom::flatten(curve, 0.25, [&](const E& e) { push_flattened(polys, e, 2.0); });
  ASSERT_EQ(polys.size(), 2u);
  for (const auto& poly : polys) {
    for (std::size_t i = 1; i < poly.size(); ++i)
      EXPECT_LE(geom::distance(poly[i - 1], poly[i]), 2.0 + 1e-9);
  }
  EXPECT_EQ(polys[0].back(), (Point{80, 0}));
  EXPECT_EQ(polys[1].size(), 6u);  // 9 / 2 → 5 pieces
}

}  // namespace
}  // namespace model::motion::path
