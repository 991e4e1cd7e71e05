#include "render/engine/engine.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/paint.hpp"
#include "render/tiles/cache.hpp"
#include "render/tiles/settings.hpp"

namespace render::engine {

namespace {

// Union that keeps a defined value against not-a-number.
void unite(std::optional<geom::Rect>& acc, const geom::Rect& r) {
  if (!acc) {
    acc = r;
    return;
  }
  auto lo = [](double a, double b) { return b < a ? b : a; };
  auto hi = [](double a, double b) { return b > a ? b : a; };
  acc->x0 = lo(acc->x0, r.x0);
  acc->y0 = lo(acc->y0, r.y0);
  acc->x1 = hi(acc->x1, r.x1);
  acc->y1 = hi(acc->y1, r.y1);
}

}  // namespace

RenderEngine::RenderEngine() = default;
RenderEngine::RenderEngine(RenderEngine&&) noexcept = default;

RenderEngine::~RenderEngine() {
  // Textures before the pool, the pool before the painter's nodes.
  tiles.reset();
}

RenderEngine RenderEngine::make(const model::Document& document, model::PageId page) {
  RenderEngine e;
  e.paint = std::make_unique<paint::PaintContext>(paint::PaintContext::make());
  paint::PaintContext::set_document(*e.paint, document);
  e.scene = scene::Scene::build(document, page, *e.paint->text);
  const std::int32_t base = tiles::saturate_i32(tiles::read_setting("MQL_TILE_BASE", 128));
  e.tiles = std::make_unique<tiles::TileCache>(tiles::TileCache::make(base));
  return e;
}

scene::SceneUpdate RenderEngine::update(const model::Document& document, model::PageId page) {
  const double start = stats::now_ms();
  paint::PaintContext::set_document(*paint, document);
  scene::SceneUpdate u = scene::Scene::update(scene, document, page, *paint->text, floating_ids);
  if (!floating_ids.empty() && u.rebuilt) {
    floating_ids.clear();
    tiles->drop_floating();
    tiles->clear();
  }
  tiles->invalidate(u.dirty);
  if (u.rebuilt && hidden) set_hidden_node(hidden);
  update_ms.push(stats::now_ms() - start);
  return u;
}

tiles::ScheduleReport RenderEngine::tick(const tiles::TileView& view) {
  paint::PaintContext::end_frame(*paint);
  const tiles::ScheduleReport r = tiles->schedule(scene, *paint, view, false, 0.0);
  tick_ms.push(r.elapsed_ms);
  installed.push(static_cast<double>(r.installed));
  return r;
}

tiles::ScheduleReport RenderEngine::render_complete(const tiles::TileView& view) {
  paint::PaintContext::end_frame(*paint);
  return tiles->schedule(scene, *paint, view, true, std::numeric_limits<double>::infinity());
}

void RenderEngine::draw(const tiles::TileView& view, GtkSnapshot* snapshot) {
  tiles->draw(scene, *paint, view, snapshot);
}

void RenderEngine::note_draw_time(double ms) {
  draw_ms.push(ms);
}

bool RenderEngine::settled(const tiles::TileView& view) const {
  return tiles->settled(view);
}

std::vector<model::NodeId> RenderEngine::hit_test(double x, double y, double tolerance) const {
  return scene::Scene::hit_test(scene, x, y, tolerance);
}

std::optional<geom::Rect> RenderEngine::item_union(model::NodeId id) const {
  const auto [first, second] = scene::Scene::items_of(scene, id);
  if (!first && !second) return std::nullopt;
  std::optional<geom::Rect> acc;
  if (first) unite(acc, scene.items[*first].bounds);
  if (second) unite(acc, scene.items[*second].bounds);
  return acc;
}

std::optional<geom::Rect> RenderEngine::node_bounds(model::NodeId id) const {
  std::optional<geom::Rect> acc;
  for (const model::NodeId m : scene.document.subtree_ids(id)) {
    if (const auto u = item_union(m)) unite(acc, *u);
  }
  if (acc) return acc;
  const model::NodeEntry* entry = scene.document.node(id);
  while (entry) {
    const std::optional<model::NodeId> parent = entry->parent.node_id();
    if (!parent) return std::nullopt;  // reached a page
    if (const auto u = item_union(*parent)) return u;
    entry = scene.document.node(*parent);
  }
  return std::nullopt;
}

void RenderEngine::set_hidden_node(std::optional<model::NodeId> id) {
  std::vector<geom::Rect> dirty;
  if (hidden) {
    if (const auto u = item_union(*hidden)) dirty.push_back(*u);
  }
  hidden = id;
  std::vector<std::size_t> items;
  if (id) {
    if (const auto first = scene::Scene::items_of(scene, *id).first) items.push_back(*first);
  }
  tiles->set_hidden_items(items);
  for (const geom::Rect& r : item_bounds(scene, items)) dirty.push_back(r);
  tiles->invalidate(dirty);
}

bool RenderEngine::set_outline_mode(bool on) {
  if (paint->outline_mode == on) return false;
  paint->outline_mode = on;
  paint->node_cache.clear();
  const geom::Rect everything{-1e11, -1e11, 1e11, 1e11};
  tiles->invalidate(std::span<const geom::Rect>(&everything, 1));
  return true;
}

bool RenderEngine::enable_gl_tiles(GdkDisplay* display) {
  return tiles->enable_gl(display);
}

std::vector<std::size_t> RenderEngine::floating_items(std::span<const model::NodeId> ids) const {
  std::vector<std::size_t> out;
  for (const model::NodeId id : ids) {
    for (const model::NodeId m : scene.document.subtree_ids(id)) {
      const auto [first, second] = scene::Scene::items_of(scene, m);
      if (first) out.push_back(*first);
      if (second) out.push_back(*second);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void RenderEngine::begin_floating(std::span<const model::NodeId> ids, const tiles::TileView& view) {
  const std::vector<std::size_t> items = floating_items(ids);
  if (items.empty()) return;
  floating_ids = item_ids(scene, items);
  tiles->begin_floating(scene, items, view);
}

void RenderEngine::prepare_floating(std::span<const model::NodeId> ids,
                                    const tiles::TileView& view) {
  tiles->prepare_floating(scene, *paint, floating_items(ids), view);
}

void RenderEngine::end_floating() {
  if (floating_ids.empty()) return;
  floating_ids.clear();
  tiles->end_floating(scene, *paint);
}

}  // namespace render::engine
