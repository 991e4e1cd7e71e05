#include "model/census.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "model/layout_order.hpp"
#include "model/motion/track.hpp"
#include "model/node.hpp"
#include "model/tx/tx_testing.hpp"

namespace model {
namespace {

std::shared_ptr<const Node> frame(bool laid_out) {
  NodeKind::Frame f;
  if (laid_out) f.layout = AutoLayout{};
  return std::make_shared<const Node>(Node::make("f", NodeKind(f)));
}

TEST(NodeCensus, KeepsTheIndexOfLayoutFramesThroughEdits) {
  Document doc;
  const Parent page = Parent::page(doc.pages[0].id);
  const NodeId a = testing::add(doc, page, NodeKind::Tag::Group, "a");
  EXPECT_TRUE(layout_frame_ids(doc)->empty());

  const auto set = [&](NodeId id, std::shared_ptr<const Node> node) {
    testing::must_apply(doc, tx::Tx::make("s").with(tx::TxOp::SetNode{std::move(node), id}));
  };
  const NodeId f1 = testing::add(doc, page, NodeKind::Tag::Group, "f1");
  const NodeId f2 = testing::add(doc, Parent::node(a), NodeKind::Tag::Group, "f2");
  set(f2, frame(true));
  set(f1, frame(true));
  EXPECT_EQ(*layout_frame_ids(doc), (std::vector<NodeId>{f1, f2}));
  EXPECT_EQ(census_of(doc).layout_frames, 2u);
  EXPECT_EQ(auto_layout_frames(doc), (std::vector<NodeId>{f2, f1}));  // deepest first

  // An edit elsewhere shares the list; turning auto layout off or removing
  // a frame takes it out.
  const auto before = layout_frame_ids(doc);
  testing::add(doc, page, NodeKind::Tag::Rect, "r");
  EXPECT_EQ(layout_frame_ids(doc), before);
  set(f1, frame(false));
  EXPECT_EQ(*layout_frame_ids(doc), std::vector<NodeId>{f2});
  testing::must_apply(doc, tx::Tx::make("r").with(tx::TxOp::Remove{a}));
  EXPECT_TRUE(layout_frame_ids(doc)->empty());
  EXPECT_EQ(census_of(doc).layout_frames, 0u);

  // A document never counted walks once and agrees.
  Document copy;
  const NodeId g = testing::add(copy, Parent::page(copy.pages[0].id), NodeKind::Tag::Group, "g");
  testing::must_apply(copy, tx::Tx::make("s").with(tx::TxOp::SetNode{frame(true), g}));
  Document fresh = copy;
  fresh.census_cache = {};
  EXPECT_EQ(*layout_frame_ids(fresh), std::vector<NodeId>{g});
}

TEST(NodeCensus, KeepsTheAnimatedNodesThroughEdits) {
  Document doc;
  const Parent page = Parent::page(doc.pages[0].id);
  const NodeId g = testing::add(doc, page, NodeKind::Tag::Group, "g");
  const NodeId a = testing::add(doc, Parent::node(g), NodeKind::Tag::Rect, "a");
  const NodeId b = testing::add(doc, page, NodeKind::Tag::Rect, "b");
  EXPECT_TRUE(animated_node_ids(doc)->empty());
  const auto motion = [&](NodeId id, bool on) {
    std::shared_ptr<const motion::Motion> m;
    if (on) {
      m = std::make_shared<const motion::Motion>(motion::Motion::set_key(
          motion::Motion{}, motion::MotionProperty::X, motion::KeyValue::number(1),
          motion::Easing::linear(), 0));
    }
    testing::must_apply(doc, tx::Tx::make("m").with(tx::TxOp::SetMotion{id, m}));
  };
  motion(b, true);
  motion(a, true);
  EXPECT_EQ(*animated_node_ids(doc), (std::vector<NodeId>{a, b}));
  // An edit elsewhere shares the list; motion removed or its node removed
  // takes it out.
  const auto before = animated_node_ids(doc);
  testing::add(doc, page, NodeKind::Tag::Rect, "r");
  EXPECT_EQ(animated_node_ids(doc), before);
  motion(b, false);
  EXPECT_EQ(*animated_node_ids(doc), std::vector<NodeId>{a});
  testing::must_apply(doc, tx::Tx::make("r").with(tx::TxOp::Remove{g}));
  EXPECT_TRUE(animated_node_ids(doc)->empty());
}

// A copy taken before its document was counted, and documents of other
// lineages counted in between (whose ids overlap), still count right: the
// record a count starts from may belong to any document.
TEST(NodeCensus, CountsRightWhateverRecordItStartsFrom) {
  Document early;
  const Parent early_page = Parent::page(early.pages[0].id);
  (void)census_of(early);
  Document grown = early;  // carries the record of the empty page
  std::vector<NodeId> framed;
  for (int i = 0; i < 40; ++i) {
    const NodeId id = testing::add(grown, early_page, NodeKind::Tag::Group, "g");
    if (i % 3 == 0) {
      testing::must_apply(grown, tx::Tx::make("s").with(tx::TxOp::SetNode{frame(true), id}));
      framed.push_back(id);
    }
  }
  Document other;  // another lineage: the same ids, other kinds
  const Parent other_page = Parent::page(other.pages[0].id);
  NodeId other_frame{};
  for (int i = 0; i < 40; ++i) {
    const NodeId id = testing::add(other, other_page, NodeKind::Tag::Group, "o");
    if (i == 7) {
      testing::must_apply(other, tx::Tx::make("s").with(tx::TxOp::SetNode{frame(true), id}));
      other_frame = id;
    }
  }
  for (int round = 0; round < 2; ++round) {
    Document a = grown, b = other;
    a.census_cache = early.census_cache;
    EXPECT_EQ(*layout_frame_ids(b), std::vector<NodeId>{other_frame});
    EXPECT_EQ(*layout_frame_ids(a), framed);
    EXPECT_EQ(census_of(a).layout_frames, framed.size());
    EXPECT_EQ(census_of(b).layout_frames, 1u);
    // An edit on a copy that carries a record of the other lineage.
    Document c = grown;
    c.census_cache = b.census_cache;
    testing::must_apply(c, tx::Tx::make("r").with(tx::TxOp::Remove{framed.front()}));
    EXPECT_EQ(*layout_frame_ids(c), std::vector<NodeId>(framed.begin() + 1, framed.end()));
  }
}

}  // namespace
}  // namespace model
