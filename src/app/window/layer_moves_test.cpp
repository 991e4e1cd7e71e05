// Dropping layers-panel rows on a real session: where each drop lands, the
// refusals with their exact texts, and the one undo step a move records.

#include "app/window/layer_moves.hpp"

#include <gtest/gtest.h>

#include "app/session/session.hpp"
#include "model/equality.hpp"
#include "model/node.hpp"
#include "model/tx/tx.hpp"
#include "model/tx/tx_testing.hpp"

namespace app::window::layer_moves {
namespace {

using model::NodeId;
using model::Parent;
using model::tx::Tx;
using model::tx::TxOp;
using session::Session;
using Tag = model::NodeKind::Tag;

class LayerMoves : public ::testing::Test {
 protected:
  void SetUp() override {
    session::AutosaveConfig config;
    config.enabled = false;
    s = Session::new_document(config);
    page = s->current_page();
    // Bottom to top: L1 holding a, b, c, d and the group g (holding x),
    // then L2 holding y.
    Tx tx = Tx::make("Setup");
    auto layer = [&](const char* name) {
      return model::Subtree::make(std::make_shared<const model::Node>(
                                      model::Node::new_layer(name, {0, 0, 1, 1})))
          .entries.front();
    };
    const std::uint64_t top = s->committed().page(page)->children.size();
    auto l1e = layer("L1");
    auto l2e = layer("L2");
    l1 = l1e.id;
    l2 = l2e.id;
    tx.push(TxOp::Insert{Parent::page(page), {std::move(l1e)}, top});
    tx.push(TxOp::Insert{Parent::page(page), {std::move(l2e)}, top + 1});
    std::uint64_t i = 0;
    for (NodeId* id : {&a, &b, &c, &d, &g}) {
      auto e = model::testing::fresh(id == &g ? Tag::Group : Tag::Rect, "n");
      *id = e.id;
      tx.push(TxOp::Insert{Parent::node(l1), {std::move(e)}, i++});
    }
    auto xe = model::testing::fresh(Tag::Rect, "x");
    x = xe.id;
    tx.push(TxOp::Insert{Parent::node(g), {std::move(xe)}, 0});
    auto ye = model::testing::fresh(Tag::Rect, "y");
    y = ye.id;
    tx.push(TxOp::Insert{Parent::node(l2), {std::move(ye)}, 0});
    ASSERT_TRUE(s->commit(std::move(tx), "setup"));
    steps = s->history().undo_count();
  }
  std::vector<NodeId> kids(NodeId parent) {
    return s->committed().children(Parent::node(parent))->to_vector();
  }
  std::expected<DropTarget, std::string> plan(std::vector<NodeId> nodes,
                                              std::optional<NodeId> target, double fraction) {
    return plan_row_drop(s->committed(), page, nodes, target, fraction);
  }

  std::unique_ptr<Session> s;
  model::PageId page;
  NodeId l1, l2, a, b, c, d, g, x, y;
  std::size_t steps = 0;
};

TEST_F(LayerMoves, RefusalsLeaveDocumentAndHistoryUntouched) {
  struct Case {
    std::vector<NodeId> nodes;
    std::optional<NodeId> target;
    double fraction;
    std::string text;
  };
  const Case cases[] = {
      {{}, l1, 0.5, "Nothing to move"},
      {{l2, a}, l1, 0.5, "Layers and art move apart"},
      {{a}, std::nullopt, 0.5, "Art goes inside a layer"},
      {{g}, x, 0.5, "An object cannot go inside itself"},
      {{g}, g, 0.5, "An object cannot go inside itself"},
      {{l2}, l2, 0.2, "A layer cannot go onto itself"},
      {{l2}, a, 0.2, "Layers go among layers"},
  };
  const model::Document before = s->committed();
  for (const Case& c : cases) {
    auto planned = plan(c.nodes, c.target, c.fraction);
    ASSERT_FALSE(planned.has_value()) << c.text;
    EXPECT_EQ(planned.error(), c.text);
  }
  // A move the plan did not make is refused by the move itself.
  const std::vector<NodeId> inner{g};
  auto into_itself = move_nodes(*s, inner, DropTarget{Parent::node(x), 0});
  ASSERT_FALSE(into_itself);
  EXPECT_EQ(into_itself.error(), "An object cannot go inside itself");
  EXPECT_TRUE(model::content_equal(s->committed(), before));
  EXPECT_EQ(s->history().undo_count(), steps);
}

TEST_F(LayerMoves, WhereDropsLand) {
  struct Case {
    std::vector<NodeId> nodes;
    NodeId target;
    double fraction;
    DropTarget want;
  };
  const Case cases[] = {
      {{a}, l2, 0.9, {Parent::node(l2), 1}},  // a layer row anywhere: inside on top
      {{a}, g, 0.5, {Parent::node(g), 1}},    // a group's middle: inside on top
      {{a}, g, 0.25, {Parent::node(g), 1}},
      {{a}, g, 0.1, {Parent::node(l1), 4}},   // its top quarter: above it
      {{a}, g, 0.9, {Parent::node(l1), 3}},   // its bottom quarter: below it
      {{a}, c, 0.4, {Parent::node(l1), 2}},   // a leaf's upper half: above it
      {{l2}, l1, 0.2, {Parent::page(page), 2}},
  };
  for (const Case& c : cases) {
    auto planned = plan(c.nodes, c.target, c.fraction);
    ASSERT_TRUE(planned) << planned.error();
    EXPECT_EQ(*planned, c.want) << c.fraction;
  }
  auto empty_space = plan({l2}, std::nullopt, 0);
  ASSERT_TRUE(empty_space);
  EXPECT_EQ(*empty_space, (DropTarget{Parent::page(page), 0}));
}

TEST_F(LayerMoves, NonAdjacentNodesLandSideBySideInTheirOrder) {
  // a, c and g moved to index 2 of the list without them: [b, d] becomes
  // [b, d, a, c, g].
  const std::vector<NodeId> nodes{g, a, c};
  auto moved = move_nodes(*s, nodes, DropTarget{Parent::node(l1), 2});
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, Moved::Changed);
  EXPECT_EQ(kids(l1), (std::vector<NodeId>{b, d, a, c, g}));
  EXPECT_EQ(s->history().undo_count(), steps + 1);
  EXPECT_EQ(s->selection(), (std::vector<NodeId>{a, c, g}));
  auto undone = s->undo();
  ASSERT_TRUE(undone && *undone);
  EXPECT_EQ(**undone, "Move Objects");
  EXPECT_EQ(kids(l1), (std::vector<NodeId>{a, b, c, d, g}));
}

TEST_F(LayerMoves, AnObjectDroppedIntoAGroupGoesOnTopAsOneStep) {
  const std::vector<NodeId> nodes{y};
  auto planned = plan(nodes, g, 0.5);
  ASSERT_TRUE(planned);
  ASSERT_TRUE(move_nodes(*s, nodes, *planned));
  EXPECT_EQ(kids(g), (std::vector<NodeId>{x, y}));
  EXPECT_TRUE(kids(l2).empty());
  auto undone = s->undo();
  ASSERT_TRUE(undone && *undone);
  EXPECT_EQ(**undone, "Move Object");
}

TEST_F(LayerMoves, AMoveToWhereItIsRecordsNothing) {
  const std::vector<NodeId> nodes{c};
  auto moved = move_nodes(*s, nodes, DropTarget{Parent::node(l1), 2});
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, Moved::Unchanged);
  EXPECT_EQ(s->history().undo_count(), steps);
}

TEST_F(LayerMoves, ALockedDocumentRefusesTheMoveAndKeepsIt) {
  Tx lock = Tx::make("Lock Document");
  lock.push(TxOp::SetDocumentInfo{s->committed().name, true});
  ASSERT_TRUE(s->commit(std::move(lock), "file.lock_document"));
  const model::Document before = s->committed();
  const std::size_t locked_steps = s->history().undo_count();
  const std::vector<NodeId> nodes{a};
  auto moved = move_nodes(*s, nodes, DropTarget{Parent::node(l2), 1});
  ASSERT_FALSE(moved);
  EXPECT_FALSE(moved.error().empty());
  EXPECT_TRUE(model::content_equal(s->committed(), before));
  EXPECT_EQ(s->history().undo_count(), locked_steps);
}

TEST_F(LayerMoves, MovingNextToANeighbourKeepsTheRules) {
  // Above c in stacking order, then below b.
  ASSERT_TRUE(move_next_to(*s, a, c, false));
  EXPECT_EQ(kids(l1), (std::vector<NodeId>{b, c, a, d, g}));
  ASSERT_TRUE(move_next_to(*s, d, b, true));
  EXPECT_EQ(kids(l1), (std::vector<NodeId>{d, b, c, a, g}));
  EXPECT_EQ(s->history().undo_count(), steps + 2);
  struct Case {
    NodeId node, target;
    std::string text;
  };
  const Case refusals[] = {
      {l2, a, "Layers do not go inside one another"},
      {a, l2, "Art goes inside a layer"},
      {g, x, "An object cannot go inside itself"},
  };
  for (const Case& c : refusals) {
    auto moved = move_next_to(*s, c.node, c.target, true);
    ASSERT_FALSE(moved) << c.text;
    EXPECT_EQ(moved.error(), c.text);
  }
  EXPECT_EQ(s->history().undo_count(), steps + 2);
}

}  // namespace
}  // namespace app::window::layer_moves
