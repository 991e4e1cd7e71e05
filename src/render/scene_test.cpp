#include "render/scene.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/test_support.hpp"
#include "text/layout.hpp"

namespace render::scene {
namespace {

using namespace render::testing;

class SceneBuild : public ::testing::Test {
 protected:
  Scene build() { return Scene::build(b.doc, b.page, engine); }
  DocBuilder b;
  text::layout::TextEngine engine;
};

TEST_F(SceneBuild, EmptyPageAndUnknownPage) {
  Scene s = build();
  EXPECT_TRUE(s.items.empty());
  b.add(filled_rect(0, 0, 1, 1));
  Scene other = Scene::build(b.doc, model::PageId(123456789), engine);
  EXPECT_TRUE(other.items.empty());
  EXPECT_TRUE(other.first_slot.empty());
  std::vector<std::size_t> hits;
  Scene::items_in_rect(other, {-1e9, -1e9}, {1e9, 1e9}, hits);
  EXPECT_TRUE(hits.empty());
}

TEST_F(SceneBuild, HiddenGroupHidesItsWholeSubtree) {
  Node g = group();
  g.visible = false;
  const NodeId gid = b.add(g);
  b.add(filled_rect(0, 0, 10, 10), gid);
  const NodeId shown = b.add(filled_rect(0, 0, 10, 10));
  Scene s = build();
  ASSERT_EQ(s.items.size(), 1u);
  EXPECT_EQ(s.items[0].id, shown);
}

TEST_F(SceneBuild, TranslucentGroupIsOneItemWithSubItemsInItsCoordinates) {
  const NodeId gid = b.add(at(group(0.5), geom::Affine::translate(100, 0)));
  const NodeId r1 = b.add(filled_rect(0, 0, 10, 10), gid);
  const NodeId r2 = b.add(at(filled_rect(0, 0, 10, 10), geom::Affine::translate(20, 5)), gid);
  Scene s = build();
  ASSERT_EQ(s.items.size(), 1u);
  const SceneItem& g = s.items[0];
  EXPECT_EQ(g.id, gid);
  ASSERT_TRUE(g.sub_items);
  ASSERT_EQ(g.sub_items->size(), 2u);
  EXPECT_EQ((*g.sub_items)[0].id, r1);
  EXPECT_EQ((*g.sub_items)[1].transform, geom::Affine::translate(20, 5));
  EXPECT_EQ(g.local_bounds, (geom::Rect{0, 0, 30, 15}));
  EXPECT_EQ(g.bounds, (geom::Rect{100, 0, 130, 15}));
  EXPECT_EQ(g.transform, geom::Affine::translate(100, 0));
  EXPECT_TRUE(Scene::contains(s, gid));
  EXPECT_FALSE(Scene::contains(s, r2));
}

TEST_F(SceneBuild, NearlyOpaqueGroupPassesThrough) {
  const NodeId gid = b.add(at(group(0.99995), geom::Affine::translate(100, 0)));
  b.add(filled_rect(0, 0, 10, 10), gid);
  b.add(filled_rect(20, 0, 30, 10), gid);
  Scene s = build();
  ASSERT_EQ(s.items.size(), 2u);
  EXPECT_EQ(s.items[1].bounds, (geom::Rect{120, 0, 130, 10}));
  EXPECT_FALSE(s.items[0].sub_items);
}

TEST_F(SceneBuild, SplitFrameDrawsFillsThenChildrenThenStrokes) {
  const NodeId f =
      b.add(with_stroke(with_fill(frame(0, 0, 100, 100), rgb(1, 1, 1)), stroke(rgb(0, 0, 0), 2)));
  const NodeId child = b.add(filled_rect(10, 10, 20, 20), f);
  Scene s = build();
  ASSERT_EQ(s.items.size(), 3u);
  EXPECT_EQ(s.items[0].id, f);
  EXPECT_EQ(s.items[1].id, child);
  EXPECT_EQ(s.items[2].id, f);
  EXPECT_TRUE(s.items[0].node->strokes->empty());
  EXPECT_FALSE(s.items[0].node->paints->empty());
  EXPECT_TRUE(s.items[2].node->paints->empty());
  EXPECT_EQ(s.items[0].source, s.items[2].source);
  EXPECT_EQ(Scene::items_of(s, f),
            (std::pair<std::optional<std::size_t>, std::optional<std::size_t>>{0, 2}));
  // The frame's own items are not cut by its clip; the child is.
  EXPECT_TRUE(s.items[0].clip->empty());
  EXPECT_EQ(s.items[1].clip->size(), 1u);
}

TEST_F(SceneBuild, FrameWithStrokeAndNoChildrenIsOneItem) {
  b.add(with_stroke(with_fill(frame(0, 0, 100, 100), rgb(1, 1, 1)), stroke(rgb(0, 0, 0), 2)));
  Scene s = build();
  ASSERT_EQ(s.items.size(), 1u);
  EXPECT_EQ(s.items[0].node->paints->size(), 1u);
  EXPECT_EQ(s.items[0].node->strokes->size(), 1u);
  // Miter joins at limit 10: the allowance is ten times the half width.
  EXPECT_EQ(s.items[0].local_bounds, (geom::Rect{-10, -10, 110, 110}));
}

TEST_F(SceneBuild, BareFrameHasNoItemButClipsItsChildren) {
  const NodeId f = b.add(frame(0, 0, 50, 50));
  b.add(filled_rect(40, 40, 80, 80), f);
  const NodeId outside = b.add(filled_rect(100, 100, 120, 120), f);
  Scene s = build();
  ASSERT_EQ(s.items.size(), 2u);
  EXPECT_FALSE(Scene::contains(s, f));
  EXPECT_EQ(s.items[0].bounds, (geom::Rect{40, 40, 50, 50}));
  // Wholly outside: a zero-size rectangle at its corner.
  EXPECT_EQ(s.items[1].id, outside);
  EXPECT_EQ(s.items[1].bounds, (geom::Rect{100, 100, 100, 100}));
  // Siblings share one clip list.
  EXPECT_EQ(s.items[0].clip, s.items[1].clip);
}

TEST_F(SceneBuild, FrameWithoutClipFlagLeavesChildrenWhole) {
  const NodeId f = b.add(frame(0, 0, 50, 50, false));
  b.add(filled_rect(40, 40, 80, 80), f);
  Scene s = build();
  ASSERT_EQ(s.items.size(), 1u);
  EXPECT_TRUE(s.items[0].clip->empty());
  EXPECT_EQ(s.items[0].bounds, (geom::Rect{40, 40, 80, 80}));
}

TEST_F(SceneBuild, RotatedClippingFrameGivesAnOutlineClip) {
  const NodeId f = b.add(at(frame(0, 0, 100, 100), geom::Affine::rotate(std::numbers::pi / 6)));
  b.add(filled_rect(-500, -500, 500, 500), f);
  Scene s = build();
  ASSERT_EQ(s.items.size(), 1u);
  const ClipEntry& clip = s.items[0].clip->at(0);
  EXPECT_FALSE(clip.is_rect);
  const geom::Rect cb = ClipEntry::bounds(clip);
  const geom::Rect& ib = s.items[0].bounds;
  EXPECT_NEAR(ib.x0, cb.x0, 1e-9);
  EXPECT_NEAR(ib.y1, cb.y1, 1e-9);
  EXPECT_NEAR(cb.x1 - cb.x0, 100 * (std::cos(std::numbers::pi / 6) + 0.5), 1e-9);
}

TEST_F(SceneBuild, NestedClipsStackOutermostFirst) {
  const NodeId outer = b.add(frame(0, 0, 100, 100));
  const NodeId inner = b.add(at(frame(0, 0, 30, 30), geom::Affine::translate(50, 50)), outer);
  b.add(filled_rect(-1000, -1000, 1000, 1000), inner);
  Scene s = build();
  ASSERT_EQ(s.items.size(), 1u);
  ASSERT_EQ(s.items[0].clip->size(), 2u);
  EXPECT_EQ(s.items[0].clip->at(1).rect, (geom::Rect{50, 50, 80, 80}));
  EXPECT_EQ(s.items[0].bounds, (geom::Rect{50, 50, 80, 80}));
}

TEST_F(SceneBuild, WhichKindsGetItems) {
  const NodeId t = b.add(text("Hi"));
  const NodeId i = b.add(image("nokey", 10, 10));
  b.add(path({geom::PathEl::move_to({0, 0}), geom::PathEl::line_to({10, 10})}));
  b.add(rect(0, 0, 5, 5));
  Scene s = build();
  ASSERT_EQ(s.items.size(), 2u);
  EXPECT_EQ(s.items[0].id, t);
  EXPECT_EQ(s.items[1].id, i);
}

TEST_F(SceneBuild, ClipGroupBoundsAreTheFirstChildCutByTheOthers) {
  Node g = group();
  g.kind.get_mut<NodeKind::Group>()->clip = true;
  const NodeId gid = b.add(g);
  b.add(filled_rect(0, 0, 50, 50), gid);
  b.add(filled_rect(30, 30, 100, 100), gid);
  b.add(filled_rect(-20, 10, 10, 20), gid);
  Scene s = build();
  ASSERT_EQ(s.items.size(), 1u);
  EXPECT_EQ(s.items[0].local_bounds, (geom::Rect{0, 10, 50, 50}));

  DocBuilder apart;
  const NodeId g2 = apart.add(g);
  apart.add(filled_rect(0, 0, 10, 10), g2);
  apart.add(filled_rect(50, 50, 60, 60), g2);
  Scene s2 = Scene::build(apart.doc, apart.page, engine);
  const geom::Rect lb = s2.items[0].local_bounds;
  EXPECT_EQ(lb.x1, lb.x0);
  EXPECT_EQ(lb.y1, lb.y0);
}

TEST_F(SceneBuild, IsolatedFrameKeepsItsOwnItemInItsCoordinates) {
  Node f = with_stroke(with_fill(frame(0, 0, 40, 40), rgb(1, 1, 1)), stroke(rgb(0, 0, 0), 2));
  f.opacity = 0.5;
  const NodeId fid = b.add(at(f, geom::Affine::translate(100, 100)));
  b.add(filled_rect(-10, -10, 10, 10), fid);
  Scene s = build();
  ASSERT_EQ(s.items.size(), 1u);
  const auto& subs = *s.items[0].sub_items;
  ASSERT_EQ(subs.size(), 3u);
  EXPECT_EQ(subs[0].transform, geom::Affine::identity());
  EXPECT_TRUE(subs[0].node->strokes->empty());
  EXPECT_TRUE(subs[2].node->paints->empty());
  // The child is cut by the frame's own clip, in the frame's coordinates.
  EXPECT_EQ(subs[1].bounds, (geom::Rect{0, 0, 10, 10}));
  EXPECT_EQ(s.items[0].bounds.x0, 100 - 10.0);  // the stroke's miter allowance
}

TEST_F(SceneBuild, PaintLayerUsesItsOwnOpacityAndBlend) {
  NodeKind::PaintLayer pl;
  pl.opacity = 0.4;
  pl.blend = model::BlendMode::Screen;
  Node layer = Node::make("paint", NodeKind(pl));
  const NodeId lid = b.add(layer);
  b.add(filled_rect(0, 0, 10, 10), lid);
  Scene s = build();
  ASSERT_EQ(s.items.size(), 1u);
  EXPECT_TRUE(s.items[0].sub_items);
  EXPECT_EQ(s.items[0].blend, model::BlendMode::Screen);
}

TEST_F(SceneBuild, FingerprintsFollowContentNotIdentity) {
  b.add(filled_rect(0, 0, 10, 10));
  b.add(at(filled_rect(0, 0, 10, 10), geom::Affine::translate(50, 0)));
  b.add(filled_rect(0, 0, 10, 10, rgb(0, 1, 0)));
  Scene s = build();
  EXPECT_EQ(s.items[0].fingerprint, s.items[1].fingerprint);
  EXPECT_NE(s.items[0].fingerprint, s.items[2].fingerprint);
  EXPECT_NE(s.items[0].source, s.items[1].source);
}

TEST_F(SceneBuild, ContentBoundsSkipNonFiniteItems) {
  EXPECT_FALSE(Scene::content_bounds(build()));
  const NodeId huge = b.add(at(filled_rect(0, 0, 10, 10), geom::Affine::scale(1e308, 1)));
  Scene only_huge = build();
  EXPECT_FALSE(Scene::content_bounds(only_huge));
  b.add(filled_rect(-5, 2, 3, 4));
  b.add(filled_rect(1, 1, 20, 3));
  const auto cb = Scene::content_bounds(build());
  ASSERT_TRUE(cb);
  EXPECT_EQ(*cb, (geom::Rect{-5, 1, 20, 4}));
  (void)huge;
}

TEST_F(SceneBuild, RectClipOfAnAxisAlignedTransform) {
  const ClipEntry e = rect_clip({0, 0, 10, 20}, geom::Affine{-2, 0, 0, 1, 5, 0});
  EXPECT_TRUE(e.is_rect);
  EXPECT_EQ(e.rect, (geom::Rect{-15, 0, 5, 20}));
  EXPECT_EQ(e.outline->size(), 5u);
  const ClipEntry r = rect_clip({0, 0, 10, 20}, geom::Affine::rotate(0.1));
  EXPECT_FALSE(r.is_rect);
  EXPECT_EQ(r, rect_clip({0, 0, 10, 20}, geom::Affine::rotate(0.1)));
  EXPECT_FALSE(r == e);
}

}  // namespace
}  // namespace render::scene
