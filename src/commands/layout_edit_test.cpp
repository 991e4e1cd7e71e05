#include "commands/layout_edit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "commands/geometry.hpp"
#include "commands/test_support.hpp"
#include "model/census.hpp"
#include "model/motion/track.hpp"
#include "model/tx/apply.hpp"

namespace commands {
namespace {

using namespace commands::testing;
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

model::Node frame_node(geom::Rect r, std::optional<model::AutoLayout> layout,
                       std::string_view name = "f") {
  NodeKind::Frame frame;
  frame.rect = r;
  frame.layout = layout;
  return node_of(NodeKind(frame), name);
}

model::AutoLayout row(double gap) {
  model::AutoLayout l;
  l.gap = gap;
  return l;
}

const model::Node& node(const Document& doc, NodeId id) { return *doc.node(id)->node; }

geom::Rect frame_box(const Document& doc, NodeId id) {
  return node(doc, id).kind.get<NodeKind::Frame>()->rect;
}

Tx set_node(NodeId id, model::Node n, std::string_view label = "Edit") {
  return Tx::make(label).with(TxOp::SetNode{std::make_shared<const model::Node>(std::move(n)), id});
}

Document applied(const Document& doc, const Tx& tx) {
  auto out = model::tx::apply(doc, tx);
  EXPECT_TRUE(out.has_value());
  return out ? out->document : doc;
}

// A hugging row of two 50 × 20 rectangles with a gap of 10.
struct HugRow {
  Document doc;
  NodeId frame, a, b;
  HugRow() {
    model::Node f = frame_node({0, 0, 110, 20}, row(10));
    f.width_sizing = Sizing::Hug;
    f.height_sizing = Sizing::Hug;
    frame = add(doc, doc.pages[0].id, f);
    a = add(doc, frame, rect_node({0, 0, 50, 20}, "a"));
    b = add(doc, frame, rect_node({60, 0, 110, 20}, "b"));
  }
};

TEST(AutoLayoutApply, ChildGrowthGrowsTheHuggingFrameInTheSameTransaction) {
  HugRow r;
  model::Node wider = node(r.doc, r.a);
  wider.kind.get_mut<NodeKind::Rect>()->rect = {0, 0, 80, 30};
  const Tx tx = apply_with_layout(set_node(r.a, wider), r.doc);
  EXPECT_GT(tx.ops.size(), 1u);
  EXPECT_EQ(tx.label.view(), "Edit");
  const Document after = applied(r.doc, tx);
  EXPECT_EQ(frame_box(after, r.frame), (geom::Rect{0, 0, 140, 30}));
  EXPECT_EQ(node_bounds_in_parent(after, r.b), (geom::Rect{90, 0, 140, 20}));
  // Laid out already: a second relayout adds nothing.
  EXPECT_FALSE(frame_layout_tx(after, r.frame).has_value());
}

TEST(AutoLayoutApply, PassesTransactionsThroughUnchangedWhenNoLayoutIsInvolved) {
  HugRow r;
  model::Node wider = node(r.doc, r.a);
  wider.kind.get_mut<NodeKind::Rect>()->rect = {0, 0, 80, 30};
  Tx with_motion = set_node(r.a, wider);
  with_motion.push(TxOp::SetMotion{r.a, std::make_shared<const model::motion::Motion>()});
  EXPECT_EQ(apply_with_layout(with_motion, r.doc), with_motion);

  // No auto-layout frame before or after: the census answers, nothing runs.
  Document plain;
  const NodeId box = add(plain, plain.pages[0].id, rect_node({0, 0, 10, 10}));
  ASSERT_EQ(model::census_of(plain).layout_frames, 0u);
  const Tx move = set_node(box, rect_node({0, 0, 20, 10}));
  EXPECT_EQ(apply_with_layout(move, plain), move);

  // With auto-layout frames elsewhere, an edit far from them is passed on
  // as it came.
  HugRow far = r;
  const NodeId loose = add(far.doc, far.doc.pages[0].id, rect_node({0, 0, 10, 10}));
  const Tx away = set_node(loose, rect_node({0, 0, 30, 10}));
  EXPECT_EQ(apply_with_layout(away, far.doc), away);

  // A change that brings an auto-layout frame in is laid out.
  model::Node made = frame_node({0, 0, 10, 10}, row(0));
  made.width_sizing = Sizing::Hug;
  const NodeId frame = add(plain, plain.pages[0].id, frame_node({0, 0, 10, 10}, std::nullopt));
  const NodeId child = add(plain, frame, rect_node({0, 0, 30, 10}));
  (void)child;
  const Tx turn_on = set_node(frame, made);
  EXPECT_GT(apply_with_layout(turn_on, plain).ops.size(), 1u);
  // A transaction that does not apply comes back as it was.
  const Tx broken = set_node(NodeId{987654321}, made);
  EXPECT_EQ(apply_with_full_layout(broken, plain), broken);
}

TEST(AutoLayoutApply, TouchedIdsNameNodesAndTheirNodeParents) {
  Document doc;
  const NodeId g = add(doc, doc.pages[0].id, node_of(Tag::Group, "g"));
  const NodeId h = add(doc, doc.pages[0].id, node_of(Tag::Group, "h"));
  const NodeId x = add(doc, g, node_of(Tag::Rect, "x"));
  const NodeId y = add(doc, g, node_of(Tag::Rect, "y"));
  const model::NodeEntry fresh = model::Subtree::make(
      std::make_shared<const model::Node>(node_of(Tag::Rect, "z"))).entries.front();
  struct Case {
    const char* what;
    Tx tx;
    std::vector<NodeId> ids;
  };
  const Case cases[] = {
      {"set", set_node(x, node_of(Tag::Rect)), {x}},
      {"remove", Tx::make("r").with(TxOp::Remove{y}), {g, y}},
      {"move", Tx::make("m").with(TxOp::Move{model::Parent::node(h), x, 0}), {g, h, x}},
      {"insert", Tx::make("i").with(TxOp::insert(model::Parent::node(h), 0, fresh)), {h, fresh.id}},
      {"on a page", Tx::make("p").with(TxOp::Move{model::Parent::page(doc.pages[0].id), x, 0}),
       {g, x}},
  };
  for (const Case& c : cases) {
    auto want = c.ids;
    std::ranges::sort(want);
    EXPECT_EQ(touched_ids(doc, c.tx), want) << c.what;
  }
}

TEST(AutoLayoutApply, FitsNodesByKind) {
  Document doc;
  const NodeId group = add(doc, doc.pages[0].id, node_of(Tag::Group, "g"));
  model::Node rounded = rect_node({0, 0, 50, 50});
  rounded.kind.get_mut<NodeKind::Rect>()->radii = {5, 5, 5, 5};
  const NodeId rect = add(doc, group, rounded);
  NodeKind::Ellipse e;
  e.rect = {50, 0, 100, 50};
  const NodeId ellipse = add(doc, group, node_of(NodeKind(e), "e"));

  EditSession edit = EditSession::make(doc, Tx::make("Layout"));
  ASSERT_TRUE(fit_node_to_rect(edit, group, {0, 0, 200, 50}).has_value());
  // The rectangle keeps its corners: its box changes, not its transform.
  const model::Node& r = node(edit.document, rect);
  EXPECT_EQ(r.transform, geom::Affine::identity());
  EXPECT_EQ(r.kind.get<NodeKind::Rect>()->rect, (geom::Rect{0, 0, 100, 50}));
  EXPECT_EQ(r.kind.get<NodeKind::Rect>()->radii[0], 5);
  // The ellipse is scaled through its transform.
  EXPECT_EQ(node(edit.document, ellipse).transform, (geom::Affine{2, 0, 0, 1, 0, 0}));
  EXPECT_EQ(node_bounds_in_parent(edit.document, group), (geom::Rect{0, 0, 200, 50}));

  // Sizes never fall below 0.01; a live page's box takes whole numbers.
  EditSession zero = EditSession::make(doc, Tx::make("Layout"));
  ASSERT_TRUE(fit_node_to_rect(zero, rect, {10, 0, 10, 50}).has_value());
  EXPECT_NEAR(node_bounds_in_parent(zero.document, rect).width(), 0.01, 1e-12);
  EXPECT_EQ(node_bounds_in_parent(zero.document, rect).x0, 10);

  model::Node page = frame_node({0, 0, 50, 50}, std::nullopt);
  page.browser_view = std::make_shared<const model::BrowserView>();
  const NodeId web = add(doc, doc.pages[0].id, page);
  for (const auto& [target, width] : {std::pair{100.5, 101.0}, std::pair{0.3, 1.0}}) {
    EditSession s = EditSession::make(doc, Tx::make("Layout"));
    ASSERT_TRUE(fit_node_to_rect(s, web, {0, 0, target, 50}).has_value());
    EXPECT_EQ(frame_box(s.document, web).width(), width) << target;
  }
}

TEST(AutoLayoutApply, LeavesChildrenWithinTheToleranceAlone) {
  HugRow r;
  model::Node nearly = node(r.doc, r.b);
  nearly.kind.get_mut<NodeKind::Rect>()->rect = {60 + 4e-7, 0, 110 + 4e-7, 20};
  Document doc = applied(r.doc, set_node(r.b, nearly));
  EditSession edit = EditSession::make(doc, Tx::make("Layout"));
  const auto grew = layout_frame(edit, r.frame);
  ASSERT_TRUE(grew.has_value());
  EXPECT_FALSE(*grew);
  EXPECT_TRUE(edit.tx.ops.empty());
}

TEST(AutoLayoutApply, NodeStepsRecordOnlyRealChanges) {
  Document doc;
  const NodeId box = add(doc, doc.pages[0].id, rect_node({0, 0, 10, 10}));
  EditSession edit = EditSession::make(doc, Tx::make(""));
  tools::translate_node(edit, box, 0, 0);
  tools::translate_node(edit, box, -0.0, 0);
  tools::set_sizing(edit, box, Sizing::Fixed, Sizing::Fixed);
  tools::set_text_box_size(edit, box, 5, 5);  // not a text: left alone
  tools::translate_node(edit, NodeId{424242}, 1, 1);
  EXPECT_TRUE(edit.tx.ops.empty());
  tools::translate_node(edit, box, 3, 4);
  ASSERT_EQ(edit.tx.ops.size(), 1u);
  EXPECT_EQ(node(edit.document, box).transform, geom::Affine::translate(3, 4));

  // A NaN never equals itself: the step always records.
  model::Node odd = node(doc, box);
  odd.opacity = std::numeric_limits<double>::quiet_NaN();
  doc = applied(doc, set_node(box, odd));
  EditSession nan = EditSession::make(doc, Tx::make(""));
  tools::translate_node(nan, box, 0, 0);
  EXPECT_EQ(nan.tx.ops.size(), 1u);
}

TEST(AutoLayoutApply, SettlingStopsWhenAPassChangesNothingOrAfterFour) {
  HugRow r;
  int calls = 0;
  const model::LayoutFn counting = [&](const Document& d, NodeId f) {
    ++calls;
    return frame_layout_tx(d, f);
  };
  ASSERT_TRUE(settle_layout(r.doc, counting).has_value());
  EXPECT_EQ(calls, 1);

  // A layout that always moves something: four passes, the last result kept.
  calls = 0;
  const model::LayoutFn restless = [&](const Document& d, NodeId f) -> std::optional<Tx> {
    ++calls;
    model::Node n = *d.node(f)->node;
    n.transform.e += 1;
    return set_node(f, n);
  };
  const auto settled = settle_layout(r.doc, restless);
  ASSERT_TRUE(settled.has_value());
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(node(*settled, r.frame).transform.e, 4);
}

TEST(AutoLayoutApply, RelayoutKeepsTheEditFirstAndLaysOutNestedFrames) {
  HugRow r;
  model::Node wider = node(r.doc, r.a);
  wider.kind.get_mut<NodeKind::Rect>()->rect = {0, 0, 70, 20};
  const Tx tx = relayout_after(set_node(r.a, wider), r.doc, std::nullopt);
  // The edit, then one layout step: the second pass finds nothing to do.
  ASSERT_NE(tx.ops.front().get<TxOp::SetNode>(), nullptr);
  EXPECT_EQ(tx.ops.front().get<TxOp::SetNode>()->id, r.a);
  EXPECT_EQ(frame_box(applied(r.doc, tx), r.frame).width(), 130);

  // An outer hugging column around the row follows in the same transaction.
  Document doc = r.doc;
  model::AutoLayout column = row(0);
  column.direction = model::LayoutDirection::Vertical;
  model::Node outer = frame_node({0, 0, 110, 20}, column);
  outer.width_sizing = Sizing::Hug;
  outer.height_sizing = Sizing::Hug;
  const NodeId o = add(doc, doc.pages[0].id, outer);
  doc = applied(doc, Tx::make("m").with(TxOp::Move{model::Parent::node(o), r.frame, 0}));
  const Tx nested = apply_with_layout(set_node(r.a, wider), doc);
  EXPECT_EQ(frame_box(applied(doc, nested), o), (geom::Rect{0, 0, 130, 20}));
}

TEST(AutoLayoutApply, NaturalHeightAndFillWidthChildren) {
  Document doc;
  model::AutoLayout column = row(5);
  column.direction = model::LayoutDirection::Vertical;
  const NodeId frame = add(doc, doc.pages[0].id, frame_node({0, 0, 100, 10}, column));
  add(doc, frame, rect_node({0, 0, 40, 20}));
  add(doc, frame, rect_node({0, 0, 40, 30}));
  EXPECT_EQ(frame_natural_size(doc, frame), 55.0);
  EXPECT_FALSE(frame_natural_size(doc, add(doc, doc.pages[0].id, rect_node({}))).has_value());

  const NodeId wide = add(doc, doc.pages[0].id, frame_node({0, 0, 200, 20}, row(0)));
  model::Node filler = rect_node({0, 0, 70, 20});
  filler.width_sizing = Sizing::Fill;
  const NodeId fill = add(doc, wide, filler);
  model::Node limited = filler;
  limited.min_width = 10.0;
  add(doc, wide, limited);
  add(doc, wide, rect_node({0, 0, 30, 20}));
  EXPECT_EQ(fill_width_children(doc, wide), (std::vector<std::pair<NodeId, double>>{{fill, 70}}));
  EXPECT_TRUE(fill_width_children(doc, frame).empty());  // a column
}

// Nested 10,000 deep: fitting and laying out run on their own stacks.
TEST(AutoLayoutApply, DeepNestingFitsWithoutRecursion) {
  constexpr int kDepth = 10000;
  Document doc;
  const NodeId frame = add(doc, doc.pages[0].id, frame_node({0, 0, 100, 100}, row(0)));
  NodeId top = add(doc, frame, node_of(Tag::Group, "g0"));
  NodeId at = top;
  for (int i = 1; i < kDepth; ++i) at = add(doc, at, node_of(Tag::Group, "g"));
  const NodeId leaf = add(doc, at, rect_node({0, 0, 10, 10}));
  model::Node fill = node(doc, top);
  fill.width_sizing = Sizing::Fill;
  doc = applied(doc, set_node(top, fill));

  EditSession edit = EditSession::make(doc, Tx::make("Layout"));
  ASSERT_TRUE(fit_node_to_rect(edit, top, {0, 0, 40, 20}).has_value());
  EXPECT_EQ(node_bounds_in_parent(edit.document, leaf), (geom::Rect{0, 0, 40, 20}));

  const auto laid = frame_layout_tx(doc, frame);
  ASSERT_TRUE(laid.has_value());
  const Document after = applied(doc, *laid);
  EXPECT_EQ(node(after, leaf).kind.get<NodeKind::Rect>()->rect.width(), 100);
}

}  // namespace
}  // namespace commands
