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

struct Gesture {
  std::vector<VectorPath> sources;
  std::optional<BuilderOptions> options;
  ShapeRegions regions;
  BuilderTouch touch;

  Gesture(std::vector<VectorPath> src, std::optional<BuilderOptions> opt = std::nullopt)
      : sources(std::move(src)), options(opt), regions(build_regions(sources, options, 0.05)) {}

  Gesture& sweep(Point from, Point to) {
    sweep_touch(regions, touch.faces, touch.edges, from, to, 0.5);
    return *this;
  }
  Gesture& click(Point at) {
    touch.click = true;
    if (auto f = face_at(regions, at)) touch.faces = {*f};
    if (auto e = edge_at(regions, at, 0.5)) touch.edges = {*e};
    return *this;
  }
  Gesture& deleting() {
    touch.delete_mode = true;
    return *this;
  }
  std::optional<BuilderOutcome> outcome() const {
    return build_outcome(sources, sources.size(), regions, touch, options);
  }
};

double area_of(const VectorPath& p) {
  FilledPath flat = boolean::normalize({p.to_bezpath(), p.fill_rule}, 0.01);
  return std::abs(signed_area(flat.elements));
}
bool fills(const VectorPath& p, Point q) {
  return boolean::contains_point({p.to_bezpath(), p.fill_rule}, q);
}

void expect_removed(const BuilderOutcome& o, std::vector<std::size_t> sources) {
  ASSERT_EQ(o.rewrites.size(), sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    EXPECT_EQ(o.rewrites[i].source, sources[i]);
    EXPECT_FALSE(o.rewrites[i].content) << "source " << sources[i] << " is removed";
  }
}

const std::vector<VectorPath> kTwoSquares = {square(0, 0, 10, 10), square(5, 5, 15, 15)};

TEST(BuildOutcome, MergeAllThreeFacesOfTwoSquares) {
  auto o = Gesture(kTwoSquares).sweep({2, 2}, {14, 14}).outcome();
  ASSERT_TRUE(o);
  expect_removed(*o, {0, 1});
  EXPECT_EQ(o->insert_above, 1u);
  ASSERT_EQ(o->shapes.size(), 1u);
  const NewShape& s = o->shapes[0];
  EXPECT_EQ(s.style_source, 0u) << "latest owner of the first face swept";
  EXPECT_EQ(s.order_key, 1u);
  ASSERT_EQ(s.path.subpaths.size(), 1u);
  EXPECT_EQ(s.path.subpaths[0].nodes.size(), 8u);
  EXPECT_NEAR(area_of(s.path), 175, 1e-3);
  for (const PathNode& n : s.path.subpaths[0].nodes)
    EXPECT_TRUE(n.in_on_anchor() && n.out_on_anchor());

  // Swept the other way, the style follows the later square.
  auto back = Gesture(kTwoSquares).sweep({14, 14}, {2, 2}).outcome();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->shapes.at(0).style_source, 1u);
}

TEST(BuildOutcome, MergeOnlyTheIntersection) {
  auto o = Gesture(kTwoSquares).sweep({6, 6}, {9, 9}).outcome();
  ASSERT_TRUE(o);
  expect_removed(*o, {0, 1});
  ASSERT_EQ(o->shapes.size(), 3u);
  struct Want {
    std::size_t key, style;
    double area;
    Point inside;
  };
  const Want want[] = {{0, 0, 75, {2, 2}}, {1, 1, 25, {7, 7}}, {1, 1, 75, {12, 12}}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(o->shapes[i].order_key, want[i].key) << i;
    EXPECT_EQ(o->shapes[i].style_source, want[i].style) << i;
    EXPECT_NEAR(area_of(o->shapes[i].path), want[i].area, 1e-3) << i;
    EXPECT_TRUE(fills(o->shapes[i].path, want[i].inside)) << i;
  }
}

TEST(BuildOutcome, DeleteTheIntersection) {
  auto o = Gesture(kTwoSquares).deleting().sweep({6, 6}, {9, 9}).outcome();
  ASSERT_TRUE(o);
  expect_removed(*o, {0, 1});
  ASSERT_EQ(o->shapes.size(), 2u);
  EXPECT_EQ(o->shapes[0].style_source, 0u);
  EXPECT_EQ(o->shapes[1].style_source, 1u);
  for (const NewShape& s : o->shapes) {
    EXPECT_NEAR(area_of(s.path), 75, 1e-3);
    EXPECT_FALSE(fills(s.path, {7, 7}));
  }
}

TEST(BuildOutcome, LoneShapes) {
  std::vector<VectorPath> one = {square(0, 0, 10, 10)};
  EXPECT_FALSE(Gesture(one).sweep({2, 2}, {8, 8}).outcome()) << "merging a lone region";
  auto gone = Gesture(one).deleting().sweep({2, 2}, {8, 8}).outcome();
  ASSERT_TRUE(gone);
  expect_removed(*gone, {0});
  EXPECT_TRUE(gone->shapes.empty());
  EXPECT_EQ(gone->insert_above, 0u);

  // A square and a separate circle: only the square's group is touched,
  // and a square alone merges into nothing.
  std::vector<VectorPath> apart = {square(0, 0, 10, 10), circle({50, 50}, 10)};
  EXPECT_FALSE(Gesture(apart).sweep({2, 2}, {8, 8}).outcome());
  auto del = Gesture(apart).deleting().sweep({2, 2}, {8, 8}).outcome();
  ASSERT_TRUE(del);
  expect_removed(*del, {0});
  EXPECT_TRUE(del->shapes.empty()) << "the circle is neither rewritten nor copied";

  // Nothing touched, or a click outside everything.
  EXPECT_FALSE(Gesture(one).sweep({50, 50}, {60, 60}).outcome());
  EXPECT_FALSE(Gesture(one).deleting().click({50, 50}).outcome());
}

TEST(BuildOutcome, LineCuttingASquare) {
  std::vector<VectorPath> src = {square(0, 0, 10, 10), polyline({{-5, 5}, {15, 5}})};
  // Sweeping one half gives both halves as shapes.
  auto o = Gesture(src).sweep({2, 2}, {8, 3}).outcome();
  ASSERT_TRUE(o);
  expect_removed(*o, {0});
  EXPECT_EQ(o->insert_above, 0u);
  ASSERT_EQ(o->shapes.size(), 2u);
  for (const NewShape& s : o->shapes) {
    EXPECT_EQ(s.style_source, 0u);
    EXPECT_NEAR(area_of(s.path), 50, 1e-3);
  }
  EXPECT_TRUE(fills(o->shapes[0].path, {2, 2}) != fills(o->shapes[1].path, {2, 2}));

  // A merge sweep across the line joins the halves and leaves the line.
  auto across = Gesture(src).sweep({2, 2}, {8, 8}).outcome();
  ASSERT_TRUE(across);
  expect_removed(*across, {0});
  ASSERT_EQ(across->shapes.size(), 1u);
  EXPECT_NEAR(area_of(across->shapes[0].path), 100, 1e-3);
}

TEST(BuildOutcome, DeleteTheInsidePieceOfALine) {
  // The line's source has a second subpath elsewhere, which it keeps.
  VectorPath lines{
      {polyline({{-5, 5}, {15, 5}}).subpaths[0], polyline({{0, 30}, {10, 30}}).subpaths[0]},
      FillRule::EvenOdd};
  std::vector<VectorPath> src = {square(0, 0, 10, 10), lines};
  Gesture g(src);
  ASSERT_EQ(g.regions.edges.size(), 4u);
  auto o = g.deleting().sweep({5, 2}, {5, 8}).outcome();
  ASSERT_TRUE(o);
  ASSERT_EQ(o->rewrites.size(), 2u);
  EXPECT_FALSE(o->rewrites[0].content) << "faces touched by the sweep go too";
  ASSERT_TRUE(o->rewrites[1].content);
  EXPECT_EQ(o->rewrites[1].content->fill_rule, FillRule::EvenOdd);
  EXPECT_EQ(o->rewrites[1].content->subpaths, (std::vector{lines.subpaths[1]}));
  EXPECT_EQ(o->insert_above, 1u);
  // Untouched face halves of the square survive only if not swept: the
  // sweep crossed both halves, so the new shapes are the two outside pieces.
  ASSERT_EQ(o->shapes.size(), 2u);
  for (const NewShape& s : o->shapes) {
    EXPECT_EQ(s.style_source, 1u);
    EXPECT_EQ(s.path.fill_rule, FillRule::NonZero);
    ASSERT_EQ(s.path.subpaths.size(), 1u);
    EXPECT_FALSE(s.path.subpaths[0].closed);
  }
  EXPECT_EQ(o->shapes[0].path.subpaths[0].nodes.front().anchor, (Point{-5, 5}));
  EXPECT_NEAR(o->shapes[0].path.subpaths[0].nodes.back().anchor.x, 0, 1e-6);
  EXPECT_NEAR(o->shapes[1].path.subpaths[0].nodes.front().anchor.x, 10, 1e-6);
  EXPECT_EQ(o->shapes[1].path.subpaths[0].nodes.back().anchor, (Point{15, 5}));
}

TEST(BuildOutcome, EdgeModeSplitsTheClickedPiece) {
  // A bent line through two squares: five pieces.
  VectorPath line{
      {{{PathNode::corner({-5, 5}), PathNode::corner({25, 5}), PathNode::corner({45, 5})}, false}},
      FillRule::NonZero};
  std::vector<VectorPath> src = {square(0, 0, 10, 10), square(20, 0, 30, 10), line};
  BuilderOptions split{3.0, false, true};
  Gesture g(src, split);
  ASSERT_EQ(g.regions.edges.size(), 5u);
  auto o = g.click({15, 5}).outcome();  // the piece between the squares
  ASSERT_TRUE(o);
  expect_removed(*o, {2});
  ASSERT_EQ(o->shapes.size(), 3u);
  std::vector<double> starts, ends;
  for (const NewShape& s : o->shapes) {
    EXPECT_EQ(s.order_key, 2u);
    EXPECT_EQ(s.style_source, 2u);
    const auto& nodes = s.path.subpaths.at(0).nodes;
    starts.push_back(nodes.front().anchor.x);
    ends.push_back(nodes.back().anchor.x);
  }
  EXPECT_EQ(starts[0], -5);
  EXPECT_NEAR(ends[0], 10, 1e-6);
  EXPECT_NEAR(starts[1], 10, 1e-6);
  EXPECT_NEAR(ends[1], 20, 1e-6);
  EXPECT_NEAR(starts[2], 20, 1e-6);
  EXPECT_EQ(ends[2], 45);
  // The last shape joins three pieces and keeps the source's node at 25.
  EXPECT_EQ(o->shapes[2].path.subpaths[0].nodes.size(), 4u);

  // A click on the first piece: the clicked piece and the rest joined.
  Gesture first(src, split);
  auto o2 = first.click({-3, 5}).outcome();
  ASSERT_TRUE(o2);
  EXPECT_EQ(o2->shapes.size(), 2u);

  // Without the option, or without a click, the edge is ignored in merge
  // mode: a click on a face merges nothing.
  EXPECT_FALSE(Gesture(src).click({15, 5}).outcome());
  Gesture dragged(src, split);
  dragged.sweep({15, 4.9}, {15, 5.1});
  EXPECT_FALSE(dragged.outcome());
}

TEST(BuildOutcome, CurvesSurviveAMerge) {
  // A circle overlapping a square, swept across both: the outline keeps the
  // circle's arc as curves.
  std::vector<VectorPath> src = {square(0, 0, 20, 20), circle({20, 10}, 8)};
  auto o = Gesture(src).sweep({5, 10}, {27, 10}).outcome();
  ASSERT_TRUE(o);
  ASSERT_EQ(o->shapes.size(), 1u);
  const path::Subpath& sp = o->shapes[0].path.subpaths.at(0);
  EXPECT_LE(sp.nodes.size(), 10u) << "a few nodes, not a polygon";
  std::size_t curved = 0;
  for (std::size_t i = 0; i < sp.segment_count(); ++i) curved += !sp.segment_is_line(i);
  EXPECT_GE(curved, 2u);
  EXPECT_NEAR(area_of(o->shapes[0].path), 400 + std::acos(-1.0) * 64 / 2, 1.0);
}

TEST(BuildOutcome, RefusesUnusableInput) {
  Gesture g(kTwoSquares);
  g.sweep({2, 2}, {14, 14});
  ASSERT_TRUE(g.outcome());
  EXPECT_FALSE(build_outcome(g.sources, 3, g.regions, g.touch, std::nullopt)) << "count differs";
  ShapeRegions spoiled = g.regions;
  spoiled.too_many = true;
  EXPECT_FALSE(build_outcome(g.sources, 2, spoiled, g.touch, std::nullopt));
  BuilderTouch junk{{7, 99, 3}, {5}, false, false};
  EXPECT_FALSE(build_outcome(g.sources, 2, g.regions, junk, std::nullopt))
      << "indices past the lists";

  EXPECT_EQ(unique_below(std::vector<std::size_t>{3, 1, 3, 9, 0, 1}, 4),
            (std::vector<std::size_t>{3, 1, 0}));
}

}  // namespace
}  // namespace geom::shape_builder
