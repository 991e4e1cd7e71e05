#include "commands/drops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "commands/geometry.hpp"
#include "commands/test_support.hpp"
#include "model/tx/apply.hpp"

namespace commands {
namespace {

using namespace commands::testing;
using Tag = model::NodeKind::Tag;

model::Node frame_node(geom::Rect r, std::string_view name = "f", geom::Affine t = {}) {
  model::Node node = node_of(Tag::Frame, name, t);
  node.kind.get_mut<model::NodeKind::Frame>()->rect = r;
  return node;
}
model::Node layout_frame(geom::Rect r, model::LayoutDirection direction) {
  model::Node node = frame_node(r, "auto");
  model::AutoLayout layout;
  layout.direction = direction;
  node.kind.get_mut<model::NodeKind::Frame>()->layout = layout;
  return node;
}
model::Node rect_node(geom::Rect r, std::string_view name = "r") {
  model::Node node = node_of(Tag::Rect, name);
  node.kind.get_mut<model::NodeKind::Rect>()->rect = r;
  return node;
}

Document applied(const Document& doc, const model::tx::Tx& tx) {
  return model::tx::apply(doc, tx).value().document;
}
std::vector<NodeId> children(const Document& doc, Parent parent) {
  const model::ChildList* list = doc.children(parent);
  return list == nullptr ? std::vector<NodeId>{} : std::vector<NodeId>(list->begin(), list->end());
}
// The object's own coordinates map to the page as before the drop.
void expect_in_place(const Document& before, const Document& after, NodeId id) {
  const geom::Affine a = node_world_transform(before, id);
  const geom::Affine b = node_world_transform(after, id);
  for (const auto& [u, v] : {std::pair{a.a, b.a}, {a.b, b.b}, {a.c, b.c}, {a.d, b.d},
                             {a.e, b.e}, {a.f, b.f}}) {
    EXPECT_NEAR(u, v, 1e-9);
  }
}

TEST(LayoutInsertIndex, CountsChildrenBeforeThePointAlongTheAxis) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId row = add(doc, page, layout_frame({0, 0, 300, 50}, model::LayoutDirection::Horizontal));
  const NodeId a = add(doc, row, rect_node({0, 0, 20, 10}));     // centre x 10
  const NodeId b = add(doc, row, rect_node({30, 0, 50, 10}));    // centre x 40
  add(doc, row, rect_node({60, 0, 80, 10}));                     // centre x 70
  const NodeId column =
      add(doc, page, layout_frame({0, 100, 50, 400}, model::LayoutDirection::Vertical));
  add(doc, column, rect_node({0, 100, 10, 120}));  // centre y 110
  add(doc, column, rect_node({0, 130, 10, 150}));  // centre y 140
  const NodeId plain = add(doc, page, frame_node({500, 0, 600, 100}));

  struct Case {
    NodeId frame;
    std::vector<NodeId> excluded;
    double x, y;
    std::optional<std::size_t> want;
  };
  const Case cases[] = {
      {row, {}, 5, 999, 0},
      {row, {}, 45, -999, 2},
      {row, {}, 10, 0, 0},  // on a centre: not before it
      {row, {}, 1000, 0, 3},
      {row, {a, b}, 75, 0, 1},
      {row, {}, std::nan(""), 0, 0},
      {column, {}, 999, 125, 1},
      {column, {}, -999, 1000, 2},
      {plain, {}, 0, 0, std::nullopt},
      {NodeId::fresh(), {}, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layout_insert_index(doc, c.frame, c.excluded, c.x, c.y), c.want)
        << c.x << ", " << c.y;
  }
}

TEST(DropNodes, IntoFramesAndRows) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId board = add(doc, page, frame_node({0, 0, 200, 200}, "board"));
  const NodeId kept = add(doc, board, rect_node({0, 0, 5, 5}));
  const NodeId turned = add(doc, page,
                            frame_node({0, 0, 100, 100}, "turned",
                                       geom::Affine::translate(500, 0) *
                                           geom::Affine::rotate(std::numbers::pi / 6)));
  const NodeId row =
      add(doc, page, layout_frame({1000, 0, 1300, 50}, model::LayoutDirection::Horizontal));
  const NodeId first = add(doc, row, rect_node({1000, 0, 1020, 10}));
  const NodeId second = add(doc, row, rect_node({1030, 0, 1050, 10}));
  const NodeId loose = add(doc, page, rect_node({300, 300, 310, 310}, "loose"));
  const NodeId other = add(doc, page, rect_node({320, 300, 330, 310}, "other"));

  // Onto a plain frame: on top of its children, in place on the page.
  const std::vector<NodeId> one{loose};
  const auto into_board = drop_nodes(doc, page, one, 50, 50);
  EXPECT_EQ(into_board.label.view(), "Drop");
  EXPECT_FALSE(into_board.owner.has_value());
  const Document a = applied(doc, into_board);
  EXPECT_EQ(children(a, Parent::node(board)), (std::vector<NodeId>{kept, loose}));
  expect_in_place(doc, a, loose);

  // Onto a turned frame: the object takes the inverse turn and stays put.
  const auto into_turned = drop_nodes(doc, page, one, 520, 20);
  const Document b = applied(doc, into_turned);
  EXPECT_EQ(children(b, Parent::node(turned)), (std::vector<NodeId>{loose}));
  expect_in_place(doc, b, loose);
  EXPECT_NEAR(b.node(loose)->node->transform.b, -std::sin(std::numbers::pi / 6), 1e-12);

  // Two into a row between its first and second child, in drag order.
  const std::vector<NodeId> two{other, loose};
  const Document c = applied(doc, drop_nodes(doc, page, two, 1025, 5));
  EXPECT_EQ(children(c, Parent::node(row)), (std::vector<NodeId>{first, other, loose, second}));
}

TEST(DropNodes, WithinAndOutOfFrames) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId layer = add(doc, page, model::Node::new_layer("L", {0, 0, 1, 1}));
  const NodeId outer = add(doc, layer, frame_node({0, 0, 400, 400}, "outer"));
  const NodeId inner = add(doc, outer, frame_node({50, 50, 150, 150}, "inner"));
  const NodeId deep = add(doc, inner, rect_node({60, 60, 70, 70}, "deep"));
  const NodeId solo_frame = add(doc, page, frame_node({500, 0, 600, 100}, "solo"));
  const NodeId solo = add(doc, solo_frame, rect_node({510, 10, 520, 20}, "solo child"));
  const NodeId column =
      add(doc, page, layout_frame({700, 0, 750, 300}, model::LayoutDirection::Vertical));
  const NodeId c0 = add(doc, column, rect_node({700, 0, 710, 10}));
  const NodeId c1 = add(doc, column, rect_node({700, 20, 710, 30}));
  const NodeId c2 = add(doc, column, rect_node({700, 40, 710, 50}));

  // Out of a nested frame onto empty canvas: just above the outer frame.
  const std::vector<NodeId> d1{deep};
  const Document out = applied(doc, drop_nodes(doc, page, d1, 2000, 2000));
  EXPECT_EQ(children(out, Parent::node(layer)), (std::vector<NodeId>{outer, deep}));
  expect_in_place(doc, out, deep);

  // Within its own plain frame: nothing moves.
  const std::vector<NodeId> d2{solo};
  EXPECT_TRUE(drop_nodes(doc, page, d2, 590, 90).ops.empty());

  // Within an auto-layout column: to the place the pointer shows, unless it
  // already stands there.
  const std::vector<NodeId> d3{c0};
  const Document moved = applied(doc, drop_nodes(doc, page, d3, 705, 45));
  EXPECT_EQ(children(moved, Parent::node(column)), (std::vector<NodeId>{c1, c0, c2}));
  EXPECT_TRUE(drop_nodes(doc, page, d3, 705, 1).ops.empty());
}

TEST(DropNodes, WhatStaysWhereItIs) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId board = add(doc, page, frame_node({0, 0, 500, 500}, "board"));
  const NodeId group = add(doc, board, node_of(Tag::Group, "g"));
  const NodeId in_group = add(doc, group, rect_node({0, 0, 5, 5}));
  model::Node l = rect_node({600, 0, 610, 10});
  l.locked = true;
  const NodeId locked = add(doc, page, l);
  const NodeId layer = add(doc, page, model::Node::new_layer("L", {0, 0, 1, 1}));
  const NodeId in_layer = add(doc, layer, rect_node({700, 0, 710, 10}));
  const NodeId on_page = add(doc, page, rect_node({800, 0, 810, 10}));
  const NodeId instance = add(doc, page, node_of(Tag::Instance, "i"));
  const NodeId copied = add(doc, instance, frame_node({1000, 0, 1100, 100}, "copied frame"));
  const NodeId copied_child = add(doc, copied, rect_node({1010, 10, 1020, 20}));

  struct Case {
    const char* what;
    std::vector<NodeId> dragged;
    double x, y;
  };
  const Case cases[] = {
      {"an object in a group", {in_group}, 100, 100},
      {"a locked object", {locked}, 100, 100},
      {"a layer", {layer}, 100, 100},
      {"onto nothing from the page", {on_page}, 3000, 3000},
      {"onto nothing from a layer", {in_layer}, 3000, 3000},
      {"onto a frame in an instance", {on_page}, 1050, 50},
      {"out of a frame in an instance", {copied_child}, 3000, 3000},
      {"gone", {NodeId::fresh()}, 100, 100},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(drop_nodes(doc, page, c.dragged, c.x, c.y).ops.empty()) << c.what;
  }
}

TEST(DropTargetAt, TheFrameUnderThePointElseTheDrawingLayer) {
  Document doc;
  const PageId page = doc.pages[0].id;
  EXPECT_FALSE(drop_target_at(doc, page, 0, 0));
  const NodeId layer = add(doc, page, model::Node::new_layer("L", {0, 0, 1, 1}));
  const NodeId board = add(doc, layer, frame_node({0, 0, 100, 100}));
  EXPECT_EQ(drop_target_at(doc, page, 50, 50), board);
  EXPECT_EQ(drop_target_at(doc, page, 500, 50), layer);
}

}  // namespace
}  // namespace commands
