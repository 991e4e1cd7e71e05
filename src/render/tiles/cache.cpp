#include "render/tiles/cache.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace render::tiles {

namespace {

// A 64-bit mix (the finaliser of splitmix64): fast and spreads every bit.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

std::uint64_t cell_bits(std::int32_t col, std::int32_t row) {
  return (std::uint64_t(std::uint32_t(col)) << 32) | std::uint32_t(row);
}

// The cell of a document rectangle's test against tile (col, row) at tile
// width tw: strict on every side, so a rectangle ending on a border does not
// touch the tile beyond it.
bool touches(const geom::Rect& r, std::int32_t col, std::int32_t row, double tw) {
  const double x0 = col * tw, y0 = row * tw;
  return r.x1 > x0 && x0 + tw > r.x0 && r.y1 > y0 && y0 + tw > r.y0;
}

}  // namespace

std::size_t CellHash::operator()(Cell c) const noexcept {
  return static_cast<std::size_t>(mix(cell_bits(c.col, c.row)));
}

TileKey TileKey::make(double scale, std::int32_t col, std::int32_t row, TileJobKind kind) {
  return TileKey{std::bit_cast<std::uint64_t>(scale), col, row, kind};
}

std::size_t TileKeyHash::operator()(const TileKey& k) const noexcept {
  std::uint64_t h = mix(k.scale_bits);
  h = mix(h ^ cell_bits(k.col, k.row));
  h = mix(h ^ (std::uint64_t(k.kind.kind) << 56) ^ k.kind.payload);
  return static_cast<std::size_t>(h);
}

bool is_gl_texture(GdkTexture* texture) {
  return texture && g_type_is_a(G_OBJECT_TYPE(texture), gdk_gl_texture_get_type());
}

std::int32_t cell_index(double v) {
  if (std::isnan(v)) return 0;
  const double f = std::floor(v);
  if (f <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (f >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(f);
}

std::int32_t grown(std::int32_t v, std::int32_t by) {
  const std::int64_t g = std::int64_t(v) + by;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      g, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int64_t span_cells(std::int32_t c0, std::int32_t c1, std::int32_t r0, std::int32_t r1) {
  if (c1 < c0 || r1 < r0) return 0;
  return (std::int64_t(c1) - c0 + 1) * (std::int64_t(r1) - r0 + 1);
}

bool same_scale(double scale, double reference) {
  return std::abs(scale - reference) <= 1e-4 * reference;
}

TileCache TileCache::make(std::int32_t base) {
  return make(base, TileSettings::from_env());
}

TileCache TileCache::make(std::int32_t base, const TileSettings& settings) {
  TileCache c;
  c.settings = settings;
  c.base = clamp_base(base);
  c.tile_px = c.base;
  return c;
}

TileCache::TileCache(TileCache&&) noexcept = default;

TileCache::~TileCache() {
  // Textures first: GL ones are deleted by the pool's workers, which must
  // still be running when GDK hands the names back.
  levels.clear();
  results.clear();
  floating.reset();
  parked.reset();
  in_flight.clear();
  by_key.clear();
  pool.reset();
}

std::optional<std::size_t> TileCache::find_level(double scale) const {
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (same_scale(levels[i].scale, scale)) return i;
  }
  return std::nullopt;
}

void TileCache::drop_level(std::size_t index) {
  levels.erase(levels.begin() + static_cast<std::ptrdiff_t>(index));
}

std::size_t TileCache::level_for(double scale) {
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (std::abs(levels[i].scale - scale) <= 1e-4 * scale) return i;
  }
  levels.push_back(TileLevel{{}, scale, frame});
  while (levels.size() > 3) {
    std::optional<std::size_t> victim;
    for (std::size_t i = 0; i < levels.size(); ++i) {
      if (levels[i].scale == scale) continue;
      if (!victim || levels[i].last_used < levels[*victim].last_used) victim = i;
    }
    if (!victim) break;
    drop_level(*victim);
  }
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (levels[i].scale == scale) return i;
  }
  return levels.size() - 1;  // not reached: the new level is never removed
}

void TileCache::set_tile_px(std::int32_t px) {
  if (px == tile_px) return;
  tile_px = px;
  levels.clear();
  in_flight.clear();
  by_key.clear();
  results.clear();
  if (floating) floating->pending.clear();
}

void TileCache::invalidate(std::span<const geom::Rect> rects) {
  if (rects.empty()) return;
  for (const geom::Rect& r : rects) {
    if (r.x1 - r.x0 > 1e12) {
      clear();
      return;
    }
  }
  for (TileLevel& level : levels) {
    const double tw = tile_px / level.scale;
    for (auto& [cell, entry] : level.tiles) {
      for (const geom::Rect& r : rects) {
        if (touches(r, cell.col, cell.row, tw)) {
          entry.stale = true;
          break;
        }
      }
    }
  }
  std::vector<TileKey> cancelled;
  auto cancel = [&](TileJobRecord& rec) {
    if (rec.cancelled) return;
    const double tw = rec.tile_px / rec.scale;
    for (const geom::Rect& r : rects) {
      if (touches(r, rec.col, rec.row, tw)) {
        rec.cancelled = true;
        cancelled.push_back(rec.key);
        return;
      }
    }
  };
  for (auto& [id, rec] : in_flight) cancel(rec);
  for (TileResult& res : results) cancel(res.record);
  for (const TileKey& key : cancelled) {
    if (key.kind.kind == TileJobKind::Kind::Normal) by_key.erase(key);
  }
}

void TileCache::clear() {
  levels.clear();
  in_flight.clear();
  by_key.clear();
  results.clear();
  if (floating) floating->pending.clear();
}

void TileCache::drop_floating() {
  floating.reset();
  parked.reset();
  generation += 1;
}

void TileCache::set_hidden_items(std::span<const std::size_t> items) {
  hidden.clear();
  hidden.insert(items.begin(), items.end());
}

bool TileCache::enable_gl(GdkDisplay* display) {
  const char* env = std::getenv("MQL_TILE_GL");
  if (env && std::strcmp(env, "0") == 0) return false;
  if (pool && pool->gl()) return true;
  std::optional<glup::GlState> state = glup::GlState::create(display, settings.threads);
  if (!state) return false;
  pool.reset();  // queued jobs are lost; their tiles are requested again
  in_flight.clear();
  by_key.clear();
  gl_state = std::move(state);
  return true;
}

void TileCache::take_results() {
  if (!pool) return;
  while (std::optional<pool::RenderedTile> r = pool->try_result()) {
    const auto it = in_flight.find(r->id);
    if (it == in_flight.end()) continue;  // cancelled or forgotten: texture released here
    TileJobRecord record = it->second;
    in_flight.erase(it);
    if (const auto k = by_key.find(record.key); k != by_key.end() && k->second == r->id) {
      by_key.erase(k);
    }
    results.push_back(TileResult{std::move(record), r->id, std::move(r->texture), r->ms});
  }
}

std::uint64_t TileCache::install_results(std::uint64_t budget_bytes, const VisibleRange& visible) {
  const std::uint64_t tile_bytes = std::uint64_t(tile_px) * std::uint64_t(tile_px) * 4;
  std::uint64_t counted = 0;
  std::uint64_t installed_visible = 0;
  std::deque<TileResult> deferred;
  while (!results.empty()) {
    TileResult r = std::move(results.front());
    results.pop_front();
    if (r.record.tile_px != tile_px) continue;
    const bool vis = visible.contains(Cell{r.record.col, r.record.row}) &&
                     same_scale(r.record.scale, visible.scale);
    const bool gl = is_gl_texture(r.texture.get());
    // An all-ones budget is never reached: no limit.
    const bool over_budget = counted > 0 && counted * tile_bytes >= budget_bytes;
    if (vis && !gl && over_budget) {
      deferred.push_back(std::move(r));
      continue;
    }
    stats.results += 1;
    stats.render_ms_sum += r.ms;
    if (r.ms > stats.render_ms_max) stats.render_ms_max = r.ms;
    const bool has_texture = static_cast<bool>(r.texture);
    if (install(std::move(r)) && has_texture && vis) {
      installed_visible += 1;
      if (!gl) counted += 1;
    }
  }
  results = std::move(deferred);
  return installed_visible;
}

bool TileCache::install(TileResult result) {
  if (result.record.kind.kind == TileJobKind::Kind::Normal) return install_normal(result);
  return install_floating(result);
}

bool TileCache::install_normal(TileResult& r) {
  if (r.record.generation != generation) return false;
  const Cell cell{r.record.col, r.record.row};
  if (floating && !floating->pending.empty() && floating->pending.contains(cell)) return false;
  const std::optional<std::size_t> li = find_level(r.record.scale);
  if (!li) return false;
  TileLevel& level = levels[*li];
  const bool draft_result = r.record.kind.draft();
  if (const auto it = level.tiles.find(cell); it != level.tiles.end()) {
    if (draft_result && !it->second.draft && !it->second.stale) return false;
    if (r.record.cancelled) return false;
  }
  level.tiles[cell] = TileEntry{std::move(r.texture), frame, r.record.cancelled, draft_result};
  return true;
}

void TileCache::retain_window(const geom::Rect& vp) {
  for (TileLevel& level : levels) {
    const double tw = tile_px / level.scale;
    const std::int64_t c0 = std::int64_t(cell_index(vp.x0 / tw)) - 2;
    const std::int64_t c1 = std::int64_t(cell_index(vp.x1 / tw)) + 2;
    const std::int64_t r0 = std::int64_t(cell_index(vp.y0 / tw)) - 2;
    const std::int64_t r1 = std::int64_t(cell_index(vp.y1 / tw)) + 2;
    const bool edit_level = floating && same_scale(level.scale, floating->scale);
    std::erase_if(level.tiles, [&](const auto& kv) {
      const Cell c = kv.first;
      if (c.col >= c0 && c.col <= c1 && c.row >= r0 && c.row <= r1) return false;
      return !(edit_level && floating->pending.contains(c));
    });
  }
}

void TileCache::evict_to_budget(const VisibleRange& visible) {
  const std::uint64_t tile_bytes = std::uint64_t(tile_px) * std::uint64_t(tile_px) * 4;
  auto cost = [&](const TileEntry& e) -> std::uint64_t {
    if (!e.texture) return 0;
    return is_gl_texture(e.texture.get()) ? tile_bytes : 2 * tile_bytes;
  };
  std::uint64_t total = 0;
  for (const TileLevel& level : levels) {
    for (const auto& [cell, entry] : level.tiles) total += cost(entry);
  }
  if (total <= settings.cache_bytes) return;

  struct Candidate {
    std::uint64_t last_used;
    std::size_t level;
    Cell cell;
    std::uint64_t cost;
  };
  std::vector<Candidate> candidates;
  for (std::size_t li = 0; li < levels.size(); ++li) {
    const TileLevel& level = levels[li];
    const bool current = same_scale(level.scale, visible.scale);
    const bool edit_level = floating && same_scale(level.scale, floating->scale);
    for (const auto& [cell, entry] : level.tiles) {
      if (!entry.texture) continue;
      if (current && visible.contains(cell)) continue;
      if (current && edit_level && floating->pending.contains(cell)) continue;
      candidates.push_back(Candidate{entry.last_used, li, cell, cost(entry)});
    }
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.last_used < b.last_used; });
  const std::uint64_t excess = total - settings.cache_bytes;
  std::uint64_t removed = 0;
  for (const Candidate& c : candidates) {
    if (removed >= excess) break;
    levels[c.level].tiles.erase(c.cell);
    removed += c.cost;
  }
}

void TileCache::drop_empty_levels(double render_scale) {
  std::erase_if(levels, [&](const TileLevel& l) {
    return l.tiles.empty() && !same_scale(l.scale, render_scale);
  });
}

double TileCache::render_scale(const TileView& view) const {
  if (floating) return floating->scale;
  const double s = std::max(1, view.scale_factor);
  if (view.has_animation == 1) return s * view.animation_scale;
  const double z = s * view.zoom;
  if (zoom_still <= 1) return std::exp2(std::round(std::log2(z)));
  return z;
}

geom::Rect TileCache::viewport(const TileView& view) {
  const double x0 = -view.pan_x / view.zoom;
  const double y0 = -view.pan_y / view.zoom;
  return geom::Rect{x0, y0, x0 + view.width / view.zoom, y0 + view.height / view.zoom};
}

VisibleRange TileCache::visible_range(const TileView& view, double scale) const {
  const geom::Rect vp = viewport(view);
  const double tw = tile_px / scale;
  return VisibleRange{scale, cell_index(vp.x0 / tw), cell_index(vp.x1 / tw), cell_index(vp.y0 / tw),
                      cell_index(vp.y1 / tw)};
}

}  // namespace render::tiles
