#pragma once

// A page, its engine and a tile cache with known settings, driven frame by
// frame, for the tests of scheduling, drawing and floating edits.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "render/engine/engine.hpp"
#include "render/paint.hpp"
#include "render/test_support.hpp"
#include "render/tiles/cache.hpp"

namespace render::tiles::testing {

// Render node types are registered by GTK's start-up, which does so even
// without a display.
class GtkTypes : public ::testing::Environment {
 public:
  void SetUp() override { (void)gtk_init_check(); }
};

inline TileView view(double pan_x, double pan_y, double zoom, double w, double h,
                     std::int32_t scale_factor = 1) {
  TileView v;
  v.pan_x = pan_x;
  v.pan_y = pan_y;
  v.zoom = zoom;
  v.width = w;
  v.height = h;
  v.scale_factor = scale_factor;
  return v;
}

class TileFixture : public ::testing::Test {
 protected:
  render::testing::DocBuilder b;
  std::optional<engine::RenderEngine> e;

  // The engine of the page as it stands, with a cache of `threads` workers.
  void build(std::uint64_t threads = 2) {
    e.emplace(engine::RenderEngine::make(b.doc, b.page));
    TileSettings s;
    s.threads = threads;
    // No frame runs out of time here, so what a frame asks for never
    // depends on how busy the machine is; tests of the budgets set their own.
    s.ms = 1e9;
    s.idle_ms = 1e9;
    e->tiles = std::make_unique<TileCache>(TileCache::make(128, s));
  }
  TileCache& c() { return *e->tiles; }
  ScheduleReport tick(const TileView& v) { return c().schedule(e->scene, *e->paint, v, false, 0); }
  ScheduleReport complete(const TileView& v) {
    return c().schedule(e->scene, *e->paint, v, true, std::numeric_limits<double>::infinity());
  }
  // Frames until the view and its margin show final tiles and nothing is
  // queued; false if that never happens.
  bool settle(const TileView& v) {
    for (int i = 0; i < 3000; ++i) {
      const ScheduleReport r = tick(v);
      if (r.queued == 0 && r.missing == 0 && r.stale == 0 && c().settled(v)) return true;
      g_usleep(500);
    }
    return false;
  }
  const TileEntry* tile(double scale, std::int32_t col, std::int32_t row) {
    const auto li = c().find_level(scale);
    if (!li) return nullptr;
    const auto it = c().levels[*li].tiles.find(Cell{col, row});
    return it == c().levels[*li].tiles.end() ? nullptr : &it->second;
  }
  // The cells of Normal jobs in flight, in submission order.
  std::vector<Cell> normal_jobs() {
    std::vector<std::pair<std::uint64_t, Cell>> by_id;
    for (const auto& [id, rec] : c().in_flight) {
      if (rec.kind.kind == TileJobKind::Kind::Normal) by_id.push_back({id, Cell{rec.col, rec.row}});
    }
    std::sort(by_id.begin(), by_id.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Cell> out;
    for (const auto& [id, cell] : by_id) out.push_back(cell);
    return out;
  }
  // The snapshot a draw makes, as one node.
  gsk_compat::NodeRef drawn(const TileView& v) {
    GtkSnapshot* s = gtk_snapshot_new();
    c().draw(e->scene, *e->paint, v, s);
    GskRenderNode* n = gtk_snapshot_free_to_node(s);
    return n ? gsk_compat::NodeRef::adopt(n) : gsk_compat::empty_node();
  }
};

// Every texture node below `node`, in drawing order, with its bounds.
struct DrawnTexture {
  GdkTexture* texture;
  graphene_rect_t bounds;
};
inline void collect_textures(GskRenderNode* node, std::vector<DrawnTexture>& out) {
  if (!node) return;
  switch (gsk_render_node_get_node_type(node)) {
    case GSK_TEXTURE_NODE: {
      graphene_rect_t b;
      gsk_render_node_get_bounds(node, &b);
      out.push_back({gsk_texture_node_get_texture(node), b});
      break;
    }
    case GSK_CONTAINER_NODE:
      for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i) {
        collect_textures(gsk_container_node_get_child(node, i), out);
      }
      break;
    case GSK_TRANSFORM_NODE:
      collect_textures(gsk_transform_node_get_child(node), out);
      break;
    case GSK_CLIP_NODE:
      collect_textures(gsk_clip_node_get_child(node), out);
      break;
    default:
      break;
  }
}

// A 2 x 2 memory texture.
inline TextureRef small_texture() {
  static const guchar px[16] = {};
  GBytes* bytes = g_bytes_new_static(px, sizeof px);
  GdkTexture* t = gdk_memory_texture_new(2, 2, GDK_MEMORY_DEFAULT, bytes, 8);
  g_bytes_unref(bytes);
  return TextureRef::adopt(t);
}

// Whether the node tree holds a node of the type.
inline bool holds(GskRenderNode* node, GskRenderNodeType type) {
  if (!node) return false;
  if (gsk_render_node_get_node_type(node) == type) return true;
  switch (gsk_render_node_get_node_type(node)) {
    case GSK_CONTAINER_NODE:
      for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i) {
        if (holds(gsk_container_node_get_child(node, i), type)) return true;
      }
      return false;
    case GSK_TRANSFORM_NODE:
      return holds(gsk_transform_node_get_child(node), type);
    case GSK_CLIP_NODE:
      return holds(gsk_clip_node_get_child(node), type);
    case GSK_OPACITY_NODE:
      return holds(gsk_opacity_node_get_child(node), type);
    default:
      return false;
  }
}

}  // namespace render::tiles::testing
