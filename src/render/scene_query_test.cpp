#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "render/scene.hpp"
#include "render/test_support.hpp"
#include "text/layout.hpp"

namespace render::scene {
namespace {

using namespace render::testing;

class SceneQuery : public ::testing::Test {
 protected:
  Scene build() { return Scene::build(b.doc, b.page, engine); }
  std::vector<NodeId> hits(double x, double y, double t) {
    return Scene::hit_test(build(), x, y, t);
  }
  DocBuilder b;
  text::layout::TextEngine engine;
};

TEST_F(SceneQuery, RectangleQueriesIncludeEdgesAndAcceptSwappedCorners) {
  b.add(filled_rect(0, 0, 10, 10));
  b.add(filled_rect(20, 0, 30, 10));
  b.add(filled_rect(40, 0, 50, 10));
  const Scene s = build();
  std::vector<std::size_t> out = {99};
  Scene::items_in_rect(s, {10, 10}, {20, 20}, out);
  EXPECT_EQ(out, (std::vector<std::size_t>{0, 1}));
  Scene::items_in_rect(s, {45, 12}, {5, -3}, out);
  EXPECT_EQ(out, (std::vector<std::size_t>{0, 1, 2}));
  Scene::items_in_rect(s, {11, 11}, {19, 19}, out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(engine::item_ids(s, std::vector<std::size_t>{2, 0}),
            (std::vector<NodeId>{s.items[2].id, s.items[0].id}));
  EXPECT_EQ(engine::item_bounds(s, std::vector<std::size_t>{1}),
            (std::vector<geom::Rect>{{20, 0, 30, 10}}));
}

TEST_F(SceneQuery, OverlapListsEveryHitTopmostFirst) {
  const NodeId a = b.add(filled_rect(0, 0, 10, 10));
  const NodeId c = b.add(filled_rect(5, 5, 15, 15));
  const NodeId d = b.add(filled_rect(2, 2, 8, 8));
  EXPECT_EQ(hits(6, 6, 0), (std::vector<NodeId>{d, c, a}));
  EXPECT_EQ(hits(12, 12, 0), (std::vector<NodeId>{c}));
}

TEST_F(SceneQuery, FillHasNoToleranceButStrokesReachHalfTheirWidth) {
  const NodeId plain = b.add(filled_rect(0, 0, 10, 10));
  EXPECT_TRUE(hits(-2, 5, 3).empty());
  b.set(plain, with_stroke(b.node(plain), stroke(rgb(0, 0, 0), 2)));
  EXPECT_EQ(hits(-3.5, 5, 3), (std::vector<NodeId>{plain}));
  EXPECT_TRUE(hits(-4.5, 5, 3).empty());
}

TEST_F(SceneQuery, UnfilledShapeIsHitOnlyNearItsStroke) {
  struct Case {
    model::paint::StrokeAlign align;
    double x;
    bool hit;
  };
  using model::paint::StrokeAlign;
  const std::vector<Case> cases = {
      {StrokeAlign::Center, 50, false},  {StrokeAlign::Center, 3.9, true},
      {StrokeAlign::Center, 4.1, false}, {StrokeAlign::Inside, 6.9, true},
      {StrokeAlign::Inside, 7.1, false}, {StrokeAlign::Outside, -6.9, true},
  };
  for (const Case& c : cases) {
    DocBuilder local;
    model::Stroke s = stroke(rgb(0, 0, 0), 6);
    s.align = c.align;
    s.join = model::paint::LineJoin::Round;
    const NodeId id = local.add(with_stroke(rect(0, 0, 100, 100), s));
    const auto found = Scene::hit_test(Scene::build(local.doc, local.page, engine), c.x, 50, 1);
    EXPECT_EQ(!found.empty(), c.hit) << int(c.align) << " at " << c.x;
    if (c.hit && !found.empty()) {
      EXPECT_EQ(found[0], id);
    }
  }
}

TEST_F(SceneQuery, EvenOddHolesMiss) {
  const geom::BezPath rings = {geom::PathEl::move_to({0, 0}),
                               geom::PathEl::line_to({100, 0}),
                               geom::PathEl::line_to({100, 100}),
                               geom::PathEl::line_to({0, 100}),
                               geom::PathEl::close(),
                               geom::PathEl::move_to({25, 25}),
                               geom::PathEl::line_to({75, 25}),
                               geom::PathEl::line_to({75, 75}),
                               geom::PathEl::line_to({25, 75}),
                               geom::PathEl::close()};
  const NodeId eo = b.add(with_fill(path(rings, geom::FillRule::EvenOdd), rgb(1, 0, 0)));
  EXPECT_TRUE(hits(50, 50, 0).empty());
  EXPECT_EQ(hits(10, 50, 0), (std::vector<NodeId>{eo}));
  b.set(eo, with_fill(path(rings, geom::FillRule::NonZero), rgb(1, 0, 0)));
  EXPECT_EQ(hits(50, 50, 0), (std::vector<NodeId>{eo}));
}

TEST_F(SceneQuery, ClippedAwayPartsAreNotHit) {
  const NodeId f = b.add(frame(0, 0, 50, 50));
  const NodeId big = b.add(filled_rect(0, 0, 100, 100), f);
  EXPECT_EQ(hits(40, 40, 0), (std::vector<NodeId>{big}));
  EXPECT_TRUE(hits(60, 40, 0).empty());
  // A rotated clip is an outline: no tolerance around it.
  b.set(f, at(b.node(f), geom::Affine::rotate(std::numbers::pi / 4)));
  EXPECT_TRUE(hits(30, 5, 0.5).empty());
  EXPECT_EQ(hits(0, 30, 0), (std::vector<NodeId>{big}));
}

TEST_F(SceneQuery, GroupsTextImagesAndFlatTransforms) {
  const NodeId g = b.add(group(0.5));
  b.add(filled_rect(0, 0, 10, 10), g);
  b.add(at(filled_rect(0, 0, 10, 10), geom::Affine::translate(30, 0)), g);
  EXPECT_EQ(hits(35, 5, 0), (std::vector<NodeId>{g}));
  EXPECT_TRUE(hits(20, 5, 0).empty());

  DocBuilder local;
  const NodeId t = local.add(at(text("H i"), geom::Affine::translate(0, 200)));
  const NodeId img = local.add(at(image("none", 40, 30), geom::Affine::translate(200, 0)));
  const NodeId flat = local.add(at(filled_rect(0, 0, 10, 10), geom::Affine::scale(0, 1)));
  const Scene s = Scene::build(local.doc, local.page, engine);
  const geom::Rect tb = s.items[0].bounds;
  EXPECT_EQ(Scene::hit_test(s, (tb.x0 + tb.x1) / 2, (tb.y0 + tb.y1) / 2, 0),
            (std::vector<NodeId>{t}));
  EXPECT_EQ(Scene::hit_test(s, 239, 29, 0), (std::vector<NodeId>{img}));
  EXPECT_TRUE(Scene::hit_test(s, 241, 29, 0.5).empty());
  EXPECT_TRUE(Scene::hit_test(s, 0, 5, 5).empty());
  (void)flat;
}

// Random scenes: the indexed hit test equals testing every item from the
// top, and for plain filled rectangles it equals the geometry itself.
TEST_F(SceneQuery, RandomScenesAgreeWithBruteForce) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0, 1);
  for (int round = 0; round < 20; ++round) {
    DocBuilder local;
    struct Placed {
      NodeId id;
      geom::Affine t;
      geom::Rect r;
    };
    std::vector<Placed> rects;
    const NodeId clipper = local.add(frame(100, 100, 300, 300));
    const NodeId iso = local.add(group(0.3));
    for (int i = 0; i < 150; ++i) {
      const double x = u(rng) * 400, y = u(rng) * 400;
      const double w = 5 + u(rng) * 60, h = 5 + u(rng) * 60;
      const geom::Affine t = geom::Affine::translate(x, y) * geom::Affine::rotate(u(rng) * 6.28) *
                             geom::Affine::scale(0.5 + u(rng) * 2, 0.5 + u(rng) * 2);
      const int kind = int(rng() % 5);
      if (kind == 0) {
        model::Stroke s = stroke(rgb(0, 0, 0), 1 + u(rng) * 4);
        local.add(at(with_stroke(ellipse(0, 0, w, h), s), t),
                  i % 2 ? std::optional(iso) : std::nullopt);
      } else if (kind == 1) {
        local.add(at(filled_rect(0, 0, w, h), t), clipper);
      } else {
        rects.push_back({local.add(at(filled_rect(0, 0, w, h), t)), t, {0, 0, w, h}});
      }
    }
    const Scene s = Scene::build(local.doc, local.page, engine);
    for (int probe = 0; probe < 300; ++probe) {
      const double px = u(rng) * 450, py = u(rng) * 450;
      const std::vector<NodeId> got = Scene::hit_test(s, px, py, 0.75);
      std::vector<NodeId> brute;
      for (std::size_t k = s.items.size(); k-- > 0;) {
        if (auto id = SceneItem::hit(s.items[k], {px, py}, 0.75)) brute.push_back(*id);
      }
      ASSERT_EQ(got, brute) << round << " " << probe;

      // The plain rectangles among the hits, topmost first, from geometry.
      std::vector<NodeId> expected;
      for (auto it = rects.rbegin(); it != rects.rend(); ++it) {
        const geom::Point q = it->t.inverse()->apply({px, py});
        if (q.x > it->r.x0 && q.x < it->r.x1 && q.y > it->r.y0 && q.y < it->r.y1) {
          expected.push_back(it->id);
        }
      }
      std::vector<NodeId> got_rects;
      for (const NodeId id : got) {
        if (std::any_of(rects.begin(), rects.end(), [&](const Placed& p) { return p.id == id; })) {
          got_rects.push_back(id);
        }
      }
      ASSERT_EQ(got_rects, expected) << round << " " << probe;
    }
  }
}

}  // namespace
}  // namespace render::scene
