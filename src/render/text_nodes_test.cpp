#include "render/text_nodes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "model/diff.hpp"
#include "render/scene.hpp"
#include "render/test_support.hpp"
#include "text/layout.hpp"

namespace render::engine {
namespace {

using namespace render::testing;

model::rich::TextRun& run_of(Node& n) {
  return n.kind.get_mut<NodeKind::Text>()->run;
}

TEST(TextContent, NodeValuesOverTheRecordsBase) {
  Node n = text("abc", 18);
  model::rich::TextRun& run = run_of(n);
  run.align = model::rich::TextAlign::Center;
  model::rich::RichText& rich = run.rich_mut();
  rich.base.size = 12;
  rich.para.align = model::rich::TextAlign::Right;
  model::CharFormat big;
  big.size = 30;
  rich.runs = std::make_shared<const std::vector<model::rich::Run>>(
      std::vector<model::rich::Run>{{0, 3, big}, {1, 1, big}, {2, 9, big}});
  const text::format::TextContent c = text_content(run);
  EXPECT_EQ(c.base.size, 18);
  ASSERT_EQ(c.runs.size(), 1u);
  EXPECT_EQ(c.runs[0].start, 0u);
  EXPECT_EQ(c.runs[0].end, 3u);
  EXPECT_EQ(c.runs[0].format.size, 30);
  EXPECT_EQ(c.para.align, text::format::Align::Center);
  EXPECT_FALSE(c.area);
  EXPECT_TRUE(c.obstacles.empty());
}

TEST(TextContent, PathAndBoxCarryOver) {
  Node n = text("on a path", 12, model::rich::TextArea{80, 20});
  auto tp = std::make_shared<model::rich::TextPath>();
  tp->path = std::make_shared<const geom::BezPath>(
      geom::BezPath{geom::PathEl::move_to({0, 0}), geom::PathEl::line_to({100, 0})});
  tp->start = 0.25;
  tp->flipped = true;
  run_of(n).rich_mut().on_path = tp;
  const text::format::TextContent c = text_content(run_of(n));
  ASSERT_TRUE(c.on_path);
  EXPECT_EQ(c.on_path->path.size(), 2u);
  EXPECT_EQ(c.on_path->start, 0.25);
  EXPECT_TRUE(c.on_path->flipped);
  ASSERT_TRUE(c.area);
  EXPECT_EQ(c.area->width, 80);
}

class Threads : public ::testing::Test {
 protected:
  NodeId add_box(std::string_view s, double w, double h) {
    return b.add(text(s, 12, model::rich::TextArea{w, h}));
  }
  void link(NodeId from, NodeId to) {
    Node n = b.node(from);
    run_of(n).rich_mut().thread_next = b.doc.node(to)->uuid;
    b.set(from, n);
  }
  DocBuilder b;
  text::layout::TextEngine engine;
};

TEST_F(Threads, ChainFollowsLinksBothWaysAndStopsAtCycles) {
  const NodeId a = add_box("a", 100, 20), bb = add_box("", 100, 20), c = add_box("", 100, 20);
  link(a, bb);
  link(bb, c);
  for (NodeId id : {a, bb, c}) EXPECT_EQ(thread_chain(b.doc, id), (std::vector<NodeId>{a, bb, c}));
  link(c, a);  // a cycle: each walk starts where the backward walk stopped
  EXPECT_EQ(thread_chain(b.doc, a), (std::vector<NodeId>{bb, c, a}));
  DocBuilder two;
  const NodeId x = two.add(text("x", 12, model::rich::TextArea{10, 10}));
  const NodeId y = two.add(text("y", 12, model::rich::TextArea{10, 10}));
  auto link2 = [&](NodeId from, NodeId to) {
    Node n = two.node(from);
    run_of(n).rich_mut().thread_next = two.doc.node(to)->uuid;
    two.set(from, n);
  };
  link2(x, y);
  link2(y, x);
  EXPECT_EQ(thread_chain(two.doc, x), (std::vector<NodeId>{y, x}));
  EXPECT_EQ(thread_chain(two.doc, y), (std::vector<NodeId>{x, y}));
  // A link to something that is not text ends the chain.
  const NodeId shape = b.add(filled_rect(0, 0, 1, 1));
  const NodeId lone = add_box("z", 10, 10);
  link(lone, shape);
  EXPECT_EQ(thread_chain(b.doc, lone), (std::vector<NodeId>{lone}));
}

// The index carried from version to version by the diff answers as one
// built afresh, and as the scans do.
TEST_F(Threads, LinksFollowTheDiff) {
  const NodeId a = add_box("a", 100, 20), bb = add_box("", 100, 20), c = add_box("", 100, 20);
  const NodeId shape = b.add(filled_rect(0, 0, 1, 1));
  link(a, bb);
  TextLinks links = TextLinks::of(b.doc);
  EXPECT_FALSE(links.any_wrap());
  auto step = [&](auto&& edit) {
    const model::Document before = b.doc;
    edit();
    links.update(before, b.doc, model::Document::diff(before, b.doc));
    const TextLinks fresh = TextLinks::of(b.doc);
    EXPECT_EQ(links.any_wrap(), fresh.any_wrap());
    EXPECT_EQ(links.any_wrap(), any_text_wrap(b.doc));
    for (NodeId id : {a, bb, c}) {
      if (!b.doc.node(id)) continue;
      EXPECT_EQ(thread_chain(b.doc, id, &links), thread_chain(b.doc, id));
      EXPECT_EQ(links.linking_to(b.doc.node(id)->uuid), fresh.linking_to(b.doc.node(id)->uuid));
    }
  };
  step([&] { link(bb, c); });
  EXPECT_EQ(thread_chain(b.doc, c, &links), (std::vector<NodeId>{a, bb, c}));
  step([&] { link(a, c); });  // a and b both link to c: the lower id wins
  step([&] {
    Node n = b.node(shape);
    n.text_wrap = 3.0;
    b.set(shape, n);
  });
  EXPECT_TRUE(links.any_wrap());
  step([&] { b.remove(bb); });
  step([&] { b.remove(shape); });
  EXPECT_FALSE(links.any_wrap());
}

TEST_F(Threads, LaterBoxesShowWhatOverflowsTheFirst) {
  const std::string long_text =
      "one two three four five six seven eight nine ten eleven twelve thirteen fourteen";
  const NodeId a = add_box(long_text, 60, 16), bb = add_box("ignored", 60, 16),
               c = add_box("", 60, 400);
  link(a, bb);
  link(bb, c);
  const auto la = threaded_text_layout(engine, b.doc, a);
  const auto lb = threaded_text_layout(engine, b.doc, bb);
  const auto lc = threaded_text_layout(engine, b.doc, c);
  ASSERT_TRUE(la && lb && lc);
  EXPECT_EQ(la->content.text.substr(0, 3), "one");
  EXPECT_EQ(lb->content.text.find("ignored"), std::string::npos);
  EXPECT_NE(long_text.find(lb->content.text), std::string::npos);
  EXPECT_FALSE(lc->content.text.empty());

  // When everything fits the first box, the last box is empty.
  DocBuilder fits;
  const NodeId p = fits.add(text("short", 12, model::rich::TextArea{300, 100}));
  const NodeId q = fits.add(text("", 12, model::rich::TextArea{300, 100}));
  Node pn = fits.node(p);
  run_of(pn).rich_mut().thread_next = fits.doc.node(q)->uuid;
  fits.set(p, pn);
  const auto lq = threaded_text_layout(engine, fits.doc, q);
  ASSERT_TRUE(lq);
  EXPECT_TRUE(lq->glyph_runs().empty());

  // An empty area text on its own is laid out alone.
  DocBuilder alone;
  const NodeId e = alone.add(text("", 12, model::rich::TextArea{50, 50}));
  EXPECT_FALSE(threaded_text_layout(engine, alone.doc, e));
  EXPECT_FALSE(threaded_text_layout(engine, alone.doc, NodeId(987654321)));
}

TEST_F(Threads, WrapObstaclesAreObjectsAboveInTheTextsCoordinates) {
  const NodeId below = b.add(filled_rect(0, 0, 10, 10));
  const NodeId box = b.add(
      at(text("flow", 12, model::rich::TextArea{200, 200}), geom::Affine::translate(100, 100)));
  Node wrap = filled_rect(150, 150, 170, 170);
  wrap.text_wrap = 5.0;
  const NodeId above = b.add(wrap);
  Node hidden = wrap;
  hidden.visible = false;
  b.add(hidden);
  Node below_node = b.node(below);
  below_node.text_wrap = 2.0;
  b.set(below, below_node);

  EXPECT_EQ(wrap_candidates(b.doc, box), (std::vector<NodeId>{above}));
  EXPECT_EQ(wrap_obstacles(b.doc, box, engine), (std::vector<geom::Rect>{{45, 45, 75, 75}}));
  const auto laid = threaded_text_layout(engine, b.doc, box);
  ASSERT_TRUE(laid);
  EXPECT_EQ(laid->content.obstacles.size(), 1u);

  // Point text never wraps; a document without wrap flags has no candidates.
  const NodeId point = b.add(text("p"));
  EXPECT_TRUE(wrap_obstacles(b.doc, point, engine).empty());
  DocBuilder plain;
  plain.add(filled_rect(0, 0, 1, 1));
  const NodeId t = plain.add(text("t", 12, model::rich::TextArea{10, 10}));
  EXPECT_FALSE(any_text_wrap(plain.doc));
  EXPECT_TRUE(wrap_candidates(plain.doc, t).empty());
}

TEST_F(Threads, TextItemsChangeWhenTheirThreadChanges) {
  const NodeId a = add_box("alpha beta gamma delta", 40, 14), bb = add_box("", 40, 14);
  link(a, bb);
  scene::Scene s = scene::Scene::build(b.doc, b.page, engine);
  const std::uint64_t before = s.items[1].fingerprint;
  Node an = b.node(a);
  run_of(an).text = model::SharedText("epsilon zeta eta theta");
  b.set(a, an);
  const scene::SceneUpdate u = scene::Scene::update(s, b.doc, b.page, engine, {});
  EXPECT_NE(s.items[1].fingerprint, before);
  EXPECT_NE(std::find(u.changed.begin(), u.changed.end(), bb), u.changed.end());
  EXPECT_FALSE(u.rebuilt);
}

TEST_F(Threads, TheScenesLinksFollowEachUpdate) {
  const NodeId a = add_box("alpha beta gamma delta", 40, 14), bb = add_box("", 40, 14);
  scene::Scene s = scene::Scene::build(b.doc, b.page, engine);
  const std::uint64_t alone = s.items[1].fingerprint;
  link(a, bb);
  (void)scene::Scene::update(s, b.doc, b.page, engine, {});
  EXPECT_NE(s.items[1].fingerprint, alone);
  EXPECT_EQ(s.items[1].fingerprint, scene::Scene::build(b.doc, b.page, engine).items[1].fingerprint);
  b.remove(a);
  (void)scene::Scene::update(s, b.doc, b.page, engine, {});
  EXPECT_EQ(s.items[0].fingerprint, scene::Scene::build(b.doc, b.page, engine).items[0].fingerprint);
}

// Each box processed notes the rest of its thread while the update walks the
// noted boxes: the list grows under the walk.
TEST_F(Threads, AChainOfFiftyBoxesFollowsAnEditAtItsHead) {
  std::string words;
  for (int i = 0; i < 200; ++i) words += "word" + std::to_string(i) + " ";
  std::vector<NodeId> boxes{add_box(words, 60, 14)};
  for (int i = 1; i < 50; ++i) {
    boxes.push_back(add_box("", 60, 14));
    link(boxes[i - 1], boxes[i]);
  }
  scene::Scene s = scene::Scene::build(b.doc, b.page, engine);
  ASSERT_EQ(s.items.size(), 50u);
  Node head = b.node(boxes[0]);
  run_of(head).text = model::SharedText("changed " + words);
  b.set(boxes[0], head);
  const scene::SceneUpdate u = scene::Scene::update(s, b.doc, b.page, engine, {});
  EXPECT_FALSE(u.rebuilt);
  const scene::Scene fresh = scene::Scene::build(b.doc, b.page, engine);
  ASSERT_EQ(fresh.items.size(), s.items.size());
  for (std::size_t i = 0; i < s.items.size(); ++i) {
    EXPECT_EQ(s.items[i].fingerprint, fresh.items[i].fingerprint) << "box " << i;
  }
  // Every box whose words moved is reported once.
  std::vector<NodeId> changed = u.changed;
  std::sort(changed.begin(), changed.end());
  EXPECT_EQ(std::adjacent_find(changed.begin(), changed.end()), changed.end());
  EXPECT_GT(changed.size(), 20u);
}

TEST_F(Threads, MovingAWrappingObjectReflowsTheTextBelow) {
  const NodeId box = add_box("some words that flow around", 200, 200);
  Node wrap = filled_rect(0, 0, 20, 20);
  wrap.text_wrap = 0.0;
  const NodeId obstacle = b.add(wrap);
  scene::Scene s = scene::Scene::build(b.doc, b.page, engine);
  const std::uint64_t before = s.items[0].fingerprint;
  b.set(obstacle, at(b.node(obstacle), geom::Affine::translate(50, 50)));
  const scene::SceneUpdate u = scene::Scene::update(s, b.doc, b.page, engine, {});
  EXPECT_FALSE(u.rebuilt);
  EXPECT_NE(s.items[0].fingerprint, before);
  EXPECT_EQ(u.changed, (std::vector<NodeId>{obstacle, box}));
  const scene::Scene fresh = scene::Scene::build(b.doc, b.page, engine);
  EXPECT_EQ(s.items[0].fingerprint, fresh.items[0].fingerprint);
}

}  // namespace
}  // namespace render::engine
