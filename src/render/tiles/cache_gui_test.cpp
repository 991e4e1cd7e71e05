#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "render/glup/glup.hpp"
#include "render/pool/pool.hpp"
#include "render/tiles/cache.hpp"

namespace render::tiles {
namespace {

class CacheDisplay : public ::testing::Environment {
 public:
  void SetUp() override { gtk_init(); }
};
[[maybe_unused]] const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new CacheDisplay);

// `n` textures rendered by a GL pool (GL textures) or by the cairo renderer.
std::vector<TextureRef> textures(std::size_t n, bool gl) {
  auto state = gl ? glup::GlState::create(gdk_display_get_default(), 1) : std::nullopt;
  auto pool = pool::TilePool::make(1, std::move(state));
  const GdkRGBA c{0, 0.5f, 1, 1};
  const graphene_rect_t r = GRAPHENE_RECT_INIT(0, 0, 8, 8);
  for (std::size_t i = 0; i < n; ++i) {
    pool->submit(pool::TileJob{NodeRef::adopt(gsk_color_node_new(&c, &r)), i + 1, 0, 0, 8, 8});
  }
  std::vector<TextureRef> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(pool->wait_result()->texture);
  return out;
}

TileResult result(std::int32_t col, TextureRef t) {
  const TileJobKind k = TileJobKind::normal(false);
  return TileResult{TileJobRecord{k, TileKey::make(1.0, col, 0, k), 1.0, col, 0, 0, 128}, 0,
                    std::move(t), 1.0};
}

TEST(TileCacheUpload, GlTexturesAreNotCountedAgainstTheBudget) {
  TileSettings s;
  s.threads = 1;
  TileCache c = TileCache::make(128, s);
  (void)c.level_for(1.0);
  const auto gl = textures(3, true);
  ASSERT_TRUE(is_gl_texture(gl[0].get()));
  const auto mem = textures(3, false);
  ASSERT_FALSE(is_gl_texture(mem[0].get()));
  for (std::int32_t i = 0; i < 3; ++i) {
    c.results.push_back(result(i, mem[i]));
    c.results.push_back(result(10 + i, gl[i]));
  }
  // One memory texture per frame at a one-byte budget; every GL one.
  EXPECT_EQ(c.install_results(1, VisibleRange{1.0, 0, 20, 0, 0}), 4u);
  EXPECT_EQ(c.results.size(), 2u);
  EXPECT_EQ(c.install_results(1, VisibleRange{1.0, 0, 20, 0, 0}), 1u);
  // A GL texture costs its size once in the memory budget, a memory one twice.
  c.settings.cache_bytes = 0;
  c.evict_to_budget(VisibleRange{1.0, 100, 100, 100, 100});
  EXPECT_TRUE(c.levels[0].tiles.empty());
}

TEST(TileCacheUpload, EnableGlRestartsThePoolUnlessTurnedOff) {
  const char* env = std::getenv("MQL_TILE_GL");
  const std::optional<std::string> old = env ? std::optional<std::string>(env) : std::nullopt;
  unsetenv("MQL_TILE_GL");
  TileSettings s;
  s.threads = 2;
  TileCache c = TileCache::make(128, s);
  // A pool of memory tiles is running with a job in flight.
  const GdkRGBA col{1, 0, 0, 1};
  const graphene_rect_t r = GRAPHENE_RECT_INIT(0, 0, 128, 128);
  c.submit(NodeRef::adopt(gsk_color_node_new(&col, &r)), 0, 0, TileJobKind::normal(false), 1.0, 0,
           0, 128, 128);
  ASSERT_TRUE(c.pool);
  ASSERT_FALSE(c.pool->gl());
  ASSERT_TRUE(c.enable_gl(gdk_display_get_default()));
  EXPECT_FALSE(c.pool) << "restarted with the next job";
  EXPECT_TRUE(c.in_flight.empty());
  EXPECT_TRUE(c.gl_state);
  c.submit(NodeRef::adopt(gsk_color_node_new(&col, &r)), 0, 0, TileJobKind::normal(false), 1.0, 0,
           0, 128, 128);
  ASSERT_TRUE(c.pool && c.pool->gl());
  EXPECT_EQ(c.pool->worker_count(), 2u);
  EXPECT_TRUE(c.enable_gl(gdk_display_get_default())) << "already GL";
  setenv("MQL_TILE_GL", "0", 1);
  EXPECT_FALSE(c.enable_gl(gdk_display_get_default()));
  if (old) {
    setenv("MQL_TILE_GL", old->c_str(), 1);
  } else {
    unsetenv("MQL_TILE_GL");
  }
}

}  // namespace
}  // namespace render::tiles
