// The canvas's pointer and keys: the press, drag and release machine, the
// cursors and the readout of a gesture in progress.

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

namespace {

// A started move, resize or rotate has opened a preview on the host.
bool preview_started(const Interaction& i) {
  if (const auto* m = std::get_if<gesture::Move>(&i)) return m->started;
  if (const auto* r = std::get_if<gesture::Resize>(&i)) return r->started;
  if (const auto* r = std::get_if<gesture::Rotate>(&i)) return r->started;
  return false;
}

}  // namespace

// --- Pointer and keys

bool Canvas::is_creation_tool(std::string_view tool) {
  static constexpr std::string_view kTools[] = {"line",    "zoom",    "text",     "frame",
                                                "ellipse", "browser", "rectangle"};
  return std::find(std::begin(kTools), std::end(kTools), tool) != std::end(kTools);
}

void Canvas::start_pan(double x, double y) {
  {
    auto st = state_.borrow_mut();
    st->view.finish_animation();
    st->interaction = gesture::Pan{{x, y}, st->view.pan};
  }
  surface_.set_cursor("grabbing");
}

void Canvas::on_press(Modifiers mods, int n_press, unsigned button, double x, double y) {
  end_text_edit();
  // A secondary press opens a menu that takes the focus; taking it back here
  // would leave its keys to the canvas.
  if (button == 3) return;
  surface_.grab_focus();
  if (button == 2) {
    start_pan(x, y);
    return;
  }
  if (button != 1) return;
  std::string tool;
  std::shared_ptr<CanvasOverlay> overlay;
  bool pan = false;
  {
    const auto st = state_.borrow();
    pan = st->space_pan || st->hand_tool;
    tool = st->tool;
    overlay = st->overlay;
  }
  if (pan) {
    start_pan(x, y);
    return;
  }
  if (overlay && overlay->pressed(*this, mods, n_press, x, y)) {
    state_.borrow_mut()->render_all_on_update = true;
    return;
  }
  const geom::Point p = screen_to_doc(x, y);
  if (tool == "text") {
    const model::Document doc = host_->document();
    double zoom = 1.0;
    {
      const auto st = state_.borrow();
      zoom = st->view.zoom;
    }
    if (engine_) {
      for (const model::NodeId id : engine_->hit_test(p.x, p.y, kTouchTolerancePx / zoom)) {
        const model::NodeEntry* e = doc.node(id);
        if (e != nullptr && e->node->kind.tag() == model::NodeKind::Tag::Text &&
            !is_locked(doc, id)) {
          begin_text_edit(id, p);
          return;
        }
        break;
      }
    }
    if (const auto made = host_->new_text("", p.x, p.y)) begin_text_edit(*made);
    return;
  }
  if (is_creation_tool(tool)) {
    begin_sweep({}, p);
    return;
  }
  if (n_press >= 2) {
    double_click(x, y);
    return;
  }
  const std::vector<model::NodeId> current = selection();
  if (!current.empty()) {
    if (const auto box = selection_screen_bounds()) {
      const std::uint8_t handle =
          handle_at(*box, selection_is_text_only(), x, y, kHandleHitRadiusPx);
      if (handle != kNoHandle) {
        begin_resize(handle, x, y);
        return;
      }
      if (in_rotation_zone(*box, x, y) && !selection_has_locked()) {
        begin_rotate(x, y);
        return;
      }
    }
  }
  const std::vector<model::NodeId> targets = pick_at(false, x, y);
  const select::ClickOutcome click = select::click(targets, current, mods.shift, mods.alt);
  switch (click.kind) {
    case select::ClickOutcome::Kind::Sweep:
      begin_sweep(click.sweep_base, p);
      return;
    case select::ClickOutcome::Kind::Toggle:
      set_selection(click.selection);
      return;
    case select::ClickOutcome::Kind::Move:
      if (click.selection != current) set_selection(click.selection);
      begin_move(click.selection, click.reselect, click.chosen, x, y);
      return;
  }
}

void Canvas::begin_sweep(std::vector<model::NodeId> base, geom::Point start) {
  state_.borrow_mut()->interaction = gesture::Sweep{std::move(base), start};
}

void Canvas::begin_move(std::vector<model::NodeId> objects, bool reselect, model::NodeId pressed,
                        double x, double y) {
  if (!engine_) return;
  std::optional<geom::Rect> bounds;
  for (const model::NodeId id : objects) {
    if (const auto b = engine_->node_bounds(id)) bounds = bounds ? bounds->united(*b) : *b;
  }
  if (!bounds) return;
  const model::Document doc = host_->document();
  if (std::any_of(objects.begin(), objects.end(),
                  [&](model::NodeId id) { return is_locked(doc, id); })) {
    return;
  }
  snap::SnapTargets targets = snap_targets_for(objects, *bounds);
  prepare_live(objects);
  auto st = state_.borrow_mut();
  gesture::Move move;
  move.reselect = reselect;
  move.pressed = pressed;
  move.objects = std::move(objects);
  move.targets = std::move(targets);
  move.press_widget = {x, y};
  move.press_doc = st->view.screen_to_doc({x, y});
  move.start_bounds = *bounds;
  st->interaction = std::move(move);
}

snap::SnapTargets Canvas::snap_targets_for(std::span<const model::NodeId> objects,
                                           const geom::Rect& bounds) const {
  snap::SnapTargets targets;
  if (engine_) {
    const model::Document doc = host_->document();
    std::unordered_set<model::NodeId> excluded;
    for (const model::NodeId id : objects) {
      for (const model::NodeId d : doc.subtree_ids(id)) excluded.insert(d);
    }
    const double grow = 2.0 * std::max(bounds.width(), bounds.height()) + 400.0;
    const geom::Rect query = bounds.inflated(grow, grow);
    std::vector<std::size_t> items;
    render::scene::Scene::items_in_rect(engine_->scene, {query.x0, query.y0}, {query.x1, query.y1},
                                        items);
    std::size_t added = 0;
    for (const std::size_t index : items) {
      const render::scene::SceneItem& item = engine_->scene.items[index];
      if (excluded.contains(item.id)) continue;
      if (doc.is_board(item.id)) {
        targets.add_box(item.bounds);
        continue;
      }
      if (added >= kMaxSnapObjects) continue;
      if (item.bounds.width() > 2.0 * query.width()) continue;
      targets.add_box(item.bounds);
      ++added;
    }
  }
  if (const auto overlay = this->overlay()) overlay->add_snap_targets(targets);
  return targets;
}

void Canvas::on_motion(Modifiers mods, double x, double y) {
  if (const auto overlay = this->overlay(); overlay && overlay->motion(*this, mods, x, y)) return;
  std::optional<Interaction> kind;
  {
    const auto st = state_.borrow();
    if (st->interaction) kind = *st->interaction;
  }
  if (!kind) {
    hover(x, y);
    return;
  }
  if (const auto* pan = std::get_if<gesture::Pan>(&*kind)) {
    state_.borrow_mut()->view.pan = geom::Point{x, y} - pan->press + pan->pan;
    ensure_ticking();
    view_changed();
  } else if (const auto* sweep = std::get_if<gesture::Sweep>(&*kind)) {
    {
      auto st = state_.borrow_mut();
      st->marquee = geom::Rect::from_points(sweep->start, st->view.screen_to_doc({x, y}));
    }
    surface_.queue_draw();
  } else if (std::holds_alternative<gesture::Move>(*kind)) {
    move_step(mods, x, y);
  } else if (std::holds_alternative<gesture::Resize>(*kind)) {
    resize_update(mods, x, y);
  } else {
    rotate_update(mods, x, y);
  }
}

void Canvas::move_step(Modifiers mods, double x, double y) {
  gesture::Move move;
  double zoom = 1.0;
  geom::Point pointer;
  {
    const auto st = state_.borrow();
    move = std::get<gesture::Move>(*st->interaction);
    zoom = st->view.zoom;
    pointer = st->view.screen_to_doc({x, y});
  }
  if (!move.started) {
    if (std::hypot(x - move.press_widget.x, y - move.press_widget.y) < kDragThresholdPx) return;
    std::vector<model::NodeId> live = move.objects;
    bool duplicated = false;
    if (mods.alt) {
      std::vector<model::NodeId> copies =
          host_->preview_copy(move.objects, geom::Affine::identity());
      if (!copies.empty()) {
        live = std::move(copies);
        duplicated = true;
      }
    }
    begin_live(live);
    move.started = true;
    move.reselect = false;
    move.duplicated = duplicated;
    auto st = state_.borrow_mut();
    st->live_preview = true;
    auto& stored = std::get<gesture::Move>(*st->interaction);
    stored.started = true;
    stored.reselect = false;
    stored.duplicated = duplicated;
  }
  geom::Point delta = pointer - move.press_doc;
  bool keep_x = true;
  if (mods.shift) {
    keep_x = std::abs(delta.x) >= std::abs(delta.y);
    if (keep_x) {
      delta.y = 0.0;
    } else {
      delta.x = 0.0;
    }
  }
  std::vector<snap::SnapGuide> guides;
  if (!mods.ctrl) {
    const geom::Rect moved{move.start_bounds.x0 + delta.x, move.start_bounds.y0 + delta.y,
                           move.start_bounds.x1 + delta.x, move.start_bounds.y1 + delta.y};
    snap::SnapResult snapped = snap::snap_box(moved, move.targets, kSnapThresholdPx / zoom);
    if (!mods.shift) {
      delta.x += snapped.dx;
      delta.y += snapped.dy;
      guides = std::move(snapped.guides);
    } else {
      for (const snap::SnapGuide& g : snapped.guides) {
        if (g.vertical == keep_x) guides.push_back(g);
      }
      if (keep_x) {
        delta.x += snapped.dx;
      } else {
        delta.y += snapped.dy;
      }
    }
  }
  if (const auto overlay = this->overlay()) {
    delta = overlay->snap_point(delta, move.start_bounds.origin());
  }
  state_.borrow_mut()->snap_guides = std::move(guides);
  const geom::Affine t = geom::Affine::translate(delta.x, delta.y);
  if (move.duplicated) {
    (void)host_->preview_copy(move.objects, t);
  } else {
    host_->preview_move(move.objects, t, pointer.x, pointer.y);
  }
  surface_.queue_draw();
}

bool Canvas::frame_flag(std::span<const model::NodeId> objects) const {
  const model::Document doc = host_->document();
  for (const model::NodeId id : objects) {
    const model::NodeEntry* e = doc.node(id);
    if (e == nullptr || e->node->kind.tag() != model::NodeKind::Tag::Frame) continue;
    const geom::Affine& t = e->node->transform;
    const bool translation_only = std::abs(t.a - 1.0) <= 1e-6 && std::abs(t.d - 1.0) <= 1e-6 &&
                                  std::abs(t.b) <= 1e-9 && std::abs(t.c) <= 1e-9;
    if (!translation_only) continue;
    const geom::Affine w = node_world_transform(doc, id);
    if (std::abs(w.b) < 1e-9 && std::abs(w.c) < 1e-9 && std::abs(w.a) > 1e-9 &&
        std::abs(w.d) > 1e-9) {
      return true;
    }
  }
  return false;
}

void Canvas::begin_resize(std::uint8_t handle, double x, double y) {
  const std::vector<model::NodeId> objects = selection();
  const auto bounds = selection_bounds();
  if (!bounds) return;
  snap::SnapTargets targets = snap_targets_for(objects, *bounds);
  prepare_live(objects);
  const bool frames = frame_flag(objects);
  auto st = state_.borrow_mut();
  st->last_pointer = {x, y};
  st->last_modifiers = {};
  st->stretch_hint = frames;
  gesture::Resize r;
  r.objects = objects;
  r.targets = std::move(targets);
  r.start_bounds = *bounds;
  r.press_doc = st->view.screen_to_doc({x, y});
  r.handle = handle;
  st->interaction = std::move(r);
}

void Canvas::resize_update(Modifiers mods, double x, double y) {
  gesture::Resize r;
  double zoom = 1.0;
  geom::Point pointer;
  bool frames = false;
  {
    const auto st = state_.borrow();
    r = std::get<gesture::Resize>(*st->interaction);
    zoom = st->view.zoom;
    pointer = st->view.screen_to_doc({x, y});
    frames = st->stretch_hint.value_or(false);
  }
  if (!r.started) {
    begin_live(r.objects);
    auto st = state_.borrow_mut();
    std::get<gesture::Resize>(*st->interaction).started = true;
    st->live_preview = true;
  }
  geom::Point d = pointer - r.press_doc;
  std::vector<snap::SnapGuide> guides;
  if (!mods.shift && !mods.ctrl) {
    snap_resize_edges(r.start_bounds, r.handle, d, r.targets, kSnapThresholdPx / zoom, guides);
  }
  const bool from_centre = mods.alt && !frames;
  ResizedBox next = resize_box(r.start_bounds, r.handle, mods.shift, from_centre, d.x, d.y);
  if (r.objects.size() == 1) {
    const model::Document doc = host_->document();
    const model::NodeEntry* e = doc.node(r.objects.front());
    if (e != nullptr && e->node->kind.tag() == model::NodeKind::Tag::Frame &&
        e->node->browser_view != nullptr) {
      const geom::Affine w = node_world_transform(doc, r.objects.front());
      if (std::abs(w.a - 1) <= 1e-9 && std::abs(w.d - 1) <= 1e-9 && std::abs(w.b) <= 1e-9 &&
          std::abs(w.c) <= 1e-9) {
        next = round_box_size(next);
      }
    }
  }
  const geom::Affine t = resize_transform(r.start_bounds, next);
  {
    auto st = state_.borrow_mut();
    st->snap_guides = std::move(guides);
    if (st->stretch_hint) {
      st->last_pointer = {x, y};
      st->last_modifiers = mods;
    }
  }
  // Alt on a frame keeps the opposite edge; the host changes the frames'
  // boxes either way, as it has no stretching preview.
  host_->preview_transform(r.objects, t);
  surface_.queue_draw();
}

void Canvas::begin_rotate(double x, double y) {
  const std::vector<model::NodeId> objects = selection();
  const auto bounds = selection_bounds();
  if (!bounds) return;
  prepare_live(objects);
  auto st = state_.borrow_mut();
  gesture::Rotate r;
  r.objects = objects;
  r.centre = bounds->center();
  r.press_doc = st->view.screen_to_doc({x, y});
  st->interaction = std::move(r);
}

void Canvas::rotate_update(Modifiers mods, double x, double y) {
  gesture::Rotate r;
  double zoom = 1.0;
  geom::Point pointer;
  {
    const auto st = state_.borrow();
    r = std::get<gesture::Rotate>(*st->interaction);
    zoom = st->view.zoom;
    pointer = st->view.screen_to_doc({x, y});
  }
  if (!r.started) {
    const geom::Point d = pointer - r.press_doc;
    if (std::hypot(d.x, d.y) * zoom < kDragThresholdPx) return;
    begin_live(r.objects);
    auto st = state_.borrow_mut();
    std::get<gesture::Rotate>(*st->interaction).started = true;
    st->live_preview = true;
  }
  const double angle = rotation_angle(r.centre, r.press_doc, pointer, mods.shift);
  host_->preview_transform(r.objects, rotation_about(r.centre, angle));
  surface_.queue_draw();
}

void Canvas::hover(double x, double y) {
  std::uint8_t handle = kNoHandle;
  bool rotate = false;
  if (const auto box = selection_screen_bounds()) {
    handle = handle_at(*box, selection_is_text_only(), x, y, kHandleHitRadiusPx);
    if (handle == kNoHandle) rotate = in_rotation_zone(*box, x, y) && !selection_has_locked();
  }
  {
    auto st = state_.borrow_mut();
    if (st->hover_handle == handle && st->hover_rotate == rotate) return;
    st->hover_handle = handle;
    st->hover_rotate = rotate;
  }
  if (rotate) {
    surface_.set_cursor("rotate");
  } else if (handle != kNoHandle) {
    surface_.set_cursor(kHandles[handle].cursor);
  } else {
    restore_tool_cursor();
  }
  surface_.queue_draw();
}

void Canvas::on_release(Modifiers mods, double x, double y) {
  std::shared_ptr<CanvasOverlay> overlay;
  {
    auto st = state_.borrow_mut();
    st->render_all_on_update = false;
    overlay = st->overlay;
  }
  if (overlay && overlay->released(*this, mods, x, y)) return;
  std::optional<Interaction> taken;
  {
    auto st = state_.borrow_mut();
    taken = std::exchange(st->interaction, std::nullopt);
    st->snap_guides.clear();
    st->stretch_hint.reset();
    st->marquee.reset();
  }
  if (taken) {
    if (std::holds_alternative<gesture::Pan>(*taken)) {
      restore_tool_cursor();
    } else if (const auto* move = std::get_if<gesture::Move>(&*taken)) {
      if (move->started) {
        commit_gesture(move->duplicated ? "Copy" : "Move");
      } else if (!mods.shift && move->reselect) {
        set_selection({move->pressed});
      }
    } else if (const auto* r = std::get_if<gesture::Resize>(&*taken)) {
      if (r->started) commit_gesture("Resize");
    } else if (const auto* r = std::get_if<gesture::Rotate>(&*taken)) {
      if (r->started) commit_gesture("Rotate");
    } else if (const auto* sweep = std::get_if<gesture::Sweep>(&*taken)) {
      sweep_end(*sweep, mods, x, y);
    }
  }
  surface_.queue_draw();
}

void Canvas::commit_gesture(std::string_view label) {
  host_->commit_preview(label);
  state_.borrow_mut()->live_preview = false;
  if (engine_) engine_->end_floating();
  ensure_ticking();
  view_changed();
}

void Canvas::sweep_end(const gesture::Sweep& sweep, Modifiers mods, double x, double y) {
  geom::Point end;
  double zoom = 1.0;
  std::string tool;
  std::optional<model::NodeId> entered;
  {
    const auto st = state_.borrow();
    end = st->view.screen_to_doc({x, y});
    zoom = st->view.zoom;
    tool = st->tool;
    entered = st->entered_group;
  }
  const geom::Rect rect = geom::Rect::from_points(sweep.start, end);
  const bool dragged =
      rect.width() * zoom >= kDragThresholdPx || rect.height() * zoom >= kDragThresholdPx;
  if (tool == "zoom") {
    if (dragged) {
      fit_rect(rect, kMaxZoom);
    } else {
      zoom_to({x, y}, zoom * (mods.alt ? 0.5 : 2.0));
    }
    return;
  }
  if (tool == "line") {
    if (!dragged) return;
    const auto [a, b] = line_endpoints(sweep.start, end, mods.shift, mods.alt);
    (void)host_->draw_shape("line", a.x, a.y, b.x, b.y);
    return;
  }
  if (tool == "frame" && !dragged) {
    const auto [w, h] = host_->default_frame_size();
    const double x0 = std::round(sweep.start.x - w / 2.0);
    const double y0 = std::round(sweep.start.y - h / 2.0);
    (void)host_->draw_shape("frame", x0, y0, x0 + w, y0 + h);
    return;
  }
  if (tool == "frame" || tool == "ellipse" || tool == "rectangle" || tool == "browser") {
    if (!dragged) return;
    geom::Point d = end - sweep.start;
    if (mods.shift) {
      const double m = std::max(std::abs(d.x), std::abs(d.y));
      d = {std::copysign(m, d.x), std::copysign(m, d.y)};
    }
    const geom::Rect shaped = mods.alt ? geom::Rect::from_points(sweep.start - d, sweep.start + d)
                                       : geom::Rect::from_points(sweep.start, sweep.start + d);
    (void)host_->draw_shape(tool, shaped.x0, shaped.y0, shaped.x1, shaped.y1);
    return;
  }
  if (is_creation_tool(tool)) return;
  if (!dragged) {
    if (sweep.base.empty()) set_selection({});
    return;
  }
  if (!engine_) return;
  const model::Document doc = host_->document();
  std::vector<model::NodeId> next = sweep.base;
  std::unordered_set<model::NodeId> have(next.begin(), next.end());
  for (const model::NodeId id : select::marquee_targets(doc, engine_->scene, rect, entered)) {
    if (have.insert(id).second) next.push_back(id);
  }
  set_selection(std::move(next));
}

void Canvas::double_click(double x, double y) {
  const std::vector<model::NodeId> targets = pick_at(false, x, y);
  if (targets.empty() || !engine_) return;
  const model::Document doc = host_->document();
  double zoom = 1.0;
  geom::Point p;
  {
    const auto st = state_.borrow();
    zoom = st->view.zoom;
    p = st->view.screen_to_doc({x, y});
  }
  const std::vector<model::NodeId> raw = engine_->hit_test(p.x, p.y, kTouchTolerancePx / zoom);
  if (!raw.empty()) {
    const model::NodeEntry* e = doc.node(raw.front());
    if (e != nullptr && e->node->kind.tag() == model::NodeKind::Tag::Text &&
        !is_locked(doc, raw.front())) {
      begin_text_edit(raw.front(), p, true);
      return;
    }
  }
  const model::NodeEntry* first = doc.node(targets.front());
  if (first == nullptr) return;
  const auto tag = first->node->kind.tag();
  if (tag != model::NodeKind::Tag::Group && tag != model::NodeKind::Tag::Instance) return;
  state_.borrow_mut()->entered_group = targets.front();
  const std::vector<model::NodeId> inside = pick_at(false, x, y);
  if (!inside.empty()) set_selection({inside.front()});
}

bool Canvas::enter_key() {
  const std::vector<model::NodeId> sel = selection();
  if (sel.size() != 1) return false;
  const model::Document doc = host_->document();
  const model::NodeEntry* e = doc.node(sel.front());
  if (e == nullptr) return false;
  if (e->node->kind.tag() == model::NodeKind::Tag::Text && !is_locked(doc, sel.front())) {
    begin_text_edit(sel.front());
    return true;
  }
  if (e->node->kind.tag() != model::NodeKind::Tag::Group) return false;
  state_.borrow_mut()->entered_group = sel.front();
  std::vector<model::NodeId> children(e->children.begin(), e->children.end());
  if (!children.empty()) set_selection(std::move(children));
  return true;
}

bool Canvas::cancel() {
  if (const auto overlay = this->overlay(); overlay && overlay->cancel(*this)) return true;
  std::optional<Interaction> taken;
  std::optional<model::NodeId> entered;
  bool nothing_selected = false;
  {
    auto st = state_.borrow_mut();
    if (!st->interaction) {
      entered = st->entered_group;
      nothing_selected = st->selection.empty();
      if (entered) st->entered_group.reset();
    } else {
      taken = std::exchange(st->interaction, std::nullopt);
      st->snap_guides.clear();
      st->stretch_hint.reset();
      st->marquee.reset();
    }
  }
  if (!taken) {
    if (entered) {
      set_selection({*entered});
      return true;
    }
    if (nothing_selected) return false;
    set_selection({});
    return true;
  }
  if (preview_started(*taken)) {
    host_->cancel_preview();
    state_.borrow_mut()->live_preview = false;
    if (engine_) engine_->end_floating();
    ensure_ticking();
  } else if (!std::holds_alternative<gesture::Pan>(*taken) &&
             !std::holds_alternative<gesture::Sweep>(*taken)) {
    // Prepared but never started: the engine may hold the objects aside.
    if (engine_) engine_->end_floating();
  }
  if (std::holds_alternative<gesture::Pan>(*taken)) restore_tool_cursor();
  surface_.queue_draw();
  return true;
}

bool Canvas::on_key_pressed(unsigned keyval, Modifiers mods) {
  const bool modifier_key = keyval == GDK_KEY_Shift_L || keyval == GDK_KEY_Shift_R ||
                            keyval == GDK_KEY_Control_L || keyval == GDK_KEY_Control_R ||
                            keyval == GDK_KEY_Alt_L || keyval == GDK_KEY_Alt_R ||
                            keyval == GDK_KEY_Meta_L || keyval == GDK_KEY_Meta_R;
  bool resizing = false;
  {
    const auto st = state_.borrow();
    resizing = st->interaction && std::holds_alternative<gesture::Resize>(*st->interaction);
  }
  if (resizing && modifier_key) {
    Modifiers next;
    geom::Point at;
    bool changed = false;
    {
      auto st = state_.borrow_mut();
      next = st->last_modifiers;
      if (keyval == GDK_KEY_Shift_L || keyval == GDK_KEY_Shift_R) next.shift = true;
      if (keyval == GDK_KEY_Control_L || keyval == GDK_KEY_Control_R) next.ctrl = true;
      if (keyval != GDK_KEY_Shift_L && keyval != GDK_KEY_Shift_R && keyval != GDK_KEY_Control_L &&
          keyval != GDK_KEY_Control_R) {
        next.alt = true;
      }
      changed = next != st->last_modifiers;
      st->last_modifiers = next;
      at = st->last_pointer;
    }
    if (changed) resize_update(next, at.x, at.y);
    return true;
  }
  if (state_.borrow()->text_edit) {
    // The editor had the key first; the rest must not reach the objects.
    if (keyval != GDK_KEY_Escape) return false;
    end_text_edit();
    return true;
  }
  if (keyval == GDK_KEY_Escape) return cancel();
  if (const auto overlay = this->overlay(); overlay && overlay->key_pressed(*this, keyval, mods)) {
    return true;
  }
  switch (keyval) {
    case GDK_KEY_space:
      set_space_pan(true);
      return true;
    case GDK_KEY_1:
    case GDK_KEY_exclam:
      if (!mods.shift) return false;
      zoom_to_fit_content();
      return true;
    case GDK_KEY_2:
    case GDK_KEY_at:
      if (!mods.shift) return false;
      zoom_to_selection();
      return true;
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      if (mods.ctrl) return false;
      zoom_step(std::nullopt, 1.0);
      return true;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      if (mods.ctrl) return false;
      zoom_step(std::nullopt, -1.0);
      return true;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      if (!mods.ctrl) return false;
      zoom_to_centre(1.0);
      return true;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      return enter_key();
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
      if (state_.borrow()->tool == "zoom") surface_.set_cursor("zoom-out");
      return false;
    default:
      return false;
  }
}

void Canvas::on_key_released(unsigned keyval, Modifiers mods) {
  if (const auto overlay = this->overlay()) overlay->key_released(*this, keyval, mods);
  bool resizing = false;
  std::string tool;
  {
    const auto st = state_.borrow();
    resizing = st->interaction && std::holds_alternative<gesture::Resize>(*st->interaction);
    tool = st->tool;
  }
  const bool shift = keyval == GDK_KEY_Shift_L || keyval == GDK_KEY_Shift_R;
  const bool ctrl = keyval == GDK_KEY_Control_L || keyval == GDK_KEY_Control_R;
  const bool alt = keyval == GDK_KEY_Alt_L || keyval == GDK_KEY_Alt_R || keyval == GDK_KEY_Meta_L ||
                   keyval == GDK_KEY_Meta_R;
  if (resizing && (shift || ctrl || alt)) {
    Modifiers next;
    geom::Point at;
    bool changed = false;
    {
      auto st = state_.borrow_mut();
      next = st->last_modifiers;
      if (shift) next.shift = false;
      if (ctrl) next.ctrl = false;
      if (alt) next.alt = false;
      changed = next != st->last_modifiers;
      st->last_modifiers = next;
      at = st->last_pointer;
    }
    if (changed) resize_update(next, at.x, at.y);
  }
  if ((keyval == GDK_KEY_Alt_L || keyval == GDK_KEY_Alt_R) && tool == "zoom") {
    restore_tool_cursor();
  }
  if (keyval == GDK_KEY_space) set_space_pan(false);
}

void Canvas::set_tool(std::string_view tool) {
  std::shared_ptr<CanvasOverlay> overlay;
  {
    auto st = state_.borrow_mut();
    st->hand_tool = tool == "hand";
    st->tool = std::string(tool);
    overlay = st->overlay;
  }
  if (overlay) overlay->set_tool(tool);
  restore_tool_cursor();
}

void Canvas::set_space_pan(bool held) {
  bool was = false;
  bool gesture_running = false;
  {
    auto st = state_.borrow_mut();
    was = st->space_pan;
    st->space_pan = held;
    gesture_running = st->interaction.has_value();
  }
  if (held && !was) surface_.set_cursor("grab");
  if (!held && !gesture_running) restore_tool_cursor();
}

bool Canvas::is_panning() const {
  const auto st = state_.borrow();
  return st->space_pan || st->hand_tool;
}

bool Canvas::is_busy() const {
  return state_.borrow()->interaction.has_value();
}

void Canvas::restore_tool_cursor() {
  bool grab = false;
  std::string tool;
  {
    const auto st = state_.borrow();
    grab = st->space_pan || st->hand_tool;
    tool = st->tool;
  }
  surface_.set_cursor(grab ? "grab" : cursors::cursor_for_tool(tool));
}

namespace {

std::string readout_number(double v) {
  const double whole = std::round(v);
  if (std::abs(v - whole) <= 0.005) return fmt::format("{}", static_cast<long long>(whole));
  return fmt::format("{:.2f}", v);
}

}  // namespace

std::string Canvas::gesture_readout() const {
  std::optional<Interaction> kind;
  {
    const auto st = state_.borrow();
    if (st->interaction) kind = *st->interaction;
  }
  if (!kind) return {};
  const auto now = selection_bounds();
  if (!now) return {};
  if (const auto* m = std::get_if<gesture::Move>(&*kind); m && m->started) {
    return fmt::format("Δx {}  Δy {}", readout_number(now->x0 - m->start_bounds.x0),
                       readout_number(now->y0 - m->start_bounds.y0));
  }
  if (const auto* r = std::get_if<gesture::Resize>(&*kind); r && r->started) {
    return fmt::format("{} × {}", readout_number(now->width()), readout_number(now->height()));
  }
  return {};
}

}  // namespace ui::canvas
