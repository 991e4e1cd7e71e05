#include "app/props/folds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "model/tx/tx_testing.hpp"

namespace app::props {
namespace {

using model::NodeKind;
using model::Parent;
using Tag = NodeKind::Tag;
using E = NumberEdit;

NodeId add_node(model::Document& doc, const Node& node) {
  model::NodeEntry entry = model::Subtree::make(std::make_shared<const Node>(node)).entries.front();
  const NodeId id = entry.id;
  model::testing::must_apply(
      doc, Tx::make("Add").append_child(doc, Parent::page(model::testing::first_page(doc)),
                                        std::move(entry)));
  return id;
}

Node layout_frame(bool hug = false) {
  Node n = Node::make("F", Tag::Frame);
  model::AutoLayout layout;
  layout.gap = 3.0;
  layout.space_between = true;
  layout.padding = {4.0, 3.0, 6.0, 5.0};
  n.kind.get_mut<NodeKind::Frame>()->layout = layout;
  n.kind.get_mut<NodeKind::Frame>()->rect = {0, 0, 100, 50};
  if (hug) n.width_sizing = model::Sizing::Hug;
  return n;
}

Node rectangle(double w, double h) {
  Node n = Node::make("R", Tag::Rect);
  n.kind.get_mut<NodeKind::Rect>()->rect = {0, 0, w, h};
  return n;
}

// One fold of `body` on `node`: the changed content, and how many
// operations the transaction got.
struct Folded {
  Node node;
  std::size_t ops = 0;
};
Folded fold_one(const Node& node, const std::function<void(Node&)>& body) {
  model::Document doc;
  const NodeId id = add_node(doc, node);
  Tx tx = fold(Tx::make("t"), doc, id, body);
  const auto* set = tx.ops.empty() ? nullptr : tx.ops.back().get<model::tx::TxOp::SetNode>();
  return {set ? *set->node : node, tx.ops.size()};
}

const model::AutoLayout& layout_of(const Node& n) { return *n.kind.get<NodeKind::Frame>()->layout; }

TEST(PropFolds, AutoLayoutTable) {
  struct Case {
    const char* name;
    std::function<void(Node&)> body;
    std::function<void(const model::AutoLayout&)> check;
  };
  const Case cases[] = {
      {"gap -4 stores 0 and clears Auto Spacing", [](Node& n) { set_gap(n, {-4.0, E::Absolute}, false); },
       [](const model::AutoLayout& l) {
         EXPECT_EQ(l.gap, 0.0);
         EXPECT_FALSE(l.space_between);
       }},
      {"scrubbing below 0 keeps Auto Spacing", [](Node& n) { set_gap(n, {-4.0, E::Absolute}, true); },
       [](const model::AutoLayout& l) {
         EXPECT_EQ(l.gap, 0.0);
         EXPECT_TRUE(l.space_between);
       }},
      {"gap step adds", [](Node& n) { set_gap(n, {2.5, E::Step}, false); },
       [](const model::AutoLayout& l) { EXPECT_EQ(l.gap, 5.5); }},
      {"padding y add 2", [](Node& n) { set_padding(n, "y", {2.0, E::Add}); },
       [](const model::AutoLayout& l) {
         EXPECT_EQ(l.padding, (std::array<double, 4>{4.0, 5.0, 6.0, 7.0}));
       }},
      {"padding left subtract 10", [](Node& n) { set_padding(n, "left", {10.0, E::Subtract}); },
       [](const model::AutoLayout& l) {
         EXPECT_EQ(l.padding, (std::array<double, 4>{0.0, 3.0, 6.0, 5.0}));
       }},
      {"padding x multiply", [](Node& n) { set_padding(n, "x", {2.0, E::Multiply}); },
       [](const model::AutoLayout& l) {
         EXPECT_EQ(l.padding, (std::array<double, 4>{8.0, 3.0, 12.0, 5.0}));
       }},
      {"unknown side changes nothing", [](Node& n) { set_padding(n, "middle", {9.0, E::Absolute}); },
       [](const model::AutoLayout& l) {
         EXPECT_EQ(l.padding, (std::array<double, 4>{4.0, 3.0, 6.0, 5.0}));
       }},
      {"row gap below 0 stores 0",
       [](Node& n) { set_counter_gap(n, {-1.0, E::Absolute}); },
       [](const model::AutoLayout& l) { EXPECT_EQ(l.counter_gap, 0.0); }},
      {"flow 1 is vertical", [](Node& n) { set_flow(n, 1.0); },
       [](const model::AutoLayout& l) { EXPECT_EQ(l.direction, model::LayoutDirection::Vertical); }},
      {"alignment cell 5 across", [](Node& n) {
         const auto [col, row] = alignment_cell(5.7);
         set_alignment(n, col, row);
       },
       [](const model::AutoLayout& l) {
         EXPECT_EQ(l.primary, model::LayoutAlign::End);
         EXPECT_EQ(l.counter, model::LayoutAlign::Center);
       }},
      {"alignment cell 5 down", [](Node& n) {
         set_flow(n, 1.0);
         const auto [col, row] = alignment_cell(5.0);
         set_alignment(n, col, row);
       },
       [](const model::AutoLayout& l) {
         EXPECT_EQ(l.primary, model::LayoutAlign::Center);
         EXPECT_EQ(l.counter, model::LayoutAlign::End);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Folded f = fold_one(layout_frame(), c.body);
    EXPECT_EQ(f.ops, 1u);
    c.check(layout_of(f.node));
  }
  EXPECT_EQ(alignment_cell(-3.0), (std::pair<std::uint8_t, std::uint8_t>{0, 0}));
  EXPECT_EQ(alignment_cell(NAN), (std::pair<std::uint8_t, std::uint8_t>{0, 0}));
  EXPECT_EQ(alignment_cell(42.0), (std::pair<std::uint8_t, std::uint8_t>{2, 2}));
}

TEST(PropFolds, StackBelowLeavesHugWidth) {
  const E twelve{12.0, E::Absolute};
  EXPECT_EQ(fold_one(layout_frame(true), [&](Node& n) { set_stack_below(n, twelve, false); })
                .node.width_sizing,
            model::Sizing::Fixed);
  const Node nested = fold_one(layout_frame(true), [&](Node& n) { set_stack_below(n, twelve, true); }).node;
  EXPECT_EQ(nested.width_sizing, model::Sizing::Fill);
  EXPECT_EQ(layout_of(nested).stack_below, 12.0);
  // Clear, and a result of 0, keep the sizing.
  for (const OptionalNumberEdit& edit : {OptionalNumberEdit{}, OptionalNumberEdit{E{0.0, E::Absolute}}}) {
    const Node n = fold_one(layout_frame(true), [&](Node& x) { set_stack_below(x, edit, false); }).node;
    EXPECT_EQ(n.width_sizing, model::Sizing::Hug);
    EXPECT_FALSE(layout_of(n).stack_below);
  }
}

TEST(PropFolds, OptionalNumbersOpacityAndChoices) {
  Node wide = Node::make("W", Tag::Rect);
  wide.max_width = 50.0;
  struct Case {
    const char* name;
    std::function<void(Node&)> body;
    std::function<void(const Node&)> check;
  };
  const Case cases[] = {
      {"max width computing to 0 removes it", [](Node& n) { set_max_width(n, E{50.0, E::Subtract}); },
       [](const Node& n) { EXPECT_FALSE(n.max_width); }},
      {"max width below 0 removes it", [](Node& n) { set_max_width(n, E{-3.0, E::Absolute}); },
       [](const Node& n) { EXPECT_FALSE(n.max_width); }},
      {"clear removes it", [](Node& n) { set_max_width(n, std::nullopt); },
       [](const Node& n) { EXPECT_FALSE(n.max_width); }},
      {"add keeps it", [](Node& n) { set_max_width(n, E{10.0, E::Add}); },
       [](const Node& n) { EXPECT_EQ(n.max_width, 60.0); }},
      {"min width from none", [](Node& n) { set_min_width(n, E{5.0, E::Add}); },
       [](const Node& n) { EXPECT_EQ(n.min_width, 5.0); }},
      {"opacity 150 stores 1", [](Node& n) { set_opacity(n, 150.0); },
       [](const Node& n) { EXPECT_EQ(n.opacity, 1.0); }},
      {"opacity -5 stores 0", [](Node& n) { set_opacity(n, -5.0); },
       [](const Node& n) { EXPECT_EQ(n.opacity, 0.0); }},
      {"opacity not a number stores 0", [](Node& n) { set_opacity(n, NAN); },
       [](const Node& n) { EXPECT_EQ(n.opacity, 0.0); }},
      {"opacity 40", [](Node& n) { set_opacity(n, 40.0); },
       [](const Node& n) { EXPECT_DOUBLE_EQ(n.opacity, 0.4); }},
      {"blend 14 changes nothing", [](Node& n) { set_blend(n, 14); },
       [](const Node& n) { EXPECT_EQ(n.blend_mode, model::paint::BlendMode::Normal); }},
      {"sizing above 2 is fill", [](Node& n) { set_width_sizing(n, choice_byte(7.9, 2)); },
       [](const Node& n) { EXPECT_EQ(n.width_sizing, model::Sizing::Fill); }},
      {"constraint 3.7 is 3", [](Node& n) { set_v_constraint(n, choice_byte(3.7, 4)); },
       [](const Node& n) { EXPECT_EQ(static_cast<int>(n.v_constraint), 3); }},
      {"hide", [](Node& n) { set_hidden(n, true); }, [](const Node& n) { EXPECT_FALSE(n.visible); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(fold_one(wide, c.body).node);
  }
}

TEST(PropFolds, CornerRadiusKeepsWithinHalfTheShorterSide) {
  const Node r = fold_one(rectangle(40, 10), [](Node& n) { set_corner_radius(n, {100.0, E::Absolute}); }).node;
  EXPECT_EQ(r.kind.get<NodeKind::Rect>()->radii, (std::array<double, 4>{5, 5, 5, 5}));
  const Node one = fold_one(r, [](Node& n) { set_one_corner_radius(n, 2, {8.0, E::Subtract}); }).node;
  EXPECT_EQ(one.kind.get<NodeKind::Rect>()->radii, (std::array<double, 4>{5, 5, 0, 5}));

  // Not a rectangle: an unchanged replace is still recorded.
  Node ellipse = Node::make("E", Tag::Ellipse);
  const Folded e = fold_one(ellipse, [](Node& n) { set_corner_radius(n, {100.0, E::Absolute}); });
  EXPECT_EQ(e.ops, 1u);
  EXPECT_EQ(e.node, ellipse);
}

TEST(PropFolds, UnknownIdsAddNothing) {
  model::Document doc;
  const NodeId a = add_node(doc, rectangle(10, 10));
  const NodeId b = add_node(doc, rectangle(10, 10));
  const NodeId c = add_node(doc, rectangle(10, 10));
  model::testing::must_apply(doc, Tx::make("Delete").with(model::tx::TxOp::Remove{b}));
  const std::vector<NodeId> ids{a, b, c};
  const Tx tx = update_each_node(Tx::make("Opacity"), doc, ids, [](Node& n) { set_opacity(n, 50); });
  ASSERT_EQ(tx.ops.size(), 2u);
  EXPECT_EQ(tx.ops[0].get<model::tx::TxOp::SetNode>()->id, a);
  EXPECT_EQ(tx.ops[1].get<model::tx::TxOp::SetNode>()->id, c);
  EXPECT_TRUE(update_each_node(Tx::make("Opacity"), doc, std::vector<NodeId>{}, [](Node&) {}).ops.empty());
}

TEST(PropFolds, PlacementAndShapeScaling) {
  // Under a parent scaled 2× and shifted, the node keeps its page place.
  Node n = rectangle(10, 10);
  const geom::Affine parent{2, 0, 0, 2, 100, 0};
  const geom::Affine world{1, 0, 0, 1, 30, 40};
  place_under(n, parent, world);
  EXPECT_EQ(parent * n.transform, world);

  Node r = rectangle(40, 20);
  r.kind.get_mut<NodeKind::Rect>()->radii = {6, 6, 6, 6};
  r.strokes = std::make_shared<const std::vector<model::paint::Stroke>>(
      std::vector{model::paint::Stroke::solid({0, 0, 0, 1}, 2.0)});
  Node scaled = r;
  scale_shape(scaled, {0, 0, 20, 10}, 0.5, true, true);
  EXPECT_EQ(scaled.kind.get<NodeKind::Rect>()->radii, (std::array<double, 4>{3, 3, 3, 3}));
  EXPECT_EQ((*scaled.strokes)[0].width, 1.0);
  Node kept = r;
  scale_shape(kept, {0, 0, 80, 4}, 2.0, true, false);
  EXPECT_EQ(kept.kind.get<NodeKind::Rect>()->radii, (std::array<double, 4>{2, 2, 2, 2}))
      << "radii stay within the new limit";
  EXPECT_EQ((*kept.strokes)[0].width, 2.0);
}

}  // namespace
}  // namespace app::props
