#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "base/check.hpp"
#include "render/paint.hpp"
#include "render/scene.hpp"
#include "render/tiles/cache.hpp"

namespace render::tiles {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

enum class RequestKind : std::uint8_t { Missing = 0, Stale = 1, Prefetch = 2 };

struct TileRequest {
  std::int32_t col = 0;
  std::int32_t row = 0;
  RequestKind kind = RequestKind::Missing;
  float priority = 0.0f;
};

constexpr std::size_t kMaxInFlight = 96;
std::int32_t tile_edge(std::int32_t base, std::int32_t scale_factor) {
  const std::int64_t s = std::max(1, scale_factor);
  return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t(base) * s * s, kMaxTilePx));
}

}  // namespace

ScheduleReport TileCache::schedule(const scene::Scene& scene, paint::PaintContext& paint,
                                   const TileView& view, bool synchronous, double budget_ms) {
  // 1. Frame and tile edge.
  frame += 1;
  set_tile_px(tile_edge(base, view.scale_factor));

  // 2, 3. View history.
  bool zoom_changed = false;
  if (std::abs(view.zoom - last_zoom) > 1e-9) {
    last_zoom = view.zoom;
    zoom_still = 0;
    zoom_changed = true;
  } else if (zoom_still < std::numeric_limits<std::uint32_t>::max()) {
    zoom_still += 1;
  }
  if (!has_last_pan) {
    last_pan_x = view.pan_x;
    last_pan_y = view.pan_y;
    has_last_pan = true;
  }
  if (view.pan_x == last_pan_x && view.pan_y == last_pan_y && !zoom_changed) {
    if (pan_still < std::numeric_limits<std::uint32_t>::max()) pan_still += 1;
  } else {
    pan_still = 0;
  }
  auto movement = [](double m) { return std::abs(m) > 160.0 ? 0.0 : m; };
  pan_velocity_x = 0.6 * pan_velocity_x + 0.4 * movement(view.pan_x - last_pan_x);
  pan_velocity_y = 0.6 * pan_velocity_y + 0.4 * movement(view.pan_y - last_pan_y);
  last_pan_x = view.pan_x;
  last_pan_y = view.pan_y;

  // 4.
  const auto start = Clock::now();
  ScheduleReport report;
  const bool sync_all = synchronous && budget_ms >= std::numeric_limits<double>::infinity();
  auto finish = [&] {
    report.queued = in_flight.size() + results.size();
    report.elapsed_ms = ms_since(start);
    return report;
  };

  // 5.
  const double scale = render_scale(view);
  if (!(scale > 0.0) || !std::isfinite(scale) || !(view.zoom > 0.0) || !std::isfinite(view.zoom)) {
    return finish();
  }
  levels[level_for(scale)].last_used = frame;

  // 6. Budgets.
  const bool moving = pan_still <= 1;
  double time_budget = moving ? settings.ms : settings.idle_ms;
  std::uint64_t upload = moving ? settings.install_bytes : settings.install_idle_bytes;
  if (sync_all) {
    time_budget = std::numeric_limits<double>::infinity();
    upload = std::numeric_limits<std::uint64_t>::max();
  } else if (synchronous) {
    time_budget = budget_ms;
  }

  // 7.
  const VisibleRange visible = visible_range(view, scale);
  take_results();
  report.installed = install_results(upload, visible);

  // 8, 9. Floating edits.
  if (floating) floating_frame(scene, paint);
  if (parked && frame - parked->frame > 600) parked.reset();

  // 10.
  draft = zoom_still < 2 ? true : view.has_animation == 1;

  // 11. Visible requests.
  const double tw = tile_px / scale;
  const geom::Rect vp = viewport(view);
  const TileLevel* level = nullptr;
  if (const auto li = find_level(scale)) level = &levels[*li];
  auto fresh = [&](Cell c) {
    if (!level) return false;
    const auto it = level->tiles.find(c);
    if (it == level->tiles.end()) return false;
    return !it->second.stale && !(it->second.draft && !draft);
  };
  auto stored = [&](Cell c) { return level && level->tiles.contains(c); };
  auto pending = [&](Cell c) { return floating && floating->pending.contains(c); };

  std::vector<TileRequest> requests;
  if (span_cells(visible.c0, visible.c1, visible.r0, visible.r1) <= kMaxCells) {
    const double cx = (vp.x0 + vp.x1) * 0.5 / tw;
    const double cy = (vp.y0 + vp.y1) * 0.5 / tw;
    for (std::int64_t r = visible.r0; r <= visible.r1; ++r) {
      for (std::int64_t k = visible.c0; k <= visible.c1; ++k) {
        const auto col = static_cast<std::int32_t>(k), row = static_cast<std::int32_t>(r);
        const Cell c{col, row};
        if (fresh(c)) continue;
        const auto prio = static_cast<float>((col + 0.5 - cx) * (col + 0.5 - cx) +
                                             (row + 0.5 - cy) * (row + 0.5 - cy));
        if (stored(c)) {
          if (pending(c)) continue;
          report.stale += 1;
          requests.push_back({col, row, RequestKind::Stale, prio});
        } else {
          report.missing += 1;
          requests.push_back({col, row, RequestKind::Missing, prio});
        }
      }
    }
  }

  // 12. Prefetch along the pan.
  if (requests.empty()) {
    const double ox = pan_velocity_x / view.zoom * 20.0;
    const double oy = pan_velocity_y / view.zoom * 20.0;
    const double ax0 = std::min(vp.x0, vp.x0 - ox), ax1 = std::max(vp.x1, vp.x1 - ox);
    const double ay0 = std::min(vp.y0, vp.y0 - oy), ay1 = std::max(vp.y1, vp.y1 - oy);
    const std::int32_t c0 = grown(cell_index(ax0 / tw), -1), c1 = grown(cell_index(ax1 / tw), 1);
    const std::int32_t r0 = grown(cell_index(ay0 / tw), -1), r1 = grown(cell_index(ay1 / tw), 1);
    const double cx = (ax0 + ax1) * 0.5 / tw;
    const double cy = (ay0 + ay1) * 0.5 / tw;
    if (span_cells(c0, c1, r0, r1) <= kMaxCells) {
      for (std::int64_t r = r0; r <= r1; ++r) {
        for (std::int64_t k = c0; k <= c1; ++k) {
          const auto col = static_cast<std::int32_t>(k), row = static_cast<std::int32_t>(r);
          const Cell c{col, row};
          if (visible.contains(c) || fresh(c) || pending(c)) continue;
          const auto prio = static_cast<float>((col + 0.5 - cx) * (col + 0.5 - cx) +
                                               (row + 0.5 - cy) * (row + 0.5 - cy));
          requests.push_back({col, row, RequestKind::Prefetch, prio});
        }
      }
    }
  }

  // 13.
  for (const TileRequest& r : requests) {
    MQL_CHECK(!std::isnan(r.priority), "tile request priority is not a number");
  }
  std::sort(requests.begin(), requests.end(), [](const TileRequest& a, const TileRequest& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.priority < b.priority;
  });

  // 14.
  struct Want {
    std::uint8_t kind;
    float priority;
  };
  std::unordered_map<TileKey, Want, TileKeyHash> wanted;
  wanted.reserve(requests.size());
  const TileJobKind normal = TileJobKind::normal(draft);
  for (const TileRequest& r : requests) {
    wanted.emplace(TileKey::make(scale, r.col, r.row, normal),
                   Want{static_cast<std::uint8_t>(r.kind), r.priority});
  }

  // 15. Drop queued jobs nobody wants any more; re-rank the rest.
  if (pool) {
    const std::vector<std::uint64_t> removed =
        pool->cancel([&](std::uint64_t id, std::uint8_t& cls, float& prio) {
          const auto it = in_flight.find(id);
          if (it == in_flight.end()) return false;
          if (it->second.kind.kind != TileJobKind::Kind::Normal) {
            cls = 0;
            prio = 0.0f;
            return true;
          }
          if (wanted.empty()) return false;
          const auto w = wanted.find(it->second.key);
          if (w == wanted.end()) return false;
          cls = w->second.kind;
          prio = w->second.priority;
          return true;
        });
    for (std::uint64_t id : removed) {
      const auto it = in_flight.find(id);
      if (it == in_flight.end()) continue;
      if (const auto k = by_key.find(it->second.key); k != by_key.end() && k->second == id) {
        by_key.erase(k);
      }
      in_flight.erase(it);
    }
  }

  // 16. Submission.
  const std::unordered_set<std::size_t>* exclusion =
      floating && !floating->ending ? floating->object_set.get() : nullptr;
  const std::uint64_t tile_bytes = std::uint64_t(tile_px) * std::uint64_t(tile_px) * 4;
  std::size_t submitted = 0;
  if (!synchronous)
    text_deadline_ = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double, std::milli>(time_budget));
  for (const TileRequest& r : requests) {
    const TileKey key = TileKey::make(scale, r.col, r.row, normal);
    if (by_key.contains(key)) continue;
    if (!sync_all) {
      if (in_flight.size() >= kMaxInFlight) break;
      // Saturating: four frames of the moving upload budget.
      const std::uint64_t limit =
          settings.install_bytes > std::numeric_limits<std::uint64_t>::max() / 4
              ? std::numeric_limits<std::uint64_t>::max()
              : settings.install_bytes * 4;
      if (tile_bytes * results.size() >= limit) break;
      if (submitted > 0 && ms_since(start) > time_budget) break;
    }
    const auto build_start = Clock::now();
    TileWork work = render_work(scene, paint, r.col, r.row, scale, exclusion, std::nullopt, draft);
    stats.build_ms_max = std::max(stats.build_ms_max, ms_since(build_start));
    if (work.unfinished) break;  // its other texts in the next frames
    submit(std::move(work), r.col, r.row, normal, scale, static_cast<std::uint8_t>(r.kind),
           r.priority, tile_px, tile_px);
    submitted += 1;
  }

  text_deadline_.reset();

  // 17. Finish now, or give the GTK thread's jobs their slice.
  if (sync_all) {
    while (!in_flight.empty()) {
      std::optional<pool::RenderedTile> r = pool ? pool->wait_result() : std::nullopt;
      if (!r) {
        in_flight.clear();
        by_key.clear();
        break;
      }
      const auto it = in_flight.find(r->id);
      if (it == in_flight.end()) continue;
      TileJobRecord record = it->second;
      in_flight.erase(it);
      if (const auto k = by_key.find(record.key); k != by_key.end() && k->second == r->id) {
        by_key.erase(k);
      }
      results.push_back(TileResult{std::move(record), r->id, std::move(r->texture), r->ms});
    }
    report.installed += install_results(std::numeric_limits<std::uint64_t>::max(), visible);
  } else if (pool) {
    const double t = pan_still >= 2 ? settings.text_idle_ms : settings.text_ms;
    const double spent = ms_since(start);
    const double local_budget = std::min(std::max(t, 3.0), std::max(3.0, time_budget - spent));
    const auto local_start = Clock::now();
    bool ran = false;
    do {
      ran = pool->run_local();
    } while (ran && ms_since(local_start) < local_budget);
  }

  // 18.
  retain_window(vp);
  evict_to_budget(visible);
  drop_empty_levels(scale);
  return finish();
}

bool TileCache::settled(const TileView& view) const {
  const double scale = render_scale(view);
  const std::optional<std::size_t> li = find_level(scale);
  if (!li) return false;
  const TileLevel& level = levels[*li];
  const double tw = tile_px / scale;
  const geom::Rect vp = viewport(view);
  const std::int32_t c0 = grown(cell_index(vp.x0 / tw), -1), c1 = grown(cell_index(vp.x1 / tw), 1);
  const std::int32_t r0 = grown(cell_index(vp.y0 / tw), -1), r1 = grown(cell_index(vp.y1 / tw), 1);
  const std::int64_t cells = span_cells(c0, c1, r0, r1);
  if (cells == 0) return true;
  if (cells > kMaxCells) return false;
  for (std::int64_t r = r0; r <= r1; ++r) {
    for (std::int64_t k = c0; k <= c1; ++k) {
      const auto it =
          level.tiles.find(Cell{static_cast<std::int32_t>(k), static_cast<std::int32_t>(r)});
      if (it == level.tiles.end() || it->second.stale || it->second.draft) return false;
    }
  }
  return true;
}

std::optional<NodeRef> TileCache::render_tile(const scene::Scene& scene, paint::PaintContext& paint,
                                              std::int32_t col, std::int32_t row, double scale,
                                              const std::unordered_set<std::size_t>* exclusion,
                                              std::optional<std::size_t> index_limit,
                                              bool draft_tile) {
  std::vector<std::size_t> picked;
  pick_items(scene, col, row, scale, exclusion, index_limit, picked);
  return tile_node(scene, paint, col, row, scale, picked, draft_tile);
}

TileWork TileCache::render_work(const scene::Scene& scene, paint::PaintContext& paint,
                                std::int32_t col, std::int32_t row, double scale,
                                const std::unordered_set<std::size_t>* exclusion,
                                std::optional<std::size_t> index_limit, bool draft_tile) {
  std::vector<std::size_t> picked;
  pick_items(scene, col, row, scale, exclusion, index_limit, picked);
  return tile_work(scene, paint, col, row, scale, picked, draft_tile);
}

void TileCache::pick_items(const scene::Scene& scene, std::int32_t col, std::int32_t row,
                           double scale, const std::unordered_set<std::size_t>* exclusion,
                           std::optional<std::size_t> index_limit,
                           std::vector<std::size_t>& picked) {
  const double tw = tile_px / scale;
  scene::Scene::items_in_rect(scene, geom::Point{col * tw, row * tw},
                              geom::Point{(col + 1.0) * tw, (row + 1.0) * tw}, scratch_);
  picked.clear();
  picked.reserve(scratch_.size());
  for (const std::size_t idx : scratch_) {
    if (exclusion && exclusion->contains(idx)) continue;
    if (index_limit && idx >= *index_limit) continue;
    if (hidden.contains(idx)) continue;
    picked.push_back(idx);
  }
}

std::optional<NodeRef> TileCache::tile_node(const scene::Scene& scene, paint::PaintContext& paint,
                                            std::int32_t col, std::int32_t row, double scale,
                                            std::span<const std::size_t> items, bool draft_tile) {
  const double threshold = draft_tile ? settings.lod_draft : settings.lod;
  const double tw = tile_px / scale;
  const geom::Rect cell{col * tw, row * tw, (col + 1.0) * tw, (row + 1.0) * tw};
  std::vector<NodeRef> layers;
  for (const std::size_t idx : items) {
    const scene::SceneItem& item = scene.items[idx];
    double w = item.bounds.width();
    double h = item.bounds.height();
    if (std::isnan(w)) w = h;
    if (std::isnan(h)) h = w;
    const double size = std::max(w, h) * scale;
    stats.painted += 1;
    // Tiny objects become one flat rectangle; a group is never simplified.
    if (threshold > size && !item.sub_items) {
      std::optional<NodeRef> flat = paint::placeholder_node(paint, item);
      if (!flat) continue;
      paint::push_blended(layers, std::move(*flat), item.blend);
    } else {
      paint::push_blended(layers, paint::render_item_within(paint, item, scale, cell), item.blend);
    }
  }
  if (layers.empty()) return std::nullopt;
  NodeRef content = paint::join_nodes(layers);
  GtkSnapshot* s = gtk_snapshot_new();
  const graphene_point_t offset =
      GRAPHENE_POINT_INIT(-static_cast<float>(col) * static_cast<float>(tile_px),
                          -static_cast<float>(row) * static_cast<float>(tile_px));
  gtk_snapshot_translate(s, &offset);
  gtk_snapshot_scale(s, static_cast<float>(scale), static_cast<float>(scale));
  gtk_snapshot_append_node(s, content.get());
  GskRenderNode* node = gtk_snapshot_free_to_node(s);
  if (node == nullptr) return std::nullopt;
  return NodeRef::adopt(node);
}

void TileCache::submit(std::optional<NodeRef> node, std::int32_t col, std::int32_t row,
                       TileJobKind kind, double scale, std::uint8_t priority_class, float priority,
                       std::int32_t width, std::int32_t height) {
  submit(TileWork{std::move(node), nullptr}, col, row, kind, scale, priority_class, priority, width,
         height);
}

void TileCache::submit(TileWork work, std::int32_t col, std::int32_t row, TileJobKind kind,
                       double scale, std::uint8_t priority_class, float priority,
                       std::int32_t width, std::int32_t height) {
  TileJobRecord record{
      kind, TileKey::make(scale, col, row, kind), scale, col, row, generation, tile_px, false};
  if (work.empty()) {
    (void)install(TileResult{std::move(record), 0, TextureRef(), 0.0});
    return;
  }
  const std::uint64_t id = ++next_job_id;
  by_key[record.key] = id;
  in_flight[id] = record;
  if (!pool) {
    pool = pool::TilePool::make(settings.threads, std::move(gl_state));
    gl_state.reset();
  }
  pool->submit(pool::TileJob{work.node ? std::move(*work.node) : NodeRef(), id, priority_class,
                             priority, std::max(width, 1), std::max(height, 1), false,
                             std::move(work.drawing)});
}

}  // namespace render::tiles
