#include "render/tiles/cache.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <cstdlib>
#include <limits>

namespace render::tiles {
namespace {

class CacheGtk : public ::testing::Environment {
 public:
  void SetUp() override { (void)gtk_init_check(); }
};
[[maybe_unused]] const auto* const kCacheGtk = ::testing::AddGlobalTestEnvironment(new CacheGtk);

TextureRef texture() {
  static const std::array<guchar, 16> px{};
  GBytes* bytes = g_bytes_new_static(px.data(), px.size());
  GdkTexture* t = gdk_memory_texture_new(2, 2, GDK_MEMORY_DEFAULT, bytes, 8);
  g_bytes_unref(bytes);
  return TextureRef::adopt(t);
}

TileCache cache() {
  TileSettings s;
  s.threads = 1;
  return TileCache::make(128, s);
}

TileResult result(double scale, std::int32_t col, std::int32_t row, bool draft = false,
                  bool cancelled = false, std::uint64_t generation = 0, std::int32_t px = 128,
                  bool with_texture = true) {
  const TileJobKind kind = TileJobKind::normal(draft);
  TileJobRecord rec{kind,     TileKey::make(scale, col, row, kind), scale, col, row, generation, px,
                    cancelled};
  return TileResult{rec, 0, with_texture ? texture() : TextureRef(), 1.0};
}

const TileEntry* tile(const TileCache& c, double scale, std::int32_t col, std::int32_t row) {
  const auto li = c.find_level(scale);
  if (!li) return nullptr;
  const auto it = c.levels[*li].tiles.find(Cell{col, row});
  return it == c.levels[*li].tiles.end() ? nullptr : &it->second;
}

TEST(TileCacheLevels, ScalesShareWithinTolerance) {
  TileCache c = cache();
  const std::size_t a = c.level_for(1.0);
  EXPECT_EQ(c.level_for(1.00005), a);
  EXPECT_NE(c.level_for(1.001), a);
  EXPECT_EQ(c.levels.size(), 2u);
  EXPECT_TRUE(c.find_level(1.00009).has_value());
  EXPECT_FALSE(c.find_level(1.01).has_value());
}

TEST(TileCacheLevels, AtMostThreeLeastRecentlyUsedGoesNeverTheNewOne) {
  TileCache c = cache();
  for (double s : {1.0, 2.0, 3.0}) {
    c.frame += 1;
    c.levels[c.level_for(s)].last_used = c.frame;
  }
  c.levels[c.level_for(1.0)].last_used = 10;  // the first is the freshest now
  c.frame = 11;
  const std::size_t i = c.level_for(4.0);
  ASSERT_EQ(c.levels.size(), 3u);
  EXPECT_EQ(c.levels[i].scale, 4.0);
  EXPECT_FALSE(c.find_level(2.0));
  EXPECT_TRUE(c.find_level(1.0));
  EXPECT_TRUE(c.find_level(3.0));

  // A tie goes to the earliest in the list.
  TileCache t = cache();
  for (double s : {1.0, 2.0, 3.0, 4.0}) (void)t.level_for(s);  // all stamped at frame 0
  ASSERT_EQ(t.levels.size(), 3u);
  EXPECT_FALSE(t.find_level(1.0));
}

TEST(TileCacheInvalidate, StaleTouchedTilesCancelledJobsAndClearing) {
  TileCache c = cache();
  const std::size_t li = c.level_for(1.0);  // tw = 128
  for (std::int32_t col = 0; col < 3; ++col) c.levels[li].tiles[Cell{col, 0}] = {texture(), 0};
  // In flight: a normal job on tile 1 and an under job on tile 1; queued: a
  // result on tile 2.
  const TileJobKind normal = TileJobKind::normal(false);
  const TileJobKind under = TileJobKind::under(7);
  c.in_flight[1] = TileJobRecord{normal, TileKey::make(1.0, 1, 0, normal), 1.0, 1, 0, 0, 128};
  c.in_flight[2] = TileJobRecord{under, TileKey::make(1.0, 1, 0, under), 1.0, 1, 0, 0, 128};
  c.by_key[c.in_flight[1].key] = 1;
  c.by_key[c.in_flight[2].key] = 2;
  c.results.push_back(result(1.0, 2, 0));

  // Ends exactly on the border of tile 1: touches tile 0 only.
  const geom::Rect border{10, 10, 128, 20};
  c.invalidate(std::span(&border, 1));
  EXPECT_TRUE(tile(c, 1.0, 0, 0)->stale);
  EXPECT_FALSE(tile(c, 1.0, 1, 0)->stale);
  EXPECT_FALSE(c.in_flight[1].cancelled);

  const geom::Rect mid{130, 5, 300, 6};
  c.invalidate(std::span(&mid, 1));
  EXPECT_TRUE(tile(c, 1.0, 1, 0)->stale);
  EXPECT_TRUE(tile(c, 1.0, 2, 0)->stale);
  EXPECT_TRUE(tile(c, 1.0, 1, 0)->texture);  // still shown until replaced
  EXPECT_TRUE(c.in_flight[1].cancelled);
  EXPECT_TRUE(c.in_flight[2].cancelled);
  EXPECT_TRUE(c.results.front().record.cancelled);
  // The normal tile may be asked for again; the floating job keeps its key.
  EXPECT_FALSE(c.by_key.contains(c.in_flight[1].key));
  EXPECT_TRUE(c.by_key.contains(c.in_flight[2].key));

  // Everything stale is not everything gone.
  const geom::Rect all{-1e11, -1e11, 1e11, 1e11};
  c.invalidate(std::span(&all, 1));
  EXPECT_EQ(c.levels[li].tiles.size(), 3u);
  const geom::Rect wide{-1e12, 0, 1e12, 1};
  c.invalidate(std::span(&wide, 1));
  EXPECT_TRUE(c.levels.empty());
  EXPECT_TRUE(c.in_flight.empty());
  EXPECT_TRUE(c.by_key.empty());
  EXPECT_TRUE(c.results.empty());
}

TEST(TileCacheInstall, NormalResultRules) {
  struct Case {
    const char* what;
    std::optional<TileEntry> before;  // the stored tile, if any
    bool draft, cancelled;
    bool want_installed;
    bool want_stale, want_draft;
  };
  const Case cases[] = {
      {"into an empty cell", std::nullopt, false, false, true, false, false},
      {"draft over a fresh final tile", TileEntry{texture(), 0, false, false}, true, false, false,
       false, false},
      {"draft over a stale tile", TileEntry{texture(), 0, true, false}, true, false, true, false,
       true},
      {"draft over a draft tile", TileEntry{texture(), 0, false, true}, true, false, true, false,
       true},
      {"final over a draft tile", TileEntry{texture(), 0, false, true}, false, false, true, false,
       false},
      {"cancelled into an empty cell", std::nullopt, false, true, true, true, false},
      {"cancelled over a tile", TileEntry{texture(), 0, true, false}, false, true, false, true,
       false},
  };
  for (const Case& k : cases) {
    TileCache c = cache();
    const std::size_t li = c.level_for(1.0);
    if (k.before) c.levels[li].tiles[Cell{0, 0}] = *k.before;
    EXPECT_EQ(c.install(result(1.0, 0, 0, k.draft, k.cancelled)), k.want_installed) << k.what;
    const TileEntry* t = tile(c, 1.0, 0, 0);
    ASSERT_TRUE(t) << k.what;
    EXPECT_EQ(t->stale, k.want_stale) << k.what;
    EXPECT_EQ(t->draft, k.want_draft) << k.what;
  }

  TileCache c = cache();
  (void)c.level_for(1.0);
  c.generation = 3;
  EXPECT_FALSE(c.install(result(1.0, 0, 0, false, false, 2))) << "older generation";
  EXPECT_FALSE(c.install(result(2.0, 0, 0, false, false, 3))) << "no level at that scale";
  EXPECT_TRUE(c.install(result(1.00001, 0, 0, false, false, 3))) << "level within tolerance";
  EXPECT_TRUE(c.install(result(1.0, 5, 5, false, false, 3, 128, false))) << "empty tile";
  EXPECT_FALSE(tile(c, 1.0, 5, 5)->texture);
}

TEST(TileCacheInstall, UploadBudgetCountsVisibleMemoryTexturesOnly) {
  TileCache c = cache();
  (void)c.level_for(1.0);
  for (std::int32_t col = 0; col < 4; ++col) c.results.push_back(result(1.0, col, 0));
  c.results.push_back(result(1.0, 50, 0));                              // outside the view
  c.results.push_back(result(1.0, 1, 1, false, false, 0, 64));          // another tile edge
  c.results.push_back(result(1.0, 2, 1, false, false, 0, 128, false));  // an empty tile
  const VisibleRange view{1.0, 0, 9, 0, 9};

  // A one-byte budget still installs one visible tile per frame.
  EXPECT_EQ(c.install_results(1, view), 1u);
  EXPECT_TRUE(tile(c, 1.0, 0, 0));
  EXPECT_TRUE(tile(c, 1.0, 50, 0));
  EXPECT_FALSE(tile(c, 1.0, 1, 1));  // dropped: rendered at another edge
  EXPECT_FALSE(tile(c, 1.0, 2, 1));  // not a GL texture either: it waits
  // The deferred ones come back in their order.
  ASSERT_EQ(c.results.size(), 4u);
  EXPECT_EQ(c.results[0].record.col, 1);
  EXPECT_EQ(c.install_results(1, view), 1u);
  EXPECT_TRUE(tile(c, 1.0, 1, 0));
  EXPECT_EQ(c.install_results(std::numeric_limits<std::uint64_t>::max(), view), 2u);
  EXPECT_TRUE(c.results.empty());
  ASSERT_TRUE(tile(c, 1.0, 2, 1));
  EXPECT_FALSE(tile(c, 1.0, 2, 1)->texture);
  EXPECT_EQ(c.stats.results, 6u);
}

TEST(TileCacheMemory, RetainWindowKeepsTwoTilesAroundTheView) {
  TileCache c = cache();
  const std::size_t li = c.level_for(2.0);  // tw = 64
  for (std::int32_t col = -5; col <= 10; ++col) c.levels[li].tiles[Cell{col, 0}] = {texture(), 0};
  c.retain_window(geom::Rect{0, 0, 128, 60});  // columns 0..2, rows 0..0
  for (std::int32_t col = -5; col <= 10; ++col) {
    EXPECT_EQ(tile(c, 2.0, col, 0) != nullptr, col >= -2 && col <= 4) << col;
  }
}

TEST(TileCacheMemory, EvictionOldestFirstNeverVisibleTiles) {
  TileCache c = cache();
  const std::uint64_t tile_bytes = 128 * 128 * 4;
  c.settings.cache_bytes = 6 * tile_bytes;  // three memory tiles (each counts twice)
  const std::size_t cur = c.level_for(1.0);
  c.levels[cur].tiles[Cell{0, 0}] = {texture(), 1};     // visible
  c.levels[cur].tiles[Cell{1, 0}] = {texture(), 2};     // visible
  c.levels[cur].tiles[Cell{9, 0}] = {texture(), 5};     // outside
  c.levels[cur].tiles[Cell{8, 0}] = {TextureRef(), 0};  // costs nothing
  const std::size_t other = c.level_for(2.0);
  c.levels[other].tiles[Cell{0, 0}] = {texture(), 4};
  c.levels[other].tiles[Cell{1, 0}] = {texture(), 3};
  const VisibleRange view{1.0, 0, 1, 0, 0};
  c.evict_to_budget(view);  // 5 tiles = 10 units; 4 must go, the two oldest candidates
  EXPECT_TRUE(tile(c, 1.0, 0, 0));
  EXPECT_TRUE(tile(c, 1.0, 1, 0));
  EXPECT_TRUE(tile(c, 1.0, 9, 0));
  EXPECT_TRUE(tile(c, 1.0, 8, 0));
  EXPECT_FALSE(tile(c, 2.0, 1, 0));
  EXPECT_FALSE(tile(c, 2.0, 0, 0));

  // Visible tiles alone may stay above the budget.
  c.settings.cache_bytes = 0;
  c.evict_to_budget(view);
  EXPECT_TRUE(tile(c, 1.0, 0, 0));
  EXPECT_TRUE(tile(c, 1.0, 1, 0));
  EXPECT_FALSE(tile(c, 1.0, 9, 0));

  c.drop_empty_levels(1.0);
  EXPECT_EQ(c.levels.size(), 1u);
  c.levels[0].tiles.clear();
  c.drop_empty_levels(1.0);
  EXPECT_EQ(c.levels.size(), 1u) << "the level of the render scale stays";
}

TEST(TileCacheGl, ZeroKeepsMemoryTextures) {
  const char* old = std::getenv("MQL_TILE_GL");
  const std::string saved = old ? old : "";
  setenv("MQL_TILE_GL", "0", 1);
  TileCache c = cache();
  EXPECT_FALSE(c.enable_gl(nullptr));
  setenv("MQL_TILE_GL", "00", 1);
  EXPECT_FALSE(c.enable_gl(nullptr)) << "tried, but no display to make contexts on";
  if (old) {
    setenv("MQL_TILE_GL", saved.c_str(), 1);
  } else {
    unsetenv("MQL_TILE_GL");
  }
}

TEST(TileCacheHelpers, CellIndexSaturatesAndKeysHash) {
  EXPECT_EQ(cell_index(-0.5), -1);
  EXPECT_EQ(cell_index(3.999), 3);
  EXPECT_EQ(cell_index(std::nan("")), 0);
  EXPECT_EQ(cell_index(1e300), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(cell_index(-1e300), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(grown(std::numeric_limits<std::int32_t>::max(), 1),
            std::numeric_limits<std::int32_t>::max());
  const TileKey a = TileKey::make(1.0, 1, 2, TileJobKind::normal(true));
  EXPECT_EQ(a, TileKey::make(1.0, 1, 2, TileJobKind::normal(true)));
  EXPECT_NE(a, TileKey::make(1.0, 1, 2, TileJobKind::normal(false)));
  EXPECT_NE(a, TileKey::make(1.0, 2, 1, TileJobKind::normal(true)));
  EXPECT_NE(TileKeyHash{}(a), TileKeyHash{}(TileKey::make(1.0, 2, 1, TileJobKind::normal(true))));
}

}  // namespace
}  // namespace render::tiles
