#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geom/shape_builder/shape_builder.hpp"
#include "geom/shape_builder/test_shapes.hpp"
#include "geom/test_print.hpp"

namespace geom::shape_builder {
namespace {

using namespace testing;
using Owners = std::vector<std::size_t>;

void expect_box(const Ring& ring, Rect want, const std::string& what) {
  Rect got = box_of(ring);
  EXPECT_NEAR(got.x0, want.x0, 1e-6) << what;
  EXPECT_NEAR(got.y0, want.y0, 1e-6) << what;
  EXPECT_NEAR(got.x1, want.x1, 1e-6) << what;
  EXPECT_NEAR(got.y1, want.y1, 1e-6) << what;
}

TEST(BuildRegions, TwoOverlappingSquaresGiveThreeFacesInOrder) {
  std::vector<VectorPath> src = {square(0, 0, 10, 10), square(5, 5, 15, 15)};
  ShapeRegions r = build_regions(src, std::nullopt, 0.05);
  ASSERT_FALSE(r.too_many);
  EXPECT_EQ(r.source_count, 2u);
  EXPECT_EQ(r.tolerance, 0.05);
  ASSERT_EQ(r.faces.size(), 3u);
  EXPECT_EQ(r.faces[0].owners, (Owners{0}));
  EXPECT_EQ(r.faces[1].owners, (Owners{0, 1}));
  EXPECT_EQ(r.faces[2].owners, (Owners{1}));
  EXPECT_NEAR(r.faces[0].area, 75, 1e-6);
  EXPECT_NEAR(r.faces[1].area, 25, 1e-6);
  EXPECT_NEAR(r.faces[2].area, 75, 1e-6);
  for (const RegionFace& f : r.faces) ASSERT_EQ(f.rings.size(), 1u);
  expect_box(r.faces[0].rings[0], {0, 0, 10, 10}, "first minus second");
  expect_box(r.faces[1].rings[0], {5, 5, 10, 10}, "intersection");
  expect_box(r.faces[2].rings[0], {5, 5, 15, 15}, "second minus first");
  EXPECT_TRUE(r.edges.empty());
  // Every segment of both squares, closing segments included.
  ASSERT_EQ(r.segments.size(), 8u);
  EXPECT_EQ(r.segments[3], (CubicBez{{0, 10}, {0, 10}, {0, 0}, {0, 0}}));
  EXPECT_EQ(r.segments[4].p0, (Point{5, 5}));
}

TEST(BuildRegions, NestingRemaindersAndSmallOverlaps) {
  // A small square inside a larger, earlier one: a hole, and no remainder
  // for the later square.
  std::vector<VectorPath> nested = {square(0, 0, 10, 10), square(3, 3, 6, 6)};
  ShapeRegions r = build_regions(nested, std::nullopt, 0.05);
  ASSERT_EQ(r.faces.size(), 2u);
  EXPECT_EQ(r.faces[0].owners, (Owners{0}));
  ASSERT_EQ(r.faces[0].rings.size(), 2u);
  expect_box(r.faces[0].rings[0], {0, 0, 10, 10}, "outer");
  expect_box(r.faces[0].rings[1], {3, 3, 6, 6}, "hole");
  EXPECT_NEAR(r.faces[0].area, 91, 1e-6);
  EXPECT_EQ(r.faces[1].owners, (Owners{0, 1}));

  // An overlap of 0.01 does not split the earlier square.
  std::vector<VectorPath> touching = {square(0, 0, 10, 10), square(9.9, 9.9, 19.9, 19.9)};
  r = build_regions(touching, std::nullopt, 0.05);
  ASSERT_EQ(r.faces.size(), 2u);
  EXPECT_EQ(r.faces[0].owners, (Owners{0}));
  EXPECT_NEAR(r.faces[0].area, 100, 1e-6);
  EXPECT_EQ(r.faces[1].owners, (Owners{1}));
  EXPECT_NEAR(r.faces[1].area, 100 - 0.01, 1e-6);

  // A square wholly covered by earlier ones leaves no face of its own.
  std::vector<VectorPath> covered = {square(0, 0, 10, 10), square(10, 0, 20, 10),
                                     square(5, 2, 15, 8)};
  r = build_regions(covered, std::nullopt, 0.05);
  ASSERT_EQ(r.faces.size(), 4u);
  for (const RegionFace& f : r.faces) EXPECT_NE(f.owners, (Owners{2}));
}

TEST(BuildRegions, OpenLinesCutClosedFaces) {
  struct Case {
    const char* name;
    VectorPath line;
    std::size_t faces;
    std::size_t edges;
  };
  const std::vector<Case> cases = {
      {"crossing completely", polyline({{-5, 4}, {15, 6}}), 2, 3},
      {"ending exactly on the far side", polyline({{-5, 5}, {10, 5}}), 2, 2},
      {"ending inside", polyline({{-5, 5}, {5, 5}}), 1, 2},
      {"starting inside", polyline({{5, 5}, {15, 5}}), 1, 2},
      {"missing the square", polyline({{-5, 20}, {15, 20}}), 1, 1},
      {"bent through twice", polyline({{-5, 2}, {5, 2}, {5, 20}}), 2, 3},
  };
  for (const Case& c : cases) {
    std::vector<VectorPath> src = {square(0, 0, 10, 10), c.line};
    ShapeRegions r = build_regions(src, std::nullopt, 0.05);
    ASSERT_FALSE(r.too_many) << c.name;
    EXPECT_EQ(r.faces.size(), c.faces) << c.name;
    EXPECT_EQ(r.edges.size(), c.edges) << c.name;
    for (const RegionFace& f : r.faces) EXPECT_EQ(f.owners, (Owners{0})) << c.name;
    double area = 0;
    for (const RegionFace& f : r.faces) area += f.area;
    EXPECT_NEAR(area, 100, 1e-3) << c.name;
    for (std::size_t i = 0; i < r.edges.size(); ++i) {
      EXPECT_EQ(r.edges[i].source, 1u);
      EXPECT_EQ(r.edges[i].subpath, 0u);
      EXPECT_EQ(r.edges[i].ordinal, i);
    }
  }
}

TEST(BuildRegions, GapsSingleNodesAndSlivers) {
  // An open triangle whose ends are 2 apart.
  VectorPath tri = polyline({{0, 0}, {10, 0}, {5, 8}, {2, 0}});
  BuilderOptions close{3.0, true, false};
  ShapeRegions r = build_regions(std::vector{tri}, close, 0.05);
  ASSERT_EQ(r.faces.size(), 1u);
  EXPECT_TRUE(r.edges.empty());
  EXPECT_EQ(r.segments.size(), 4u) << "closing segment included";
  close.gap = 1.5;
  r = build_regions(std::vector{tri}, close, 0.05);
  EXPECT_TRUE(r.faces.empty());
  EXPECT_EQ(r.edges.size(), 1u);
  r = build_regions(std::vector{tri}, std::nullopt, 0.05);
  EXPECT_TRUE(r.faces.empty());
  EXPECT_EQ(r.edges.size(), 1u);
  EXPECT_EQ(r.segments.size(), 3u);

  // With close_gaps, a cut is lengthened by the gap: a line stopping 2
  // short of the far side still cuts.
  std::vector<VectorPath> short_line = {square(0, 0, 10, 10), polyline({{-5, 5}, {8, 5}})};
  EXPECT_EQ(build_regions(short_line, std::nullopt, 0.05).faces.size(), 1u);
  EXPECT_EQ(build_regions(short_line, BuilderOptions{3.0, true, false}, 0.05).faces.size(), 2u);

  // A subpath of one node contributes nothing.
  VectorPath dot = polyline({{5, 5}});
  r = build_regions(std::vector{dot, square(0, 0, 10, 10)}, std::nullopt, 0.05);
  EXPECT_EQ(r.faces.size(), 1u);
  EXPECT_EQ(r.faces[0].owners, (Owners{1}));
  EXPECT_EQ(r.segments.size(), 4u);
  EXPECT_TRUE(r.edges.empty());

  // A strip of 100 × 0.015 is thinner than 0.01 of its perimeter.
  EXPECT_TRUE(
      build_regions(std::vector{square(0, 0, 100, 0.015)}, std::nullopt, 0.05).faces.empty());
  EXPECT_EQ(build_regions(std::vector{square(0, 0, 100, 0.03)}, std::nullopt, 0.05).faces.size(),
            1u);
}

TEST(BuildRegions, LimitsAndTolerance) {
  std::vector<VectorPath> many;
  for (int i = 0; i < 25; ++i) many.push_back(square(i, 0, i + 10, 10));
  ShapeRegions r = build_regions(many, std::nullopt, 0.05);
  EXPECT_TRUE(r.too_many);
  EXPECT_TRUE(r.faces.empty());
  EXPECT_EQ(r.source_count, 25u);
  many.pop_back();
  r = build_regions(many, std::nullopt, 0.05);
  EXPECT_FALSE(r.too_many);
  EXPECT_EQ(r.source_count, 24u);

  // 401 separate squares in one source: 401 faces.
  VectorPath dots{{}, FillRule::NonZero};
  for (int i = 0; i < 401; ++i) dots.subpaths.push_back(square_subpath(i * 3, 0, i * 3 + 2, 2));
  EXPECT_TRUE(build_regions(std::vector{dots}, std::nullopt, 0.05).too_many);
  dots.subpaths.pop_back();
  r = build_regions(std::vector{dots}, std::nullopt, 0.05);
  EXPECT_FALSE(r.too_many);
  EXPECT_EQ(r.faces.size(), 400u);

  // Stripes by the bits of a column number: every source splits every
  // piece, so the pieces double until they pass the limit.
  std::vector<VectorPath> stripes;
  for (int bit = 0; bit < 9; ++bit) {
    VectorPath s{{}, FillRule::NonZero};
    for (int col = 0; col < 512; ++col)
      if (col & (1 << bit)) s.subpaths.push_back(square_subpath(col, 0, col + 1, 10));
    stripes.push_back(s);
  }
  EXPECT_TRUE(build_regions(stripes, std::nullopt, 0.05).too_many);

  for (auto [asked, want] :
       {std::pair{0.001, 0.01}, {0.2, 0.2}, {std::nan(""), 0.05}, {INFINITY, 0.05}})
    EXPECT_EQ(build_regions(std::vector{square(0, 0, 1, 1)}, std::nullopt, asked).tolerance, want);
}

// ---------------------------------------------------------------------------
// Edges of open paths

std::vector<RegionEdge> edges_of(std::vector<VectorPath> src) {
  ShapeRegions r = build_regions(src, std::nullopt, 0.05);
  EXPECT_FALSE(r.too_many);
  return r.edges;
}

// Joins pieces back as the outcome does.
path::Subpath rejoined(const std::vector<RegionEdge>& edges) {
  std::vector<path::Subpath> run;
  for (const RegionEdge& e : edges) run.push_back(e.piece);
  std::vector<NewShape> shapes;
  join_pieces(0, run, shapes);
  EXPECT_TRUE(run.empty());
  return shapes.at(0).path.subpaths.at(0);
}

TEST(OpenEdges, LineThroughASquareIsCutAtTheOutline) {
  auto edges = edges_of({square(0, 0, 10, 10), polyline({{-5, 5}, {15, 5}})});
  ASSERT_EQ(edges.size(), 3u);
  EXPECT_NEAR(edges[0].piece.nodes.back().anchor.x, 0, 1e-6);
  EXPECT_NEAR(edges[1].piece.nodes.front().anchor.x, 0, 1e-6);
  EXPECT_NEAR(edges[1].piece.nodes.back().anchor.x, 10, 1e-6);
  for (const RegionEdge& e : edges) {
    ASSERT_EQ(e.piece.nodes.size(), 2u);
    EXPECT_FALSE(e.piece.closed);
    // Cut by de Casteljau: the handles of a cut line lie on the line.
    for (const PathNode& n : e.piece.nodes)
      for (Point q : {n.anchor, n.in, n.out}) EXPECT_EQ(q.y, 5.0);
  }
  EXPECT_EQ(edges[0].piece.nodes.back().anchor, edges[1].piece.nodes.front().anchor);
}

TEST(OpenEdges, UncutPathComesBackWhole) {
  VectorPath s{
      {{{PathNode{{0, 0}, {-3, -3}, {0, 5}, true}, PathNode{{10, 0}, {10, 5}, {12, 7}, true},
         PathNode{{20, 0}, {18, -4}, {25, 5}, true}},
        false}},
      FillRule::NonZero};
  auto edges = edges_of({s});
  ASSERT_EQ(edges.size(), 1u);
  const auto& n = edges[0].piece.nodes;
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[0], (PathNode{{0, 0}, {0, 0}, {0, 5}, false}));
  EXPECT_EQ(n[1], s.subpaths[0].nodes[1]);
  EXPECT_EQ(n[2], (PathNode{{20, 0}, {18, -4}, {20, 0}, true}));
}

TEST(OpenEdges, CutsAtNodesNearEndsAndCloseTogether) {
  // The crossing lies exactly on the node between two segments: a cut
  // there, no piece of zero length.
  auto at_node = edges_of({square(0, 0, 10, 10), polyline({{-5, 5}, {0, 5}, {5, 5}})});
  ASSERT_EQ(at_node.size(), 2u);
  EXPECT_EQ(at_node[0].piece.nodes.size(), 2u);
  EXPECT_EQ(at_node[0].piece.nodes.back().anchor, (Point{0, 5}));
  EXPECT_EQ(at_node[1].piece.nodes.front(), PathNode::corner({0, 5}));
  EXPECT_EQ(at_node[1].piece.nodes.back().anchor, (Point{5, 5}));

  // A crossing at the path's very end makes no cut.
  EXPECT_EQ(edges_of({square(0, 0, 10, 10), polyline({{-5, 5}, {0, 5}})}).size(), 1u);

  // Two crossings within one sample interval (1/24 of a long segment) are
  // found as at most one cut.
  auto thin = edges_of({square(1, -5, 2, 5), polyline({{-100, 0}, {100, 0}})});
  EXPECT_LE(thin.size(), 2u);
}

TEST(OpenEdges, PiecesJoinBackIntoTheSourceCurve) {
  // An S-curve through a circle and a square.
  VectorPath s{
      {{{PathNode{{-30, 0}, {-30, 0}, {-10, -40}, false},
         PathNode{{10, 0}, {0, 30}, {20, -30}, true}, PathNode{{50, 0}, {40, 40}, {50, 0}, false}},
        false}},
      FillRule::NonZero};
  auto edges = edges_of({circle({0, 0}, 12), square(25, -10, 45, 10), s});
  ASSERT_GE(edges.size(), 4u);
  for (std::size_t i = 0; i + 1 < edges.size(); ++i)
    EXPECT_EQ(edges[i].piece.nodes.back().anchor, edges[i + 1].piece.nodes.front().anchor);
  path::Subpath joined = rejoined(edges);
  const path::Subpath& src = s.subpaths[0];
  // Exact distance from a point to a list of cubics.
  auto gap = [](const std::vector<CubicBez>& curve, Point p) {
    double best = INFINITY;
    for (const CubicBez& c : curve)
      best = std::min(best, std::sqrt(nearest(PathSeg(c), p).distance_sq));
    return best;
  };
  auto src_curve = src.cubic_segments(0, 2);
  auto joined_curve = joined.cubic_segments(0, joined.segment_count());
  for (const CubicBez& c : src_curve)
    for (int k = 0; k <= 64; ++k) EXPECT_LT(gap(joined_curve, c.eval(k / 64.0)), 1e-6) << k;
  for (const CubicBez& c : joined_curve)
    for (int k = 0; k <= 16; ++k) EXPECT_LT(gap(src_curve, c.eval(k / 16.0)), 1e-6) << k;
  // The source's own nodes survive inside the pieces.
  EXPECT_EQ(joined.nodes.front().anchor, src.nodes.front().anchor);
  EXPECT_EQ(joined.nodes.back().anchor, src.nodes.back().anchor);
}

TEST(Membership, OneFlagPerSourceByItsFillRule) {
  BezPath two_squares =
      VectorPath{{square_subpath(0, 0, 10, 10), square_subpath(2, 2, 8, 8)}, FillRule::NonZero}
          .to_bezpath();
  std::vector<std::optional<FilledPath>> outlines = {FilledPath{two_squares, FillRule::EvenOdd},
                                                     std::nullopt,
                                                     FilledPath{two_squares, FillRule::NonZero}};
  EXPECT_EQ(membership(outlines, {5, 5}), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(membership(outlines, {1, 5}), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(membership(outlines, {50, 5}), (std::vector<bool>{false, false, false}));
}

}  // namespace
}  // namespace geom::shape_builder
