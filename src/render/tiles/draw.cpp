#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "base/check.hpp"
#include "render/scene.hpp"
#include "render/tiles/cache.hpp"

namespace render::tiles {

void TileCache::draw(const scene::Scene& scene, paint::PaintContext& paint, const TileView& view,
                     GtkSnapshot* snapshot) {
  const double scale = render_scale(view);
  if (!(scale > 0.0) || !std::isfinite(scale) || !(view.zoom > 0.0)) return;
  const double c = std::max(1, view.scale_factor);
  // Tile origins on whole device pixels, so neighbours meet without seams.
  const double ox = std::round(view.pan_x * c) / c;
  const double oy = std::round(view.pan_y * c) / c;
  const bool full = covered(view);

  std::vector<std::size_t> order(levels.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::vector<double> distance(levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) {
    distance[i] = std::abs(std::log(levels[i].scale / scale));
    MQL_CHECK(!std::isnan(distance[i]), "tile level distance is not a number");
  }
  // Farthest first: the level of the render scale is drawn last, on top.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return distance[a] > distance[b]; });

  const geom::Rect vp = viewport(view);
  auto drawn = [&](const TileLevel& level) { return !full || same_scale(level.scale, scale); };
  auto range_of = [&](const TileLevel& level) {
    const double tw = tile_px / level.scale;
    return VisibleRange{level.scale, cell_index(vp.x0 / tw), cell_index(vp.x1 / tw),
                        cell_index(vp.y0 / tw), cell_index(vp.y1 / tw)};
  };

  // Stamp pass: what may be drawn is what eviction keeps longest.
  for (const std::size_t li : order) {
    TileLevel& level = levels[li];
    if (!drawn(level)) continue;
    const VisibleRange range = range_of(level);
    for (auto& [cell, entry] : level.tiles) {
      if (range.contains(cell)) entry.last_used = frame;
    }
  }

  for (const std::size_t li : order) {
    const TileLevel& level = levels[li];
    if (!drawn(level)) continue;
    const VisibleRange range = range_of(level);
    const bool current = same_scale(level.scale, scale);
    const bool skip_pending = current && floating && !floating->pending.empty();
    const auto d = static_cast<float>(view.zoom / level.scale * tile_px);
    const bool exact = std::abs(c * view.zoom / level.scale - 1.0) < 1e-4;
    for (const auto& [cell, entry] : level.tiles) {
      if (!entry.texture || !range.contains(cell)) continue;
      if (skip_pending && floating->pending.contains(cell)) continue;
      double x = 0.0, y = 0.0;
      if (exact) {
        x = cell.col * double(tile_px) / c + ox;
        y = cell.row * double(tile_px) / c + oy;
      } else {
        x = cell.col * (tile_px / level.scale) * view.zoom + ox;
        y = cell.row * (tile_px / level.scale) * view.zoom + oy;
      }
      const graphene_rect_t rect =
          GRAPHENE_RECT_INIT(static_cast<float>(x), static_cast<float>(y), d, d);
      gtk_snapshot_append_texture(snapshot, entry.texture.get(), &rect);
    }
  }

  if (floating) draw_floating(scene, paint, view, snapshot);
}

bool TileCache::covered(const TileView& view) const {
  const double scale = render_scale(view);
  const std::optional<std::size_t> li = find_level(scale);
  if (!li) return false;
  const TileLevel& level = levels[*li];
  const VisibleRange range = visible_range(view, scale);
  const std::int64_t cells = span_cells(range.c0, range.c1, range.r0, range.r1);
  if (cells == 0) return true;
  if (level.tiles.empty() || cells > kMaxCells) return false;
  for (std::int64_t r = range.r0; r <= range.r1; ++r) {
    for (std::int64_t k = range.c0; k <= range.c1; ++k) {
      const auto it =
          level.tiles.find(Cell{static_cast<std::int32_t>(k), static_cast<std::int32_t>(r)});
      if (it == level.tiles.end() || it->second.stale || it->second.draft) return false;
    }
  }
  return true;
}

}  // namespace render::tiles
