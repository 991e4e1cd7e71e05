// Tiles that a worker draws itself: the tile's items are handed over as
// values and painted straight into the pixels of the tile's texture, so the
// GTK thread builds nothing for them and no item is recorded and replayed.
// Texts are laid out on the GTK thread, where Pango is: their nodes go with
// the items, and the worker draws them in their place. A tile whose text
// node the workers may not draw keeps its whole node built on the GTK thread.

#include <gtk/gtk.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "model/node.hpp"
#include "render/glyph_strokes.hpp"
#include "render/paint.hpp"
#include "render/scene.hpp"
#include "render/tiles/cache.hpp"

namespace render::tiles {

namespace {

std::uint64_t thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::uint64_t(t.tv_sec) * 1000000000u + std::uint64_t(t.tv_nsec);
}

// The painter of the worker thread: shapes, paints and images only. Its
// node cache holds what one tile builds (groups) and is emptied after it.
paint::PaintContext& worker_context() {
  thread_local paint::PaintContext context{paint::PaintContext::WithoutText{}};
  return context;
}

// The detail rule of the GTK road: tiny objects become one flat box; a
// group never does.
bool drawn_flat(const scene::SceneItem& item, double threshold, double scale) {
  double w = item.bounds.width();
  double h = item.bounds.height();
  if (std::isnan(w)) w = h;
  if (std::isnan(h)) h = w;
  return threshold > std::max(w, h) * scale && !item.sub_items;
}

// Swaps in empty node and glyph-stroke caches for its lifetime, and the
// context's own back after.
class Fresh {
 public:
  explicit Fresh(paint::PaintContext& paint)
      : paint_(paint),
        nodes_(std::exchange(paint.node_cache, {})),
        strokes_(std::exchange(paint.glyph_strokes, nullptr)) {}
  ~Fresh() {
    paint_.node_cache = std::move(nodes_);
    paint_.glyph_strokes = std::move(strokes_);
  }
  Fresh(const Fresh&) = delete;
  Fresh& operator=(const Fresh&) = delete;

 private:
  paint::PaintContext& paint_;
  decltype(paint::PaintContext::node_cache) nodes_;
  decltype(paint::PaintContext::glyph_strokes) strokes_;
};

class ItemsDrawing final : public pool::TileDrawing {
 public:
  std::vector<scene::SceneItem> items;  // drawing order
  std::vector<NodeRef> prepared;        // by position: the texts' nodes, made by the GTK thread
  model::Document document;             // for the images the items show
  double scale = 1.0;
  float origin_x = 0.0f, origin_y = 0.0f;  // the cell's corner in device pixels
  double threshold = 0.0;                  // below it (device pixels) an item is a flat box
  bool picture_mode = false;
  bool outline_mode = false;
  std::shared_ptr<std::atomic<std::uint64_t>> drawn;
  std::shared_ptr<std::atomic<std::uint64_t>> cpu_ns;

  [[nodiscard]] TextureRef draw(std::int32_t width, std::int32_t height) const override {
    const std::uint64_t cpu_start = thread_cpu_ns();
    paint::PaintContext& context = worker_context();
    paint::PaintContext::set_document(context, document);
    paint::PaintContext::set_picture_mode(context, picture_mode);
    if (context.outline_mode != outline_mode) {
      context.node_cache.clear();
      context.outline_mode = outline_mode;
    }

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    // The transform a tile's node gets on the GTK thread, in the same floats.
    cairo_translate(cr, -origin_x, -origin_y);
    cairo_scale(cr, static_cast<float>(scale), static_cast<float>(scale));
    paint::draw_items_onto(
        context, cr, items, scale, nullptr,
        [this](const scene::SceneItem& item) { return flat(item); }, prepared);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    context.node_cache.clear();
    drawn->fetch_add(items.size(), std::memory_order_relaxed);
    cpu_ns->fetch_add(thread_cpu_ns() - cpu_start, std::memory_order_relaxed);

    const int stride = cairo_image_surface_get_stride(surface);
    GBytes* bytes = g_bytes_new_with_free_func(
        cairo_image_surface_get_data(surface), std::size_t(stride) * std::size_t(height),
        reinterpret_cast<GDestroyNotify>(cairo_surface_destroy), surface);
    GdkTexture* texture =
        gdk_memory_texture_new(width, height, GDK_MEMORY_DEFAULT, bytes, std::size_t(stride));
    g_bytes_unref(bytes);
    return TextureRef::adopt(texture);
  }

 private:
  [[nodiscard]] bool flat(const scene::SceneItem& item) const {
    return drawn_flat(item, threshold, scale);
  }
};

}  // namespace

TileWork TileCache::tile_work(const scene::Scene& scene, paint::PaintContext& paint,
                              std::int32_t col, std::int32_t row, double scale,
                              std::span<const std::size_t> items, bool draft_tile) {
  if (items.empty()) return {};
  const double threshold = draft_tile ? settings.lod_draft : settings.lod;
  const double tw = tile_px / scale;
  const geom::Rect cell{col * tw, row * tw, (col + 1.0) * tw, (row + 1.0) * tw};
  std::vector<NodeRef> prepared;
  {
    // Built with caches of their own, dropped after: nothing else holds the
    // drawings recorded for these nodes, so the job holds them alone and
    // the worker may replay them.
    Fresh fresh(paint);
    for (std::size_t k = 0; k < items.size(); ++k) {
      const scene::SceneItem& item = scene.items[items[k]];
      if (!paint::holds_text(item) || drawn_flat(item, threshold, scale)) continue;
      NodeRef node = paint::render_item_within(paint, item, scale, cell);
      if (pool::needs_gtk_thread(node.get(), true)) {
        prepared.clear();
        break;
      }
      if (prepared.empty()) prepared.resize(items.size());
      prepared[k] = std::move(node);
    }
  }
  if (prepared.empty() && std::any_of(items.begin(), items.end(), [&](std::size_t idx) {
        const scene::SceneItem& item = scene.items[idx];
        return paint::holds_text(item) && !drawn_flat(item, threshold, scale);
      })) {
    return TileWork{tile_node(scene, paint, col, row, scale, items, draft_tile), nullptr};
  }
  auto d = std::make_shared<ItemsDrawing>();
  d->items.reserve(items.size());
  for (const std::size_t idx : items) d->items.push_back(scene.items[idx]);
  d->prepared = std::move(prepared);
  d->document = paint.document;
  d->scale = scale;
  d->origin_x = static_cast<float>(col) * static_cast<float>(tile_px);
  d->origin_y = static_cast<float>(row) * static_cast<float>(tile_px);
  d->threshold = draft_tile ? settings.lod_draft : settings.lod;
  d->picture_mode = paint.picture_mode;
  d->outline_mode = paint.outline_mode;
  d->drawn = stats.worker_painted;
  d->cpu_ns = stats.worker_cpu_ns;
  return TileWork{std::nullopt, std::move(d)};
}

}  // namespace render::tiles
