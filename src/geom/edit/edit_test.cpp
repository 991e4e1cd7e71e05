#include "geom/edit/edit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "geom/test_print.hpp"

namespace geom::edit {
namespace {

using path::PathNode;

PathNode corner(double x, double y) {
  return PathNode::corner({x, y});
}
PathNode node(Point anchor, Point in, Point out, bool smooth = false) {
  return {anchor, in, out, smooth};
}
Subpath open(std::vector<PathNode> nodes) {
  return {std::move(nodes), false};
}
Subpath closed(std::vector<PathNode> nodes) {
  return {std::move(nodes), true};
}
VectorPath make_path(std::vector<Subpath> subpaths) {
  return {std::move(subpaths), FillRule::NonZero};
}

// A quarter-circle-like arc from (0, 0) to (100, 0) bulging up to y = -75.
VectorPath arch() {
  return make_path(
      {open({node({0, 0}, {0, 0}, {0, -100}), node({100, 0}, {100, -100}, {100, 0})})});
}

TEST(HitNode, PicksNearestAnchorOrHandleAndBreaksTiesTowardsTheLater) {
  // Node 1's out handle lies exactly on node 2's anchor.
  VectorPath p = make_path(
      {open({corner(0, 0), node({10, 0}, {10, 0}, {20, 0}), corner(20, 0)}), open({corner(0, 0)})});
  struct Case {
    const char* name;
    Point at;
    double radius;
    bool handles;
    std::optional<NodeHit> want;
  };
  const std::vector<Case> cases = {
      {"radius 0 hits only the exact position",
       {10, 0},
       0.0,
       false,
       NodeHit{{0, 1}, NodePart::Anchor}},
      {"radius 0 a hair away hits nothing", {10, 1e-12}, 0.0, false, std::nullopt},
      {"out of radius", {5, 5}, 3.0, true, std::nullopt},
      {"equally near anchors: the last wins",
       {0, 0},
       1.0,
       false,
       NodeHit{{1, 0}, NodePart::Anchor}},
      {"handle on another anchor wins over it", {20, 0}, 1.0, true, NodeHit{{0, 1}, NodePart::Out}},
      {"without handles the anchor stays", {20, 0}, 1.0, false, NodeHit{{0, 2}, NodePart::Anchor}},
      {"nearer anchor beats a farther handle",
       {11, 0},
       20.0,
       true,
       NodeHit{{0, 1}, NodePart::Anchor}},
      {"NaN radius hits nothing", {10, 0}, std::nan(""), true, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(hit_node(p, c.at, c.radius, c.handles), c.want) << c.name;
}

TEST(HitNode, HandlesOnTheirAnchorAreNotCandidates) {
  VectorPath p = make_path({open({node({0, 0}, {0, 0}, {0, 0}), node({50, 0}, {40, 0}, {50, 0})})});
  auto hit = hit_node(p, {41, 0}, 5.0, true);
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit, (NodeHit{{0, 1}, NodePart::In}));
  EXPECT_EQ(hit_node(p, {0, 0}, 1.0, true), (NodeHit{{0, 0}, NodePart::Anchor}));
}

TEST(NearestSegmentPoint, FindsTheParameterOnACurve) {
  VectorPath p = arch();
  CubicBez c{{0, 0}, {0, -100}, {100, -100}, {100, 0}};
  for (double t : {0.0, 0.1, 0.37, 0.5, 0.9, 1.0}) {
    Vec2 d = c.deriv(t);
    Point q = c.eval(t) + Point{d.y, -d.x} / length(d) * 1e-3;  // outward normal
    auto hit = nearest_segment_point(p, q, 1.0);
    ASSERT_TRUE(hit) << t;
    EXPECT_NEAR(hit->t, t, 1e-5) << t;
    EXPECT_NEAR(hit->distance, 1e-3, 1e-5) << t;
    EXPECT_EQ(hit->subpath, 0u);
    EXPECT_EQ(hit->segment, 0u);
  }
  EXPECT_FALSE(nearest_segment_point(p, {50, 50}, 10.0));
}

TEST(NearestSegmentPoint, IgnoresSingleNodesAndKeepsTheEarlierOfEqualSegments) {
  // Subpath 0 is one node right at the point; the two squares' sides at
  // x = 10 are equally near; the closing segment of the closed one counts.
  VectorPath p =
      make_path({closed({corner(5, 5)}), open({corner(10, 0), corner(10, 10)}),
                 closed({corner(100, 0), corner(90, 0), corner(90, 10), corner(110, 10)}),
                 open({corner(10, 10), corner(10, 0)})});
  auto hit = nearest_segment_point(p, {5, 5}, 100.0);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->subpath, 1u);
  EXPECT_EQ(hit->segment, 0u);
  EXPECT_DOUBLE_EQ(hit->distance, 5.0);

  auto closing = nearest_segment_point(p, {105, 5}, 100.0);
  ASSERT_TRUE(closing);
  EXPECT_EQ(closing->subpath, 2u);
  EXPECT_EQ(closing->segment, 3u);  // (110, 10) back to (100, 0)
  EXPECT_NEAR(closing->t, 0.5, 1e-6);
  EXPECT_NEAR(closing->distance, 0.0, 1e-6);
}

TEST(InsertNode, StraightSegmentGetsACornerAndLeavesNeighboursAlone) {
  VectorPath p = make_path({open({node({0, 0}, {-5, 0}, {0, 0}), corner(10, 0)})});
  VectorPath before = p;
  NodeRef r = insert_node(p, 0, 0, 0.5);
  EXPECT_EQ(r, (NodeRef{0, 1}));
  ASSERT_EQ(p.subpaths[0].nodes.size(), 3u);
  EXPECT_EQ(p.subpaths[0].nodes[1], corner(5, 0));
  EXPECT_EQ(p.subpaths[0].nodes[0], before.subpaths[0].nodes[0]);
  EXPECT_EQ(p.subpaths[0].nodes[2], before.subpaths[0].nodes[1]);
}

TEST(InsertNode, StraightSegmentCornerLandsWhereTheSegmentWasHit) {
  for (double x : {3.0, 40.0, 77.0}) {
    VectorPath p = make_path({open({corner(0, 0), corner(100, 0)})});
    const auto hit = nearest_segment_point(p, {x, 5}, 6);
    ASSERT_TRUE(hit);
    insert_node(p, hit->subpath, hit->segment, hit->t);
    EXPECT_NEAR(p.subpaths[0].nodes[1].anchor.x, x, 1e-3);
    EXPECT_EQ(p.subpaths[0].nodes[1].anchor.y, 0);
  }
}

TEST(InsertNode, CurveSplitKeepsTheShapeAndShortensBothHandles) {
  VectorPath p = arch();
  CubicBez original{{0, 0}, {0, -100}, {100, -100}, {100, 0}};
  const double t = 0.3;
  insert_node(p, 0, 0, t);
  const auto& n = p.subpaths[0].nodes;
  ASSERT_EQ(n.size(), 3u);
  EXPECT_TRUE(n[1].smooth);
  EXPECT_NEAR(distance(n[1].anchor, original.eval(t)), 0.0, 1e-12);
  EXPECT_EQ(n[0].out, (Point{0, -30}));   // lerp(anchor, out, t)
  EXPECT_EQ(n[2].in, (Point{100, -70}));  // lerp(in, anchor, t)
  auto halves = p.subpaths[0].cubic_segments(0, 2);
  for (int k = 0; k <= 10; ++k) {
    double u = k / 10.0;
    Point a = halves[0].eval(u), b = original.eval(u * t);
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    Point c = halves[1].eval(u), d = original.eval(t + u * (1 - t));
    EXPECT_NEAR(c.x, d.x, 1e-9);
    EXPECT_NEAR(c.y, d.y, 1e-9);
  }
}

TEST(InsertNode, ClosingSegmentAppendsAtTheEnd) {
  VectorPath p = make_path({closed({corner(0, 0), corner(10, 0), corner(10, 10)})});
  NodeRef r = insert_node(p, 0, 2, 0.5);
  EXPECT_EQ(r, (NodeRef{0, 3}));
  EXPECT_EQ(p.subpaths[0].nodes.back(), corner(5, 5));
  EXPECT_TRUE(p.subpaths[0].closed);
}

TEST(DeleteNode, NeedsThreeNodesAndExistingIndices) {
  VectorPath three =
      make_path({closed({corner(0, 0), corner(10, 0), node({10, 10}, {9, 9}, {11, 11})})});
  VectorPath two = make_path({open({corner(0, 0), corner(10, 0)})});
  EXPECT_FALSE(delete_node(two, 0, 0));
  EXPECT_EQ(two.subpaths[0].nodes.size(), 2u);
  EXPECT_FALSE(delete_node(three, 1, 0));
  EXPECT_FALSE(delete_node(three, 0, 3));
  EXPECT_TRUE(delete_node(three, 0, 1));
  ASSERT_EQ(three.subpaths[0].nodes.size(), 2u);
  EXPECT_TRUE(three.subpaths[0].closed);
  EXPECT_EQ(three.subpaths[0].nodes[1], node({10, 10}, {9, 9}, {11, 11}));
}

TEST(NodeLists, AllRefsAndOpenCandidates) {
  VectorPath p =
      make_path({open({corner(0, 0), corner(1, 0)}), closed({corner(0, 0), corner(1, 1)}),
                 open({corner(5, 5)}), open({corner(0, 0), corner(2, 0), corner(3, 0)})});
  EXPECT_EQ(all_node_refs(p),
            (std::vector<NodeRef>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {3, 0}, {3, 1}, {3, 2}}));
  EXPECT_EQ(open_subpath_indices(p), (std::vector<std::size_t>{0, 3}));
}

TEST(Reverse, RunsEverySegmentBackwardsAndKeepsFlags) {
  Subpath s = closed({node({0, 0}, {-1, 1}, {2, -3}, true), node({10, 0}, {8, -2}, {10, 0}),
                      node({5, 8}, {6, 9}, {4, 7}, true)});
  Subpath r = reversed_subpath(s);
  EXPECT_TRUE(r.closed);
  ASSERT_EQ(r.nodes.size(), 3u);
  EXPECT_EQ(r.nodes[0], node({5, 8}, {4, 7}, {6, 9}, true));
  // Every segment of the reversal is a segment of the original, backwards.
  auto fwd = s.cubic_segments(0, 3);
  auto back = r.cubic_segments(0, 3);
  for (std::size_t i = 0; i < 3; ++i) {
    const CubicBez& b = back[i];
    bool found = false;
    for (const CubicBez& f : fwd) found |= (f == CubicBez{b.p3, b.p2, b.p1, b.p0});
    EXPECT_TRUE(found) << i;
  }
  EXPECT_EQ(reversed_subpath(r), s);

  VectorPath p = make_path({s, open({corner(0, 0), corner(1, 0)})});
  p.fill_rule = FillRule::EvenOdd;
  const std::size_t idx[] = {1, 7};
  VectorPath q = reverse_subpaths(p, idx);
  EXPECT_EQ(q.subpaths[0], s);
  EXPECT_EQ(q.subpaths[1], open({corner(1, 0), corner(0, 0)}));
  EXPECT_EQ(q.fill_rule, FillRule::EvenOdd);
}

TEST(JoinSubpaths, MergesCloseEndsAndLinksFarOnes) {
  struct Case {
    double gap;
    std::size_t want_nodes;
  };
  for (Case c : {Case{0.009, 3}, Case{0.01, 4}}) {
    Subpath a = open({corner(-10, 0), node({0, 0}, {-2, 1}, {0, 0}, true)});
    Subpath b = open({node({c.gap, 0}, {9, 9}, {2, -1}, true), corner(10, 0)});
    Subpath j = join_subpaths(a, true, b, true);
    ASSERT_EQ(j.nodes.size(), c.want_nodes) << c.gap;
    EXPECT_FALSE(j.closed);
    if (c.want_nodes == 3) {
      // L keeps its anchor and in handle, takes F's out handle, is a corner.
      EXPECT_EQ(j.nodes[1], node({0, 0}, {-2, 1}, {2, -1}, false));
    } else {
      EXPECT_EQ(j.nodes[1], node({0, 0}, {-2, 1}, {0, 0}, true));
      EXPECT_EQ(j.nodes[2], node({c.gap, 0}, {c.gap, 0}, {2, -1}, true));
    }
  }
}

TEST(JoinSubpaths, DirectionFlagsReverseBeforeJoining) {
  Subpath a = open({corner(0, 0), corner(10, 0)});
  Subpath b = open({corner(20, 0), corner(30, 0)});
  auto anchors = [](const Subpath& s) {
    std::vector<double> xs;
    for (const PathNode& n : s.nodes) xs.push_back(n.anchor.x);
    return xs;
  };
  EXPECT_EQ(anchors(join_subpaths(a, true, b, true)), (std::vector<double>{0, 10, 20, 30}));
  EXPECT_EQ(anchors(join_subpaths(a, false, b, true)), (std::vector<double>{10, 0, 20, 30}));
  EXPECT_EQ(anchors(join_subpaths(a, true, b, false)), (std::vector<double>{0, 10, 30, 20}));
  Subpath closed_first = closed({corner(0, 0), corner(1, 0)});
  EXPECT_TRUE(join_subpaths(closed_first, true, b, true).closed);
}

TEST(JoinEndpoints, SameSubpathCloses) {
  // Two nodes never merge, even on the same spot.
  VectorPath two = make_path({open({node({0, 0}, {0, 0}, {3, 3}), node({0, 0}, {1, 1}, {0, 0})})});
  join_endpoints(two, 0, false, 0, true);
  EXPECT_TRUE(two.subpaths[0].closed);
  ASSERT_EQ(two.subpaths[0].nodes.size(), 2u);
  EXPECT_TRUE(two.subpaths[0].nodes[0].in_on_anchor());
  EXPECT_TRUE(two.subpaths[0].nodes[1].out_on_anchor());
  EXPECT_EQ(two.subpaths[0].nodes[0].out, (Point{3, 3}));

  VectorPath near =
      make_path({open({corner(0, 0), corner(10, 0), node({0.005, 0}, {4, 4}, {0.005, 0})})});
  join_endpoints(near, 0, true, 0, false);
  ASSERT_EQ(near.subpaths[0].nodes.size(), 2u);
  EXPECT_TRUE(near.subpaths[0].closed);
  EXPECT_EQ(near.subpaths[0].nodes[0].in, (Point{4, 4}));

  VectorPath far = make_path({open({corner(0, 0), corner(10, 0), node({0, 5}, {2, 2}, {1, 1})})});
  join_endpoints(far, 0, true, 0, false);
  ASSERT_EQ(far.subpaths[0].nodes.size(), 3u);
  EXPECT_EQ(far.subpaths[0].nodes[2], node({0, 5}, {2, 2}, {0, 5}));
}

TEST(JoinEndpoints, TwoSubpathsReplaceTheFirstAndDropTheSecond) {
  struct Case {
    const char* name;
    bool i_start, j_start;
    std::vector<double> want;  // anchors x of the joined subpath
  };
  const std::vector<Case> cases = {
      {"end of i to start of j", false, true, {0, 10, 20, 30}},
      {"start of i to start of j", true, true, {10, 0, 20, 30}},
      {"end of i to end of j", false, false, {0, 10, 30, 20}},
      {"start of i to end of j", true, false, {10, 0, 30, 20}},
  };
  for (const Case& c : cases) {
    // i = 2, j = 0: the joined subpath moves down with the removal of j.
    VectorPath p = make_path({open({corner(20, 0), corner(30, 0)}), open({corner(99, 99)}),
                              open({corner(0, 0), corner(10, 0)})});
    join_endpoints(p, 2, c.i_start, 0, c.j_start);
    ASSERT_EQ(p.subpaths.size(), 2u) << c.name;
    EXPECT_EQ(p.subpaths[0].nodes[0].anchor, (Point{99, 99})) << c.name;
    std::vector<double> xs;
    for (const PathNode& n : p.subpaths[1].nodes) xs.push_back(n.anchor.x);
    EXPECT_EQ(xs, c.want) << c.name;
  }
}

TEST(SplitAtNode, ClosedOpensAtTheNodeOpenSplitsInTwo) {
  Subpath ring = closed({node({0, 0}, {-1, 1}, {1, -1}, true), corner(10, 0),
                         node({10, 10}, {11, 9}, {9, 11}, true)});
  VectorPath p =
      make_path({ring, open({corner(0, 0), node({5, 0}, {4, 1}, {6, -1}, true), corner(9, 0)})});

  auto cut = split_at_node(p, 0, 2);
  ASSERT_TRUE(cut);
  EXPECT_FALSE(cut->tail);
  const Subpath& s = cut->path.subpaths[0];
  EXPECT_FALSE(s.closed);
  ASSERT_EQ(s.nodes.size(), 4u);
  EXPECT_EQ(s.nodes[0], node({10, 10}, {10, 10}, {9, 11}));
  EXPECT_EQ(s.nodes[1], ring.nodes[0]);
  EXPECT_EQ(s.nodes[3], node({10, 10}, {11, 9}, {10, 10}));
  // The outline is the same curve, now open at the cut.
  auto before = ring.cubic_segments(0, 3);
  EXPECT_EQ(s.cubic_segments(0, 3), (std::vector<CubicBez>{before[2], before[0], before[1]}));

  auto half = split_at_node(p, 1, 1);
  ASSERT_TRUE(half && half->tail);
  EXPECT_EQ(half->path.subpaths.size(), 2u);
  EXPECT_EQ(half->path.subpaths[1], open({corner(0, 0), node({5, 0}, {4, 1}, {5, 0}, false)}));
  EXPECT_EQ(*half->tail, open({node({5, 0}, {5, 0}, {6, -1}, false), corner(9, 0)}));

  for (auto [s_idx, n_idx] : {std::pair{1u, 0u}, {1u, 2u}, {0u, 3u}, {2u, 0u}})
    EXPECT_FALSE(split_at_node(p, s_idx, n_idx)) << s_idx << "/" << n_idx;
}

}  // namespace
}  // namespace geom::edit
