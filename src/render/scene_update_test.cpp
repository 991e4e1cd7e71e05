#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "model/named_style.hpp"
#include "render/scene.hpp"
#include "render/test_support.hpp"
#include "text/layout.hpp"

namespace render::scene {
namespace {

using namespace render::testing;

// The updated scene holds what a scene built from scratch holds, and its
// index and maps find every item at its position.
void expect_like_fresh(const Scene& scene, const model::Document& doc, model::PageId page,
                       text::layout::TextEngine& engine, const std::string& where) {
  const Scene fresh = Scene::build(doc, page, engine);
  ASSERT_EQ(scene.items.size(), fresh.items.size()) << where;
  for (std::size_t i = 0; i < fresh.items.size(); ++i) {
    // The document diff leaves out contents replaced by equal ones, so an
    // item may keep the older of two equal contents.
    const SceneItem& x = scene.items[i];
    const SceneItem& y = fresh.items[i];
    ASSERT_EQ(x.id, y.id) << where << " " << i;
    ASSERT_TRUE(x.source == y.source || *x.source == *y.source) << where << " " << i;
    ASSERT_EQ(x.transform, y.transform) << where << " " << i;
    ASSERT_EQ(x.fingerprint, y.fingerprint) << where << " " << i;
    ASSERT_TRUE(x.clip == y.clip || *x.clip == *y.clip) << where << " " << i;
    ASSERT_EQ(x.bounds, y.bounds) << where << " " << i;
    std::vector<std::size_t> found;
    Scene::items_in_rect(scene, {x.bounds.x0, x.bounds.y0}, {x.bounds.x1, x.bounds.y1}, found);
    ASSERT_TRUE(std::find(found.begin(), found.end(), i) != found.end()) << where << " " << i;
    ASSERT_EQ(Scene::items_of(scene, x.id), Scene::items_of(fresh, y.id)) << where << " " << i;
  }
  ASSERT_EQ(scene.first_slot.size(), fresh.first_slot.size()) << where;
  ASSERT_EQ(scene.second_slot.size(), fresh.second_slot.size()) << where;
  std::vector<std::size_t> all;
  Scene::items_in_rect(scene, {-1e9, -1e9}, {1e9, 1e9}, all);
  ASSERT_EQ(all.size(), scene.items.size()) << where;
}

class SceneUpdateTest : public ::testing::Test {
 protected:
  void start() { scene = Scene::build(b.doc, b.page, engine); }
  SceneUpdate update(std::span<const NodeId> floating = {}) {
    return Scene::update(scene, b.doc, b.page, engine, floating);
  }
  std::vector<std::size_t> at_point(double x, double y) const {
    std::vector<std::size_t> out;
    Scene::items_in_rect(scene, {x, y}, {x, y}, out);
    return out;
  }
  DocBuilder b;
  text::layout::TextEngine engine;
  Scene scene;
};

TEST_F(SceneUpdateTest, SameSnapshotTwiceChangesNothing) {
  b.add(filled_rect(0, 0, 10, 10));
  start();
  const SceneUpdate u = update();
  EXPECT_TRUE(u.dirty.empty());
  EXPECT_TRUE(u.changed.empty());
  EXPECT_FALSE(u.rebuilt);
}

TEST_F(SceneUpdateTest, MovingOneRectangleDirtiesItsOldAndNewPlace) {
  b.add(filled_rect(0, 0, 10, 10));
  const NodeId r = b.add(filled_rect(100, 0, 110, 10));
  b.add(filled_rect(200, 0, 210, 10));
  start();
  b.set(r, at(b.node(r), geom::Affine::translate(0, 50)));
  const SceneUpdate u = update();
  EXPECT_FALSE(u.rebuilt);
  EXPECT_EQ(u.dirty, (std::vector<geom::Rect>{{100, 0, 110, 10}, {100, 50, 110, 60}}));
  EXPECT_EQ(u.changed, (std::vector<NodeId>{r}));
  EXPECT_TRUE(at_point(105, 5).empty());
  EXPECT_EQ(at_point(105, 55), (std::vector<std::size_t>{1}));
  EXPECT_EQ(scene.items[1].id, r);
}

TEST_F(SceneUpdateTest, RecolouringInsideATranslucentGroupRemakesTheGroup) {
  const NodeId g = b.add(group(0.5));
  const NodeId inner = b.add(filled_rect(0, 0, 10, 10), g);
  b.add(filled_rect(20, 0, 30, 10), g);
  start();
  b.set(inner, with_fill(b.node(inner), rgb(0, 0, 1)));
  const SceneUpdate u = update();
  EXPECT_FALSE(u.rebuilt);
  EXPECT_EQ(u.changed, (std::vector<NodeId>{g}));
  EXPECT_EQ(u.dirty, (std::vector<geom::Rect>{{0, 0, 30, 10}, {0, 0, 30, 10}}));
}

TEST_F(SceneUpdateTest, MovingAPlainGroupRemakesEveryDescendant) {
  const NodeId g = b.add(group());
  const NodeId f = b.add(frame(0, 0, 50, 50), g);
  const NodeId a = b.add(filled_rect(0, 0, 10, 10), f);
  const NodeId c = b.add(filled_rect(20, 0, 30, 10), g);
  start();
  b.set(g, at(b.node(g), geom::Affine::translate(5, 0)));
  const SceneUpdate u = update();
  EXPECT_FALSE(u.rebuilt);
  EXPECT_EQ(u.changed, (std::vector<NodeId>{a, c}));
  // The clip moved with the frame.
  EXPECT_EQ(scene.items[0].clip->at(0).rect, (geom::Rect{5, 0, 55, 50}));
}

TEST_F(SceneUpdateTest, MovingAGroupHoldingASplitFrameRebuilds) {
  const NodeId g = b.add(group());
  const NodeId f = b.add(with_stroke(frame(0, 0, 50, 50), stroke(rgb(0, 0, 0), 1)), g);
  b.add(filled_rect(0, 0, 10, 10), f);
  start();
  b.set(g, at(b.node(g), geom::Affine::translate(5, 0)));
  EXPECT_TRUE(update().rebuilt);
}

TEST_F(SceneUpdateTest, DeletingTheMiddleOfFiveDirtiesOnlyIt) {
  std::vector<NodeId> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(b.add(filled_rect(i * 20, 0, i * 20 + 10, 10)));
  start();
  b.remove(ids[2]);
  const SceneUpdate u = update();
  EXPECT_TRUE(u.rebuilt);
  EXPECT_EQ(u.dirty, (std::vector<geom::Rect>{{40, 0, 50, 10}}));
  EXPECT_EQ(u.changed, (std::vector<NodeId>{ids[2]}));
  EXPECT_EQ(scene.items.size(), 4u);
  EXPECT_TRUE(at_point(45, 5).empty());
}

TEST_F(SceneUpdateTest, AddingAtTheTopDirtiesOnlyTheNewItemAndMovesNoOther) {
  for (int i = 0; i < 3; ++i) b.add(filled_rect(i * 20, 0, i * 20 + 10, 10));
  start();
  const NodeId added = b.add(filled_rect(500, 500, 510, 510));
  const SceneUpdate u = update();
  EXPECT_FALSE(u.rebuilt);
  EXPECT_EQ(u.dirty, (std::vector<geom::Rect>{{500, 500, 510, 510}}));
  EXPECT_EQ(u.changed, (std::vector<NodeId>{added}));
}

TEST_F(SceneUpdateTest, SwitchingPageDirtiesEverything) {
  b.add(filled_rect(0, 0, 10, 10));
  start();
  const model::PageId other = b.add_page();
  const SceneUpdate u = Scene::update(scene, b.doc, other, engine, {});
  EXPECT_TRUE(u.rebuilt);
  ASSERT_EQ(u.dirty.size(), 1u);
  EXPECT_EQ(u.dirty[0].x0, -4.4942328371557893e307);
  EXPECT_EQ(u.dirty[0].y1, 4.4942328371557893e307);
  EXPECT_TRUE(u.changed.empty());
  EXPECT_TRUE(scene.items.empty());
  EXPECT_EQ(scene.page, other);
}

TEST_F(SceneUpdateTest, HidingRebuilds) {
  const NodeId r = b.add(filled_rect(0, 0, 10, 10));
  start();
  Node hidden = b.node(r);
  hidden.visible = false;
  b.set(r, hidden);
  const SceneUpdate u = update();
  EXPECT_TRUE(u.rebuilt);
  EXPECT_TRUE(scene.items.empty());
}

TEST_F(SceneUpdateTest, FloatingObjectsAreListedWithoutDirt) {
  const NodeId r = b.add(filled_rect(0, 0, 10, 10));
  const NodeId other = b.add(filled_rect(50, 0, 60, 10));
  start();
  b.set(r, at(b.node(r), geom::Affine::translate(3, 0)));
  b.set(other, at(b.node(other), geom::Affine::translate(3, 0)));
  const std::vector<NodeId> floating = {r};
  const SceneUpdate u = update(floating);
  EXPECT_FALSE(u.rebuilt);
  EXPECT_EQ(u.changed, (std::vector<NodeId>{r, other}));
  EXPECT_EQ(u.dirty, (std::vector<geom::Rect>{{50, 0, 60, 10}, {53, 0, 63, 10}}));
  EXPECT_EQ(at_point(11, 5), (std::vector<std::size_t>{0}));
}

TEST_F(SceneUpdateTest, NamedStyleChangeAloneKeepsTheItems) {
  b.add(filled_rect(0, 0, 10, 10));
  start();
  const std::uint64_t fingerprint = scene.items[0].fingerprint;
  model::NamedStyle style;
  DocBuilder::must(b.doc, model::tx::Tx::make("style").with(model::tx::TxOp::SetTextStyle{
                              model::next_id(), std::make_shared<const model::NamedStyle>(style)}));
  const SceneUpdate u = update();
  EXPECT_TRUE(u.dirty.empty());
  EXPECT_FALSE(u.rebuilt);
  EXPECT_EQ(scene.items[0].fingerprint, fingerprint);
  EXPECT_TRUE(model::Document::same_content(scene.document, b.doc));
}

// After any edit the updated scene matches a scene built from scratch, and
// its index finds every item where its bounds are.
TEST_F(SceneUpdateTest, RandomEditsAgreeWithAFreshBuild) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> coord(0, 500);
  std::vector<NodeId> shapes;
  const NodeId g = b.add(group());
  const NodeId f = b.add(frame(100, 100, 300, 300));
  const NodeId iso = b.add(group(0.5));
  const NodeId parents[] = {g, f, iso};
  for (int i = 0; i < 30; ++i) {
    const double x = coord(rng), y = coord(rng);
    std::optional<NodeId> parent;
    if (i % 4 != 0) parent = parents[i % 3];
    shapes.push_back(b.add(filled_rect(x, y, x + 20, y + 20), parent));
  }
  start();
  for (int step = 0; step < 200; ++step) {
    const NodeId target = shapes[rng() % shapes.size()];
    switch (rng() % 6) {
      case 0:
      case 1:
        b.set(target,
              at(b.node(target), geom::Affine::translate(coord(rng) - 250, coord(rng) - 250)));
        break;
      case 2:
        b.set(target, with_fill(b.node(target), rgb(float(rng() % 2), 0.5f, 0.5f)));
        break;
      case 3:
        b.set(parents[rng() % 3],
              at(b.node(parents[rng() % 3]), geom::Affine::translate(coord(rng) / 10, 0)));
        break;
      case 4: {
        Node n = b.node(target);
        n.visible = !n.visible;
        b.set(target, n);
        break;
      }
      case 5: {
        const double x = coord(rng), y = coord(rng);
        shapes.push_back(b.add(filled_rect(x, y, x + 5, y + 5), parents[rng() % 3]));
        break;
      }
    }
    (void)update();
    expect_like_fresh(scene, b.doc, b.page, engine, "step " + std::to_string(step));
    if (HasFatalFailure()) return;
  }
}

// Inserts, removals, reparents, reorders and undos on a page whose boards
// and groups hold split frames, clips and isolated groups: the scene kept
// up to date matches a fresh build after each, and only edits that move
// other items say so.
TEST_F(SceneUpdateTest, StructuralEditsAgreeWithAFreshBuild) {
  const auto move = [&](NodeId id, std::optional<NodeId> parent, std::uint64_t index) {
    const model::Parent p = parent ? model::Parent::node(*parent) : model::Parent::page(b.page);
    DocBuilder::must(b.doc, model::tx::Tx::make("move").with(model::tx::TxOp::Move{p, id, index}));
  };
  std::vector<NodeId> squares;
  for (int i = 0; i < 6; ++i) squares.push_back(b.add(filled_rect(i * 20, 0, i * 20 + 10, 10)));
  const NodeId board = b.add(with_stroke(frame(0, 100, 200, 300), stroke(rgb(0, 0, 0), 2)));
  const NodeId inside = b.add(filled_rect(10, 10, 30, 30), board);
  const NodeId iso = b.add(group(0.5));
  b.add(filled_rect(300, 0, 320, 20), iso);
  const NodeId empty_group = b.add(group());
  const NodeId plain_frame = b.add(frame(600, 0, 700, 100));
  b.add(filled_rect(610, 10, 620, 20), plain_frame);
  const NodeId above_frame = b.add(filled_rect(630, 10, 640, 20));
  const NodeId tail = b.add(filled_rect(400, 0, 410, 10));
  struct Case {
    const char* name;
    std::function<void()> edit;
    bool moves_others;
  };
  NodeId added{};
  const Case cases[] = {
      {"append at the top", [&] { added = b.add(filled_rect(500, 0, 510, 10)); }, false},
      // A removed item's position is gone: whoever held it must know.
      {"remove the top", [&] { b.remove(added); }, true},
      {"insert at the bottom", [&] { added = b.add(filled_rect(0, 50, 5, 55)); move(added, {}, 0); },
       true},
      {"remove from the middle", [&] { b.remove(squares[2]); }, true},
      // Its item stays where it was, now clipped by the frame.
      {"reparent into the frame just below it", [&] { move(above_frame, plain_frame, 1); }, false},
      {"reparent into the board", [&] { move(squares[3], board, 0); }, true},
      {"reparent into the isolated group", [&] { move(squares[4], iso, 1); }, true},
      {"reparent out of the board to the top", [&] { move(inside, {}, b.doc.page(b.page)->children.size() - 1); }, true},
      {"reorder at top level", [&] { move(tail, {}, 0); }, true},
      {"into the empty group", [&] { move(squares[5], empty_group, 0); }, true},
      {"a new child into the empty board", [&] { b.add(filled_rect(0, 0, 5, 5), board); }, true},
      {"remove the board", [&] { b.remove(board); }, true},
  };
  start();
  std::vector<model::Document> history{b.doc};
  for (const Case& c : cases) {
    c.edit();
    history.push_back(b.doc);
    const SceneUpdate u = update();
    expect_like_fresh(scene, b.doc, b.page, engine, c.name);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(u.changed.empty()) << c.name;
    if (!c.moves_others) {
      EXPECT_FALSE(u.rebuilt) << c.name;
    }
  }
  // Undo: back through every snapshot.
  for (std::size_t i = history.size() - 1; i-- > 0;) {
    b.doc = history[i];
    (void)update();
    expect_like_fresh(scene, b.doc, b.page, engine, "undo to " + std::to_string(i));
    if (HasFatalFailure()) return;
  }
}

// Many edits at random places of a wide page: inserts, removals, moves
// between parents and reorders, each followed by a check against a fresh
// build.
TEST_F(SceneUpdateTest, RandomStructuralEditsAgreeWithAFreshBuild) {
  std::mt19937 rng(77);
  std::vector<NodeId> containers;
  std::vector<NodeId> shapes;
  for (int i = 0; i < 4; ++i) {
    containers.push_back(b.add(i % 2 ? group(i == 3 ? 0.5 : 1.0)
                                     : with_stroke(frame(i * 100, 0, i * 100 + 90, 90),
                                                   stroke(rgb(0, 0, 0), 1))));
  }
  for (int i = 0; i < 40; ++i) {
    shapes.push_back(b.add(filled_rect(i * 7, i * 3, i * 7 + 6, i * 3 + 6)));
  }
  start();
  for (int step = 0; step < 150; ++step) {
    const NodeId target = shapes[rng() % shapes.size()];
    const bool on_page = rng() % 3 == 0;
    const NodeId container = containers[rng() % containers.size()];
    const model::Parent p = on_page ? model::Parent::page(b.page) : model::Parent::node(container);
    const std::size_t count = b.doc.children(p) ? b.doc.children(p)->size() : 0;
    switch (rng() % 3) {
      case 0: {
        const NodeId n = b.add(filled_rect(step, step, step + 4, step + 4));
        DocBuilder::must(b.doc, model::tx::Tx::make("to").with(
                                    model::tx::TxOp::Move{p, n, rng() % (count + 1)}));
        shapes.push_back(n);
        break;
      }
      case 1:
        if (shapes.size() > 5) {
          b.remove(target);
          shapes.erase(std::find(shapes.begin(), shapes.end(), target));
        }
        break;
      case 2:
        DocBuilder::must(b.doc, model::tx::Tx::make("move").with(
                                    model::tx::TxOp::Move{p, target, rng() % (count + 1) / 2}));
        break;
    }
    (void)update();
    expect_like_fresh(scene, b.doc, b.page, engine, "step " + std::to_string(step));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace render::scene
