// The canvas's frames: the tick, following the document and the page, live
// previews, the overlay and the outline view.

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

// --- Frames

void Canvas::ensure_ticking() {
  {
    auto st = state_.borrow_mut();
    if (st->ticking) return;
    st->ticking = true;
  }
  surface_.add_tick();
}

bool Canvas::on_tick(std::int64_t now) {
  std::optional<std::int64_t> previous;
  bool animating = false;
  bool gesture_running = false;
  {
    auto st = state_.borrow_mut();
    previous = st->last_frame_time;
    st->last_frame_time = now;
    animating = st->view.step_animation(now);
    gesture_running = st->interaction.has_value();
  }
  const bool redraw_wanted = gesture_running || (engine_ && !engine_->floating_ids.empty());
  const render::tiles::TileView view = view_params();
  bool engine_drew = false;
  bool more_work = false;
  if (engine_) {
    const render::tiles::ScheduleReport r = engine_->tick(view);
    engine_drew = r.installed > 0;
    more_work = r.queued > 0 || r.missing > 0 || r.stale > 0 || !engine_->settled(view);
  }
  if ((animating || redraw_wanted) && previous) {
    state_.borrow_mut()->frame_intervals.push(static_cast<double>(now - *previous) / 1000.0);
  }
  bool keep = true;
  if (animating) {
    surface_.queue_draw();
    view_changed();
  } else if (engine_drew) {
    surface_.queue_draw();
    keep = more_work || redraw_wanted;
  } else if (redraw_wanted) {
    surface_.queue_draw();
  } else {
    keep = more_work;
  }
  if (!keep) {
    auto st = state_.borrow_mut();
    st->ticking = false;
    st->last_frame_time.reset();
  }
  return keep;
}

void Canvas::apply_page_memory() {
  const model::PageId page = host_->current_page();
  bool refit = false;
  {
    auto st = state_.borrow_mut();
    if (!st->fitted_page || *st->fitted_page == page) return;
    st->page_views[*st->fitted_page] = PageView{st->view.pan, st->view.zoom};
    const auto it = st->page_views.find(page);
    if (it != st->page_views.end()) {
      st->view.animation.reset();
      st->view.zoom = it->second.zoom;
      st->view.pan = it->second.pan;
      st->fitted_page = page;
    } else {
      st->fitted_page.reset();
      refit = true;
    }
  }
  if (refit) {
    double w = 0.0;
    double h = 0.0;
    {
      const auto st = state_.borrow();
      w = st->view.width;
      h = st->view.height;
    }
    on_resized(w, h);
  }
}

void Canvas::on_document_changed(bool selection_only) {
  if (selection_only) {
    sync_from_host();
    // Another object chosen elsewhere (the layers list, a command) ends
    // the edit; an empty selection is also what Draw mode shows.
    std::optional<model::NodeId> editing;
    {
      const auto st = state_.borrow();
      if (st->text_edit) editing = st->text_edit->node;
    }
    if (editing) {
      const std::vector<model::NodeId> chosen = host_->selection();
      if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), *editing) == chosen.end())
        end_text_edit();
    }
    return;
  }
  const model::Document doc = host_->document();
  const model::PageId page = host_->current_page();
  if (engine_) {
    (void)engine_->update(doc, page);
    if (state_.borrow()->render_all_on_update) (void)engine_->render_complete(view_params());
  }
  apply_page_memory();
  refresh_text_edit();
  ensure_ticking();
  surface_.queue_draw();
  view_changed();
}

void Canvas::begin_live(std::span<const model::NodeId> ids) {
  if (engine_) engine_->begin_floating(ids, view_params());
  ensure_ticking();
}

void Canvas::prepare_live(std::span<const model::NodeId> ids) {
  if (engine_) engine_->prepare_floating(ids, view_params());
  ensure_ticking();
}

void Canvas::set_overlay(std::shared_ptr<CanvasOverlay> overlay) {
  std::shared_ptr<CanvasOverlay> previous;
  {
    auto st = state_.borrow_mut();
    previous = std::exchange(st->overlay, std::move(overlay));
  }
  previous.reset();
  surface_.queue_draw();
}

void Canvas::queue_draw() {
  surface_.queue_draw();
}

void Canvas::show_cursor(std::string_view name) {
  surface_.set_cursor(name);
}

void Canvas::set_entered_group(std::optional<model::NodeId> group) {
  state_.borrow_mut()->entered_group = group;
  view_changed();
}

std::shared_ptr<CanvasOverlay> Canvas::overlay() const {
  return state_.borrow()->overlay;
}

bool Canvas::set_outline(bool on) {
  if (!engine_ || !engine_->set_outline_mode(on)) return false;
  ensure_ticking();
  surface_.queue_draw();
  view_changed();
  return true;
}

bool Canvas::outline() const {
  return engine_ && engine_->paint && engine_->paint->outline_mode;
}

bool Canvas::is_previewing() const {
  return state_.borrow()->live_preview || host_->typed_line_previewing();
}

}  // namespace ui::canvas
