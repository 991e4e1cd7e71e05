#include "commands/transform_edit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "commands/geometry.hpp"
#include "commands/test_support.hpp"
#include "model/tx/apply.hpp"

namespace commands {
namespace {

using namespace commands::testing;
using model::Constraint;
using model::NodeKind;
using model::Sizing;
using model::tx::Tx;
using model::tx::TxOp;
using Tag = NodeKind::Tag;

model::Node rect_node(geom::Rect r, std::string_view name = "r") {
  NodeKind::Rect rect;
  rect.rect = r;
  return node_of(NodeKind(rect), name);
}

model::Node frame_node(geom::Rect r, std::optional<model::AutoLayout> layout = std::nullopt) {
  NodeKind::Frame frame;
  frame.rect = r;
  frame.layout = layout;
  return node_of(NodeKind(frame), "f");
}

const model::Node& node(const Document& doc, NodeId id) { return *doc.node(id)->node; }

geom::Rect frame_box(const Document& doc, NodeId id) {
  return node(doc, id).kind.get<NodeKind::Frame>()->rect;
}

Tx of(std::vector<TxOp> ops) {
  Tx tx = Tx::make("f");
  tx.ops = std::move(ops);
  return tx;
}

Document applied(const Document& doc, const Tx& tx) {
  auto out = model::tx::apply(doc, tx);
  EXPECT_TRUE(out.has_value());
  return out ? out->document : doc;
}

void expect_rect(const geom::Rect& got, const geom::Rect& want, const char* what) {
  EXPECT_NEAR(got.x0, want.x0, 1e-9) << what;
  EXPECT_NEAR(got.y0, want.y0, 1e-9) << what;
  EXPECT_NEAR(got.x1, want.x1, 1e-9) << what;
  EXPECT_NEAR(got.y1, want.y1, 1e-9) << what;
}

TEST(FrameConstraints, ChildBoxFollowsItsConstraint) {
  struct Case {
    const char* what;
    std::uint8_t constraint;
    geom::Rect old_frame, new_frame, child, want;
  };
  const geom::Rect wide{0, 0, 100, 100};
  const geom::Rect wider{0, 0, 200, 100};
  const Case cases[] = {
      {"start", 0, wide, wider, {10, 0, 30, 10}, {10, 0, 30, 10}},
      {"end", 1, wide, wider, {10, 0, 30, 10}, {110, 0, 130, 10}},
      {"both", 2, wide, wider, {10, 0, 30, 10}, {10, 0, 130, 10}},
      {"center", 3, wide, wider, {10, 0, 30, 10}, {60, 0, 80, 10}},
      {"scale", 4, wide, wider, {10, 0, 30, 10}, {20, 0, 60, 10}},
      {"both never narrower than 0.01", 2, wide, {0, 0, 10, 100}, {10, 0, 30, 10},
       {10, 0, 10.01, 10}},
      {"scale in a frame of no width", 4, {0, 0, 0, 100}, {0, 0, 50, 100}, {0, 0, 20, 10},
       {0, 0, 20, 10}},
      {"unknown value acts as start", 7, wide, {5, 0, 205, 100}, {10, 0, 30, 10},
       {15, 0, 35, 10}},
  };
  for (const Case& c : cases) {
    const auto h = static_cast<Constraint>(c.constraint);
    expect_rect(constrain_rect(c.child, h, Constraint::ConstraintStart, c.old_frame,
                                             c.new_frame),
                c.want, c.what);
  }
  // A "both" edge that meets a NaN keeps the least width.
  const geom::Rect nan = constrain_rect(
      {10, 0, std::nan(""), 10}, Constraint::ConstraintBoth, Constraint::ConstraintStart, wide,
      wider);
  EXPECT_EQ(nan.x1, 10.01);
}

TEST(FrameConstraints, FollowFrameMovesOrResizesListedObjects) {
  Document doc;
  model::Node end = rect_node({10, 10, 30, 20}, "end");
  end.h_constraint = Constraint::ConstraintEnd;
  const NodeId a = add(doc, doc.pages[0].id, end);
  const NodeId b = add(doc, doc.pages[0].id, rect_node({40, 10, 50, 20}, "b"));
  std::vector<TxOp> ops;
  const NodeId ids[] = {a, b, NodeId{777777}};
  follow_frame(doc, ids, {0, 0, 100, 100}, {5, 5, 105, 105}, ops);
  Document moved = applied(doc, of(ops));
  expect_rect(node_world_bounds(moved, a), {15, 15, 35, 25}, "moved a");
  expect_rect(node_world_bounds(moved, b), {45, 15, 55, 25}, "moved b");
  ops.clear();
  follow_frame(doc, ids, {0, 0, 100, 100}, {0, 0, 200, 100}, ops);
  ASSERT_EQ(ops.size(), 1u);  // b keeps its box: no operation
  expect_rect(node_world_bounds(applied(doc, of(ops)), a),
              {110, 10, 130, 20}, "end follows the right edge");
}

// A plain frame 100 wide with one child per constraint.
struct Board {
  Document doc;
  NodeId frame, start, both, scale, area, point;
  Board() {
    frame = add(doc, doc.pages[0].id, frame_node({0, 0, 100, 100}));
    start = add(doc, frame, rect_node({10, 10, 30, 20}, "start"));
    model::Node b = rect_node({10, 30, 30, 40}, "both");
    b.h_constraint = Constraint::ConstraintBoth;
    both = add(doc, frame, b);
    model::Node s = rect_node({10, 50, 30, 60}, "scale");
    s.h_constraint = Constraint::ConstraintScale;
    scale = add(doc, frame, s);
    model::NodeKind::Text text;
    text.run = model::rich::TextRun::make("boxed");
    text.run.area = model::rich::TextArea{20, 10};
    model::Node t = node_of(NodeKind(text), "area");
    t.transform = geom::Affine::translate(10, 70);
    t.h_constraint = Constraint::ConstraintScale;
    area = add(doc, frame, t);
    model::NodeKind::Text plain;
    plain.run = model::rich::TextRun::make("point");
    model::Node p = node_of(NodeKind(plain), "point");
    p.transform = geom::Affine::translate(50, 80);
    p.h_constraint = Constraint::ConstraintScale;
    point = add(doc, frame, p);
  }
};

TEST(LayoutTransforms, ScalingAPlainFrameResizesItInsteadOfStretching) {
  Board b;
  EditSession edit = EditSession::make(b.doc, Tx::make("Transform"));
  ASSERT_TRUE(transform_frame_as_resize(edit, b.frame, geom::Affine::scale(2, 1)));
  const Document& d = edit.document;
  EXPECT_EQ(node(d, b.frame).transform, geom::Affine::identity());
  expect_rect(frame_box(d, b.frame), {0, 0, 200, 100}, "frame");
  expect_rect(node_bounds_in_parent(d, b.start), {10, 10, 30, 20}, "start keeps its size");
  expect_rect(node_bounds_in_parent(d, b.both), {10, 30, 130, 40}, "both stretches");
  expect_rect(node_bounds_in_parent(d, b.scale), {20, 50, 60, 60}, "scale grows");
  const auto* area = node(d, b.area).kind.get<NodeKind::Text>();
  EXPECT_EQ(area->run.area->width, 40);  // a text box gets the width its constraint gives
  EXPECT_EQ(node(d, b.point).kind, node(b.doc, b.point).kind);  // point text keeps its size
  EXPECT_EQ(node(d, b.point).transform.e, 100);                // and is only moved

  // Turns, skews and corner records that turn are declined.
  EditSession other = EditSession::make(b.doc, Tx::make("Transform"));
  EXPECT_FALSE(transform_frame_as_resize(other, b.frame, geom::Affine::rotate(0.3)));
  EXPECT_FALSE(transform_frame_as_resize(other, b.frame, {1, 0, 0.5, 1, 0, 0}));
  EXPECT_FALSE(transform_frame_as_resize(other, b.start, geom::Affine::scale(2, 1)));
  model::Node turned = node(b.doc, b.frame);
  model::RoundedCorners corners;
  corners.transform = geom::Affine::rotate(0.5);
  turned.kind.get_mut<NodeKind::Frame>()->corners =
      std::make_shared<const model::RoundedCorners>(corners);
  EXPECT_FALSE(frame_rect(turned).has_value());
  EXPECT_TRUE(other.tx.ops.empty());
}

TEST(LayoutTransforms, SizingModesFollowWhoResized) {
  Document doc;
  model::Node hug = frame_node({0, 0, 100, 50}, model::AutoLayout{});
  hug.width_sizing = Sizing::Hug;
  hug.height_sizing = Sizing::Hug;
  const NodeId group = add(doc, doc.pages[0].id, node_of(Tag::Group, "g"));
  const NodeId frame = add(doc, group, hug);

  // Resized by the user: the axis that changed stops hugging.
  EditSession user = EditSession::make(doc, Tx::make(""));
  ASSERT_TRUE(resize_frame(user, frame, {0, 0, 150, 50}));
  EXPECT_EQ(node(user.document, frame).width_sizing, Sizing::Fixed);
  EXPECT_EQ(node(user.document, frame).height_sizing, Sizing::Hug);

  // Resized as part of its parent: it keeps hugging.
  EditSession parent = EditSession::make(doc, Tx::make(""));
  resize_node(parent, group, 300, 50);
  expect_rect(frame_box(parent.document, frame), {0, 0, 300, 50}, "resized with the group");
  EXPECT_EQ(node(parent.document, frame).width_sizing, Sizing::Hug);
}

TEST(LayoutTransforms, GroupsResizeThroughTheirChildrenLayersAsAWhole) {
  Document doc;
  const NodeId group = add(doc, doc.pages[0].id, node_of(Tag::Group, "g"));
  const NodeId inside = add(doc, group, rect_node({0, 0, 50, 20}));
  EditSession edit = EditSession::make(doc, Tx::make(""));
  resize_node(edit, group, 100, 40);
  EXPECT_EQ(node(edit.document, inside).transform, geom::Affine::identity());
  EXPECT_EQ(node(edit.document, inside).kind.get<NodeKind::Rect>()->rect,
            (geom::Rect{0, 0, 100, 40}));

  const NodeId layer =
      add(doc, doc.pages[0].id, model::Node::new_layer("L", model::paint::Rgba{1, 0, 0, 1}));
  const NodeId in_layer = add(doc, layer, rect_node({0, 0, 50, 20}));
  EditSession scaled = EditSession::make(doc, Tx::make(""));
  resize_node(scaled, layer, 100, 40);
  EXPECT_EQ(node(scaled.document, layer).transform, geom::Affine::scale(2, 2));
  EXPECT_EQ(node(scaled.document, in_layer), node(doc, in_layer));
}

TEST(LayoutTransforms, AfterTransformFixesResizedFillChildrenAndLaysOut) {
  Document doc;
  model::Node row = frame_node({0, 0, 200, 20}, model::AutoLayout{});
  const NodeId frame = add(doc, doc.pages[0].id, row);
  model::Node filler = rect_node({0, 0, 100, 20}, "fill");
  filler.width_sizing = Sizing::Fill;
  const NodeId fill = add(doc, frame, filler);
  const NodeId next = add(doc, frame, rect_node({100, 0, 200, 20}, "next"));

  // A pure move changes no sizing.
  const NodeId ids[] = {fill};
  Tx moved = transform_nodes(doc, ids, geom::Affine::translate(5, 0), "Transform", std::nullopt);
  Document after = applied(doc, after_transform(doc, moved, ids));
  EXPECT_EQ(node(after, fill).width_sizing, Sizing::Fill);

  // Widening by hand makes it fixed, and the row is laid out again.
  Tx wider = transform_nodes(doc, ids, {1.5, 0, 0, 1, 0, 0}, "Transform", std::nullopt);
  EXPECT_EQ(wider.label.view(), "Transform");
  after = applied(doc, after_transform(doc, wider, ids));
  EXPECT_EQ(node(after, fill).width_sizing, Sizing::Fixed);
  expect_rect(node_bounds_in_parent(after, fill), {0, 0, 150, 20}, "widened");
  expect_rect(node_bounds_in_parent(after, next), {150, 0, 250, 20}, "laid out after it");
}

TEST(LayoutTransforms, TransformNodesSkipsTargetsInsideOtherTargets) {
  Document doc;
  const NodeId group = add(doc, doc.pages[0].id, node_of(Tag::Group, "g"));
  const NodeId child = add(doc, group, node_of(Tag::Ellipse, "e"));
  const NodeId ids[] = {group, child};
  const Tx tx = transform_nodes(doc, ids, geom::Affine::translate(3, 0), "Transform", std::nullopt);
  ASSERT_EQ(tx.ops.size(), 1u);
  EXPECT_EQ(tx.ops[0].get<TxOp::SetNode>()->id, group);
}

TEST(TransformRoutines, PageInversesAndAxisAlignedTransforms) {
  Document doc;
  const NodeId frame =
      add(doc, doc.pages[0].id, node_of(Tag::Group, "f", geom::Affine::translate(100, 50)));
  const NodeId flat = add(doc, doc.pages[0].id, node_of(Tag::Group, "z", geom::Affine::scale(0)));
  const NodeId in_flat = add(doc, flat, node_of(Tag::Rect));
  EXPECT_EQ(node_world_inverse(doc, model::Parent::page(doc.pages[0].id)),
            geom::Affine::identity());
  EXPECT_EQ(node_world_inverse(doc, model::Parent::node(frame)),
            geom::Affine::translate(-100, -50));
  EXPECT_EQ(node_world_inverse(doc, model::Parent::node(flat)), geom::Affine::identity());

  const geom::Affine scaled{2, 0, 0, 3, 4, 5};
  const NodeId s = add(doc, doc.pages[0].id, node_of(Tag::Rect, "s", scaled));
  const NodeId turned = add(doc, doc.pages[0].id, node_of(Tag::Rect, "t", geom::Affine::rotate(std::numbers::pi / 2)));
  const NodeId squashed = add(doc, doc.pages[0].id, node_of(Tag::Rect, "q", geom::Affine::scale(0, 1)));
  EXPECT_EQ(axis_aligned_world_transform(doc, s), scaled);
  EXPECT_FALSE(axis_aligned_world_transform(doc, turned).has_value());
  EXPECT_FALSE(axis_aligned_world_transform(doc, squashed).has_value());
  EXPECT_FALSE(axis_aligned_world_transform(doc, in_flat).has_value());
  EXPECT_FALSE(axis_aligned_world_transform(doc, NodeId{99999}).has_value());

  const geom::Affine m{2, 1, -1, 3, 5, 7};
  const geom::Affine round_trip = affine_inverse(m) * m;
  EXPECT_NEAR(round_trip.a, 1, 1e-12);
  EXPECT_NEAR(round_trip.b, 0, 1e-12);
  EXPECT_NEAR(round_trip.e, 0, 1e-12);
}

TEST(TransformRoutines, RectanglesStayRectanglesWhereTheyCan) {
  model::Node base = rect_node({0, 0, 100, 50});
  base.kind.get_mut<NodeKind::Rect>()->radii = {4, 4, 4, 4};
  const double turn = std::numbers::pi / 6;

  model::Node moved = base;
  ASSERT_TRUE(tools::transform_rectangle(moved, geom::Affine::translate(10, 20), true));
  EXPECT_EQ(moved.transform, geom::Affine::identity());
  EXPECT_EQ(moved.kind.get<NodeKind::Rect>()->rect, (geom::Rect{10, 20, 110, 70}));

  model::Node rotated = base;
  ASSERT_TRUE(tools::transform_rectangle(rotated, geom::Affine::rotate(turn), true));
  expect_rect(rotated.kind.get<NodeKind::Rect>()->rect, {0, 0, 100, 50}, "rotated box");
  EXPECT_NEAR(rotated.transform.a, std::cos(turn), 1e-12);
  EXPECT_NEAR(rotated.transform.b, std::sin(turn), 1e-12);
  EXPECT_NEAR(rotated.transform.e, 0, 1e-12);

  for (const bool flag : {true, false}) {
    model::Node wide = base;
    ASSERT_TRUE(tools::transform_rectangle(wide, geom::Affine::scale(2, 1), flag));
    EXPECT_EQ(wide.kind.get<NodeKind::Rect>()->rect, (geom::Rect{0, 0, 200, 50}));
    EXPECT_NEAR(wide.kind.get<NodeKind::Rect>()->radii[0], flag ? 4 * std::sqrt(2.0) : 4, 1e-12);
  }

  const geom::Affine skew{1, 0, 0.5, 1, 0, 0};
  model::Node skewed = base;
  ASSERT_TRUE(tools::transform_rectangle(skewed, skew, true));
  EXPECT_EQ(skewed.kind.tag(), Tag::Path);
  EXPECT_EQ(skewed.transform, skew);

  model::Node collapsed = base;
  ASSERT_TRUE(tools::transform_rectangle(collapsed, geom::Affine::scale(0, 1), true));
  EXPECT_EQ(collapsed.kind.tag(), Tag::Path);

  model::Node other = node_of(Tag::Ellipse);
  EXPECT_FALSE(tools::transform_rectangle(other, geom::Affine::scale(2), true));
  EXPECT_EQ(other.kind.tag(), Tag::Ellipse);
}

}  // namespace
}  // namespace commands
