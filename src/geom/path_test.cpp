#include "geom/path.hpp"

#include <gtest/gtest.h>

#include "geom/test_print.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace geom::path {
namespace {

using E = PathEl;

PathNode corner(double x, double y) {
  return PathNode::corner({x, y});
}
PathNode node(Point anchor, Point in, Point out, bool smooth = false) {
  return {anchor, in, out, smooth};
}

TEST(FillRule, WordsRoundTripAndRejectOthers) {
  EXPECT_EQ(fill_rule_word(FillRule::NonZero), "nonzero");
  EXPECT_EQ(fill_rule_word(FillRule::EvenOdd), "evenodd");
  EXPECT_EQ(fill_rule_from_word("nonzero"), FillRule::NonZero);
  EXPECT_EQ(fill_rule_from_word("evenodd"), FillRule::EvenOdd);
  for (const char* w : {"", "NonZero", "even-odd", "nonzero "})
    EXPECT_EQ(fill_rule_from_word(w), std::nullopt) << w;
  EXPECT_EQ(static_cast<int>(FillRule::NonZero), 0);
  EXPECT_EQ(static_cast<int>(FillRule::EvenOdd), 1);
}

TEST(ToBezpath, EmitsLinesCurvesAndClosingSegments) {
  struct Case {
    const char* name;
    std::vector<Subpath> subpaths;
    BezPath want;
  };
  const Point a{0, 0}, b{10, 0}, c{10, 10};
  const std::vector<Case> cases = {
      {"empty path", {}, {}},
      {"subpath without nodes is skipped",
       {{{}, true}, {{corner(1, 2)}, false}},
       {E::move_to({1, 2})}},
      {"one open node", {{{corner(1, 2)}, false}}, {E::move_to({1, 2})}},
      {"one closed node: move, close",
       {{{node({1, 2}, {0, 0}, {5, 5})}, true}},
       {E::move_to({1, 2}), E::close()}},
      {"straight open",
       {{{PathNode::corner(a), PathNode::corner(b)}, false}},
       {E::move_to(a), E::line_to(b)}},
      {"a handle on either side makes a curve",
       {{{node(a, a, {3, 3}), PathNode::corner(b), node(c, {9, 9}, c)}, false}},
       {E::move_to(a), E::curve_to({3, 3}, b, b), E::curve_to(b, {9, 9}, c)}},
      {"closed: closing segment to the first anchor, then close",
       {{{PathNode::corner(a), PathNode::corner(b), node(c, c, {5, 12})}, true}},
       {E::move_to(a), E::line_to(b), E::line_to(c), E::curve_to({5, 12}, a, a), E::close()}},
      {"a handle off its anchor by the smallest step still curves",
       {{{node(a, a, {0, std::nextafter(0.0, 1.0)}), PathNode::corner(b)}, false}},
       {E::move_to(a), E::curve_to({0, std::nextafter(0.0, 1.0)}, b, b)}},
  };
  for (const Case& tc : cases) {
    VectorPath vp{tc.subpaths, FillRule::EvenOdd};
    EXPECT_EQ(vp.to_bezpath(), tc.want) << tc.name;
  }
}

TEST(FromBezpath, ConversionTable) {
  struct Case {
    const char* name;
    BezPath input;
    std::vector<Subpath> want;
  };
  const double tiny = 0.5e-6;
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"line within 1e-6 of the last anchor adds no node",
       {E::move_to({0, 0}), E::line_to({tiny, -tiny}), E::line_to({5, 0})},
       {{{corner(0, 0), corner(5, 0)}, false}}},
      {"line exactly 1e-6 away adds a node (strictly less merges)",
       {E::move_to({0, 0}), E::line_to({1e-6, 0})},
       {{{corner(0, 0), corner(1e-6, 0)}, false}}},
      {"zero-length curve adds a node",
       {E::move_to({0, 0}), E::curve_to({0, 0}, {0, 0}, {0, 0})},
       {{{corner(0, 0), corner(0, 0)}, false}}},
      {"leading line starts a subpath at its own point",
       {E::line_to({3, 4}), E::line_to({5, 4})},
       {{{corner(3, 4), corner(5, 4)}, false}}},
      {"leading curve starts at the origin",
       {E::curve_to({1, 1}, {2, 1}, {3, 0})},
       {{{node({0, 0}, {0, 0}, {1, 1}), node({3, 0}, {2, 1}, {3, 0})}, false}}},
      {"quad raised to a cubic",
       {E::move_to({0, 0}), E::quad_to({3, 3}, {6, 0})},
       {{{node({0, 0}, {0, 0}, {2, 2}), node({6, 0}, {4, 2}, {6, 0})}, false}}},
      {"open, last anchor back on the first: closed, one node shorter, in handed back",
       {E::move_to({0, 0}), E::line_to({10, 0}), E::line_to({10, 10}),
        E::curve_to({5, 10}, {0, 5}, {tiny, tiny})},
       {{{node({0, 0}, {0, 5}, {0, 0}), corner(10, 0), node({10, 10}, {10, 10}, {5, 10})}, true}}},
      {"two nodes back on the first are not merged",
       {E::move_to({0, 0}), E::curve_to({5, 5}, {-5, 5}, {0, 0}), E::move_to({50, 50})},
       {{{node({0, 0}, {0, 0}, {5, 5}), node({0, 0}, {-5, 5}, {0, 0})}, false},
        {{corner(50, 50)}, false}}},
      {"three nodes back on the first, finished by a move",
       {E::move_to({0, 0}), E::line_to({10, 0}), E::line_to({0, 0}), E::move_to({50, 50})},
       {{{corner(0, 0), corner(10, 0)}, true}, {{corner(50, 50)}, false}}},
      {"close makes a subpath closed even when it does not return",
       {E::move_to({0, 0}), E::line_to({10, 0}), E::close()},
       {{{corner(0, 0), corner(10, 0)}, true}}},
      {"one-node closed", {E::move_to({7, 7}), E::close()}, {{{corner(7, 7)}, true}}},
      {"close without nodes does nothing",
       {E::close(), E::move_to({1, 1}), E::close(), E::close()},
       {{{corner(1, 1)}, true}}},
      {"line after close starts at its own point",
       {E::move_to({0, 0}), E::line_to({10, 0}), E::close(), E::line_to({20, 20})},
       {{{corner(0, 0), corner(10, 0)}, true}, {{corner(20, 20)}, false}}},
      {"curve after close starts at the end of the last drawn segment",
       {E::move_to({0, 0}), E::line_to({10, 0}), E::close(),
        E::curve_to({11, 1}, {12, 1}, {13, 0})},
       {{{corner(0, 0), corner(10, 0)}, true},
        {{node({10, 0}, {10, 0}, {11, 1}), node({13, 0}, {12, 1}, {13, 0})}, false}}},
      {"quad after close raises from the end of the last drawn segment",
       {E::move_to({0, 0}), E::line_to({9, 0}), E::close(), E::quad_to({12, 3}, {15, 0})},
       {{{corner(0, 0), corner(9, 0)}, true},
        {{node({9, 0}, {9, 0}, {11, 2}), node({15, 0}, {13, 2}, {15, 0})}, false}}},
  };
  for (const Case& tc : cases) {
    VectorPath got = VectorPath::from_bezpath(tc.input, FillRule::EvenOdd);
    EXPECT_EQ(got.fill_rule, FillRule::EvenOdd) << tc.name;
    EXPECT_EQ(got.subpaths, tc.want) << tc.name;
  }
}

TEST(FromBezpath, SmoothFlagsAreRecomputed) {
  struct Case {
    const char* name;
    Point in, out;
    bool smooth;
  };
  const std::vector<Case> cases = {
      {"opposite and collinear", {-5, 0}, {3, 0}, true},
      {"same side and collinear", {-5, 0}, {-3, 0}, true},
      {"corner", {-5, 0}, {0, 5}, false},
      {"in on the anchor", {0, 0}, {3, 0}, false},
      {"out on the anchor", {-3, 0}, {0, 0}, false},
      // |cross| = 0.0009 < 0.001 × max(|u||v| = 0.01, 1)
      {"short handles, tiny bend is within the floor of 1", {-0.1, 0.0}, {0.1, 0.009}, true},
      // |cross| = 0.01 ≥ 0.001 × 1
      {"short handles, larger bend", {-0.1, 0.0}, {0.1, 0.1}, false},
      // |u||v| = 1e4, so the bound is 10: cross = 100 × 0.09 = 9 is smooth
      {"long handles scale the bound", {-100, 0}, {100, 0.09}, true},
      {"long handles, beyond the bound", {-100, 0}, {100, 0.11}, false},
  };
  for (const Case& tc : cases) {
    // The middle node of three carries the handles.
    BezPath els = {E::move_to({-10, 0}), E::curve_to({-10, 0}, tc.in, {0, 0}),
                   E::curve_to(tc.out, {10, 0}, {10, 0})};
    VectorPath vp = VectorPath::from_bezpath(els, FillRule::NonZero);
    ASSERT_EQ(vp.node_count(), 3u) << tc.name;
    EXPECT_EQ(vp.subpaths[0].nodes[1].smooth, tc.smooth) << tc.name;
  }
  // A node marked smooth whose handles are not collinear comes back a corner.
  VectorPath marked{
      {{{node({0, 0}, {0, 0}, {0, 0}), node({5, 0}, {4, 1}, {6, 3}, true), corner(10, 0)}, false}}};
  EXPECT_FALSE(
      VectorPath::from_bezpath(marked.to_bezpath(), FillRule::NonZero).subpaths[0].nodes[1].smooth);
}

TEST(FromBezpath, RoundTripsClosedAndOpenSubpaths) {
  // Closed, with handles everywhere: same nodes, handles and flag.
  Subpath closed{{node({0, 0}, {-2, 2}, {2, -2}, true), node({10, 0}, {8, -1}, {12, 1}, true),
                  node({10, 10}, {12, 8}, {8, 12}, true)},
                 true};
  VectorPath vp{{closed}, FillRule::NonZero};
  EXPECT_EQ(VectorPath::from_bezpath(vp.to_bezpath(), FillRule::NonZero), vp);

  // (The first node's handles happen to be collinear, so it is smooth.)
  Subpath two{{node({0, 0}, {1, 1}, {2, 2}, true), node({10, 0}, {8, 3}, {12, 5})}, true};
  VectorPath vp2{{two}, FillRule::NonZero};
  VectorPath back2 = VectorPath::from_bezpath(vp2.to_bezpath(), FillRule::NonZero);
  EXPECT_EQ(back2, vp2);

  // Open: the first in and the last out cannot be carried by elements.
  Subpath open{{node({0, 0}, {-1, -1}, {1, 1}), node({5, 5}, {4, 4}, {6, 4}),
                node({9, 0}, {8, 1}, {10, -1})},
               false};
  VectorPath got = VectorPath::from_bezpath(VectorPath{{open}}.to_bezpath(), FillRule::NonZero);
  ASSERT_EQ(got.node_count(), 3u);
  EXPECT_EQ(got.subpaths[0].nodes[0].in, (Point{0, 0}));
  EXPECT_EQ(got.subpaths[0].nodes[2].out, (Point{9, 0}));
  EXPECT_EQ(got.subpaths[0].nodes[1].in, (Point{4, 4}));
  EXPECT_FALSE(got.subpaths[0].closed);
}

TEST(Transformed, MapsEveryPointAndKeepsFlags) {
  VectorPath vp{
      {{{node({1, 2}, {0, 2}, {2, 2}, true), corner(5, 5)}, true}, {{corner(-1, -1)}, false}},
      FillRule::EvenOdd};
  Affine mirror{-1, 0, 0, 1, 10, 3};  // x → −x + 10, y → y + 3
  VectorPath t = vp.transformed(mirror);
  VectorPath want{
      {{{node({9, 5}, {10, 5}, {8, 5}, true), corner(5, 8)}, true}, {{corner(11, 2)}, false}},
      FillRule::EvenOdd};
  EXPECT_EQ(t, want);
  EXPECT_EQ(vp.transformed(Affine{2, 1, -1, 3, 0, 0}).subpaths[0].nodes[0].anchor, (Point{0, 7}));
}

TEST(NodeCount, SumsAllSubpaths) {
  EXPECT_EQ(VectorPath{}.node_count(), 0u);
  VectorPath vp{{{{corner(0, 0), corner(1, 1)}, false}, {{}, false}, {{corner(2, 2)}, true}}};
  EXPECT_EQ(vp.node_count(), 3u);
}

TEST(DistanceTo, LinesCurvesAndSpecialCases) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(VectorPath{}.distance_to({0, 0}), inf);
  EXPECT_EQ((VectorPath{{{{}, false}}}.distance_to({0, 0})), inf);

  VectorPath single{{{{corner(3, 4)}, false}}};
  EXPECT_DOUBLE_EQ(single.distance_to({0, 0}), 5.0);

  VectorPath line{{{{corner(0, 0), corner(10, 0)}, false}}};
  EXPECT_DOUBLE_EQ(line.distance_to({5, 3}), 3.0);   // projection inside
  EXPECT_DOUBLE_EQ(line.distance_to({-3, 4}), 5.0);  // clamped to the start
  EXPECT_DOUBLE_EQ(line.distance_to({14, 3}), 5.0);  // clamped to the end

  // The closing segment counts only when closed.
  VectorPath tri_open{{{{corner(0, 0), corner(10, 0), corner(10, 10)}, false}}};
  VectorPath tri_closed = tri_open;
  tri_closed.subpaths[0].closed = true;
  EXPECT_DOUBLE_EQ(tri_open.distance_to({0, 10}), 10.0);
  EXPECT_NEAR(tri_closed.distance_to({0, 10}), std::sqrt(50.0), 1e-12);

  // A curve is measured along 24 chords: close to, never below, the true
  // distance to the arch's top (y = 7.5 at t = 0.5, a sample point).
  VectorPath arch{{{{node({0, 0}, {0, 0}, {0, 10}), node({10, 0}, {10, 10}, {10, 0})}, false}}};
  EXPECT_NEAR(arch.distance_to({5, 20}), 12.5, 1e-12);
  EXPECT_NEAR(arch.distance_to({5, 7.5}), 0.0, 1e-12);

  // A not-a-number never replaces the running minimum.
  VectorPath with_nan{{{{corner(std::nan(""), 0), corner(1, 1)}, false}, {{corner(3, 4)}, false}}};
  EXPECT_DOUBLE_EQ(with_nan.distance_to({0, 0}), 5.0);
}

TEST(CubicSegments, StraightSegmentsAndWrapAround) {
  Subpath sp{{corner(0, 0), node({10, 0}, {8, 2}, {12, -2}), corner(10, 10)}, true};
  EXPECT_EQ(sp.segment_count(), 3u);
  auto all = sp.cubic_segments(0, 3);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], (CubicBez{{0, 0}, {0, 0}, {8, 2}, {10, 0}}));
  EXPECT_EQ(all[1], (CubicBez{{10, 0}, {12, -2}, {10, 10}, {10, 10}}));
  // The closing segment wraps to the first node; straight, its inner
  // points sit on its ends.
  EXPECT_EQ(all[2], (CubicBez{{10, 10}, {10, 10}, {0, 0}, {0, 0}}));
  EXPECT_TRUE(sp.segment_is_line(2));
  EXPECT_FALSE(sp.segment_is_line(0));
  EXPECT_EQ(sp.cubic_segments(1, 2).size(), 1u);
  EXPECT_TRUE(sp.cubic_segments(2, 2).empty());

  Subpath open = sp;
  open.closed = false;
  EXPECT_EQ(open.segment_count(), 2u);
  EXPECT_EQ((Subpath{{corner(1, 1)}, true}.segment_count()), 1u);
  EXPECT_EQ((Subpath{{corner(1, 1)}, false}.segment_count()), 0u);
}

TEST(OutsideInput, NonFiniteNodesAreDetected) {
  VectorPath vp{{{{corner(0, 0), node({1, 1}, {1, 1}, {2, 2})}, false}}};
  EXPECT_TRUE(all_finite(vp));
  vp.subpaths[0].nodes[1].out.y = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(all_finite(vp));
  vp.subpaths[0].nodes[1].out.y = 0;
  vp.subpaths[0].nodes[0].in.x = std::nan("");
  EXPECT_FALSE(all_finite(vp));
}

}  // namespace
}  // namespace geom::path
