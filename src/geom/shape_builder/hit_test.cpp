#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geom/shape_builder/shape_builder.hpp"
#include "geom/shape_builder/test_shapes.hpp"
#include "geom/test_print.hpp"

namespace geom::shape_builder {
namespace {

using namespace testing;
using Indices = std::vector<std::size_t>;

RegionFace face(std::vector<Ring> rings, double area) {
  return {std::move(rings), {0}, area};
}
Ring rect_ring(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}
RegionEdge edge(Point a, Point b) {
  return {{{PathNode::corner(a), PathNode::corner(b)}, false}, 0, 0, 0};
}

TEST(FaceAt, BoxesAreHalfOpenAndTheSmallestFaceWins) {
  std::vector<VectorPath> src = {square(0, 0, 10, 10), square(5, 5, 15, 15)};
  ShapeRegions r = build_regions(src, std::nullopt, 0.05);
  ASSERT_EQ(r.faces.size(), 3u);
  struct Case {
    const char* name;
    Point p;
    std::optional<std::size_t> want;
  };
  const std::vector<Case> cases = {
      {"inside the L", {2, 2}, 0},
      {"inside the overlap", {7, 7}, 1},
      {"inside the later square only", {12, 12}, 2},
      {"outside", {20, 2}, std::nullopt},
      {"left edge of the L is inside", {0, 5}, 0},
      {"right side of the first square's box", {10, 2}, std::nullopt},
      {"bottom side of the first square's box", {2, 10}, std::nullopt},
      {"shared boundary in both boxes: smaller face", {7, 5}, 1},
      {"vertical boundary at the overlap's max x: only the right face", {10, 7}, 2},
      {"NaN", {std::nan(""), 1}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(face_at(r, c.p), c.want) << c.name;
}

TEST(FaceAt, HolesAndTies) {
  ShapeRegions r;
  r.faces = {face({rect_ring(0, 0, 10, 10), rect_ring(3, 3, 6, 6)}, 91),
             face({rect_ring(3, 3, 6, 6)}, 9), face({}, 0)};
  EXPECT_EQ(face_at(r, {4, 4}), 1u) << "the face filling the hole";
  r.faces.erase(r.faces.begin() + 1);
  EXPECT_EQ(face_at(r, {4, 4}), std::nullopt);
  EXPECT_EQ(face_at(r, {1, 1}), 0u);
  // Equal areas: the earlier face stays.
  r.faces = {face({rect_ring(0, 0, 10, 10)}, 100), face({rect_ring(0, 0, 10, 10)}, 100)};
  EXPECT_EQ(face_at(r, {5, 5}), 0u);
}

TEST(EdgeAt, NearestWithinRadiusLaterOnTies) {
  ShapeRegions r;
  r.edges = {edge({0, 0}, {10, 0}), edge({0, 2}, {10, 2}), edge({0, 50}, {10, 50})};
  EXPECT_EQ(edge_at(r, {5, 1}, 2.0), 1u) << "equal distance: the later edge";
  EXPECT_EQ(edge_at(r, {5, 0.5}, 2.0), 0u);
  EXPECT_EQ(edge_at(r, {5, 10}, 2.0), std::nullopt);
  EXPECT_EQ(edge_at(r, {-2, 50}, 2.0), 2u) << "exactly at the radius, on the grown box's minimum";
  EXPECT_EQ(edge_at(r, {12, 50}, 2.0), std::nullopt) << "the grown box is open at its maximum";
  EXPECT_EQ(edge_at(r, {5, 52}, 2.0), std::nullopt) << "likewise below";
  EXPECT_EQ(edge_at(r, {5, 51.999}, 2.0), 2u);
}

TEST(SweepTouch, SamplesAStrokeAndAppendsEachIndexOnce) {
  std::vector<VectorPath> src = {square(0, 0, 10, 10), square(5, 5, 15, 15),
                                 polyline({{-5, 12}, {20, 12}})};
  ShapeRegions r = build_regions(src, std::nullopt, 0.05);
  ASSERT_EQ(r.faces.size(), 4u);  // the line cuts the later square
  Indices faces = {2}, edges;
  sweep_touch(r, faces, edges, {1, 1}, {14, 14}, 0.5);
  EXPECT_EQ(faces.size(), 4u);
  EXPECT_EQ(faces.front(), 2u) << "already listed: stays first";
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(r.edges[edges[0]].ordinal, 1u) << "the piece inside the square";

  Indices f1, e1;
  sweep_touch(r, f1, e1, {12, 12}, {12, 12}, 0.5);
  EXPECT_LE(f1.size(), 1u);
  EXPECT_LE(e1.size(), 1u);
}

TEST(SweepTouch, LongJumpsAreSampledAtMost2001Times) {
  // A strip at every 0.5 units along x: each sample lands on its own strip.
  ShapeRegions r;
  for (int i = 0; i <= 20000; ++i) {
    double x = i * 0.5;
    r.faces.push_back(face({rect_ring(x - 0.1, -1, x + 0.1, 1)}, 0.4));
  }
  Indices faces, edges;
  sweep_touch(r, faces, edges, {0, 0}, {10000, 0}, 0.1);
  EXPECT_EQ(faces.size(), 2001u);
  faces.clear();
  sweep_touch(r, faces, edges, {0, 0}, {100, 0}, 0.1);
  EXPECT_EQ(faces.size(), 201u) << "400 samples, every other one on a strip";
  faces.clear();
  sweep_touch(r, faces, edges, {0, 0}, {std::nan(""), 0}, 0.1);
  EXPECT_LE(faces.size(), 1u);
}

TEST(RectTouch, FacesByCornerEdgeOrContainmentAndEdgesBySamples) {
  ShapeRegions r;
  r.faces = {face({rect_ring(0, 0, 100, 100)}, 10000), face({rect_ring(200, 0, 210, 10)}, 100),
             face({rect_ring(300, 0, 310, 10)}, 100)};
  r.edges = {edge({0, 150}, {100, 150}), edge({0, 160}, {1000, 160})};
  struct Case {
    const char* name;
    Point a, b;
    Indices faces, edges;
  };
  const std::vector<Case> cases = {
      {"wholly inside a face", {40, 40}, {60, 60}, {0}, {}},
      {"holding a face's corner", {195, 5}, {205, 20}, {1}, {}},
      {"crossing a face without a corner inside", {205, -5}, {206, 20}, {1}, {}},
      {"side on a face's edge", {310, -5}, {320, 20}, {2}, {}},
      {"corners in any order", {320, 20}, {310, -5}, {2}, {}},
      {"NaN takes the other corner", {std::nan(""), 5}, {400, 8}, {}, {}},
      {"edge samples inside", {400, 155}, {600, 165}, {}, {1}},
      {"both edges and a face", {50, 50}, {120, 170}, {0}, {0, 1}},
      {"nothing", {500, 500}, {600, 600}, {}, {}},
  };
  for (const Case& c : cases) {
    Indices faces, edges;
    rect_touch(r, c.a, c.b, faces, edges);
    EXPECT_EQ(faces, c.faces) << c.name;
    EXPECT_EQ(edges, c.edges) << c.name;
  }
}

}  // namespace
}  // namespace geom::shape_builder
