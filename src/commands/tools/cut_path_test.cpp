// The Cut Path and Eyedropper clicks through the dispatch.

#include "commands/tools/cut_path.hpp"

#include <gtest/gtest.h>

#include "commands/editable_path.hpp"
#include "commands/tools/eyedropper.hpp"
#include "commands/tools/tool_testing.hpp"
#include "model/rich_text.hpp"

namespace commands::tools {
namespace {

using commands::testing::add;
using model::NodeId;
using testing::Bench;
using Ids = std::vector<NodeId>;

constexpr model::paint::Rgba kRed{1, 0, 0, 1};
constexpr model::paint::Rgba kBlue{0, 0, 1, 1};
constexpr model::paint::Rgba kGrey{0.5f, 0.5f, 0.5f, 1};

TEST(CutPathTool, EmptyCanvasNotesEveryClickAndChangesNothing) {
  model::Document doc;
  Bench b(doc, ToolKind::Scissors);
  EXPECT_TRUE(press(b.states, b.host, {}, 1, 50, 50, 1.0));
  b.run({"press:60,60", "release:60,60"});
  ASSERT_EQ(b.notes().size(), 2u);
  EXPECT_EQ(b.notes()[1].label, kCutPathMiss);
  EXPECT_TRUE(b.steps().empty());
  EXPECT_EQ(hover(b.states, b.host, {}, 0, 0, 1), CursorKind::Scissors);
}

TEST(CutPathTool, AClickOnAnOpenPathSplitsItAsOneStep) {
  model::Document doc;
  const NodeId line = add(doc, doc.pages[0].id, testing::polyline_node({{0, 0}, {100, 0}}, false));
  Bench b(doc, ToolKind::Scissors);
  // Five screen pixels off the line reach it; seven do not.
  b.run({"press:40,5", "release:40,5"});
  ASSERT_EQ(b.steps(), (std::vector<std::string>{"Cut Path"}));
  const Ids selected = b.inner.selection();
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected[0], line);
  const auto first = editable_path(*b.doc().node(line)->node);
  ASSERT_TRUE(first);
  EXPECT_NEAR(first->subpaths[0].nodes.back().anchor.x, 40, 1e-3);
  EXPECT_EQ(first->subpaths[0].nodes.back().anchor.y, 0);
  b.expect_undo_restores();

  Bench far(doc, ToolKind::Scissors);
  far.run({"press:40,7"});
  EXPECT_TRUE(far.steps().empty());
  EXPECT_EQ(far.notes().size(), 1u);
}

model::Node text_node(std::string_view words, double size) {
  model::NodeKind::Text kind;
  kind.run = model::rich::TextRun::make(words);
  kind.run.size = size;
  model::Node node = model::Node::make("t", model::NodeKind(kind));
  return node;
}

struct Scene {
  model::Document doc;
  NodeId a, b, c, circle;
  Scene() {
    const model::PageId page = doc.pages[0].id;
    a = add(doc, page, testing::rect_node({0, 0, 10, 10}, kGrey, "a"));
    b = add(doc, page, testing::rect_node({20, 0, 30, 10}, kGrey, "b"));
    c = add(doc, page, testing::rect_node({40, 0, 50, 10}, kBlue, "c"));
    model::Node round = testing::ellipse_node({100, 100, 200, 200}, kRed, "circle");
    round.opacity = 0.5;
    round.blend_mode = model::paint::BlendMode::Multiply;
    round.strokes = std::make_shared<const std::vector<model::paint::Stroke>>(
        std::vector{model::paint::Stroke::solid(kBlue, 3)});
    circle = add(doc, page, round);
  }
};

TEST(EyedropperTool, TheClickedStyleGoesToEverySelectedShapeButItself) {
  Scene s;
  Bench b(s.doc, ToolKind::Eyedropper, {s.a, s.b, s.c});
  b.run({"press:150,150", "release:150,150"});
  ASSERT_EQ(b.steps(), (std::vector<std::string>{"Eyedropper"}));
  const model::Node& circle = *b.doc().node(s.circle)->node;
  for (NodeId id : {s.a, s.b, s.c}) {
    const model::Node& n = *b.doc().node(id)->node;
    EXPECT_EQ(n.paints, circle.paints) << "shared, not copied";
    EXPECT_EQ(n.strokes, circle.strokes);
    EXPECT_EQ(n.opacity, 0.5);
    EXPECT_EQ(n.blend_mode, model::paint::BlendMode::Multiply);
    EXPECT_EQ(n.kind, s.doc.node(id)->node->kind);
  }
  EXPECT_EQ(b.inner.selection(), (Ids{s.a, s.b, s.c}));
  b.expect_undo_restores();

  // The clicked object among the selection is skipped; alone it is nothing.
  Bench two(s.doc, ToolKind::Eyedropper, {s.circle, s.a});
  two.run({"press:150,150"});
  ASSERT_EQ(two.host.applied.size(), 1u);
  EXPECT_EQ(two.host.applied[0].ops.size(), 1u);
  EXPECT_EQ(two.doc().node(s.circle)->node, s.doc.node(s.circle)->node);
  Bench self(s.doc, ToolKind::Eyedropper, {s.circle});
  self.run({"press:150,150"});
  EXPECT_TRUE(self.steps().empty());
}

TEST(EyedropperTool, AltSendsTheFirstSelectedStyleToTheClickedObject) {
  Scene s;
  Bench b(s.doc, ToolKind::Eyedropper, {s.c, s.a});
  b.run({"press:150,150,alt"});
  ASSERT_EQ(b.steps().size(), 1u);
  EXPECT_EQ(b.doc().node(s.circle)->node->paints, s.doc.node(s.c)->node->paints);
  EXPECT_EQ(b.doc().node(s.circle)->node->opacity, 1.0);
  EXPECT_EQ(b.doc().node(s.a)->node, s.doc.node(s.a)->node);

  // Clicking the first selected shape itself, or an empty selection, or
  // empty canvas: nothing, and the press is still used.
  for (const auto& [selection, word] :
       std::vector<std::pair<Ids, std::string_view>>{{{s.c}, "press:45,5,alt"},
                                                     {{}, "press:150,150,alt"},
                                                     {{}, "press:150,150"},
                                                     {{s.a}, "press:500,500"}}) {
    Bench none(s.doc, ToolKind::Eyedropper, selection);
    const auto e = parse_gesture_event(word);
    EXPECT_TRUE(press(none.states, none.host, e->mods, 1, e->at.x, e->at.y, 1.0)) << word;
    EXPECT_TRUE(none.steps().empty()) << word;
    EXPECT_TRUE(model::Document::diff(s.doc, none.doc()).empty()) << word;
  }
}

TEST(EyedropperTool, TextsTakeTheFormatAndGroupsCountThroughTheirShapes) {
  model::Document doc;
  const model::PageId page = doc.pages[0].id;
  model::Node big = text_node("Headline", 48);
  big.kind.get_mut<model::NodeKind::Text>()->run.family = model::SharedText("Serif");
  const NodeId source = add(doc, page, big);
  const NodeId target = add(doc, page, text_node("small words", 12));
  const NodeId group = add(doc, page, commands::testing::node_of(model::NodeKind::Tag::Group, "g"));
  const NodeId inner = add(doc, group, testing::rect_node({0, 0, 1, 1}, kGrey));
  const NodeId box = add(doc, page, testing::rect_node({300, 300, 400, 400}, kRed));

  const model::Node& src = *doc.node(source)->node;
  model::Node to = *doc.node(target)->node;
  apply_paint_style(to, paint_style(src), src);
  const auto& run = to.kind.get<model::NodeKind::Text>()->run;
  EXPECT_EQ(run.text.view(), "small words");
  EXPECT_EQ(run.base_char_format().size, 48);
  EXPECT_EQ(run.base_char_format().family.view(), "Serif");
  EXPECT_EQ(run.char_format_at(5).size, 48);

  model::Node rect = *doc.node(inner)->node;
  apply_paint_style(rect, paint_style(src), src);
  EXPECT_EQ(rect.kind, doc.node(inner)->node->kind);

  Bench b(doc, ToolKind::Eyedropper, {group});
  b.run({"press:350,350"});
  ASSERT_EQ(b.steps().size(), 1u);
  EXPECT_EQ(b.doc().node(inner)->node->paints, doc.node(box)->node->paints);
  EXPECT_EQ(b.inner.selection(), (Ids{group}));
}

}  // namespace
}  // namespace commands::tools
