// Tiles that a worker draws itself: the tile's items are handed over as
// values and painted straight into the pixels of the tile's texture, so the
// GTK thread builds nothing for them and no item is recorded and replayed.
// Texts are laid out on the GTK thread, where Pango is: their drawings go
// with the items, their strokes as outlines the worker fills, and the
// worker draws each in its text's place. A tile with a text drawing the
// workers may not replay keeps its whole node built on the GTK thread.

#include <gtk/gtk.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/node.hpp"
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

class ItemsDrawing final : public pool::TileDrawing {
 public:
  std::vector<scene::SceneItem> items;  // drawing order
  // The texts' drawings, made by the GTK thread.
  std::unordered_map<const model::Node*, paint::TextDrawing> text_drawings;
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
    context.text_drawings = &text_drawings;
    paint::draw_items_onto(context, cr, items, scale, nullptr,
                           [this](const scene::SceneItem& item) { return flat(item); });
    context.text_drawings = nullptr;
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

struct TileCache::PartialTile {
  std::int32_t col = 0, row = 0;
  double scale = 0.0;
  bool draft = false;
  model::Document document;  // the scene's, which the texts were made from
  std::vector<std::size_t> items;
  std::size_t next = 0;  // the first item not looked at
  std::unordered_map<const model::Node*, paint::TextDrawing> texts;
};

TileWork TileCache::tile_work(const scene::Scene& scene, paint::PaintContext& paint,
                              std::int32_t col, std::int32_t row, double scale,
                              std::span<const std::size_t> items, bool draft_tile) {
  if (items.empty()) return {};
  const double threshold = draft_tile ? settings.lod_draft : settings.lod;
  const double tw = tile_px / scale;
  const geom::Rect cell{col * tw, row * tw, (col + 1.0) * tw, (row + 1.0) * tw};
  std::unordered_map<const model::Node*, paint::TextDrawing> texts;
  std::size_t from = 0;
  // Where the same tile of the same scene stopped at the last deadline.
  if (std::shared_ptr<PartialTile> p = std::exchange(partial_, nullptr);
      p && text_deadline_ && p->col == col && p->row == row && p->scale == scale &&
      p->draft == draft_tile &&
      decltype(p->document.nodes)::same(p->document.nodes, scene.document.nodes) &&
      std::equal(items.begin(), items.end(), p->items.begin(), p->items.end())) {
    texts = std::move(p->texts);
    from = p->next;
  }
  std::size_t made = 0;
  std::vector<std::pair<const scene::SceneItem*, bool>> todo;  // the item, whether top-level
  for (std::size_t i = from; i < items.size(); ++i) {
    const scene::SceneItem& item = scene.items[items[i]];
    if (drawn_flat(item, threshold, scale)) continue;
    todo.emplace_back(&item, true);
    while (!todo.empty()) {
      const auto [at, top] = todo.back();
      todo.pop_back();
      if (at->sub_items) {
        for (const scene::SceneItem& sub : *at->sub_items) todo.emplace_back(&sub, false);
        continue;
      }
      if (!at->node || at->node->kind.tag() != model::NodeKind::Tag::Text) continue;
      // Outlines of text are drawn by the text engine itself.
      if (paint.outline_mode) {
        return TileWork{tile_node(scene, paint, col, row, scale, items, draft_tile), nullptr};
      }
      if (texts.contains(at->node.get())) continue;
      if (text_deadline_ && made > 0 && std::chrono::steady_clock::now() > *text_deadline_) {
        partial_ = std::make_shared<PartialTile>(
            PartialTile{col, row, scale, draft_tile, scene.document,
                        std::vector<std::size_t>(items.begin(), items.end()), i, std::move(texts)});
        TileWork rest;
        rest.unfinished = true;
        return rest;
      }
      made += 1;
      // A long top-level text only where the tile shows it; its strokes left
      // as outlines for the worker to fill.
      std::vector<paint::TextStrokeFill> strokes;
      paint.text_strokes = &strokes;
      NodeRef drawing = paint::text_drawing(paint, *at, scale, top ? &cell : nullptr);
      paint.text_strokes = nullptr;
      if (pool::needs_gtk_thread(drawing.get())) {
        return TileWork{tile_node(scene, paint, col, row, scale, items, draft_tile), nullptr};
      }
      texts.insert_or_assign(at->node.get(),
                             paint::TextDrawing{std::move(drawing), std::move(strokes)});
    }
  }
  auto d = std::make_shared<ItemsDrawing>();
  d->items.reserve(items.size());
  for (const std::size_t idx : items) d->items.push_back(scene.items[idx]);
  d->text_drawings = std::move(texts);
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
