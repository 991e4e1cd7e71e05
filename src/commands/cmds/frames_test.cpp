#include "commands/cmds/frames.hpp"

#include <gtest/gtest.h>

#include "commands/frame.hpp"
#include "commands/geometry.hpp"
#include "commands/test_support.hpp"
#include "model/tx/apply.hpp"

namespace commands::cmds::frames {
namespace {

using namespace commands::testing;
using model::LayoutDirection;
using model::NodeKind;
using Tag = NodeKind::Tag;

model::Node rect_node(geom::Rect r, std::string_view name = "r", geom::Affine t = {}) {
  NodeKind::Rect rect;
  rect.rect = r;
  return node_of(NodeKind(rect), name, t);
}

model::Node frame_node(geom::Rect r, bool auto_layout, bool clips = true) {
  NodeKind::Frame frame;
  frame.rect = r;
  frame.clips_content = clips;
  if (auto_layout) frame.layout = model::AutoLayout{};
  return node_of(NodeKind(frame), "f");
}

std::pair<Document, std::string> run(
    HandlerResult (*handler)(const CommandContext&, std::span<const value::CommandArg>),
    const Document& doc, std::vector<NodeId> selection,
    std::optional<std::vector<NodeId>>* selected = nullptr) {
  const auto r = handler(context(doc, std::move(selection)), {});
  if (!r) return {doc, message(r.error())};
  const auto& edit = std::get<CommandOutcome::Edit>(r->outcome);
  if (selected != nullptr) *selected = edit.selection;
  auto applied = model::tx::apply(doc, edit.tx);
  EXPECT_TRUE(applied.has_value());
  return {applied ? applied->document : doc, "ran"};
}

const model::Node& node(const Document& doc, NodeId id) { return *doc.node(id)->node; }

TEST(FrameCommands, InfersGapDirectionAndPadding) {
  struct Case {
    const char* what;
    std::vector<geom::Rect> children;
    geom::Rect frame;
    LayoutDirection direction;
    double gap;
    std::array<double, 4> padding;
  };
  const Case cases[] = {
      {"spaces 20 and 20", {{0, 0, 100, 50}, {120, 0, 220, 50}, {240, 0, 340, 50}},
       {-10, -5, 350, 60}, LayoutDirection::Horizontal, 20, {10, 5, 10, 10}},
      {"spaces 10 and 15 round half away", {{0, 0, 100, 50}, {110, 0, 210, 50}, {225, 0, 325, 50}},
       {0, 0, 325, 50}, LayoutDirection::Horizontal, 13, {0, 0, 0, 0}},
      {"overlap gives no gap", {{0, 0, 100, 10}, {20, 0, 120, 10}}, {0, 0, 120, 10},
       LayoutDirection::Horizontal, 0, {0, 0, 0, 0}},
      {"stacked", {{0, 0, 10, 10}, {0, 30, 10, 40}}, {0, 0, 10, 40}, LayoutDirection::Vertical,
       20, {0, 0, 0, 0}},
      {"equal spreads are horizontal", {{0, 0, 10, 10}, {20, 20, 30, 30}}, {0, 0, 30, 30},
       LayoutDirection::Horizontal, 10, {0, 0, 0, 0}},
      {"one child", {{5, 7, 15, 17}}, {0, 0, 20.4, 30.6}, LayoutDirection::Horizontal, 0,
       {5, 7, 5, 14}},
      {"child outside the frame", {{-5, 0, 10, 10}}, {0, 0, 10, 10}, LayoutDirection::Horizontal,
       0, {0, 0, 0, 0}},
      {"no children", {}, {0, 0, 50, 50}, LayoutDirection::Horizontal, 10, {10, 10, 10, 10}},
  };
  for (const Case& c : cases) {
    const model::AutoLayout l = infer_auto_layout(c.children, c.frame);
    EXPECT_EQ(l.direction, c.direction) << c.what;
    EXPECT_EQ(l.gap, c.gap) << c.what;
    EXPECT_EQ(l.padding, c.padding) << c.what;
    EXPECT_EQ(l.counter_gap, 10) << c.what;
    EXPECT_EQ(l.primary, model::LayoutAlign::Start) << c.what;
  }
}

TEST(FrameCommands, FramingKeepsObjectsInPlaceAndSitsAboveTheLast) {
  Document doc;
  const auto page = doc.pages[0].id;
  const NodeId a = add(doc, page, rect_node({0, 0, 10, 10}, "a", geom::Affine::translate(200, 0)));
  const NodeId group = add(doc, page, node_of(Tag::Group, "g", geom::Affine{0, 2, -2, 0, 50, 50}));
  const NodeId inner = add(doc, group, rect_node({0, 0, 10, 10}, "inner"));
  const NodeId top = add(doc, page, rect_node({0, 0, 5, 5}, "top"));
  const geom::Rect inner_before = node_world_bounds(doc, inner);
  const geom::Rect a_before = node_world_bounds(doc, a);

  std::optional<std::vector<NodeId>> selected;
  auto [after, said] = run(frame_selection_command, doc, {a, inner}, &selected);
  ASSERT_EQ(said, "ran");
  ASSERT_TRUE(selected && selected->size() == 1u);
  const NodeId frame = selected->front();
  const auto* payload = node(after, frame).kind.get<NodeKind::Frame>();
  ASSERT_NE(payload, nullptr);
  EXPECT_FALSE(payload->layout);
  EXPECT_TRUE(payload->clips_content);
  EXPECT_EQ(node(after, frame).name.view(), "Frame");
  // Above the last in document order (inner), in its parent.
  const auto place = node_position(after, frame);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->first, model::Parent::node(group));
  EXPECT_EQ(after.node(frame)->children.size(), 2u);
  for (const auto& [id, before] : {std::pair{inner, inner_before}, std::pair{a, a_before}}) {
    const geom::Rect now = node_world_bounds(after, id);
    EXPECT_NEAR(now.x0, before.x0, 1e-9);
    EXPECT_NEAR(now.y0, before.y0, 1e-9);
    EXPECT_NEAR(now.x1, before.x1, 1e-9);
  }
  // Without auto layout the stacking order stays.
  EXPECT_EQ(after.node(frame)->children[0], a);
  EXPECT_EQ(node(after, top), node(doc, top));
}

TEST(FrameCommands, AddAutoLayoutInfersOnFramesOrWrapsInOrderOfCentres) {
  Document doc;
  const auto page = doc.pages[0].id;
  const NodeId right = add(doc, page, rect_node({100, 0, 120, 20}, "right"));
  const NodeId left = add(doc, page, rect_node({0, 0, 20, 20}, "left"));
  std::optional<std::vector<NodeId>> selected;
  auto [wrapped, said] = run(add_auto_layout, doc, {right, left}, &selected);
  ASSERT_EQ(said, "ran");
  const NodeId frame = selected->front();
  const auto& f = node(wrapped, frame);
  ASSERT_TRUE(f.kind.get<NodeKind::Frame>()->layout);
  EXPECT_EQ(f.kind.get<NodeKind::Frame>()->layout->gap, 80);
  EXPECT_EQ(f.width_sizing, model::Sizing::Hug);
  EXPECT_EQ(wrapped.node(frame)->children[0], left);

  // A frame without layout gets one in place; the children stay.
  Document framed;
  const NodeId bare = add(framed, framed.pages[0].id, frame_node({0, 0, 100, 40}, false));
  add(framed, bare, rect_node({10, 10, 30, 30}));
  add(framed, bare, rect_node({40, 10, 60, 30}));
  auto [laid, said2] = run(add_auto_layout, framed, {bare}, &selected);
  ASSERT_EQ(said2, "ran");
  EXPECT_FALSE(selected);
  const auto& layout = *node(laid, bare).kind.get<NodeKind::Frame>()->layout;
  EXPECT_EQ(layout.gap, 10);
  EXPECT_EQ(layout.padding, (std::array<double, 4>{10, 10, 40, 10}));

  // A frame that has layout already is wrapped; removing keeps hug sizing.
  auto [outer, said3] = run(add_auto_layout, laid, {bare}, &selected);
  ASSERT_EQ(said3, "ran");
  EXPECT_EQ(model::Parent::node(selected->front()), node_position(outer, bare)->first);
  auto [removed, said4] = run(remove_auto_layout, laid, {bare});
  ASSERT_EQ(said4, "ran");
  EXPECT_FALSE(node(removed, bare).kind.get<NodeKind::Frame>()->layout);
  EXPECT_EQ(node(removed, bare).width_sizing, model::Sizing::Hug);
  EXPECT_EQ(run(remove_auto_layout, removed, {bare}).second, "no frame has auto layout");
  EXPECT_EQ(run(add_auto_layout, doc, {}).second, "nothing is selected");
}

TEST(FrameCommands, ClipContentTurnsAllOnThenAllOff) {
  Document doc;
  const auto page = doc.pages[0].id;
  const NodeId clipping = add(doc, page, frame_node({0, 0, 10, 10}, false, true));
  const NodeId open = add(doc, page, frame_node({0, 0, 10, 10}, true, false));
  const NodeId box = add(doc, page, rect_node({0, 0, 10, 10}));
  auto [on, said] = run(clip_content, doc, {clipping, open, box});
  ASSERT_EQ(said, "ran");
  for (NodeId id : {clipping, open}) EXPECT_TRUE(node(on, id).kind.get<NodeKind::Frame>()->clips_content);
  auto [off, said2] = run(clip_content, on, {clipping, open});
  ASSERT_EQ(said2, "ran");
  for (NodeId id : {clipping, open}) EXPECT_FALSE(node(off, id).kind.get<NodeKind::Frame>()->clips_content);
  EXPECT_EQ(run(clip_content, doc, {box}).second, "select a frame");
}


TEST(FrameCommands, NewFramesFindTheirHostAndName) {
  Document doc;
  const auto page = doc.pages[0].id;
  model::Node layer_node = node_of(Tag::Group, "Layer");
  layer_node.layer_color = model::paint::Rgba{0, 0, 1, 1};
  const NodeId layer = add(doc, page, std::move(layer_node));
  model::Node turned = frame_node({0, 0, 200, 200}, false);
  turned.transform = geom::Affine::translate(100, 0) * geom::Affine::rotate(0.5);
  const NodeId outer = add(doc, page, std::move(turned));
  const NodeId big = add(doc, page, frame_node({1000, 0, 1400, 400}, false));
  const NodeId inner = add(doc, big, frame_node({1000, 0, 1200, 200}, false));
  model::Node hidden = frame_node({1000, 0, 1100, 100}, false);
  hidden.visible = false;
  add(doc, inner, std::move(hidden));
  model::Node shut = node_of(Tag::Group, "shut");
  shut.locked = true;
  const NodeId shut_group = add(doc, big, std::move(shut));
  add(doc, shut_group, frame_node({1000, 0, 1050, 50}, false));

  const struct {
    const char* what;
    geom::Rect drawn;
    std::optional<NodeId> host;  // none: the page
  } cases[] = {
      {"deepest open frame, drawn backwards", {1090, 90, 1010, 10}, inner},
      {"across an edge", {1150, 150, 1300, 300}, big},
      {"nowhere", {5000, 0, 5010, 10}, layer},
      {"inside a turned frame", {110, 60, 130, 80}, outer},
  };
  for (const auto& c : cases) {
    const NewFrame made = new_plain_frame(doc, page, c.drawn, std::nullopt, model::SharedText("me"));
    EXPECT_EQ(made.tx.label.view(), "Frame");
    const Document after = model::tx::apply(doc, made.tx).value().document;
    const auto place = node_position(after, made.frame);
    ASSERT_TRUE(place) << c.what;
    EXPECT_EQ(place->first, model::Parent::node(*c.host)) << c.what;
    EXPECT_EQ(place->second, after.node(*c.host)->children.size() - 1) << c.what;
    // Exactly over the drawn rectangle on the page, whatever the host's turn.
    const geom::Affine w = node_world_transform(after, made.frame);
    const geom::Rect own = after.node(made.frame)->node->kind.get<NodeKind::Frame>()->rect;
    const geom::Rect normal = geom::Rect::from_points({c.drawn.x0, c.drawn.y0}, {c.drawn.x1, c.drawn.y1});
    for (const geom::Point corner : {geom::Point{own.x0, own.y0}, geom::Point{own.x1, own.y1}}) {
      const geom::Point on_page = w.apply(corner);
      EXPECT_NEAR(on_page.x, corner.x == own.x0 ? normal.x0 : normal.x1, 1e-9) << c.what;
      EXPECT_NEAR(on_page.y, corner.y == own.y0 ? normal.y0 : normal.y1, 1e-9) << c.what;
    }
    const model::Node& n = *after.node(made.frame)->node;
    EXPECT_EQ(n.name.view(), "Frame 1");
    ASSERT_EQ(n.paints->size(), 1u);
    EXPECT_EQ(n.paints->front(), model::paint::Paint::solid({1, 1, 1, 1}));
    EXPECT_TRUE(n.kind.get<NodeKind::Frame>()->clips_content);
    EXPECT_FALSE(browser_view_in_use(n));
  }

  // Names: numbered from 1, a base name from 2, blank bases fall back.
  Document named = doc;
  const NodeId one = add(named, page, node_of(Tag::Group, "Frame 1"));
  add(named, page, node_of(Tag::Group, "Browser View"));
  EXPECT_EQ(unique_frame_name(named, std::nullopt), "Frame 2");
  EXPECT_EQ(unique_frame_name(named, "  Browser View "), "Browser View 2");
  EXPECT_EQ(unique_frame_name(named, "   "), "Frame 2");
  EXPECT_EQ(unique_frame_name(named, "Card"), "Card");
  model::Node renamed = *named.node(one)->node;
  renamed.name = model::SharedText("Hero");
  model::testing::must_apply(named, model::tx::Tx::make("Rename").with(model::tx::TxOp::SetNode{
                                        std::make_shared<const model::Node>(renamed), one}));
  EXPECT_EQ(unique_frame_name(named, std::nullopt), "Frame 1");

  // A Browser View record is attached as given, and only a switched-on one is in use.
  auto view = std::make_shared<model::BrowserView>();
  const NewFrame browser = new_frame(Document{}, Document{}.pages[0].id, {0, 0, 10, 10},
                                     "Browser View", std::nullopt, view);
  EXPECT_EQ(browser.tx.label.view(), "Browser View");
  Document blank;
  const NewFrame on_page = new_frame(blank, blank.pages[0].id, {0, 0, 10, 10}, "Browser View",
                                     std::nullopt, view);
  const Document shown = model::tx::apply(blank, on_page.tx).value().document;
  const model::Node& viewed = *shown.node(on_page.frame)->node;
  EXPECT_EQ(viewed.browser_view, view);
  EXPECT_EQ(viewed.name.view(), "Browser View");
  EXPECT_EQ(node_position(shown, on_page.frame)->first, model::Parent::page(blank.pages[0].id));
  EXPECT_TRUE(browser_view_in_use(viewed));
  view->on = false;
  EXPECT_FALSE(browser_view_in_use(viewed));

  EXPECT_EQ(centered_rect(100, 50, 10.5, 10), (geom::Rect{-40, -15, 60, 35}));  // -39.5 rounds away
  EXPECT_EQ(centered_rect(-10, 4, 0, 0), (geom::Rect{-5, -2, 5, 2}));
}

}  // namespace
}  // namespace commands::cmds::frames
