#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geom/boolean/boolean.hpp"
#include "geom/shape_builder/shape_builder.hpp"
#include "geom/shape_builder/test_shapes.hpp"
#include "geom/test_print.hpp"

namespace geom::shape_builder {
namespace {

using namespace testing;

void expect_near(Point a, Point b, double tol, const char* what) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
}

TEST(FaceOutline, RectangleFacesKeepTheirCornersWithoutHandles) {
  std::vector<VectorPath> src = {square(0, 0, 10, 10), square(5, 5, 15, 15)};
  ShapeRegions r = build_regions(src, std::nullopt, 0.05);
  ASSERT_EQ(r.faces.size(), 3u);
  VectorPath l_shape = face_outline(r, r.faces[0].rings);
  EXPECT_EQ(l_shape.fill_rule, FillRule::EvenOdd);
  ASSERT_EQ(l_shape.subpaths.size(), 1u);
  const path::Subpath& sp = l_shape.subpaths[0];
  EXPECT_TRUE(sp.closed);
  EXPECT_EQ(sp.nodes.size(), 6u);
  for (const PathNode& n : sp.nodes) {
    EXPECT_TRUE(n.in_on_anchor() && n.out_on_anchor());
    EXPECT_FALSE(n.smooth);
  }
}

TEST(FaceOutline, CircleFaceComesBackAsFourCurvedNodes) {
  const Point c{3, -2};
  const double radius = 40;
  VectorPath disc = circle(c, radius);
  ShapeRegions r = build_regions(std::vector{disc}, std::nullopt, 0.05);
  ASSERT_EQ(r.faces.size(), 1u);
  ASSERT_GT(r.faces[0].rings[0].size(), 16u) << "faces are polygons";
  VectorPath out = face_outline(r, r.faces[0].rings);
  ASSERT_EQ(out.subpaths.size(), 1u);
  const path::Subpath& sp = out.subpaths[0];
  ASSERT_EQ(sp.nodes.size(), 4u);
  // The nodes are the circle's own nodes, with its handles (up to the
  // flattening grid), in some rotation and in the face ring's direction.
  auto want = disc.subpaths[0].cubic_segments(0, 4);
  auto got = sp.cubic_segments(0, 4);
  for (const CubicBez& g : got) {
    bool found = false;
    for (const CubicBez& w : want) {
      for (const CubicBez& cand : {w, CubicBez{w.p3, w.p2, w.p1, w.p0}}) {
        if (distance(g.p0, cand.p0) < 1e-4 && distance(g.p3, cand.p3) < 1e-4) {
          found = true;
          expect_near(g.p1, cand.p1, 1e-3, "first control");
          expect_near(g.p2, cand.p2, 1e-3, "second control");
        }
      }
    }
    EXPECT_TRUE(found) << "a quarter of the circle";
  }
  for (const PathNode& n : sp.nodes) EXPECT_FALSE(n.smooth);
}

TEST(FaceOutline, LensOfTwoCirclesFollowsBothArcs) {
  std::vector<VectorPath> src = {circle({0, 0}, 10), circle({12, 0}, 10)};
  ShapeRegions r = build_regions(src, std::nullopt, 0.05);
  ASSERT_EQ(r.faces.size(), 3u);
  ASSERT_EQ(r.faces[1].owners, (std::vector<std::size_t>{0, 1}));
  VectorPath lens = face_outline(r, r.faces[1].rings);
  ASSERT_EQ(lens.subpaths.size(), 1u);
  const path::Subpath& sp = lens.subpaths[0];
  // Nodes at the two crossings (6, ±8) and at the circles' nodes on the
  // lens: (10, 0) of the first and (2, 0) of the second.
  ASSERT_EQ(sp.nodes.size(), 4u);
  std::vector<Point> want = {{6, 8}, {6, -8}, {10, 0}, {2, 0}};
  for (Point w : want) {
    bool found = false;
    for (const PathNode& n : sp.nodes) found |= distance(n.anchor, w) < 0.05;
    EXPECT_TRUE(found) << w.x << "," << w.y;
  }
  // Every run is a curve on one of the circles (within the flattening
  // tolerance: the crossings are where two chords meet).
  for (const CubicBez& c : sp.cubic_segments(0, 4)) {
    EXPECT_FALSE(c.p1 == c.p0 && c.p2 == c.p3);
    for (int k = 0; k <= 16; ++k) {
      Point p = c.eval(k / 16.0);
      double d = std::min(std::abs(distance(p, {0, 0}) - 10), std::abs(distance(p, {12, 0}) - 10));
      EXPECT_LT(d, 0.05);
    }
  }
}

TEST(FaceOutline, EdgesThatJumpHalfASegmentStayStraight) {
  // One curved source segment; a ring with two points on it half the
  // curve apart and a third point off it.
  ShapeRegions r;
  r.segments = {CubicBez{{0, 0}, {0, 40}, {40, 40}, {40, 0}}};
  r.tolerance = 0.05;
  const CubicBez& c = r.segments[0];
  Ring ring = {c.eval(0.1), c.eval(0.7), {20, -20}};
  VectorPath out = face_outline(r, std::vector<Ring>{ring});
  ASSERT_EQ(out.subpaths.size(), 1u);
  for (const PathNode& n : out.subpaths[0].nodes)
    EXPECT_TRUE(n.in_on_anchor() && n.out_on_anchor());

  // Closer than half the segment, the edge follows the curve.
  Ring near = {c.eval(0.1), c.eval(0.5), {20, -20}};
  out = face_outline(r, std::vector<Ring>{near});
  ASSERT_EQ(out.subpaths.size(), 1u);
  const auto& nodes = out.subpaths[0].nodes;
  ASSERT_EQ(nodes.size(), 3u);
  CubicBez part = sub_segment(c, 0.1, 0.5);
  expect_near(nodes[0].out, nodes[0].anchor + (part.p1 - part.p0), 1e-6, "out");
  expect_near(nodes[1].in, nodes[1].anchor + (part.p2 - part.p3), 1e-6, "in");
}

TEST(FaceOutline, DegenerateRingsAndHoles) {
  ShapeRegions r;
  Ring dot = {{1, 1}, {1, 1}, {1, 1 + 1e-10}, {1, 1}};
  EXPECT_TRUE(face_outline(r, std::vector<Ring>{dot}).subpaths.empty());
  Ring two = {{0, 0}, {5, 5}, {0, 0}};
  EXPECT_TRUE(face_outline(r, std::vector<Ring>{two}).subpaths.empty());

  std::vector<VectorPath> src = {square(0, 0, 10, 10), square(3, 3, 6, 6)};
  ShapeRegions holed = build_regions(src, std::nullopt, 0.05);
  VectorPath out = face_outline(holed, holed.faces[0].rings);
  ASSERT_EQ(out.subpaths.size(), 2u);
  EXPECT_EQ(out.fill_rule, FillRule::EvenOdd);
  FilledPath filled{out.to_bezpath(), out.fill_rule};
  EXPECT_TRUE(boolean::contains_point(filled, {1, 1}));
  EXPECT_FALSE(boolean::contains_point(filled, {4.5, 4.5}));
}

TEST(SubSegment, PartsBetweenParameters) {
  CubicBez c{{0, 0}, {10, 30}, {40, -20}, {50, 10}};
  EXPECT_EQ(sub_segment(c, 0, 1), c);
  EXPECT_EQ(sub_segment(c, 1e-13, 0.9999999999999), c);
  for (auto [a, b] : {std::pair{0.2, 0.7}, {0.0, 0.4}, {0.6, 1.0}, {0.3, 0.3}}) {
    CubicBez s = sub_segment(c, a, b);
    for (int k = 0; k <= 8; ++k) {
      double u = k / 8.0;
      expect_near(s.eval(u), c.eval(a + (b - a) * u), 1e-9, "forward");
    }
    CubicBez back = sub_segment(c, b, a);
    EXPECT_EQ(back, (CubicBez{s.p3, s.p2, s.p1, s.p0}));
  }
  auto boxes = segment_boxes(std::vector{c}, 0.5);
  EXPECT_EQ(boxes[0], (Rect{-0.5, -20.5, 50.5, 30.5}));
}

}  // namespace
}  // namespace geom::shape_builder
