#include "model/layout_order.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "model/census.hpp"
#include "model/tx/tx_testing.hpp"

namespace model {
namespace {

using testing::first_page;
using testing::must_apply;
using Tag = NodeKind::Tag;

NodeId put(Document& doc, Parent parent, Node node) {
  NodeEntry entry = Subtree::make(std::make_shared<const Node>(std::move(node))).entries.front();
  const NodeId id = entry.id;
  must_apply(doc, tx::Tx::make("Add").append_child(doc, parent, std::move(entry)));
  return id;
}

Node auto_frame(std::string_view name) {
  Node n = Node::make(name, Tag::Frame);
  n.kind.get_mut<NodeKind::Frame>()->layout = AutoLayout{};
  return n;
}

TEST(Census, CountsFollowEveryKindOfChange) {
  Document doc;
  const Parent page = Parent::page(first_page(doc));
  EXPECT_EQ(census_of(doc), (NodeCensus{0, 0}));
  const NodeId f = put(doc, page, auto_frame("f"));
  const NodeId i = put(doc, page, Node::make("i", Tag::Instance));
  put(doc, Parent::node(i), Node::make("i2", Tag::Instance));
  put(doc, page, Node::make("plain", Tag::Frame));
  EXPECT_EQ(census_of(doc), (NodeCensus{2, 1}));

  // A frame losing its layout, a subtree removed, a node turned into an
  // instance: each is seen by the incremental count.
  const Document before = doc;
  Node no_layout = *doc.node(f)->node;
  no_layout.kind.get_mut<NodeKind::Frame>()->layout.reset();
  must_apply(doc, tx::Tx::make("Edit")
                      .with(tx::TxOp::SetNode{std::make_shared<const Node>(no_layout), f})
                      .with(tx::TxOp::Remove{i}));
  EXPECT_EQ(census_of(doc), (NodeCensus{0, 0}));
  // The older version keeps its own count.
  EXPECT_EQ(census_of(before), (NodeCensus{2, 1}));
  must_apply(doc, tx::Tx::make("Edit").with(tx::TxOp::SetNode{
                      std::make_shared<const Node>(Node::make("now", Tag::Instance)), f}));
  EXPECT_EQ(census_of(doc), (NodeCensus{1, 0}));
}

TEST(Census, ManyThreadsCountOneDocumentAtOnce) {
  Document doc;
  const Parent page = Parent::page(first_page(doc));
  for (int i = 0; i < 50; ++i) put(doc, page, Node::make("i", Tag::Instance));
  const Document counted = doc;
  EXPECT_EQ(census_of(counted), (NodeCensus{50, 0}));
  must_apply(
      doc,
      tx::Tx::make("Add").append_child(
          doc, page, Subtree::make(std::make_shared<const Node>(auto_frame("f"))).entries.front()));
  // Every thread asks about the same document object, and about its own
  // copy, while the others fill the kept count.
  std::vector<std::thread> threads;
  std::vector<NodeCensus> seen(16);
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      const Document copy = doc;
      seen[t] = t % 2 ? census_of(doc) : census_of(copy);
    });
  }
  for (auto& thread : threads) thread.join();
  for (const NodeCensus& c : seen) EXPECT_EQ(c, (NodeCensus{50, 1}));
}

TEST(AutoLayoutFrames, DeepestFirstThenById) {
  Document doc;
  const Parent page = Parent::page(first_page(doc));
  EXPECT_TRUE(auto_layout_frames(doc).empty());

  const NodeId top = put(doc, page, auto_frame("top"));
  const NodeId group = put(doc, Parent::node(top), Node::make("g", Tag::Group));
  const NodeId nested = put(doc, Parent::node(group), auto_frame("nested"));
  const NodeId plain = put(doc, page, Node::make("plain", Tag::Frame));
  const NodeId late_top = put(doc, page, auto_frame("late"));
  const NodeId in_plain = put(doc, Parent::node(plain), auto_frame("in plain"));
  // Move the late frame before the first one in the page: tree order does
  // not matter, ids do.
  must_apply(doc, tx::Tx::make("Move").with(tx::TxOp::Move{page, late_top, 0}));
  EXPECT_EQ(auto_layout_frames(doc), (std::vector<NodeId>{nested, in_plain, top, late_top}));
}

// Depths are remembered across frames: a deep frame with a small id walks
// the chain first, and the frames above it (larger ids) and beside it must
// still get their own depths.
TEST(AutoLayoutFrames, SharedChainsKeepEveryDepth) {
  Document doc;
  const Parent page = Parent::page(first_page(doc));
  const NodeId f1 = put(doc, page, auto_frame("f1"));
  const NodeId f2 = put(doc, page, auto_frame("f2"));
  const NodeId f3 = put(doc, page, auto_frame("f3"));
  const NodeId g = put(doc, page, Node::make("g", Tag::Group));
  must_apply(doc, tx::Tx::make("Nest")
                      .with(tx::TxOp::Move{Parent::node(f3), g, 0})
                      .with(tx::TxOp::Move{Parent::node(g), f2, 0})
                      .with(tx::TxOp::Move{Parent::node(f2), f1, 0}));
  const NodeId f4 = put(doc, Parent::node(f2), auto_frame("f4"));
  const NodeId f5 = put(doc, Parent::node(f4), auto_frame("f5"));
  // f5: 4, f1 and f4: 3, f2: 2, f3: 0.
  EXPECT_EQ(auto_layout_frames(doc), (std::vector<NodeId>{f5, f1, f4, f2, f3}));
}

TEST(LayoutPass, RunsOnceOverTheFramesKnownAtTheStart) {
  Document doc;
  const Parent page = Parent::page(first_page(doc));
  const NodeId a = put(doc, page, auto_frame("a"));
  const NodeId b = put(doc, Parent::node(a), auto_frame("b"));

  std::vector<NodeId> seen;
  const auto layout = [&](const Document& working, NodeId frame) -> std::optional<tx::Tx> {
    seen.push_back(frame);
    // Each call sees the work of the previous ones.
    if (frame == a) {
      EXPECT_EQ(working.node(b)->node->name, "b laid out");
    }
    Node named = *working.node(frame)->node;
    named.name = SharedText(std::string(named.name.view()) + " laid out");
    tx::Tx tx =
        tx::Tx::make("Layout").with(tx::TxOp::SetNode{std::make_shared<const Node>(named), frame});
    // A frame added by a layout is not laid out in the same pass.
    NodeEntry added =
        Subtree::make(std::make_shared<const Node>(auto_frame("new"))).entries.front();
    return std::move(tx).append_child(working, Parent::node(frame), std::move(added));
  };
  const auto out = run_layout_pass(doc, layout);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(seen, (std::vector<NodeId>{b, a}));
  EXPECT_EQ(out->node(a)->node->name, "a laid out");
  EXPECT_EQ(auto_layout_frames(*out).size(), 4u);
  EXPECT_EQ(doc.node(a)->node->name, "a");  // the input is untouched
}

TEST(LayoutPass, StopsAtTheFirstFailureAndSkipsNothingToDo) {
  Document doc;
  const Parent page = Parent::page(first_page(doc));
  const NodeId a = put(doc, page, auto_frame("a"));
  const NodeId b = put(doc, Parent::node(a), auto_frame("b"));
  std::vector<NodeId> seen;
  const auto failing = [&](const Document&, NodeId frame) -> std::optional<tx::Tx> {
    seen.push_back(frame);
    return tx::Tx::make("Bad").with(tx::TxOp::Remove{NodeId(0)});
  };
  const auto out = run_layout_pass(doc, failing);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), TxError(TxError::NoSuchNode{NodeId(0)}));
  EXPECT_EQ(seen, (std::vector<NodeId>{b}));

  const auto nothing = [](const Document&, NodeId) -> std::optional<tx::Tx> {
    return std::nullopt;
  };
  const auto same = run_layout_pass(doc, nothing);
  ASSERT_TRUE(same.has_value());
  EXPECT_TRUE(Document::same_content(*same, doc));
}

}  // namespace
}  // namespace model
