#include "model/pose.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "model/motion/track.hpp"
#include "model/node.hpp"
#include "model/tx/apply.hpp"

namespace model {
namespace {

using motion::Keyframe;
using motion::KeyValue;
using motion::Motion;
using motion::MotionProperty;

std::shared_ptr<const Motion> motion_with(MotionProperty p, KeyValue v) {
  Motion m;
  m.tracks.push_back(
      motion::Track{std::make_shared<const std::vector<Keyframe>>(
                        std::vector<Keyframe>{Keyframe{motion::Easing::linear(), v, 0}}),
                    p});
  return std::make_shared<const Motion>(std::move(m));
}

Node rect(double x0, double y0, double x1, double y1) {
  Node n = Node::make("R", NodeKind::Tag::Rect);
  n.kind.get_mut<NodeKind::Rect>()->rect = geom::Rect{x0, y0, x1, y1};
  return n;
}

void expect_near(geom::Point got, geom::Point want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-9) << what;
  EXPECT_NEAR(got.y, want.y, 1e-9) << what;
}

TEST(PosedNode, OpacityTrackScalesTheNodesOpacityAndLeavesTheTransform) {
  Node n = rect(0, 0, 10, 10);
  n.opacity = 0.8;
  n.transform = geom::Affine::translate(3, 4);
  n.motion = motion_with(MotionProperty::Opacity, KeyValue::number(0.5));
  const auto posed = Node::posed_at(n, 100);
  ASSERT_TRUE(posed.has_value());
  EXPECT_DOUBLE_EQ(posed->opacity, 0.4);
  EXPECT_EQ(posed->transform, n.transform);

  n.motion = motion_with(MotionProperty::Opacity, KeyValue::number(3));
  EXPECT_EQ(Node::posed_at(n, 0)->opacity, 1.0);  // clamped
}

TEST(PosedNode, TurnsAndScalesAboutItsCentre) {
  Node n = rect(0, 0, 100, 50);
  n.motion = motion_with(MotionProperty::Rotation, KeyValue::number(90));
  const auto turned = Node::posed_at(n, 0);
  ASSERT_TRUE(turned.has_value());
  expect_near(turned->transform.apply({50, 25}), {50, 25}, "the centre stays");
  expect_near(turned->transform.apply({100, 25}), {50, 75}, "the right edge turns down");

  n.motion = motion_with(MotionProperty::Scale, KeyValue::number(2));
  n.transform = geom::Affine::translate(10, 0);  // the pivot is in the parent's space
  const auto scaled = Node::posed_at(n, 0);
  expect_near(scaled->transform.apply({50, 25}), {60, 25}, "centre");
  expect_near(scaled->transform.apply({0, 0}), {-40, -25}, "corner doubles away from it");

  n.motion = motion_with(MotionProperty::X, KeyValue::number(7));
  expect_near(Node::posed_at(n, 0)->transform.apply({0, 0}), {17, 0}, "shifted");
}

TEST(PosedNode, ColourTrackRecoloursTheFirstSolidFillOnly) {
  const paint::Rgba red{1, 0, 0, 1};
  const paint::Rgba blue{0, 0, 1, 1};
  Node n = rect(0, 0, 1, 1);
  n.motion = motion_with(MotionProperty::Colour, KeyValue::colour(blue));

  paint::Paint gradient;
  gradient.kind = paint::Linear{};
  n.paints = std::make_shared<const std::vector<paint::Paint>>(
      std::vector<paint::Paint>{gradient, paint::Paint::solid(red), paint::Paint::solid(red)});
  const auto posed = Node::posed_at(n, 0);
  EXPECT_EQ((*posed->paints)[0], gradient);
  EXPECT_EQ((*posed->paints)[1], paint::Paint::solid(blue));
  EXPECT_EQ((*posed->paints)[2], paint::Paint::solid(red));
  EXPECT_EQ((*n.paints)[1], paint::Paint::solid(red));  // the node itself is untouched

  n.paints = std::make_shared<const std::vector<paint::Paint>>(std::vector<paint::Paint>{gradient});
  EXPECT_EQ(*Node::posed_at(n, 0)->paints, *n.paints);
}

TEST(PosedNode, NoMotionNoPose) {
  Node n = rect(0, 0, 1, 1);
  EXPECT_FALSE(Node::posed_at(n, 0).has_value());
  n.motion = std::make_shared<const Motion>();
  EXPECT_FALSE(Node::posed_at(n, 0).has_value());
}

TEST(LocalCentre, ByKind) {
  Node path = Node::make("P", NodeKind::path({geom::PathEl::move_to({0, 0}),
                                              geom::PathEl::curve_to({0, 10}, {10, 10}, {10, 0})}));
  expect_near(Node::local_centre(path), {5, 3.75}, "a curve's own bounds, not its hull");

  Node text = Node::make("T", NodeKind::Tag::Text);
  expect_near(Node::local_centre(text), {0, 0}, "point text");
  text.kind.get_mut<NodeKind::Text>()->run.area = rich::TextArea{40, 20};
  expect_near(Node::local_centre(text), {20, 10}, "area text");

  Node image = Node::make("I", NodeKind::Tag::Image);
  image.kind.get_mut<NodeKind::Image>()->image_size = {30, 8};
  expect_near(Node::local_centre(image), {15, 4}, "image");

  Node brush = Node::make(
      "B",
      NodeKind(NodeKind::BrushStroke{std::make_shared<const BrushStroke>(BrushStroke::make(
          "brush", {BrushPoint{2, 2}, BrushPoint{std::nan(""), 50}, BrushPoint{6, 10}}, 3, 0))}));
  expect_near(Node::local_centre(brush), {4, 26}, "brush points, NaN ignored per axis");

  expect_near(Node::local_centre(rect(10, 20, 30, 60)), {20, 40}, "rectangle");
  expect_near(Node::local_centre(Node::make("G", NodeKind::Tag::Group)), {0, 0}, "group");
}

TEST(WorldTransform, ComposesOutwards) {
  Document doc;
  const PageId page = doc.pages[0].id;
  Node outer = Node::make("outer", NodeKind::Tag::Group);
  outer.transform = geom::Affine::scale(2);
  Node middle = Node::make("middle", NodeKind::Tag::Group);
  middle.transform = geom::Affine::translate(10, 0);
  Node inner = rect(0, 0, 1, 1);
  inner.transform = geom::Affine::rotate(std::acos(-1.0) / 2);
  const Subtree a = Subtree::make(std::make_shared<const Node>(outer));
  const Subtree b = Subtree::make(std::make_shared<const Node>(middle));
  const Subtree c = Subtree::make(std::make_shared<const Node>(inner));
  const auto applied =
      tx::apply(doc, tx::Tx::make("Build")
                         .with(tx::TxOp::Insert{Parent::page(page), a.entries, 0})
                         .with(tx::TxOp::Insert{Parent::node(a.entries[0].id), b.entries, 0})
                         .with(tx::TxOp::Insert{Parent::node(b.entries[0].id), c.entries, 0}));
  ASSERT_TRUE(applied.has_value());
  const Document& d = applied->document;
  EXPECT_EQ(world_transform(d, a.entries[0].id), outer.transform);
  const geom::Affine deep = world_transform(d, c.entries[0].id);
  const geom::Affine want = outer.transform * middle.transform * inner.transform;
  for (const geom::Point p : {geom::Point{0, 0}, geom::Point{1, 0}, geom::Point{3, -2}}) {
    expect_near(deep.apply(p), want.apply(p), "grandparent · parent · node");
  }
  EXPECT_EQ(world_transform(d, NodeId(~0ull)), geom::Affine::identity());
}


TEST(PoseDocument, PosesTheAnimatedObjectsOfThePageOnly) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const auto second = tx::apply(doc, tx::Tx::make("Page").with(tx::TxOp::InsertPage{Page::make("2"), 1}));
  ASSERT_TRUE(second.has_value());
  doc = second->document;
  const PageId other = doc.pages[1].id;
  Node group = Node::make("G", NodeKind::Tag::Group);
  group.transform = geom::Affine::translate(100, 0);
  Node deep = rect(0, 0, 10, 10);  // inside the group
  deep.motion = motion_with(MotionProperty::X, KeyValue::number(5));
  Node still = rect(0, 0, 10, 10);
  Node elsewhere = rect(0, 0, 10, 10);
  elsewhere.motion = motion_with(MotionProperty::Y, KeyValue::number(7));
  const Subtree g = Subtree::make(std::make_shared<const Node>(group));
  const Subtree d = Subtree::make(std::make_shared<const Node>(deep));
  const Subtree s = Subtree::make(std::make_shared<const Node>(still));
  const Subtree e = Subtree::make(std::make_shared<const Node>(elsewhere));
  const auto built =
      tx::apply(doc, tx::Tx::make("Build")
                         .with(tx::TxOp::Insert{Parent::page(page), g.entries, 0})
                         .with(tx::TxOp::Insert{Parent::node(g.entries[0].id), d.entries, 0})
                         .with(tx::TxOp::Insert{Parent::page(page), s.entries, 1})
                         .with(tx::TxOp::Insert{Parent::page(other), e.entries, 0}));
  ASSERT_TRUE(built.has_value());
  const Document& before = built->document;
  const NodeId deep_id = d.entries[0].id;
  const NodeId still_id = s.entries[0].id;
  const NodeId elsewhere_id = e.entries[0].id;

  const Document posed = pose_document(before, page, 250);
  expect_near(world_transform(posed, deep_id).apply({0, 0}), {105, 0}, "nested object moved");
  EXPECT_EQ(posed.node(still_id)->node, before.node(still_id)->node) << "unanimated: shared";
  EXPECT_EQ(posed.node(elsewhere_id)->node, before.node(elsewhere_id)->node) << "other page";
  EXPECT_EQ(before.node(deep_id)->node->transform, geom::Affine::identity()) << "input kept";

  // The other page poses only its own object; a page without animation, or
  // an unknown one, gives the document back as it is.
  const Document other_posed = pose_document(before, other, 0);
  expect_near(world_transform(other_posed, elsewhere_id).apply({0, 0}), {0, 7}, "other page");
  EXPECT_EQ(other_posed.node(deep_id)->node, before.node(deep_id)->node);
  const Document none = pose_document(before, PageId(~0ull), 0);
  EXPECT_EQ(none.node(deep_id)->node, before.node(deep_id)->node);
}

}  // namespace
}  // namespace model
