#include "model/tokens/apply.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "model/text/format_edit.hpp"
#include "model/text/weights.hpp"
#include "model/tx/tx_testing.hpp"

namespace model {
namespace {

using testing::first_page;
using testing::must_apply;
using Tag = NodeKind::Tag;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

NodeId put(Document& doc, Parent parent, Node node) {
  NodeEntry entry = Subtree::make(std::make_shared<const Node>(std::move(node))).entries.front();
  const NodeId id = entry.id;
  must_apply(doc, tx::Tx::make("Add").append_child(doc, parent, std::move(entry)));
  return id;
}

Node rect(geom::Rect r, geom::Affine t = {}) {
  Node n = Node::make("r", Tag::Rect);
  n.kind.get_mut<NodeKind::Rect>()->rect = r;
  n.transform = t;
  return n;
}

Node text(std::string_view s, double size) {
  Node n = Node::make("t", NodeKind(NodeKind::Text{rich::TextRun::make(s)}));
  n.kind.get_mut<NodeKind::Text>()->run.size = size;
  return n;
}

TEST(EstimatedBounds, EachKindInItsParentsCoordinates) {
  Document doc;
  const Parent page = Parent::page(first_page(doc));
  const NodeId r = put(doc, page, rect({10, 20, 0, 0}, geom::Affine::translate(5, 5)));
  const NodeId t = put(doc, page, text("abcdefghij", 20));
  const NodeId empty_text = put(doc, page, text("", 10));
  const NodeId wide = put(doc, page, text("\u00e9\u00e9", 10));  // two characters, four bytes
  Node image = Node::make("i", Tag::Image);
  image.kind.get_mut<NodeKind::Image>()->image_size = {-4, 6};
  const NodeId img = put(doc, page, image);
  Node path = Node::make(
      "p", NodeKind::path({geom::PathEl::move_to({1, 1}), geom::PathEl::line_to({3, -2})}));
  const NodeId p = put(doc, page, path);
  const NodeId lone_move =
      put(doc, page, Node::make("m", NodeKind::path({geom::PathEl::move_to({1, 1})})));
  Node framed = Node::make("f", Tag::Frame);
  framed.kind.get_mut<NodeKind::Frame>()->rect = {0, 0, 50, 40};
  framed.transform = geom::Affine::scale(2);
  const NodeId f = put(doc, page, framed);
  const NodeId brush = put(doc, page, Node::make("b", Tag::BrushStroke));

  struct Case {
    NodeId id;
    std::optional<geom::Rect> want;
  };
  const Case cases[] = {
      {r, geom::Rect{5, 5, 15, 25}},
      {t, geom::Rect{0, 0, 10 * 20 * 0.55, 24}},
      {empty_text, geom::Rect{0, 0, 5.5, 12}},
      {wide, geom::Rect{0, 0, 11, 12}},
      {img, geom::Rect{-4, 0, 0, 6}},
      {p, geom::Rect{1, -2, 3, 1}},
      {lone_move, std::nullopt},
      {f, geom::Rect{0, 0, 100, 80}},
      {brush, std::nullopt},
      {NodeId(0), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = doc.estimated_bounds(c.id);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.id.value;
    if (!got) continue;
    EXPECT_DOUBLE_EQ(got->x0, c.want->x0) << c.id.value;
    EXPECT_DOUBLE_EQ(got->y0, c.want->y0) << c.id.value;
    EXPECT_DOUBLE_EQ(got->x1, c.want->x1) << c.id.value;
    EXPECT_DOUBLE_EQ(got->y1, c.want->y1) << c.id.value;
  }
}

TEST(EstimatedBounds, GroupsUniteMeasurableChildrenAndIgnoreNan) {
  Document doc;
  const Parent page = Parent::page(first_page(doc));
  Node outer = Node::make("g", Tag::Group);
  outer.transform = geom::Affine::translate(100, 0);
  const NodeId g = put(doc, page, outer);
  const NodeId inner = put(doc, Parent::node(g), Node::make("g2", Tag::Group));
  put(doc, Parent::node(inner), rect({0, 0, 10, 10}));
  put(doc, Parent::node(g), rect({-5, 2, kNan, 4}));
  put(doc, Parent::node(g), Node::make("b", Tag::BrushStroke));
  const auto got = doc.estimated_bounds(g);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (geom::Rect{95, 0, 110, 10}));

  const NodeId empty = put(doc, page, Node::make("e", Tag::Group));
  put(doc, Parent::node(empty), Node::make("e2", Tag::Group));
  EXPECT_FALSE(doc.estimated_bounds(empty));
}

TEST(EstimatedBounds, TenThousandNestedGroupsDoNotOverflowTheStack) {
  Document doc;
  const Parent page = Parent::page(first_page(doc));
  // Built straight into the maps: a transaction per level would be slow.
  const auto group = std::make_shared<const Node>([] {
    Node n = Node::make("", Tag::Group);
    n.transform = geom::Affine::translate(1, 0);
    return n;
  }());
  constexpr std::size_t kDepth = 10'000;
  std::vector<NodeId> ids;
  for (std::size_t i = 0; i <= kDepth; ++i) ids.push_back(NodeId::fresh());
  auto nodes = doc.nodes.transient();
  auto uuids = doc.uuids.transient();
  for (std::size_t i = 0; i <= kDepth; ++i) {
    NodeEntry e{.id = ids[i],
                .uuid = base::uuid_v4(),
                .parent = i == 0 ? page : Parent::node(ids[i - 1]),
                .children = {},
                .node = i == kDepth ? std::make_shared<const Node>(rect({0, 0, 2, 2})) : group};
    if (i < kDepth) e.children = e.children.push_back(ids[i + 1]);
    uuids.insert(e.uuid.bytes, e.id);
    nodes.insert(e.id, std::make_shared<const NodeEntry>(std::move(e)));
  }
  doc.nodes = std::move(nodes).persistent();
  doc.uuids = std::move(uuids).persistent();
  const auto got = doc.estimated_bounds(ids[0]);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (geom::Rect{kDepth, 0, kDepth + 2, 2}));
}

TEST(GapLayout, LinesChildrenUpAlongTheWiderSpread) {
  Document doc;
  const Parent page = Parent::page(first_page(doc));
  const NodeId g = put(doc, page, Node::make("g", Tag::Group));
  const Parent in = Parent::node(g);
  const NodeId a = put(doc, in, rect({0, 0, 10, 5}));
  const NodeId c = put(doc, in, rect({30, 0, 40, 5}, geom::Affine{1, 0, 0, 1, 0, 7}));
  const NodeId b = put(doc, in, rect({15, 0, 20, 5}));

  const auto moves = tokens::gap_layout(doc, g, 5.0);
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].first, b);
  EXPECT_EQ(moves[0].second, geom::Affine());  // cursor 15: no move, still listed
  EXPECT_EQ(moves[1].first, c);
  // Cursor 25 on a box at 30: 5 to the left; its own y translation stays.
  EXPECT_EQ(moves[1].second, (geom::Affine{1, 0, 0, 1, -5, 7}));
  (void)a;

  // A negative gap overlaps; vertical when y spreads more.
  const NodeId v = put(doc, page, Node::make("v", Tag::Group));
  put(doc, Parent::node(v), rect({0, 0, 10, 10}));
  const NodeId second = put(doc, Parent::node(v), rect({3, 50, 5, 60}));
  const auto vertical = tokens::gap_layout(doc, v, -2.0);
  ASSERT_EQ(vertical.size(), 1u);
  EXPECT_EQ(vertical[0].first, second);
  EXPECT_EQ(vertical[0].second, (geom::Affine{1, 0, 0, 1, 0, -42}));
}

TEST(GapLayout, TiesKeepChildOrderAndTooFewGiveNothing) {
  Document doc;
  const Parent page = Parent::page(first_page(doc));
  const NodeId g = put(doc, page, Node::make("g", Tag::Group));
  const NodeId first = put(doc, Parent::node(g), rect({0, 0, 10, 10}));
  const NodeId second = put(doc, Parent::node(g), rect({0, 0, 4, 10}));
  const auto moves = tokens::gap_layout(doc, g, 1.0);
  ASSERT_EQ(moves.size(), 1u);  // a tie in spread is horizontal; child order kept
  EXPECT_EQ(moves[0].first, second);
  EXPECT_EQ(moves[0].second.e, 11.0);
  (void)first;

  const NodeId lonely = put(doc, page, Node::make("l", Tag::Group));
  put(doc, Parent::node(lonely), rect({0, 0, 1, 1}));
  put(doc, Parent::node(lonely), Node::make("b", Tag::BrushStroke));
  EXPECT_TRUE(tokens::gap_layout(doc, lonely, 1.0).empty());
  EXPECT_TRUE(tokens::gap_layout(doc, NodeId(0), 1.0).empty());
}

TEST(ApplyToNode, TypeRestylesTextAndKeepsTheSlant) {
  TokenValue::Typography type{.line_height = std::nullopt,
                              .family = SharedText("Inter"),
                              .size = 18,
                              .tracking = 12,
                              .weight = 400};
  Node n = text("Hello", 12);
  auto& run = n.kind.get_mut<NodeKind::Text>()->run;
  run.style = SharedText("Bold Italic");
  ParaFormat para = run.base_para_format();
  para.leading = 30.0;
  text_ops::set_base_para_format(run, para);

  ASSERT_TRUE(tokens::apply_to_node(n, "type", TokenValue::typography(type)));
  const auto& got = n.kind.get<NodeKind::Text>()->run;
  EXPECT_EQ(got.family, "Inter");
  EXPECT_EQ(got.size, 18);
  EXPECT_EQ(got.tracking, 12);
  EXPECT_EQ(got.style, text_ops::face_name(400, true));
  EXPECT_FALSE(got.base_para_format().leading);  // no line height removes it

  // The weight the face already stands for keeps the face's own spelling.
  Node same = text("Hi", 12);
  same.kind.get_mut<NodeKind::Text>()->run.style = SharedText("Bold Italic");
  type.weight = 700;
  type.line_height = 22.0;
  ASSERT_TRUE(tokens::apply_to_node(same, "type", TokenValue::typography(type)));
  EXPECT_EQ(same.kind.get<NodeKind::Text>()->run.style, "Bold Italic");
  EXPECT_EQ(same.kind.get<NodeKind::Text>()->run.base_para_format().leading, 22.0);
}

TEST(ApplyToNode, StrokeWidthsAndEverythingElseRefused) {
  Node stroked = rect({0, 0, 1, 1});
  stroked.strokes = std::make_shared<const std::vector<paint::Stroke>>(std::vector<paint::Stroke>{
      paint::Stroke::solid({1, 0, 0, 1}, 1), paint::Stroke::solid({0, 1, 0, 1}, 3)});
  const auto before_list = stroked.strokes;
  ASSERT_TRUE(tokens::apply_to_node(stroked, "stroke", TokenValue::number(4)));
  EXPECT_EQ((*stroked.strokes)[0].width, 4);
  EXPECT_EQ((*stroked.strokes)[1].width, 4);
  EXPECT_EQ((*stroked.strokes)[1].paint, paint::Paint::solid({0, 1, 0, 1}));
  EXPECT_EQ((*before_list)[0].width, 1);  // the shared list is untouched

  const Node plain = rect({0, 0, 1, 1});
  const Node some_text = text("x", 10);
  TokenValue::Typography type{
      .line_height = 1.0, .family = SharedText("A"), .size = 9, .tracking = 0, .weight = 400};
  struct Case {
    const Node* node;
    std::string_view property;
    TokenValue value;
  };
  const Case refused[] = {
      {&plain, "stroke", TokenValue::number(2)},       // no stroke to set
      {&plain, "type", TokenValue::typography(type)},  // not a text
      {&some_text, "type", TokenValue::number(2)},     // not a typography value
      {&some_text, "Type", TokenValue::typography(type)},
      {&stroked, "stroke", TokenValue::colour({1, 1, 1, 1})},
      {&stroked, "gap", TokenValue::number(2)},
      {&stroked, "radius", TokenValue::number(2)},
  };
  for (const Case& c : refused) {
    Node copy = *c.node;
    EXPECT_FALSE(tokens::apply_to_node(copy, c.property, c.value)) << c.property;
    EXPECT_EQ(copy, *c.node) << c.property;
  }
}

}  // namespace
}  // namespace model
