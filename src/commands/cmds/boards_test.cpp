#include "commands/cmds/align.hpp"
#include "commands/cmds/boards.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "commands/entry_steps.hpp"
#include "commands/filters.hpp"
#include "commands/geometry.hpp"
#include "commands/test_support.hpp"
#include "model/stroke.hpp"
#include "model/tx/apply.hpp"

namespace commands::cmds::boards {
namespace {

using namespace commands::testing;
using Tag = model::NodeKind::Tag;

model::Node box(Tag tag, geom::Rect r, std::string_view name = "n", geom::Affine t = {}) {
  model::Node node = node_of(tag, name, t);
  if (auto* k = node.kind.get_mut<model::NodeKind::Rect>()) k->rect = r;
  if (auto* k = node.kind.get_mut<model::NodeKind::Frame>()) k->rect = r;
  return node;
}
model::Node rect(double x0, double y0, double x1, double y1) {
  return box(Tag::Rect, {x0, y0, x1, y1});
}

Document applied(const Document& doc, const model::tx::Tx& tx) {
  return model::tx::apply(doc, tx).value().document;
}

const model::tx::Tx& edit_of(const HandlerResult& r) {
  return std::get<CommandOutcome::Edit>(r->outcome).tx;
}

TEST(AlignNodes, LinesUpOnTheUnionOrTheReference) {
  struct Case {
    AlignEdge mode;
    double a_x0, b_x0;  // x0 of the two rectangles after the move
  };
  // a spans x 0..10, b spans x 20..40 (and y 0..10, 5..25).
  const Case cases[] = {
      {AlignEdge::Left, 0, 0},
      {AlignEdge::Right, 30, 20},
      {AlignEdge::HCentre, 15, 10},
  };
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId a = add(doc, page, rect(0, 0, 10, 10));
  const NodeId b = add(doc, page, rect(20, 5, 40, 25));
  const std::vector<NodeId> ids{a, b};
  for (const Case& c : cases) {
    const auto tx = align::align_nodes(doc, ids, c.mode, std::nullopt, std::nullopt);
    ASSERT_TRUE(tx.has_value());
    EXPECT_EQ(tx->label.view(), "Align");
    const Document after = applied(doc, *tx);
    EXPECT_DOUBLE_EQ(node_world_bounds(after, a).x0, c.a_x0) << static_cast<int>(c.mode);
    EXPECT_DOUBLE_EQ(node_world_bounds(after, b).x0, c.b_x0) << static_cast<int>(c.mode);
    EXPECT_DOUBLE_EQ(node_world_bounds(after, b).y0, 5);
  }
  // Vertical modes move y only.
  const Document bottom =
      applied(doc, *align::align_nodes(doc, ids, AlignEdge::Bottom, std::nullopt, std::nullopt));
  EXPECT_DOUBLE_EQ(node_world_bounds(bottom, a).y1, 25);
  EXPECT_DOUBLE_EQ(node_world_bounds(bottom, a).x0, 0);
  const Document middle =
      applied(doc, *align::align_nodes(doc, ids, AlignEdge::VCentre, geom::Rect{0, 0, 100, 100},
                                       std::nullopt));
  EXPECT_DOUBLE_EQ(node_world_bounds(middle, a).y0, 45);
  EXPECT_DOUBLE_EQ(node_world_bounds(middle, b).y0, 40);

  // One node without a reference, nodes already on the line, and unknown
  // ids give nothing.
  EXPECT_FALSE(align::align_nodes(doc, std::vector<NodeId>{a}, AlignEdge::Left, std::nullopt,
                                  std::nullopt));
  const Document lined =
      applied(doc, *align::align_nodes(doc, ids, AlignEdge::Left, std::nullopt, std::nullopt));
  EXPECT_FALSE(align::align_nodes(lined, ids, AlignEdge::Left, std::nullopt, std::nullopt));
  EXPECT_FALSE(align::align_nodes(doc, std::vector<NodeId>{NodeId{}, a}, AlignEdge::Left,
                                  std::nullopt, std::nullopt));
  const NodeId near = add(doc, page, rect(1e-10, 50, 10, 60));
  EXPECT_FALSE(align::align_nodes(doc, std::vector<NodeId>{a, near}, AlignEdge::Left, std::nullopt,
                                  std::nullopt));
}

TEST(AlignNodes, MovesUnderScaledAndMovedGroupsByThePageDistance) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId plain = add(doc, page, rect(0, 0, 10, 10));
  const NodeId scaled = add(doc, page, node_of(Tag::Group, "g", geom::Affine{2, 0, 0, 2, 100, 0}));
  const NodeId inner = add(doc, scaled, rect(10, 10, 20, 20));  // page 120..140
  const NodeId shifted = add(doc, page, node_of(Tag::Group, "h", geom::Affine::translate(-50, 7)));
  const NodeId deep = add(doc, shifted, rect(80, 0, 90, 10));  // page 30..40

  const std::vector<NodeId> ids{plain, inner, deep};
  const auto tx = align::align_nodes(doc, ids, AlignEdge::Right, std::nullopt, std::nullopt);
  ASSERT_TRUE(tx.has_value());
  EXPECT_EQ(tx->ops.size(), 2u);  // `inner` is already on the right edge
  const Document after = applied(doc, *tx);
  EXPECT_DOUBLE_EQ(node_world_bounds(after, plain).x1, 140);
  EXPECT_DOUBLE_EQ(node_world_bounds(after, deep).x1, 140);
  EXPECT_DOUBLE_EQ(node_world_bounds(after, inner).x1, 140);

  const auto left = align::align_nodes(doc, ids, AlignEdge::Left, std::nullopt, std::nullopt);
  const Document moved = applied(doc, *left);
  EXPECT_DOUBLE_EQ(node_world_bounds(moved, inner).x0, 0);
  // The child's own translation changes by half the page distance.
  EXPECT_DOUBLE_EQ(moved.node(inner)->node->transform.e, -60);
  EXPECT_DOUBLE_EQ(moved.node(inner)->node->transform.a, 1);
}

TEST(DistributeNodes, EvenGapsBetweenTheOutermost) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId a = add(doc, page, rect(0, 0, 10, 10));
  const NodeId b = add(doc, page, rect(12, 0, 22, 10));
  const NodeId c = add(doc, page, rect(50, 0, 60, 10));
  // Given out of order: sorted by their left edges.
  const auto tx = align::distribute_nodes(doc, std::vector<NodeId>{c, b, a}, Axis::Horizontal,
                                          std::nullopt);
  ASSERT_TRUE(tx.has_value());
  EXPECT_EQ(tx->label.view(), "Distribute Spacing");
  ASSERT_EQ(tx->ops.size(), 1u);
  const Document after = applied(doc, *tx);
  EXPECT_DOUBLE_EQ(node_world_bounds(after, b).x0, 25);
  EXPECT_DOUBLE_EQ(node_world_bounds(after, a).x0, 0);
  EXPECT_DOUBLE_EQ(node_world_bounds(after, c).x0, 50);

  // Even already, two objects, or spread the other way: nothing moves.
  EXPECT_FALSE(align::distribute_nodes(after, std::vector<NodeId>{a, b, c}, Axis::Horizontal,
                                       std::nullopt));
  EXPECT_FALSE(
      align::distribute_nodes(doc, std::vector<NodeId>{a, c}, Axis::Horizontal, std::nullopt));
  EXPECT_FALSE(
      align::distribute_nodes(doc, std::vector<NodeId>{a, b, c}, Axis::Vertical, std::nullopt));

  // Equal minimums keep the given order: the first given stays first.
  Document tie;
  const NodeId p = add(tie, tie.pages[0].id, rect(0, 0, 10, 10));
  const NodeId q = add(tie, tie.pages[0].id, rect(0, 20, 30, 30));
  const NodeId r = add(tie, tie.pages[0].id, rect(40, 0, 50, 10));
  const Document spread =
      applied(tie, *align::distribute_nodes(tie, std::vector<NodeId>{q, p, r}, Axis::Horizontal,
                                            std::nullopt));
  EXPECT_DOUBLE_EQ(node_world_bounds(spread, q).x0, 0);
  EXPECT_DOUBLE_EQ(node_world_bounds(spread, p).x0, 30);
}

TEST(AlignCommands, ASingleObjectAlignsToItsBoardOrThePage) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId board = add(doc, page, box(Tag::Frame, {0, 0, 200, 100}, "board"));
  const NodeId inside = add(doc, board, rect(20, 20, 40, 40));
  const NodeId other = add(doc, page, box(Tag::Frame, {300, 0, 400, 100}, "other"));
  const NodeId over = add(doc, page, rect(310, 10, 320, 20));  // over `other`, not in it

  const Document a1 = applied(doc, edit_of(cmds::align::align_right(context(doc, {inside}), {})));
  EXPECT_DOUBLE_EQ(node_world_bounds(a1, inside).x1, 200);
  const Document a2 = applied(doc, edit_of(cmds::align::align_bottom(context(doc, {over}), {})));
  EXPECT_DOUBLE_EQ(node_world_bounds(a2, over).y1, 100);
  // A board on its own is not aligned to itself but to the page's content.
  const Document a3 = applied(doc, edit_of(cmds::align::align_left(context(doc, {other}), {})));
  EXPECT_DOUBLE_EQ(node_world_bounds(a3, other).x0, 0);
  EXPECT_EQ(message(cmds::align::align_left(context(doc, {board}), {}).error()),
            "the objects are already aligned");

  // Without boards: the page's visible content with stroke outsets.
  Document plain;
  const NodeId only = add(plain, plain.pages[0].id, rect(10, 10, 20, 20));
  EXPECT_EQ(message(cmds::align::align_left(context(plain, {only}), {}).error()),
            "the objects are already aligned");
  model::Node stroked = rect(50, 0, 60, 5);
  model::paint::Stroke s;
  s.width = 4;
  s.align = model::paint::StrokeAlign::Outside;
  stroked.strokes = std::make_shared<const std::vector<model::paint::Stroke>>(1, s);
  add(plain, plain.pages[0].id, std::move(stroked));
  const Document a4 =
      applied(plain, edit_of(cmds::align::align_right(context(plain, {only}), {})));
  EXPECT_DOUBLE_EQ(node_world_bounds(a4, only).x1, 64);

  // A hidden page holds no content: the fallback rectangle.
  Document hidden;
  model::Node h = rect(10, 10, 20, 20);
  h.visible = false;
  const NodeId ghost = add(hidden, hidden.pages[0].id, std::move(h));
  const Document a5 =
      applied(hidden, edit_of(cmds::align::align_bottom(context(hidden, {ghost}), {})));
  EXPECT_DOUBLE_EQ(node_world_bounds(a5, ghost).y1, 800);

  EXPECT_EQ(message(cmds::align::align_top(context(doc), {}).error()), "nothing is selected");
}

TEST(DistributeCommands, AxisFromTheSelectionsShapeAndErrors) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId a = add(doc, page, rect(0, 0, 10, 10));
  const NodeId b = add(doc, page, rect(12, 12, 22, 22));
  const NodeId c = add(doc, page, rect(50, 50, 60, 60));  // square union: horizontal
  const auto r = cmds::align::distribute(context(doc, {a, b, c}), {});
  ASSERT_TRUE(r.has_value());
  const Document after = applied(doc, edit_of(r));
  EXPECT_DOUBLE_EQ(node_world_bounds(after, b).x0, 25);
  EXPECT_DOUBLE_EQ(node_world_bounds(after, b).y0, 12);
  EXPECT_FALSE(std::get<CommandOutcome::Edit>(r->outcome).selection.has_value());

  const Document tall_v = applied(doc, edit_of(cmds::align::distribute_v(context(doc, {a, b, c}), {})));
  EXPECT_DOUBLE_EQ(node_world_bounds(tall_v, b).y0, 25);
  EXPECT_DOUBLE_EQ(node_world_bounds(tall_v, b).x0, 12);

  EXPECT_EQ(message(cmds::align::distribute_h(context(doc, {a, c}), {}).error()),
            "select three or more objects that are not evenly spaced");
}

TEST(BoardsView, AdjacentBoardsAndPageExtents) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId a = add(doc, page, box(Tag::Frame, {0, 0, 100, 100}, "A"));
  const NodeId b = add(doc, page, box(Tag::Frame, {200, 0, 300, 50}, "B"));
  const NodeId c = add(doc, page, box(Tag::Frame, {400, 0, 500, 50}, "C"));
  struct Case {
    std::optional<NodeId> current;
    bool forward;
    NodeId want;
  };
  const Case cases[] = {{b, true, c}, {c, true, a}, {a, false, c},
                        {std::nullopt, true, b}, {NodeId{}, true, b}};
  for (const Case& k : cases) {
    EXPECT_EQ(adjacent_board(doc, page, k.current, k.forward), k.want);
  }
  const auto bounds = page_boards_bounds(doc, page);
  ASSERT_TRUE(bounds);
  EXPECT_DOUBLE_EQ(bounds->x1, 500);
  EXPECT_DOUBLE_EQ(bounds->y1, 100);
  EXPECT_EQ(page_top_level_ids(doc, page), (std::vector<NodeId>{a, b, c}));

  Document one;
  const NodeId only = add(one, one.pages[0].id, box(Tag::Frame, {0, 0, 10, 10}));
  EXPECT_FALSE(adjacent_board(one, one.pages[0].id, only, true));
  EXPECT_FALSE(page_boards_bounds(Document{}, Document{}.pages[0].id));

  // Stroke outsets by alignment.
  struct Outset {
    model::paint::StrokeAlign align;
    double x0;
  };
  const Outset outsets[] = {{model::paint::StrokeAlign::Outside, -6},
                            {model::paint::StrokeAlign::Center, -3},
                            {model::paint::StrokeAlign::Inside, 0}};
  for (const Outset& o : outsets) {
    Document d;
    model::Node n = rect(0, 0, 100, 50);
    model::paint::Stroke s;
    s.width = 6;
    s.align = o.align;
    n.strokes = std::make_shared<const std::vector<model::paint::Stroke>>(1, s);
    add(d, d.pages[0].id, std::move(n));
    const auto content = page_content_bounds(d, d.pages[0].id);
    ASSERT_TRUE(content);
    EXPECT_DOUBLE_EQ(content->x0, o.x0);
    EXPECT_DOUBLE_EQ(content->y1, 50 - o.x0);
  }
  // A visible object in a hidden layer counts.
  Document layered;
  model::Node layer = node_of(Tag::Group, "layer");
  layer.visible = false;
  layer.layer_color = model::paint::Rgba{};
  const NodeId l = add(layered, layered.pages[0].id, std::move(layer));
  add(layered, l, rect(5, 5, 9, 9));
  EXPECT_EQ(layered.node(l)->node->is_layer(), true);
  EXPECT_TRUE(page_content_bounds(layered, layered.pages[0].id));
}

// The content box kept from version to version agrees with one made from
// every object, through moves inside groups, strokes, hiding, layers that
// move or stop being layers, insertions and removals.
TEST(BoardsView, PageContentFollowsEditsAsAWalkWould) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const auto walked = [&](const Document& d) -> std::optional<geom::Rect> {
    const std::vector<NodeId> top = page_top_level_ids(d, page);
    const std::vector<NodeId> content = present_visible_targets(d, top);
    if (content.empty()) return std::nullopt;
    const double nan = std::nan("");
    return stroked_bounds(d, {nan, nan, nan, nan}, content);
  };
  const auto same = [](std::optional<geom::Rect> a, std::optional<geom::Rect> b) {
    if (!a || !b) return a.has_value() == b.has_value();
    return a->x0 == b->x0 && a->y0 == b->y0 && a->x1 == b->x1 && a->y1 == b->y1;
  };
  EXPECT_FALSE(page_content_bounds(doc, page));
  const NodeId a = add(doc, page, rect(0, 0, 10, 10));
  const NodeId g = add(doc, page, node_of(Tag::Group));
  const NodeId inner = add(doc, g, rect(20, 20, 30, 30));
  model::Node layer = node_of(Tag::Group, "layer");
  layer.layer_color = model::paint::Rgba{};
  const NodeId l = add(doc, page, std::move(layer));
  const NodeId in_layer = add(doc, l, rect(-50, 5, -40, 6));
  EXPECT_TRUE(same(page_content_bounds(doc, page), walked(doc)));

  const auto set = [&](NodeId id, const std::function<void(model::Node&)>& change) {
    model::Node n = *doc.node(id)->node;
    change(n);
    doc = applied(doc, model::tx::Tx::make("s").with(model::tx::TxOp::SetNode{
                           std::make_shared<const model::Node>(std::move(n)), id}));
  };
  struct Step {
    const char* name;
    std::function<void()> edit;
  };
  const std::vector<Step> steps{
      {"a leaf in a group moves out", [&] { set(inner, [](model::Node& n) {
         n.transform = geom::Affine::translate(100, 0); }); }},
      {"a stroke widens the box", [&] { set(a, [](model::Node& n) {
         n.strokes = std::make_shared<const std::vector<model::paint::Stroke>>(
             1, model::paint::Stroke::solid({0, 0, 0, 1}, 8)); }); }},
      {"the leftmost hidden", [&] { set(in_layer, [](model::Node& n) { n.visible = false; }); }},
      {"shown again", [&] { set(in_layer, [](model::Node& n) { n.visible = true; }); }},
      {"the layer moves", [&] { set(l, [](model::Node& n) {
         n.transform = geom::Affine::translate(0, -70); }); }},
      {"the layer hidden, its children still count", [&] { set(l, [](model::Node& n) {
         n.visible = false; }); }},
      {"no longer a layer", [&] { set(l, [](model::Node& n) { n.layer_color.reset(); }); }},
      {"a layer again", [&] { set(l, [](model::Node& n) {
         n.layer_color = model::paint::Rgba{}; n.visible = true; }); }},
      {"the group removed", [&] {
         doc = applied(doc, model::tx::Tx::make("r").with(model::tx::TxOp::Remove{g})); }},
      {"an object far off added", [&] { add(doc, page, rect(500, 500, 510, 520)); }},
      {"moved into the layer", [&] {
         doc = applied(doc, model::tx::Tx::make("m").with(
                                model::tx::TxOp::Move{model::Parent::node(l), a, 0})); }},
  };
  for (const Step& step : steps) {
    step.edit();
    const auto kept = page_content_bounds(doc, page);
    const auto want = walked(doc);
    EXPECT_TRUE(same(kept, want)) << step.name;
  }
  // Another page's content never counts.
  EXPECT_FALSE(page_content_bounds(doc, PageId(page.value + 999)));
}

TEST(BoardsAlign, FrameForSelection) {
  Document doc;
  const PageId page = doc.pages[0].id;
  EXPECT_FALSE(frame_for_selection(doc, page, {}, std::nullopt));
  const NodeId a = add(doc, page, box(Tag::Frame, {0, 0, 100, 100}, "A"));
  const NodeId b = add(doc, page, box(Tag::Frame, {200, 0, 300, 100}, "B"));
  const NodeId g = add(doc, b, node_of(Tag::Group));
  const NodeId leaf = add(doc, g, rect(0, 0, 1, 1));
  const NodeId loose = add(doc, page, rect(0, 0, 1, 1));
  const std::vector<NodeId> ids{loose, leaf};
  EXPECT_EQ(frame_for_selection(doc, page, ids, a), b);
  EXPECT_EQ(frame_for_selection(doc, page, std::vector<NodeId>{loose}, b), b);
  EXPECT_EQ(frame_for_selection(doc, page, std::vector<NodeId>{loose}, leaf), a);

  // The first board is the first in page order, not by id: b moved below a.
  doc = model::tx::apply(doc, model::tx::Tx::make("m").with(model::tx::TxOp::Move{
                                  model::Parent::page(page), b, 0}))
            .value()
            .document;
  EXPECT_EQ(frame_for_selection(doc, page, std::vector<NodeId>{loose}, std::nullopt), b);
  // A board in a top-level layer counts; a board of another page does not.
  model::Node layer = node_of(Tag::Group, "layer");
  layer.layer_color = model::paint::Rgba{};
  const NodeId l = add(doc, page, std::move(layer));
  const NodeId in_layer = add(doc, l, box(Tag::Frame, {0, 0, 10, 10}, "C"));
  const NodeId in_it = add(doc, in_layer, rect(0, 0, 1, 1));
  EXPECT_EQ(frame_for_selection(doc, page, std::vector<NodeId>{in_it}, std::nullopt),
            in_layer);
  EXPECT_EQ(frame_for_selection(doc, PageId(page.value + 999), std::vector<NodeId>{in_it},
                                       std::nullopt),
            std::nullopt);

  // Past a few dozen boards the first is still the first in page order.
  Document many;
  const PageId p = many.pages[0].id;
  std::vector<NodeId> boards;
  for (int i = 0; i < 100; ++i) {
    boards.push_back(add(many, p, box(Tag::Frame, {0, 0, 10, 10}, "B")));
  }
  many = model::tx::apply(many, model::tx::Tx::make("m").with(model::tx::TxOp::Move{
                                    model::Parent::page(p), boards[70], 0}))
             .value()
             .document;
  EXPECT_EQ(frame_for_selection(many, p, {}, std::nullopt), boards[70]);
}

}  // namespace
}  // namespace commands::cmds::boards
