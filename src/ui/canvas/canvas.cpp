#include "ui/canvas/canvas.hpp"

#include <fmt/format.h>
#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "base/uuid.hpp"
#include "model/board.hpp"
#include "model/node.hpp"
#include "render/paint.hpp"
#include "render/scene.hpp"
#include "ui/canvas/handles.hpp"
#include "ui/canvas/select.hpp"
#include "ui/tools_layer/cursors.hpp"

namespace ui::canvas {
Canvas::Canvas(std::shared_ptr<CanvasHost> host, CanvasSurface& surface,
               base::CheckedCell<CanvasState>& state)
    : host_(std::move(host)), surface_(surface), state_(state) {
  const model::Document doc = host_->document();
  engine_.emplace(render::engine::RenderEngine::make(doc, host_->current_page()));
  auto st = state_.borrow_mut();
  st->selection = host_->selection();
  ++selection_serial_;
  st->a11y_dirty = true;
}

CanvasState Canvas::snapshot_state() const {
  return *state_.borrow();
}

// --- Viewport

geom::Point Canvas::screen_to_doc(double x, double y) const {
  return state_.borrow()->view.screen_to_doc({x, y});
}
geom::Point Canvas::doc_to_screen(double x, double y) const {
  return state_.borrow()->view.doc_to_screen({x, y});
}
double Canvas::zoom() const {
  return state_.borrow()->view.zoom;
}
geom::Point Canvas::pan() const {
  return state_.borrow()->view.pan;
}
geom::Affine Canvas::view_transform() const {
  return state_.borrow()->view.view_transform();
}
geom::Rect Canvas::visible_rect() const {
  return state_.borrow()->view.visible_rect();
}
Insets Canvas::insets() const {
  return state_.borrow()->view.insets;
}

render::tiles::TileView Canvas::view_params() const {
  const std::int32_t scale = std::max<std::int32_t>(surface_.scale_factor(), 1);
  const auto st = state_.borrow();
  render::tiles::TileView v;
  if (st->view.animation) {
    v.has_animation = 1;
    v.animation_scale = st->view.animation->target_zoom;
  }
  v.pan_x = st->view.pan.x;
  v.pan_y = st->view.pan.y;
  v.zoom = st->view.zoom;
  v.width = st->view.width;
  v.height = st->view.height;
  v.scale_factor = scale;
  return v;
}

void Canvas::set_insets(const Insets& insets) {
  bool changed = false;
  {
    auto st = state_.borrow_mut();
    changed = st->view.set_insets(insets);
  }
  if (changed) view_changed();
}

void Canvas::set_pan_zoom(geom::Point pan, double zoom) {
  {
    auto st = state_.borrow_mut();
    st->view.animation.reset();
    st->view.pan = pan;
    st->view.zoom = clamp_zoom(zoom);
  }
  ensure_ticking();
  view_changed();
}

void Canvas::zoom_to(geom::Point anchor, double zoom) {
  const std::int64_t now = surface_.now_us();
  const double ms = surface_.animation_ms();
  state_.borrow_mut()->view.zoom_to(anchor, zoom, now, ms);
  ensure_ticking();
  view_changed();
}

void Canvas::zoom_step(std::optional<geom::Point> anchor, double n) {
  const std::int64_t now = surface_.now_us();
  const double ms = surface_.animation_ms();
  state_.borrow_mut()->view.zoom_step(anchor, n, now, ms);
  ensure_ticking();
  view_changed();
}

void Canvas::zoom_to_centre(double zoom) {
  const geom::Point centre = state_.borrow()->view.view_centre();
  zoom_to(centre, zoom);
}

void Canvas::fit_rect(const geom::Rect& rect, double max_zoom) {
  const std::int64_t now = surface_.now_us();
  const double ms = surface_.animation_ms();
  state_.borrow_mut()->view.fit_rect(rect, max_zoom, now, ms);
  ensure_ticking();
  view_changed();
}

void Canvas::zoom_to_fit_content() {
  if (!engine_) return;
  const auto content = render::scene::Scene::content_bounds(engine_->scene);
  if (content) fit_rect(*content, 1.0);
}

void Canvas::zoom_to_selection() {
  const auto bounds = selection_bounds();
  if (bounds) fit_rect(*bounds, 4.0);
}

void Canvas::on_scroll(Modifiers mods, bool wheel, double dx, double dy,
                       std::optional<geom::Point> at) {
  const std::int64_t now = surface_.now_us();
  const double ms = surface_.animation_ms();
  {
    auto st = state_.borrow_mut();
    const geom::Point pointer = at ? *at : st->view.view_centre();
    st->view.scroll(mods.shift, mods.ctrl, wheel, dx, dy, pointer, now, ms);
  }
  ensure_ticking();
  view_changed();
}

void Canvas::pinch_begin() {
  auto st = state_.borrow_mut();
  st->pinch_start_zoom = st->view.zoom;
}

void Canvas::pinch_scale(double scale, std::optional<geom::Point> centre) {
  {
    auto st = state_.borrow_mut();
    const geom::Point c = centre ? *centre : st->view.view_centre();
    st->view.pinch(st->pinch_start_zoom, scale, c);
  }
  ensure_ticking();
  view_changed();
}

void Canvas::initial_fit() {
  const model::PageId page = host_->current_page();
  std::optional<model::PageId> fitted;
  double width = 0.0;
  double height = 0.0;
  {
    const auto st = state_.borrow();
    fitted = st->fitted_page;
    width = st->view.width;
    height = st->view.height;
  }
  if (fitted == page || !(width > 100.0) || !(height > 100.0) || !engine_) return;
  const auto content = render::scene::Scene::content_bounds(engine_->scene);
  if (!content) return;
  geom::Rect target = *content;
  const model::Document doc = host_->document();
  const std::vector<model::BoardInfo> boards = doc.board_infos(page);
  if (!boards.empty()) target = boards.front().bounds;
  auto st = state_.borrow_mut();
  st->fitted_page = page;
  if (const auto fit = st->view.fit_target(target, 1.0)) {
    st->view.animation.reset();
    st->view.zoom = fit->first;
    st->view.pan = fit->second;
  }
}

void Canvas::on_resized(double width, double height) {
  {
    auto st = state_.borrow_mut();
    st->view.width = width;
    st->view.height = height;
  }
  initial_fit();
  ensure_ticking();
  view_changed();
}

void Canvas::view_changed() {
  std::vector<std::shared_ptr<const std::function<void()>>> listeners;
  {
    auto st = state_.borrow_mut();
    st->a11y_dirty = true;
    listeners = st->view_listeners;
  }
  surface_.queue_draw();
  place_text_editor();
  for (const auto& listener : listeners) (*listener)();
}

void Canvas::add_view_listener(std::function<void()> listener) {
  state_.borrow_mut()->view_listeners.push_back(
      std::make_shared<const std::function<void()>>(std::move(listener)));
}

}  // namespace ui::canvas
