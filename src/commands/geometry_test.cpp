#include "commands/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "commands/test_support.hpp"
#include "commands/text_measure.hpp"
#include "model/rich_text.hpp"

namespace commands {
namespace {

using namespace commands::testing;
using Tag = model::NodeKind::Tag;
using geom::Rect;

model::Node rect_node(Rect r, geom::Affine t = {}) {
  model::NodeKind::Rect payload;
  payload.rect = r;
  return node_of(payload, "r", t);
}

model::Node text_node(std::string_view text, double size,
                      std::optional<model::rich::TextArea> area) {
  model::rich::TextRun run = model::rich::TextRun::make(text);
  run.size = size;
  run.area = area;
  return node_of(model::NodeKind::Text{run}, "t");
}

TEST(NodeGeometry, UnknownNodesGiveNeutralAnswers) {
  const Document doc;
  const NodeId gone(999999999);
  EXPECT_EQ(node_bounds_in(doc, gone), Rect{});
  EXPECT_EQ(node_bounds_in_parent(doc, gone), Rect{});
  EXPECT_EQ(node_world_bounds(doc, gone), Rect{});
  EXPECT_EQ(parent_world_transform(doc, gone), geom::Affine::identity());
  EXPECT_FALSE(node_position(doc, gone));
  EXPECT_TRUE(descendant_ids(doc, PageId(999999999)).empty());
}

TEST(NodeGeometry, BoundsByKind) {
  ASSERT_EQ(text_measure(), nullptr) << "the estimates need an empty measure slot";
  Document doc;
  const PageId page = doc.pages[0].id;

  const NodeId empty_group = add(doc, page, node_of(Tag::Group));
  const NodeId outer = add(doc, page, node_of(Tag::Group));
  add(doc, outer, node_of(Tag::Group));
  const NodeId group = add(doc, page, node_of(Tag::Group));
  add(doc, group, rect_node({10, 10, 20, 20}));
  add(doc, group, rect_node({-5, 0, 0, 5}));
  model::NodeKind::Image image;
  image.image_size = {-40, 30};
  const NodeId picture = add(doc, page, node_of(image, "i"));
  const NodeId area = add(doc, page, text_node(std::string(43, 'x'), 10, {{200, 0}}));
  const NodeId two_lines = add(doc, page, text_node("a\n", 10, {{200, 0}}));
  const NodeId fixed_area = add(doc, page, text_node("abc", 10, {{-50, 30}}));
  const NodeId point = add(doc, page, text_node("", 20, std::nullopt));
  const NodeId point3 = add(doc, page, text_node("a\u00e9c", 10, std::nullopt));
  model::NodeKind::Frame frame;
  frame.rect = {0, 0, 100, 50};
  const NodeId plain_frame = add(doc, page, node_of(frame, "f"));
  frame.corners = std::make_shared<const model::RoundedCorners>(
      model::RoundedCorners{.transform = geom::Affine::scale(2)});
  const NodeId cornered = add(doc, page, node_of(frame, "f2"));
  geom::BezPath curve{geom::PathEl::move_to({0, 0}),
                      geom::PathEl{geom::ElKind::CurveTo, {{0, 100}, {100, 100}, {100, 0}}}};
  const NodeId path = add(doc, page, node_of(model::NodeKind::path(curve), "p"));

  struct Case {
    NodeId id;
    Rect expected;
  };
  const Case cases[] = {
      {empty_group, {0, 0, 0, 0}},    {outer, {0, 0, 0, 0}},        {group, {-5, 0, 20, 20}},
      {picture, {-40, 0, 0, 30}},     {area, {0, 0, 200, 24}},      {two_lines, {0, 0, 200, 24}},
      {fixed_area, {-50, 0, 0, 30}},  {point, {0, 0, 11, 24}},      {point3, {0, 0, 16.5, 12}},
      {plain_frame, {0, 0, 100, 50}}, {cornered, {0, 0, 200, 100}}, {path, {0, 0, 100, 75}},
  };
  for (const Case& c : cases) {
    const Rect got = node_bounds_in(doc, c.id);
    EXPECT_NEAR(got.x0, c.expected.x0, 1e-9) << c.id.value;
    EXPECT_NEAR(got.y0, c.expected.y0, 1e-9) << c.id.value;
    EXPECT_NEAR(got.x1, c.expected.x1, 1e-9) << c.id.value;
    EXPECT_NEAR(got.y1, c.expected.y1, 1e-9) << c.id.value;
  }
}

TEST(NodeGeometry, TransformsAboveANode) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId scaled = add(doc, page, node_of(Tag::Group, "g", geom::Affine::scale(2)));
  const NodeId inner = add(doc, scaled, node_of(Tag::Group, "h", geom::Affine::translate(3, 4)));
  const NodeId leaf = add(doc, inner, rect_node({0, 0, 1, 1}, geom::Affine::translate(1, 0)));
  const NodeId flat = add(doc, page, node_of(Tag::Group, "z", geom::Affine::scale(0)));
  const NodeId flat_leaf = add(doc, flat, rect_node({0, 0, 1, 1}));

  EXPECT_EQ(parent_world_transform(doc, scaled), geom::Affine::identity());
  EXPECT_EQ(parent_world_transform(doc, leaf),
            geom::Affine::scale(2) * geom::Affine::translate(3, 4));
  EXPECT_EQ(page_offset_to_parent(doc, inner, 10, 4), (geom::Vec2{5, 2}));
  EXPECT_EQ(page_offset_to_parent(doc, flat_leaf, 10, 4), (geom::Vec2{10, 4}));
  EXPECT_EQ(node_bounds_in_parent(doc, leaf), (Rect{1, 0, 2, 1}));
  EXPECT_EQ(node_world_bounds(doc, leaf), (Rect{8, 8, 10, 10}));
  EXPECT_EQ(node_world_bounds(doc, scaled), (Rect{8, 8, 10, 10}));

  const auto position = node_position(doc, inner);
  ASSERT_TRUE(position);
  EXPECT_EQ(position->first, Parent::node(scaled));
  EXPECT_EQ(position->second, 0u);
  EXPECT_EQ(node_position(doc, flat)->second, 1u);
  EXPECT_EQ(descendant_ids(doc, page), (std::vector<NodeId>{scaled, inner, leaf, flat, flat_leaf}));
}

TEST(NodeGeometry, WorldBoundsBoxTheParentBox) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const geom::Affine turn = geom::Affine::rotate(std::numbers::pi / 4);
  const NodeId group = add(doc, page, node_of(Tag::Group, "g", turn));
  const NodeId leaf = add(doc, group, rect_node({-1, -1, 1, 1}, turn));
  const Rect world = node_world_bounds(doc, leaf);
  // Box of the box: the square turned 45° twice, boxed after each turn.
  EXPECT_NEAR(world.x1, 2.0, 1e-9);
  EXPECT_NEAR(world.y1, 2.0, 1e-9);
  // One box under the combined 90° turn would be the square itself.
  const Rect once = bounding_box_under({-1, -1, 1, 1}, turn * turn);
  EXPECT_NEAR(once.x1, 1.0, 1e-9);
  EXPECT_GT(world.x1, once.x1);
}

TEST(NodeGeometry, NanCoordinatesLoseToNumbers) {
  const double nan = std::nan("");
  const Rect box = bounding_box_under({0, 0, 1, 1}, geom::Affine{nan, 0, 0, 1, 0, 0});
  EXPECT_TRUE(std::isnan(box.x0));
  EXPECT_EQ(box.y0, 0);
  EXPECT_EQ(box.y1, 1);
}

TEST(NodeGeometry, DeepNestingNeedsNoRecursion) {
  // 10,000 groups each inside the last, each moved by (1, 2), a unit rect at
  // the bottom; inserted as one subtree.
  Document doc;
  const PageId page = doc.pages[0].id;
  constexpr int kDepth = 10000;
  std::vector<model::NodeEntry> entries;
  std::vector<NodeId> ids;
  for (int i = 0; i <= kDepth; ++i) {
    const model::Node node = i < kDepth ? node_of(Tag::Group, "g", geom::Affine::translate(1, 2))
                                        : rect_node({0, 0, 1, 1});
    entries.push_back(
        model::Subtree::make(std::make_shared<const model::Node>(node)).entries.front());
    ids.push_back(entries.back().id);
  }
  for (int i = 0; i <= kDepth; ++i) {
    if (i > 0) entries[i].parent = Parent::node(ids[i - 1]);
    if (i < kDepth) entries[i].children = model::ChildList{ids[i + 1]};
  }
  model::testing::must_apply(doc, model::tx::Tx::make("Deep").with(model::tx::TxOp::Insert{
                                      Parent::page(page), std::move(entries), 0}));
  // The outer group's own box holds its 9,999 inner moves; its own move is
  // outside it.
  EXPECT_EQ(node_bounds_in(doc, ids[0]),
            (Rect{kDepth - 1.0, 2.0 * (kDepth - 1), kDepth + 0.0, 2.0 * (kDepth - 1) + 1}));
  EXPECT_EQ(node_world_bounds(doc, ids[kDepth]),
            (Rect{kDepth + 0.0, 2.0 * kDepth, kDepth + 1.0, 2.0 * kDepth + 1}));
  EXPECT_EQ(descendant_ids(doc, page).size(), static_cast<std::size_t>(kDepth + 1));
}

}  // namespace
}  // namespace commands
