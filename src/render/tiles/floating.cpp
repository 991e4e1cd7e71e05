#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/paint.hpp"
#include "render/scene.hpp"
#include "render/tiles/cache.hpp"

namespace render::tiles {

namespace {

using Kind = TileJobKind::Kind;

constexpr std::int32_t kOverlayCell = std::numeric_limits<std::int32_t>::min();
constexpr double kMaxOverlayPixels = 4194304.0;  // 2048 x 2048
constexpr std::size_t kMaxPreparedCells = 16;

double edit_scale(const TileView& view) {
  const double s = std::max(1, view.scale_factor);
  return s * (view.has_animation == 1 ? view.animation_scale : view.zoom);
}

// The cells of a rectangle at tile width tw, column-major (column, then row).
std::vector<Cell> cells_of(const geom::Rect& u, double tw) {
  const std::int32_t c0 = cell_index(u.x0 / tw), c1 = cell_index(u.x1 / tw);
  const std::int32_t r0 = cell_index(u.y0 / tw), r1 = cell_index(u.y1 / tw);
  std::vector<Cell> out;
  if (span_cells(c0, c1, r0, r1) > kMaxCells) return out;
  for (std::int64_t k = c0; k <= c1; ++k) {
    for (std::int64_t r = r0; r <= r1; ++r) {
      out.push_back(Cell{static_cast<std::int32_t>(k), static_cast<std::int32_t>(r)});
    }
  }
  return out;
}

bool empty_clip(const scene::SceneItem& item) {
  return !item.clip || item.clip->empty();
}

graphene_rect_t cell_rect(Cell c, double tw) {
  return GRAPHENE_RECT_INIT(static_cast<float>(c.col * tw), static_cast<float>(c.row * tw),
                            static_cast<float>(tw), static_cast<float>(tw));
}

// min/max that keep a defined value against not-a-number.
double lo(double a, double b) {
  return std::isnan(a) ? b : (b < a ? b : a);
}
double hi(double a, double b) {
  return std::isnan(a) ? b : (b > a ? b : a);
}

}  // namespace

std::optional<geom::Rect> TileCache::object_bounds(const scene::Scene& scene,
                                                   std::span<const std::size_t> objects) const {
  std::optional<geom::Rect> u;
  for (const std::size_t idx : objects) {
    if (idx >= scene.items.size()) continue;
    const geom::Rect& b = scene.items[idx].bounds;
    if (!u) {
      u = b;
      continue;
    }
    u->x0 = lo(u->x0, b.x0);
    u->y0 = lo(u->y0, b.y0);
    u->x1 = hi(u->x1, b.x1);
    u->y1 = hi(u->y1, b.y1);
  }
  return u;
}

void TileCache::destroy_live_edit() {
  floating.reset();
}

void TileCache::prepare_floating(const scene::Scene& scene, paint::PaintContext& paint,
                                 std::span<const std::size_t> objects, const TileView& view) {
  if (floating || objects.empty()) return;
  const double scale = edit_scale(view);
  if (!(scale > 0.0) || !std::isfinite(scale)) return;
  const std::uint64_t id = ++next_edit_id;
  parked = ParkedEdit{
      std::vector<std::size_t>(objects.begin(), objects.end()), {}, {}, scale, id, frame};
  const std::optional<geom::Rect> u = object_bounds(scene, objects);
  if (!u) return;
  const std::unordered_set<std::size_t> set(objects.begin(), objects.end());
  const double tw = tile_px / scale;
  const std::int32_t c0 = cell_index(u->x0 / tw), c1 = cell_index(u->x1 / tw);
  const std::int32_t r0 = cell_index(u->y0 / tw), r1 = cell_index(u->y1 / tw);
  std::size_t made = 0;
  for (std::int64_t r = r0; r <= r1 && made < kMaxPreparedCells; ++r) {
    for (std::int64_t k = c0; k <= c1 && made < kMaxPreparedCells; ++k, ++made) {
      const auto col = static_cast<std::int32_t>(k), row = static_cast<std::int32_t>(r);
      submit(render_work(scene, paint, col, row, scale, &set, objects.front(), false), col, row,
             TileJobKind::under(id), scale, 0, 0.0f, tile_px, tile_px);
    }
  }
}

void TileCache::begin_floating(const scene::Scene& scene, std::span<const std::size_t> objects,
                               const TileView& view) {
  (void)scene;
  if (objects.empty()) return;
  const double scale = edit_scale(view);
  if (!(scale > 0.0) || !std::isfinite(scale)) return;
  if (floating) {
    levels.clear();
    destroy_live_edit();
  }
  std::erase_if(levels, [&](const TileLevel& l) { return !same_scale(l.scale, scale); });
  generation += 1;

  FloatingEdit edit;
  edit.objects.assign(objects.begin(), objects.end());
  edit.object_set =
      std::make_shared<const std::unordered_set<std::size_t>>(objects.begin(), objects.end());
  edit.scale = scale;
  bool took = false;
  if (parked && parked->objects == edit.objects && same_scale(parked->scale, scale)) {
    edit.id = parked->id;
    edit.under = std::move(parked->under);
    edit.over = std::move(parked->over);
    took = true;
  } else {
    edit.id = ++next_edit_id;
  }
  parked.reset();
  std::vector<Cell> under_cells;
  if (took) {
    for (const auto& kv : edit.under) under_cells.push_back(kv.first);
    std::sort(under_cells.begin(), under_cells.end());
  }
  floating = std::move(edit);
  for (const Cell c : under_cells) split_cell(c);
}

void TileCache::split_cell(Cell cell) {
  if (!floating || floating->ending || !floating->over.contains(cell)) return;
  const auto it = floating->under.find(cell);
  if (it == floating->under.end()) return;
  TextureRef texture = std::move(it->second);
  floating->under.erase(it);
  floating->pending.insert(cell);
  TileLevel& level = levels[level_for(floating->scale)];
  level.tiles[cell] = TileEntry{std::move(texture), frame, false, false};
}

void TileCache::end_floating(const scene::Scene& scene, paint::PaintContext& paint) {
  if (!floating || floating->ending) return;
  const std::optional<geom::Rect> u = object_bounds(scene, floating->objects);
  std::vector<Cell> pending(floating->pending.begin(), floating->pending.end());
  std::sort(pending.begin(), pending.end());
  generation += 1;
  floating->ending = true;
  if (u) invalidate(std::span<const geom::Rect>(&*u, 1));
  const double scale = floating->scale;
  for (const Cell c : pending) {
    if (!floating) break;  // an empty render may settle the last cell at once
    submit(render_work(scene, paint, c.col, c.row, scale, nullptr, std::nullopt, false), c.col,
           c.row, TileJobKind::settle(), scale, 0, 0.0f, tile_px, tile_px);
  }
  if (floating && pending.empty()) destroy_live_edit();
}

void TileCache::floating_frame(const scene::Scene& scene, paint::PaintContext& paint) {
  if (!floating) return;
  FloatingEdit& f = *floating;

  // 1. An ending edit waits for its settle renders, then hands its cells back.
  if (f.ending) {
    const bool settling =
        std::any_of(in_flight.begin(), in_flight.end(),
                    [](const auto& kv) { return kv.second.kind.kind == Kind::Settle; }) ||
        std::any_of(results.begin(), results.end(),
                    [](const TileResult& r) { return r.record.kind.kind == Kind::Settle; });
    if (settling) return;
    const CellSet cells = std::move(f.pending);
    const double scale = f.scale;
    destroy_live_edit();
    if (const auto li = find_level(scale)) {
      for (const Cell c : cells) {
        if (auto it = levels[*li].tiles.find(c); it != levels[*li].tiles.end()) {
          it->second.stale = true;
        }
      }
    }
    return;
  }

  const std::optional<geom::Rect> u = object_bounds(scene, f.objects);
  const std::uint64_t id = f.id;
  const double scale = f.scale;

  // 2. One texture of all floating objects, when they allow it.
  if (f.overlay.state == OverlayState::State::NotRequested) {
    bool ok = u.has_value();
    for (const std::size_t idx : f.objects) {
      if (!ok) break;
      ok = idx < scene.items.size() && empty_clip(scene.items[idx]) && scene.items[idx].blend == 0;
    }
    double x0 = 0, y0 = 0, w = 0, h = 0;
    if (ok) {
      x0 = std::floor(u->x0 * scale) - 1;
      y0 = std::floor(u->y0 * scale) - 1;
      const double x1 = std::ceil(u->x1 * scale) + 1;
      const double y1 = std::ceil(u->y1 * scale) + 1;
      w = x1 - x0;
      h = y1 - y0;
      ok = w > 0 && h > 0 && w * h <= kMaxOverlayPixels && std::isfinite(x0) && std::isfinite(y0);
    }
    if (!ok) {
      f.overlay.state = OverlayState::State::Unavailable;
    } else {
      OverlayState st;
      st.state = OverlayState::State::Requested;
      std::vector<NodeRef> layers;
      for (const std::size_t idx : f.objects) {
        const scene::SceneItem& item = scene.items[idx];
        st.placements.push_back(FloatingPlacement{item.transform, item.fingerprint});
        stats.painted += 1;
        paint::push_blended(layers, paint::render_item(paint, item, scale), item.blend);
      }
      st.x0 = x0;
      st.y0 = y0;
      st.w = static_cast<std::int32_t>(w);
      st.h = static_cast<std::int32_t>(h);
      f.overlay = std::move(st);
      std::optional<NodeRef> node;
      if (!layers.empty()) {
        NodeRef content = paint::join_nodes(layers);
        GtkSnapshot* s = gtk_snapshot_new();
        const graphene_point_t offset =
            GRAPHENE_POINT_INIT(-static_cast<float>(x0), -static_cast<float>(y0));
        gtk_snapshot_translate(s, &offset);
        gtk_snapshot_scale(s, static_cast<float>(scale), static_cast<float>(scale));
        gtk_snapshot_append_node(s, content.get());
        if (GskRenderNode* n = gtk_snapshot_free_to_node(s)) node = NodeRef::adopt(n);
      }
      submit(std::move(node), kOverlayCell, kOverlayCell, TileJobKind::overlay(id), scale, 0, 0.0f,
             static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
      if (!floating) return;
    }
  }

  // 3. The footprint of the objects now.
  if (!u) return;
  const double tw = tile_px / scale;
  const std::vector<Cell> footprint = cells_of(*u, tw);
  const CellSet in_footprint(footprint.begin(), footprint.end());
  std::erase_if(floating->under, [&](const auto& kv) { return !in_footprint.contains(kv.first); });

  // 4. Under pictures.
  const auto* objects = floating->object_set.get();
  const std::size_t lowest = floating->lowest();
  const std::size_t highest = floating->highest();
  for (const Cell c : footprint) {
    if (!floating) return;
    if (floating->pending.contains(c) || floating->under.contains(c)) continue;
    if (by_key.contains(TileKey::make(scale, c.col, c.row, TileJobKind::under(id)))) continue;
    submit(render_work(scene, paint, c.col, c.row, scale, objects, lowest, false), c.col, c.row,
           TileJobKind::under(id), scale, 0, 0.0f, tile_px, tile_px);
  }

  // 5. Over pictures: what lies above every floating object.
  for (const Cell c : footprint) {
    if (!floating) return;
    if (floating->over.contains(c)) continue;
    if (by_key.contains(TileKey::make(scale, c.col, c.row, TileJobKind::over(id)))) continue;
    scene::Scene::items_in_rect(scene, geom::Point{c.col * tw, c.row * tw},
                                geom::Point{(c.col + 1.0) * tw, (c.row + 1.0) * tw}, scratch_);
    std::vector<std::size_t> above;
    bool inseparable = false;
    for (const std::size_t idx : scratch_) {
      if (idx < lowest || objects->contains(idx) || hidden.contains(idx)) continue;
      if (idx < highest || scene.items[idx].blend != 0) {
        inseparable = true;
        break;
      }
      above.push_back(idx);
    }
    if (inseparable) {
      floating->over[c] = OverEntry{true, TextureRef()};
      split_cell(c);
      continue;
    }
    submit(tile_work(scene, paint, c.col, c.row, scale, above, false), c.col, c.row,
           TileJobKind::over(id), scale, 0, 0.0f, tile_px, tile_px);
  }
  if (!floating) return;

  // 6. Pending cells the objects have left are rendered again without them.
  std::vector<Cell> left;
  for (const Cell c : floating->pending) {
    if (!in_footprint.contains(c)) left.push_back(c);
  }
  std::sort(left.begin(), left.end());
  for (const Cell c : left) {
    if (!floating) return;
    if (by_key.contains(TileKey::make(scale, c.col, c.row, TileJobKind::settle()))) continue;
    submit(render_work(scene, paint, c.col, c.row, scale, objects, std::nullopt, false), c.col,
           c.row, TileJobKind::settle(), scale, 0, 0.0f, tile_px, tile_px);
  }
}

bool TileCache::install_floating(TileResult& r) {
  const Cell cell{r.record.col, r.record.row};
  switch (r.record.kind.kind) {
    case Kind::Normal:
      return false;
    case Kind::Under:
    case Kind::Over: {
      if (r.record.cancelled) return false;
      const bool under = r.record.kind.kind == Kind::Under;
      const std::uint64_t id = r.record.kind.payload;
      if (floating && floating->id == id && !floating->ending) {
        if (under) {
          floating->under[cell] = std::move(r.texture);
        } else {
          floating->over[cell] = OverEntry{false, std::move(r.texture)};
        }
        split_cell(cell);
      } else if (parked && parked->id == id) {
        if (under) {
          parked->under[cell] = std::move(r.texture);
        } else {
          parked->over[cell] = OverEntry{false, std::move(r.texture)};
        }
      }
      return false;
    }
    case Kind::Settle: {
      if (r.record.generation != generation || !floating) return false;
      TileLevel& level = levels[level_for(floating->scale)];
      level.tiles[cell] = TileEntry{std::move(r.texture), frame, r.record.cancelled, false};
      floating->pending.erase(cell);
      floating->over.erase(cell);
      floating->under.erase(cell);
      if (floating->ending && floating->pending.empty()) destroy_live_edit();
      return true;
    }
    case Kind::Overlay: {
      if (!floating || floating->id != r.record.kind.payload || floating->ending ||
          floating->overlay.state != OverlayState::State::Requested) {
        return false;
      }
      floating->overlay.state = OverlayState::State::Ready;
      floating->overlay.texture = std::move(r.texture);
      return false;
    }
  }
  return false;
}

void TileCache::draw_floating(const scene::Scene& scene, paint::PaintContext& paint,
                              const TileView& view, GtkSnapshot* snapshot) {
  if (!floating) return;
  const FloatingEdit& f = *floating;
  const std::optional<std::size_t> li = find_level(f.scale);
  if (!li) return;
  const TileLevel& level = levels[*li];
  const double c = std::max(1, view.scale_factor);
  const double ox = std::round(view.pan_x * c) / c;
  const double oy = std::round(view.pan_y * c) / c;
  const double tw = tile_px / f.scale;
  const geom::Rect vp = viewport(view);
  const VisibleRange range{f.scale, cell_index(vp.x0 / tw), cell_index(vp.x1 / tw),
                           cell_index(vp.y0 / tw), cell_index(vp.y1 / tw)};

  struct Listed {
    Cell cell;
    bool pending;
  };
  std::vector<Listed> list;
  for (const Cell p : f.pending) {
    if (range.contains(p)) list.push_back({p, true});
  }
  const std::optional<geom::Rect> u = object_bounds(scene, f.objects);
  if (!f.ending && u) {
    for (const Cell k : cells_of(*u, tw)) {
      if (range.contains(k) && !f.pending.contains(k)) list.push_back({k, false});
    }
  }
  std::sort(list.begin(), list.end(),
            [](const Listed& a, const Listed& b) { return a.cell < b.cell; });

  gtk_snapshot_save(snapshot);
  const graphene_point_t origin =
      GRAPHENE_POINT_INIT(static_cast<float>(ox), static_cast<float>(oy));
  gtk_snapshot_translate(snapshot, &origin);
  gtk_snapshot_scale(snapshot, static_cast<float>(view.zoom), static_cast<float>(view.zoom));

  auto level_texture = [&](Cell cell) -> GdkTexture* {
    const auto it = level.tiles.find(cell);
    return it == level.tiles.end() ? nullptr : it->second.texture.get();
  };

  // Fast path: the objects moved together, unchanged, so three kinds of
  // textures show the whole edit and nothing is painted.
  bool fast = !f.ending && f.overlay.state == OverlayState::State::Ready &&
              f.objects.size() == f.overlay.placements.size();
  double dx = 0.0, dy = 0.0;
  for (std::size_t i = 0; fast && i < f.objects.size(); ++i) {
    const std::size_t idx = f.objects[i];
    if (idx >= scene.items.size()) {
      fast = false;
      break;
    }
    const scene::SceneItem& item = scene.items[idx];
    const FloatingPlacement& p = f.overlay.placements[i];
    const geom::Affine& t = item.transform;
    if (item.fingerprint != p.fingerprint || !empty_clip(item) ||
        std::abs(t.a - p.transform.a) > 1e-9 || std::abs(t.b - p.transform.b) > 1e-9 ||
        std::abs(t.c - p.transform.c) > 1e-9 || std::abs(t.d - p.transform.d) > 1e-9) {
      fast = false;
      break;
    }
    const double ex = t.e - p.transform.e, ey = t.f - p.transform.f;
    if (i == 0) {
      dx = ex;
      dy = ey;
    } else if (std::abs(ex - dx) > 1e-6 || std::abs(ey - dy) > 1e-6) {
      fast = false;
    }
  }
  for (const Listed& l : list) {
    if (!fast) break;
    if (!l.pending) continue;
    const auto it = f.over.find(l.cell);
    if (it == f.over.end() || it->second.inseparable) fast = false;
  }

  if (fast) {
    for (const Listed& l : list) {
      if (!l.pending) continue;
      if (GdkTexture* t = level_texture(l.cell)) {
        const graphene_rect_t r = cell_rect(l.cell, tw);
        gtk_snapshot_append_texture(snapshot, t, &r);
      }
    }
    if (f.overlay.texture) {
      const OverlayState& o = f.overlay;
      const graphene_rect_t r =
          GRAPHENE_RECT_INIT(static_cast<float>((std::round(dx * f.scale) + o.x0) / f.scale),
                             static_cast<float>((std::round(dy * f.scale) + o.y0) / f.scale),
                             static_cast<float>(o.w / f.scale), static_cast<float>(o.h / f.scale));
      gtk_snapshot_append_texture(snapshot, o.texture.get(), &r);
    }
    for (const Listed& l : list) {
      if (!l.pending) continue;
      if (GdkTexture* t = f.over.at(l.cell).texture.get()) {
        const graphene_rect_t r = cell_rect(l.cell, tw);
        gtk_snapshot_append_texture(snapshot, t, &r);
      }
    }
    gtk_snapshot_restore(snapshot);
    return;
  }

  // Live painting, cell by cell.
  const std::size_t lowest = f.lowest();
  auto live = [&](std::vector<NodeRef>& nodes, std::size_t idx) {
    const scene::SceneItem& item = scene.items[idx];
    stats.painted += 1;
    paint::push_blended(nodes, paint::render_item(paint, item, f.scale), item.blend);
  };
  for (const Listed& l : list) {
    const graphene_rect_t rect = cell_rect(l.cell, tw);
    scene::Scene::items_in_rect(scene, geom::Point{l.cell.col * tw, l.cell.row * tw},
                                geom::Point{(l.cell.col + 1.0) * tw, (l.cell.row + 1.0) * tw},
                                scratch_);
    std::vector<NodeRef> nodes;
    if (l.pending) {
      if (GdkTexture* t = level_texture(l.cell)) {
        nodes.push_back(NodeRef::adopt(gsk_texture_node_new(t, &rect)));
      }
      const auto over = f.over.find(l.cell);
      if (over != f.over.end() && !over->second.inseparable) {
        for (const std::size_t idx : scratch_) {
          if (f.object_set->contains(idx)) live(nodes, idx);
        }
        if (over->second.texture) {
          nodes.push_back(NodeRef::adopt(gsk_texture_node_new(over->second.texture.get(), &rect)));
        }
      } else {
        for (const std::size_t idx : scratch_) {
          if (idx >= lowest && !hidden.contains(idx)) live(nodes, idx);
        }
      }
    } else {
      for (const std::size_t idx : scratch_) {
        if (f.object_set->contains(idx)) live(nodes, idx);
      }
    }
    if (nodes.empty()) continue;
    gtk_snapshot_push_clip(snapshot, &rect);
    gtk_snapshot_append_node(snapshot, paint::join_nodes(nodes).get());
    gtk_snapshot_pop(snapshot);
  }
  gtk_snapshot_restore(snapshot);
}

}  // namespace render::tiles
