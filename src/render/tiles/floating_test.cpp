#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>

#include "render/tiles/test_fixture.hpp"
#include "render/tiles/test_pages.hpp"

namespace render::tiles {
namespace {

using namespace render::testing;
using testing::DrawnTexture;
using testing::view;
using State = OverlayState::State;

[[maybe_unused]] const auto* const kTypes =
    ::testing::AddGlobalTestEnvironment(new testing::GtkTypes);

class Floating : public testing::TileFixture {
 protected:
  const TileView v = view(0, 0, 1, 1024, 768);

  // Frames until `done` holds (or a generous limit).
  template <class F>
  bool pump(F&& done) {
    for (int i = 0; i < 3000; ++i) {
      (void)e->tick(v);
      if (done()) return true;
      g_usleep(500);
    }
    return false;
  }
  bool layers_ready(std::size_t cells) {
    return pump([&] {
      const auto& f = c().floating;
      return f && f->overlay.state == State::Ready && f->pending.size() == cells;
    });
  }
  void update() { (void)e->update(b.doc, b.page); }
  void move(NodeId id, double dx, double dy) {
    const NodeId ids[] = {id};
    testing::move_by(b.doc, ids, dx, dy);
    update();
  }
  std::vector<DrawnTexture> drawn_textures() {
    std::vector<DrawnTexture> out;
    testing::collect_textures(drawn(v).get(), out);
    return out;
  }
};

TEST_F(Floating, OneRectangleOverAnEmptyPage) {
  const NodeId r = b.add(filled_rect(300, 300, 400, 380, rgb(1, 0, 0)));
  build();
  ASSERT_TRUE(settle(v));
  const NodeId ids[] = {r};
  e->begin_floating(ids, v);
  ASSERT_EQ(e->floating_ids.size(), 1u);
  ASSERT_TRUE(layers_ready(2));  // cells (2, 2) and (3, 2)
  // Nothing lies below it: the under pictures are empty.
  EXPECT_FALSE(tile(1.0, 2, 2)->texture);
  EXPECT_FALSE(tile(1.0, 3, 2)->texture);
  const OverlayState& o = c().floating->overlay;
  EXPECT_EQ(o.x0, 299.0);
  EXPECT_EQ(o.w, 102);
  EXPECT_EQ(o.h, 82);

  const std::uint64_t painted = c().stats.painted;
  move(r, 3.4, -1.6);
  (void)e->tick(v);
  const auto d = drawn_textures();
  // The overlay moves in whole device pixels.
  const auto overlay = std::find_if(d.begin(), d.end(), [&](const DrawnTexture& t) {
    return t.texture == c().floating->overlay.texture.get();
  });
  ASSERT_NE(overlay, d.end());
  EXPECT_FLOAT_EQ(overlay->bounds.origin.x, 302.0f);
  EXPECT_FLOAT_EQ(overlay->bounds.origin.y, 297.0f);
  EXPECT_EQ(c().stats.painted, painted) << "a rigid move paints nothing";

  e->end_floating();
  EXPECT_TRUE(e->floating_ids.empty());
  ASSERT_TRUE(pump([&] { return !c().floating && c().settled(v); }));
  EXPECT_TRUE(tile(1.0, 2, 2)->texture);
  EXPECT_FALSE(tile(1.0, 2, 2)->stale);
}

TEST_F(Floating, InterleavedCellsAreInseparableObjectsAboveGoOver) {
  const NodeId a = b.add(filled_rect(300, 300, 350, 350, rgb(1, 0, 0)));    // 0, cell (2, 2)
  const NodeId m = b.add(filled_rect(260, 260, 280, 280, rgb(0, 1, 0)));    // 1, cell (2, 2)
  const NodeId z = b.add(filled_rect(400, 300, 440, 340, rgb(0, 0, 1)));    // 2, cell (3, 2)
  const NodeId top = b.add(filled_rect(420, 270, 450, 290, rgb(1, 1, 0)));  // 3, cell (3, 2)
  build();
  ASSERT_TRUE(settle(v));
  const NodeId both[] = {a, z};
  e->begin_floating(both, v);
  ASSERT_TRUE(layers_ready(2));
  const auto& over = c().floating->over;
  ASSERT_TRUE(over.contains(Cell{2, 2}));
  ASSERT_TRUE(over.contains(Cell{3, 2}));
  EXPECT_TRUE(over.at(Cell{2, 2}).inseparable) << "the middle object lies between them";
  EXPECT_FALSE(over.at(Cell{3, 2}).inseparable);
  EXPECT_TRUE(over.at(Cell{3, 2}).texture) << "the object above is in the over picture";
  // An inseparable cell is painted live, every frame.
  const std::uint64_t painted = c().stats.painted;
  (void)drawn(v);
  EXPECT_GT(c().stats.painted, painted);
  e->end_floating();
  ASSERT_TRUE(pump([&] { return !c().floating; }));

  // One object alone is never interleaved...
  const NodeId middle[] = {m};
  e->begin_floating(middle, v);
  ASSERT_TRUE(layers_ready(1));
  EXPECT_FALSE(c().floating->over.at(Cell{2, 2}).inseparable);
  e->end_floating();
  ASSERT_TRUE(pump([&] { return !c().floating; }));
  // ...unless something above it blends.
  Node blended = b.node(top);
  blended.blend_mode = model::paint::BlendMode::Multiply;
  b.set(top, blended);
  update();
  const NodeId lone[] = {z};
  e->begin_floating(lone, v);
  ASSERT_TRUE(pump([&] { return c().floating && c().floating->over.contains(Cell{3, 2}); }));
  EXPECT_TRUE(c().floating->over.at(Cell{3, 2}).inseparable);
}

TEST_F(Floating, RotationPaintsLiveUntilTheNextEdit) {
  const NodeId r = b.add(filled_rect(300, 300, 360, 340, rgb(1, 0, 0)));
  build();
  ASSERT_TRUE(settle(v));
  const NodeId ids[] = {r};
  e->begin_floating(ids, v);
  ASSERT_TRUE(layers_ready(1));
  testing::retransform(b.doc, ids, [](geom::Affine t) {
    const double s = std::sin(0.1), k = std::cos(0.1);
    return geom::Affine{k, s, -s, k, t.e, t.f};
  });
  update();
  std::uint64_t before = c().stats.painted;
  (void)e->tick(v);
  (void)drawn(v);
  EXPECT_GT(c().stats.painted, before) << "rotated: painted live";
  move(r, 5, 0);
  before = c().stats.painted;
  (void)drawn(v);
  EXPECT_GT(c().stats.painted, before) << "moved after rotating: still live";
}

TEST_F(Floating, OverlayOnlyForPlainObjectsUpTo2048Square) {
  struct Case {
    const char* what;
    double x1;     // the right edge of a rectangle from 1 to x1, 1 to 2047
    bool clipped;  // inside a clipping frame
    bool blended;
    State want;
  };
  const Case cases[] = {
      {"exactly 2048 x 2048 pixels with the margins", 2047, false, false, State::Requested},
      {"one pixel wider", 2048, false, false, State::Unavailable},
      {"clipped by its frame", 500, true, false, State::Unavailable},
      {"blended", 500, false, true, State::Unavailable},
  };
  for (const Case& k : cases) {
    b = DocBuilder();
    Node n = filled_rect(1, 1, k.x1, 2047, rgb(0, 0, 1));
    if (k.blended) n.blend_mode = model::paint::BlendMode::Screen;
    std::optional<NodeId> parent;
    if (k.clipped) parent = b.add(frame(0, 0, 600, 600, true));
    const NodeId id = b.add(n, parent);
    build();
    const NodeId ids[] = {id};
    e->begin_floating(ids, v);
    (void)e->tick(v);
    ASSERT_TRUE(c().floating) << k.what;
    const State s = c().floating->overlay.state;
    if (k.want == State::Requested) {
      EXPECT_TRUE(s == State::Requested || s == State::Ready) << k.what;
    } else {
      EXPECT_EQ(s, k.want) << k.what;
    }
  }
}

TEST_F(Floating, SecondEditForgetsEveryTilePreparedLayersHandOver) {
  const NodeId a = b.add(filled_rect(300, 300, 350, 350, rgb(1, 0, 0)));
  const NodeId z = b.add(filled_rect(600, 300, 650, 350, rgb(0, 0, 1)));
  build();
  ASSERT_TRUE(settle(v));
  const NodeId first[] = {a};
  const NodeId second[] = {z};

  // Under pictures made ahead of the gesture go to the edit that follows.
  e->prepare_floating(first, v);
  ASSERT_TRUE(c().parked);
  const std::uint64_t id = c().parked->id;
  ASSERT_TRUE(pump([&] { return c().parked && !c().parked->under.empty(); }));
  e->begin_floating(first, v);
  ASSERT_TRUE(c().floating);
  EXPECT_EQ(c().floating->id, id);
  EXPECT_FALSE(c().floating->under.empty());
  EXPECT_FALSE(c().parked);
  ASSERT_TRUE(layers_ready(1));

  // A new edit while one lives starts from nothing.
  e->begin_floating(second, v);
  EXPECT_TRUE(c().levels.empty());
  EXPECT_NE(c().floating->id, id);
  e->end_floating();
  ASSERT_TRUE(pump([&] { return !c().floating && c().settled(v); }));

  // Layers prepared for other objects are thrown away.
  e->prepare_floating(first, v);
  const std::uint64_t parked = c().parked->id;
  e->begin_floating(second, v);
  EXPECT_NE(c().floating->id, parked);
  EXPECT_TRUE(c().floating->under.empty());
}

}  // namespace
}  // namespace render::tiles
