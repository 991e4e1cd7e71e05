#include "render/glup/glup.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <thread>

#include "render/pool/pool.hpp"

namespace render::glup {
namespace {

using gsk_compat::NodeRef;
using gsk_compat::TextureRef;

class Gtk : public ::testing::Environment {
 public:
  void SetUp() override { gtk_init(); }
};
[[maybe_unused]] const auto* const kGtk = ::testing::AddGlobalTestEnvironment(new Gtk);

NodeRef color_node(float r, float g, float b, float a, int w, int h) {
  const GdkRGBA c{r, g, b, a};
  const graphene_rect_t rect = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
  return NodeRef::adopt(gsk_color_node_new(&c, &rect));
}

// Waits (up to a generous limit) until the workers have deleted everything
// GDK released; deletion happens on a worker after a wake-up.
bool wait_deleted(std::uint64_t deleted_at_least) {
  for (int i = 0; i < 500; ++i) {
    if (counts().deleted >= deleted_at_least) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::optional<GlState> make_state(std::uint64_t threads) {
  return GlState::create(gdk_display_get_default(), threads);
}

TEST(GlState, OneContextPerWorkerPlusTheTextureContext) {
  auto s = make_state(0);
  ASSERT_TRUE(s) << "no shared GL contexts on this display";
  EXPECT_EQ(s->worker_contexts.size(), 1u);
  EXPECT_TRUE(s->texture_context);
  EXPECT_EQ(gdk_gl_context_get_current(), nullptr);
  auto three = make_state(3);
  ASSERT_TRUE(three);
  EXPECT_EQ(three->worker_contexts.size(), 3u);
  EXPECT_EQ(three->gles, (gdk_gl_context_get_api(three->texture_context.get()) & 3) == 2);
  EXPECT_FALSE(GlState::create(nullptr, 2));
}

TEST(GlUpload, WorkersHandOverGlTexturesWithTheRenderedPixels) {
  auto s = make_state(2);
  ASSERT_TRUE(s);
  auto pool = pool::TilePool::make(2, std::move(s));
  EXPECT_TRUE(pool->gl());
  EXPECT_EQ(pool->worker_count(), 2u);
  const GlCounts before = counts();
  // Half-transparent red: the bytes must arrive premultiplied and in order.
  for (std::uint64_t id = 1; id <= 8; ++id) {
    pool->submit(pool::TileJob{color_node(1, 0, 0, 0.5f, 24, 16), id, 0, 0, 24, 16});
  }
  std::vector<TextureRef> textures;
  for (int i = 0; i < 8; ++i) {
    auto r = pool->wait_result();
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->texture);
    EXPECT_TRUE(GDK_IS_GL_TEXTURE(r->texture.get()));
    EXPECT_EQ(gdk_texture_get_width(r->texture.get()), 24);
    EXPECT_EQ(gdk_texture_get_height(r->texture.get()), 16);
    textures.push_back(std::move(r->texture));
  }
  EXPECT_EQ(counts().uploaded - before.uploaded, 8u);

  std::vector<guchar> px(24 * 16 * 4);
  gdk_texture_download(textures[0].get(), px.data(), 24 * 4);
  gdk_gl_context_clear_current();
  EXPECT_NEAR(px[(5 * 24 + 7) * 4 + 2], 128, 1);  // R, premultiplied
  EXPECT_EQ(px[(5 * 24 + 7) * 4 + 1], 0);
  EXPECT_EQ(px[(5 * 24 + 7) * 4 + 0], 0);
  EXPECT_NEAR(px[(5 * 24 + 7) * 4 + 3], 128, 1);

  // Dropping the textures queues their names; a sleeping worker wakes up and
  // deletes them in its own context.
  textures.clear();
  EXPECT_EQ(counts().released - before.released, 8u);
  EXPECT_TRUE(wait_deleted(before.deleted + 8));
}

TEST(GlUpload, TexturesOutlivingTheirPoolAreDeletedByTheNextOne) {
  const GlCounts before = counts();
  std::vector<TextureRef> kept;
  {
    auto pool = pool::TilePool::make(1, make_state(1));
    ASSERT_TRUE(pool->gl());
    for (std::uint64_t id = 1; id <= 3; ++id) {
      pool->submit(pool::TileJob{color_node(0, 1, 0, 1, 8, 8), id, 0, 0, 8, 8});
    }
    // Two are taken and kept past the pool; one stays in the channel and goes
    // with the pool, which deletes it itself.
    for (int i = 0; i < 2; ++i) kept.push_back(pool->wait_result()->texture);
    while (counts().uploaded - before.uploaded < 3) std::this_thread::yield();
  }
  EXPECT_EQ(counts().deleted - before.deleted, 1u);
  kept.clear();  // no pool left, no context current here: they wait
  EXPECT_EQ(counts().released - before.released, 3u);
  EXPECT_EQ(counts().deleted - before.deleted, 1u);

  auto next = pool::TilePool::make(1, make_state(1));
  next->submit(pool::TileJob{color_node(0, 0, 1, 1, 8, 8), 9, 0, 0, 8, 8});
  auto r = next->wait_result();
  ASSERT_TRUE(r);
  r->texture = TextureRef();
  EXPECT_TRUE(wait_deleted(before.deleted + 4));
}

}  // namespace
}  // namespace render::glup
