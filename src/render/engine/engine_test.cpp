#include "render/engine/engine.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "render/paint.hpp"
#include "render/test_support.hpp"
#include "render/tiles/cache.hpp"
#include "render/tiles/test_fixture.hpp"
#include "render/tiles/test_pages.hpp"

namespace render::engine {
namespace {

using namespace render::testing;
using tiles::testing::view;

[[maybe_unused]] const auto* const kTypes =
    ::testing::AddGlobalTestEnvironment(new tiles::testing::GtkTypes);

class Engine : public tiles::testing::TileFixture {};

TEST_F(Engine, NodeBoundsUniteItemsAndClimbToTheNearestDrawnAncestor) {
  const NodeId solo = b.add(filled_rect(0, 0, 10, 10));
  const NodeId empty_top = b.add(group());
  const NodeId pair = b.add(group());
  b.add(filled_rect(10, 20, 30, 40), pair);
  b.add(filled_rect(50, 5, 60, 25), pair);
  Node f = with_fill(frame(100, 100, 200, 180), rgb(1, 1, 1));
  f = with_stroke(f, stroke(rgb(0, 0, 0), 4));
  const NodeId fr = b.add(f);
  const NodeId inner_empty = b.add(group(), fr);
  b.add(filled_rect(120, 120, 130, 130), fr);  // makes the frame split
  build();

  EXPECT_FALSE(e->node_bounds(NodeId(999999999)));
  EXPECT_FALSE(e->node_bounds(empty_top)) << "draws nothing, sits on the page";
  const auto s = e->node_bounds(solo);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->x0, 0);
  EXPECT_EQ(s->x1, 10);
  const auto p = e->node_bounds(pair);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x0, 10);
  EXPECT_EQ(p->y0, 5);
  EXPECT_EQ(p->x1, 60);
  EXPECT_EQ(p->y1, 40);
  // Both items of the split frame: its strokes reach past its rectangle.
  const auto [first, second] = scene::Scene::items_of(e->scene, fr);
  ASSERT_TRUE(first && second);
  const auto fb = e->node_bounds(fr);
  ASSERT_TRUE(fb);
  EXPECT_LT(fb->x0, 100);
  EXPECT_GT(fb->x1, 200);
  const auto ib = e->node_bounds(inner_empty);
  ASSERT_TRUE(ib);
  EXPECT_EQ(ib->x0, fb->x0);
  EXPECT_EQ(ib->y1, fb->y1);
}

TEST_F(Engine, FloatingItemsAndEditsOfNodesThatDrawNothing) {
  const NodeId g = b.add(group());
  const NodeId r1 = b.add(filled_rect(0, 0, 10, 10), g);
  const NodeId r2 = b.add(filled_rect(20, 0, 30, 10));
  const NodeId empty = b.add(group());
  build();
  const NodeId ids[] = {r2, g, r1};
  EXPECT_EQ(e->floating_items(ids), (std::vector<std::size_t>{0, 1}));

  const NodeId nothing[] = {empty};
  e->begin_floating(nothing, view(0, 0, 1, 100, 100));
  EXPECT_TRUE(e->floating_ids.empty());
  EXPECT_FALSE(e->tiles->floating);
  e->end_floating();  // nothing to end
  EXPECT_FALSE(e->tiles->floating);

  const NodeId drag[] = {g};
  e->begin_floating(drag, view(0, 0, 1, 100, 100));
  EXPECT_EQ(e->floating_ids, (std::vector<NodeId>{r1}));
  // The objects the scene may move without dirtying tiles are the edit's.
  e->begin_floating(nothing, view(0, 0, 1, 100, 100));
  EXPECT_EQ(e->floating_ids, (std::vector<NodeId>{r1}));
}

TEST_F(Engine, OutlineModeEmptiesTheNodeCacheAndStalesEveryTile) {
  b.add(filled_rect(0, 0, 300, 300));
  build();
  const tiles::TileView v = view(0, 0, 1, 256, 256);
  EXPECT_FALSE(e->set_outline_mode(false));
  ASSERT_TRUE(settle(v));
  // Draw-time painting fills the painter's cache.
  (void)paint::render_item(*e->paint, e->scene.items[0], 1.0);
  EXPECT_FALSE(e->paint->node_cache.empty());
  for (const auto& [cell, t] : e->tiles->levels[0].tiles) EXPECT_FALSE(t.stale);
  EXPECT_TRUE(e->set_outline_mode(true));
  EXPECT_TRUE(e->paint->node_cache.empty());
  ASSERT_FALSE(e->tiles->levels[0].tiles.empty());
  for (const auto& [cell, t] : e->tiles->levels[0].tiles) EXPECT_TRUE(t.stale);
  EXPECT_FALSE(e->set_outline_mode(true));
}

TEST_F(Engine, HiddenNodeLeavesTheTilesAndComesBack) {
  const NodeId t = b.add(filled_rect(10, 10, 50, 50));
  build();
  const tiles::TileView v = view(0, 0, 1, 256, 256);
  ASSERT_TRUE(settle(v));
  e->set_hidden_node(t);
  EXPECT_EQ(e->tiles->hidden, (std::unordered_set<std::size_t>{0}));
  EXPECT_TRUE(tile(1.0, 0, 0)->stale);
  ASSERT_TRUE(settle(v));
  EXPECT_FALSE(tile(1.0, 0, 0)->texture) << "the only object is hidden";
  e->set_hidden_node(t);  // again: the same set, its bounds made stale twice
  EXPECT_EQ(e->tiles->hidden, (std::unordered_set<std::size_t>{0}));
  EXPECT_TRUE(tile(1.0, 0, 0)->stale);
  e->set_hidden_node(std::nullopt);
  EXPECT_TRUE(e->tiles->hidden.empty());
  ASSERT_TRUE(settle(v));
  EXPECT_TRUE(tile(1.0, 0, 0)->texture);
}

TEST_F(Engine, UpdatesInvalidateWhatChangedAndARebuildEndsTheDrag) {
  const NodeId a = b.add(filled_rect(10, 10, 50, 50));
  const NodeId text_box = b.add(filled_rect(300, 10, 340, 50));
  build();
  const tiles::TileView v = view(0, 0, 1, 512, 256);
  ASSERT_TRUE(settle(v));
  // Nothing changed: timed, nothing stale.
  (void)e->update(b.doc, b.page);
  EXPECT_EQ(e->update_ms.samples().size(), 1u);
  for (const auto& [cell, t] : e->tiles->levels[0].tiles) EXPECT_FALSE(t.stale);

  const NodeId ids[] = {a};
  e->set_hidden_node(text_box);
  e->begin_floating(ids, v);
  ASSERT_TRUE(e->tiles->floating);
  // Inserting an object below the others renumbers the items: the scene is
  // rebuilt, the drag's layers go and every tile is forgotten.
  model::Subtree sub =
      model::Subtree::make(std::make_shared<const Node>(filled_rect(400, 400, 410, 410)));
  DocBuilder::must(b.doc, model::tx::Tx::make("insert").with(model::tx::TxOp::insert(
                              model::Parent::page(b.page), 0, std::move(sub.entries.front()))));
  const scene::SceneUpdate u = e->update(b.doc, b.page);
  ASSERT_TRUE(u.rebuilt);
  EXPECT_TRUE(e->floating_ids.empty());
  EXPECT_FALSE(e->tiles->floating);
  EXPECT_TRUE(e->tiles->levels.empty());
  // The hidden text keeps its place under its new item index.
  EXPECT_EQ(e->tiles->hidden,
            (std::unordered_set<std::size_t>{*scene::Scene::items_of(e->scene, text_box).first}));
}

TEST(Series, KeepsTheLatestSamplesInOrder) {
  stats::Series s(4096);
  for (int i = 0; i < 4097; ++i) s.push(i);
  EXPECT_EQ(s.samples().size(), 4096u);
  EXPECT_EQ(s.samples().front(), 1.0);
  EXPECT_EQ(s.samples().back(), 4096.0);
  stats::Series none(0);
  none.push(1);
  EXPECT_TRUE(none.samples().empty());
}

TEST_F(Engine, TickAndCompleteRecordWhatTheyShould) {
  b.add(filled_rect(0, 0, 300, 300));
  build();
  const tiles::TileView v = view(0, 0, 1, 256, 256);
  (void)e->tick(v);
  (void)e->tick(v);
  (void)e->render_complete(v);
  EXPECT_EQ(e->tick_ms.samples().size(), 2u);
  EXPECT_EQ(e->installed.samples().size(), 2u);
  EXPECT_EQ(e->paint->frame, 3u) << "every schedule ages the painter's cache";
  e->note_draw_time(1.5);
  EXPECT_EQ(e->draw_ms.samples().back(), 1.5);
  EXPECT_EQ(e->hit_test(5, 5, 0), (std::vector<NodeId>{e->scene.items[0].id}));
}

}  // namespace
}  // namespace render::engine
