// The render engine end to end on a display: a page of 100,000 objects drawn
// through its tiles with both GSK renderers, a rigid drag over floating
// layers, and every texture released when the canvas goes.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <gsk/gl/gskglrenderer.h>

#include "render/engine/engine.hpp"
#include "render/glup/glup.hpp"
#include "render/paint.hpp"
#include "render/tiles/cache.hpp"
#include "render/tiles/test_pages.hpp"

namespace render::engine {
namespace {

namespace tt = tiles::testing;

class EngineGtk : public ::testing::Environment {
 public:
  void SetUp() override { gtk_init(); }
};
[[maybe_unused]] const auto* const kEngineGtk = ::testing::AddGlobalTestEnvironment(new EngineGtk);

constexpr int kW = 1920;
constexpr int kH = 1080;

tiles::TileView full_hd() {
  tiles::TileView v;
  v.width = kW;
  v.height = kH;
  v.zoom = 1.0;
  return v;
}

// The page every test here draws: 100,000 shapes of every kind over
// 1920 x 1080, built once.
struct Page {
  model::Document doc;
  std::vector<tt::Shape> shapes;
  std::vector<model::NodeId> ids;
};
const Page& page() {
  static const Page* p = [] {
    auto* out = new Page;
    out->shapes = tt::random_page(100000, kW, kH, 3, 40, 7);
    out->ids = tt::add_shapes(out->doc, out->shapes);
    return out;
  }();
  return *p;
}

enum class Renderer { Cairo, Gl };

GskRenderer* make_renderer(Renderer kind) {
  GskRenderer* r = kind == Renderer::Cairo ? gsk_cairo_renderer_new() : gsk_gl_renderer_new();
  GError* error = nullptr;
  if (!gsk_renderer_realize(r, nullptr, &error)) {
    g_clear_error(&error);
    g_object_unref(r);
    return nullptr;
  }
  return r;
}

void drop_renderer(GskRenderer* r) {
  gsk_renderer_unrealize(r);
  g_object_unref(r);
}

// Complete renders until the view shows final tiles only.
void render_settled(RenderEngine& e, const tiles::TileView& v) {
  for (int i = 0; i < 5 && !e.settled(v); ++i) (void)e.render_complete(v);
}

gsk_compat::NodeRef drawn(RenderEngine& e, const tiles::TileView& v) {
  GtkSnapshot* s = gtk_snapshot_new();
  e.draw(v, s);
  GskRenderNode* n = gtk_snapshot_free_to_node(s);
  return n ? gsk_compat::NodeRef::adopt(n) : gsk_compat::empty_node();
}

// The scene painted as one node, with no tiles in between.
gsk_compat::NodeRef direct(RenderEngine& e) {
  return paint::render_items(*e.paint, e.scene.items, 1.0);
}

// Every texture the cache holds, wherever it sits.
std::vector<GdkTexture*> held_textures(const tiles::TileCache& c) {
  std::vector<GdkTexture*> out;
  for (const auto& level : c.levels) {
    for (const auto& [cell, entry] : level.tiles) {
      if (entry.texture) out.push_back(entry.texture.get());
    }
  }
  for (const auto& r : c.results) {
    if (r.texture) out.push_back(r.texture.get());
  }
  if (c.floating) {
    for (const auto& [cell, t] : c.floating->under) {
      if (t) out.push_back(t.get());
    }
    for (const auto& [cell, o] : c.floating->over) {
      if (o.texture) out.push_back(o.texture.get());
    }
    if (c.floating->overlay.texture) out.push_back(c.floating->overlay.texture.get());
  }
  return out;
}

class EngineRenderers : public ::testing::TestWithParam<Renderer> {};

TEST_P(EngineRenderers, PageOf100kObjectsThroughTilesEqualsDirectRender) {
  const Page& p = page();
  GskRenderer* renderer = make_renderer(GetParam());
  ASSERT_TRUE(renderer) << "renderer cannot be realized here";
  RenderEngine e = RenderEngine::make(p.doc, p.doc.pages[0].id);
  ASSERT_EQ(e.scene.items.size(), 100000u);
  if (GetParam() == Renderer::Gl) {
    ASSERT_TRUE(e.enable_gl_tiles(gdk_display_get_default()));
  }
  const tiles::TileView v = full_hd();
  render_settled(e, v);
  ASSERT_TRUE(e.settled(v));
  EXPECT_TRUE(e.tiles->covered(v));
  const std::vector<GdkTexture*> textures = held_textures(*e.tiles);
  const auto gl_count = std::count_if(textures.begin(), textures.end(), tiles::is_gl_texture);
  if (GetParam() == Renderer::Gl) {
    EXPECT_EQ(static_cast<std::size_t>(gl_count), textures.size());
  } else {
    EXPECT_EQ(gl_count, 0);
  }

  const auto tiled = tt::render_pixels(renderer, drawn(e, v).get(), kW, kH);
  const gsk_compat::NodeRef scene_node = direct(e);
  const auto whole = GetParam() == Renderer::Cairo
                         ? tt::render_pixels(renderer, scene_node.get(), kW, kH)
                         : tt::render_pixels_in_pieces(renderer, scene_node.get(), kW, kH, 240);
  const tt::PixelDiff d = tt::compare(tiled, whole, 0);
  std::printf(
      "[ figures  ] %s renderer: %zu of %d pixels differ (%zu by more than 1), largest channel "
      "difference %d\n",
      GetParam() == Renderer::Cairo ? "cairo" : "GL", d.differing, kW * kH,
      tt::compare(tiled, whole, 1).differing, d.max);
  // The same picture. Where a drawing crosses the edge of a surface (a tile's,
  // or a piece's of the direct GL render), cairo rounds its antialiasing a
  // little differently than for the same drawing inside: a handful of
  // pixels along tile borders, never a visible step.
  EXPECT_LE(d.differing, std::size_t(kW) * kH / 500);
  EXPECT_LE(d.max, 24);
  drop_renderer(renderer);
}

TEST_P(EngineRenderers, ClosingTheCanvasReleasesEveryTexture) {
  const Page& p = page();
  const glup::GlCounts before = glup::counts();
  std::size_t weak_left = 0;
  std::size_t counted = 0;
  {
    RenderEngine e = RenderEngine::make(p.doc, p.doc.pages[0].id);
    if (GetParam() == Renderer::Gl) {
      ASSERT_TRUE(e.enable_gl_tiles(gdk_display_get_default()));
    }
    tiles::TileView v = full_hd();
    render_settled(e, v);
    // Leave work in every state: results waiting, jobs in flight, a
    // floating edit holding its layers.
    const std::vector<model::NodeId> some(p.ids.begin() + 10, p.ids.begin() + 60);
    e.prepare_floating(some, v);
    e.begin_floating(some, v);
    for (int i = 0; i < 4; ++i) {
      v.pan_x -= 37;
      (void)e.tick(v);
    }
    for (GdkTexture* t : held_textures(*e.tiles)) {
      ++counted;
      ++weak_left;
      g_object_weak_ref(
          G_OBJECT(t), [](gpointer left, GObject*) { --*static_cast<std::size_t*>(left); },
          &weak_left);
    }
    ASSERT_GT(counted, 100u);
  }
  std::printf("[ figures  ] %s tiles: %zu textures held at close, %zu left after\n",
              GetParam() == Renderer::Cairo ? "memory" : "GL", counted, weak_left);
  EXPECT_EQ(weak_left, 0u);
  const glup::GlCounts after = glup::counts();
  // Every GL texture made was handed back and its name deleted, by the
  // workers before they stopped.
  EXPECT_EQ(after.uploaded - before.uploaded, after.released - before.released);
  EXPECT_EQ(after.released - before.released, after.deleted - before.deleted);
  if (GetParam() == Renderer::Gl) {
    std::printf("[ figures  ] GL names: %lu uploaded, %lu released, %lu deleted\n",
                static_cast<unsigned long>(after.uploaded - before.uploaded),
                static_cast<unsigned long>(after.released - before.released),
                static_cast<unsigned long>(after.deleted - before.deleted));
    EXPECT_GE(after.uploaded - before.uploaded, counted);
  }
}

// 98,000 shapes, a cluster of 1,000 inside cells (2..3, 2..3) of 128-pixel
// tiles (miter allowances included, moved by up to 8 pixels), then 1,000 more
// shapes above everything.
struct DragPage {
  model::Document doc;
  std::vector<model::NodeId> cluster;
};
const DragPage& drag_page() {
  static const DragPage* p = [] {
    auto* out = new DragPage;
    const auto below = tt::random_page(98000, kW, kH, 3, 40, 11);
    auto cluster = tt::random_page(1000, 200, 200, 3, 20, 12);
    for (tt::Shape& s : cluster) {
      s.box = geom::Rect{s.box.x0 + 272, s.box.y0 + 272, s.box.x1 + 272, s.box.y1 + 272};
    }
    const auto above = tt::random_page(1000, kW, kH, 3, 40, 13);
    (void)tt::add_shapes(out->doc, below);
    out->cluster = tt::add_shapes(out->doc, cluster);
    (void)tt::add_shapes(out->doc, above);
    return out;
  }();
  return *p;
}

// Frames until the floating layers are ready: the overlay made and every
// cell of the objects' footprint showing its under picture.
bool pump_until_layers_ready(RenderEngine& e, const tiles::TileView& v) {
  for (int i = 0; i < 2000; ++i) {
    (void)e.tick(v);
    const auto& f = e.tiles->floating;
    if (f && f->overlay.state == tiles::OverlayState::State::Ready && f->pending.size() == 4) {
      return true;
    }
    g_usleep(2000);
  }
  return false;
}

TEST(EngineDrag, RigidDragOfAThousandObjectsPaintsNothingUntilItEnds) {
  const DragPage& p = drag_page();
  model::Document doc = p.doc;
  RenderEngine e = RenderEngine::make(doc, doc.pages[0].id);
  ASSERT_EQ(e.scene.items.size(), 100000u);
  const tiles::TileView v = full_hd();
  render_settled(e, v);
  GskRenderer* renderer = make_renderer(Renderer::Cairo);
  ASSERT_TRUE(renderer);
  const std::uint64_t painted_before = e.tiles->stats.painted;

  // Pressed on the selection: its under pictures are made ahead; the drag
  // starts once the pointer has moved.
  e.prepare_floating(p.cluster, v);
  e.begin_floating(p.cluster, v);
  ASSERT_EQ(e.floating_ids.size(), 1000u);
  ASSERT_TRUE(pump_until_layers_ready(e, v));
  const std::uint64_t painted = e.tiles->stats.painted;
  const std::uint64_t drawn_by_workers = e.tiles->stats.worker_painted->load();

  // Thirty motion events: each edit moves the objects, the scene takes it in
  // without dirtying a tile, the frame is scheduled and drawn.
  double moved = 0;
  std::vector<std::uint8_t> mid;
  for (int frame = 0; frame < 30; ++frame) {
    tt::move_by(doc, p.cluster, 0.25, 0.25);
    moved += 0.25;
    const scene::SceneUpdate u = e.update(doc, doc.pages[0].id);
    EXPECT_TRUE(u.dirty.empty());
    (void)e.tick(v);
    const gsk_compat::NodeRef picture = drawn(e, v);
    if (frame == 15) mid = tt::render_pixels(renderer, picture.get(), kW, kH);
  }
  std::printf(
      "[ figures  ] drag: %lu items painted while the layers were made, %lu during "
      "30 moved frames\n",
      static_cast<unsigned long>(painted - painted_before),
      static_cast<unsigned long>(e.tiles->stats.painted - painted));
  EXPECT_EQ(e.tiles->stats.painted, painted);
  EXPECT_EQ(e.tiles->stats.worker_painted->load(), drawn_by_workers);

  // The layered picture halfway (moved by 4 whole pixels) is the picture of
  // the moved page, up to the rounding of compositing in three layers.
  {
    model::Document at_mid = p.doc;
    tt::move_by(at_mid, p.cluster, 4, 4);
    RenderEngine fresh = RenderEngine::make(at_mid, at_mid.pages[0].id);
    render_settled(fresh, v);
    const tt::PixelDiff d =
        tt::compare(mid, tt::render_pixels(renderer, drawn(fresh, v).get(), kW, kH), 2);
    std::printf(
        "[ figures  ] mid-drag layers vs fresh render: %zu pixels off by more than 2, "
        "largest difference %d\n",
        d.differing, d.max);
    // The fresh render cuts the cluster at tile borders, which cairo rounds
    // slightly differently (see the first test); the layers never do.
    EXPECT_LE(d.differing, 100u);
    EXPECT_LE(d.max, 24);
  }

  // Released: the edit settles and the picture is a fresh render's.
  e.end_floating();
  for (int i = 0; i < 2000 && (e.tiles->floating || !e.settled(v)); ++i) {
    (void)e.tick(v);
    g_usleep(2000);
  }
  ASSERT_FALSE(e.tiles->floating);
  ASSERT_TRUE(e.settled(v));
  RenderEngine fresh = RenderEngine::make(doc, doc.pages[0].id);
  render_settled(fresh, v);
  const tt::PixelDiff d =
      tt::compare(tt::render_pixels(renderer, drawn(e, v).get(), kW, kH),
                  tt::render_pixels(renderer, drawn(fresh, v).get(), kW, kH), 0);
  EXPECT_EQ(d.differing, 0u) << "largest difference " << d.max;
  EXPECT_NEAR(moved, 7.5, 1e-9);
  drop_renderer(renderer);
}

INSTANTIATE_TEST_SUITE_P(Both, EngineRenderers, ::testing::Values(Renderer::Cairo, Renderer::Gl),
                         [](const auto& info) {
                           return info.param == Renderer::Cairo ? std::string("Cairo")
                                                                : std::string("Gl");
                         });

}  // namespace
}  // namespace render::engine
