#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>

#include "render/tiles/test_fixture.hpp"

namespace render::tiles {
namespace {

using namespace render::testing;
using testing::DrawnTexture;
using testing::view;

[[maybe_unused]] const auto* const kTypes =
    ::testing::AddGlobalTestEnvironment(new testing::GtkTypes);

class Draw : public testing::TileFixture {
 protected:
  void SetUp() override { build(1); }
  // The view as the schedule left it: still, so the render scale is exact.
  void still(const TileView& v) {
    c().last_zoom = v.zoom;
    c().zoom_still = 2;
  }
  void put(double scale, std::int32_t col, std::int32_t row, TextureRef t) {
    c().levels[c().level_for(scale)].tiles[Cell{col, row}] = TileEntry{std::move(t), 0};
  }
  std::vector<DrawnTexture> drawn_textures(const TileView& v) {
    std::vector<DrawnTexture> out;
    testing::collect_textures(drawn(v).get(), out);
    return out;
  }
};

TEST_F(Draw, FarthestLevelFirstCurrentLevelOnTop) {
  const TileView v = view(0, 0, 1, 200, 100);
  still(v);
  const TextureRef half = testing::small_texture(), one = testing::small_texture(),
                   two = testing::small_texture();
  put(0.5, 0, 0, half);
  put(2.0, 0, 0, two);
  put(1.0, 0, 0, one);  // columns 0..1 visible at scale 1: not covered yet
  const auto order = drawn_textures(v);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[2].texture, one.get());
  EXPECT_TRUE((order[0].texture == half.get() && order[1].texture == two.get()) ||
              (order[0].texture == two.get() && order[1].texture == half.get()));
  // Each at its own size: 128 device pixels of scale s are 128/s widget pixels.
  for (const DrawnTexture& d : order) {
    if (d.texture == half.get()) {
      EXPECT_FLOAT_EQ(d.bounds.size.width, 256.0f);
    }
    if (d.texture == two.get()) {
      EXPECT_FLOAT_EQ(d.bounds.size.width, 64.0f);
    }
    if (d.texture == one.get()) {
      EXPECT_FLOAT_EQ(d.bounds.size.width, 128.0f);
    }
  }
  // Drawing stamps what it may use.
  c().frame = 7;
  (void)drawn(v);
  EXPECT_EQ(tile(0.5, 0, 0)->last_used, 7u);

  // Once the view is covered at the render scale only that level is drawn or
  // stamped; the others become the first to be evicted.
  put(1.0, 1, 0, testing::small_texture());
  c().frame = 8;
  const auto covered = drawn_textures(v);
  ASSERT_EQ(covered.size(), 2u);
  EXPECT_EQ(tile(0.5, 0, 0)->last_used, 7u);
  EXPECT_EQ(tile(1.0, 1, 0)->last_used, 8u);
}

TEST_F(Draw, ScaledLevelWhileZoomingAndDevicePixelOrigins) {
  // Zooming at 1.3 on a scale factor 1 window: tiles of scale 1, scaled.
  TileView v = view(0, 0, 1.3, 300, 200);
  c().last_zoom = 1.3;
  c().zoom_still = 0;
  put(1.0, 1, 0, testing::small_texture());
  auto d = drawn_textures(v);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_FLOAT_EQ(d[0].bounds.size.width, 166.4f);
  EXPECT_FLOAT_EQ(d[0].bounds.origin.x, 166.4f);

  // Scale factor 2, zoom 1: a 512-pixel tile covers 256 widget pixels and
  // starts on a whole device pixel even with a fractional pan.
  c().levels.clear();
  c().tile_px = 512;
  v = view(10.3, -3.2, 1, 600, 400, 2);
  still(v);
  put(2.0, 1, 0, testing::small_texture());
  d = drawn_textures(v);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_FLOAT_EQ(d[0].bounds.size.width, 256.0f);
  EXPECT_FLOAT_EQ(d[0].bounds.origin.x, 256.0f + 10.5f);
  EXPECT_FLOAT_EQ(d[0].bounds.origin.y, -3.0f);
  EXPECT_EQ(std::fmod(d[0].bounds.origin.x * 2, 1.0f), 0.0f);
}

TEST_F(Draw, EmptyTilesLetOlderLevelsShowAndPendingCellsAreLeftOut) {
  const TileView v = view(0, 0, 1, 200, 100);
  still(v);
  const TextureRef old = testing::small_texture();
  put(2.0, 0, 0, old);
  put(1.0, 0, 0, TextureRef());  // rendered, but nothing there; (1, 0) still missing
  auto d = drawn_textures(v);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].texture, old.get());
  put(1.0, 1, 0, testing::small_texture());

  // A cell of a floating edit is drawn by the floating pass, not from the level.
  FloatingEdit f;
  f.objects = {0};
  f.object_set =
      std::make_shared<const std::unordered_set<std::size_t>>(std::unordered_set<std::size_t>{0});
  f.scale = 1.0;
  f.pending.insert(Cell{1, 0});
  f.overlay.state = OverlayState::State::Unavailable;
  c().floating = std::move(f);
  // The pending cell is shown once: by the floating pass, not by the level.
  d = drawn_textures(v);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_FLOAT_EQ(d[0].bounds.origin.x, 128.0f);
  c().floating.reset();
  d = drawn_textures(v);
  ASSERT_EQ(d.size(), 1u);
}

}  // namespace
}  // namespace render::tiles
