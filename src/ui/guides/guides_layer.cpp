#include "ui/guides/guides_layer.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "commands/cmds/boards.hpp"
#include "commands/geometry.hpp"
#include "model/board.hpp"
#include "commands/measure.hpp"
#include "commands/select_ops.hpp"
#include "model/diff.hpp"
#include "model/node.hpp"
#include "ui/generic/generic.hpp"
#include "ui/guides/guides_draw.hpp"

namespace ui::guides {
namespace {

namespace cg = ::commands::guides;
namespace corners = ::commands::cmds::corners;
using canvas::Canvas;
using canvas::Modifiers;

constexpr double kFar = 1'000'000.0;
constexpr double kCornerSlop = 3.0;  // pixels before a corner drag counts

bool tool_is_select(std::string_view tool) {
  return tool.empty() || tool == "select";
}

// Over a ruler band, whether or not the rulers show.
bool over_band(const geom::Rect& view, double x, double y) {
  return x - view.x0 < kRulerSize || y - view.y0 < kRulerSize;
}

std::vector<model::NodeId> selected_rects(const model::Document& doc,
                                          std::span<const model::NodeId> sel) {
  std::vector<model::NodeId> out;
  for (const model::NodeId id : sel) {
    const model::NodeEntry* e = doc.node(id);
    if (e != nullptr && e->node->kind.tag() == model::NodeKind::Tag::Rect) out.push_back(id);
  }
  return out;
}

}  // namespace

cg::ViewFlags default_flags() {
  cg::ViewFlags f;
  f.rulers_shown = false;
  f.rulers_from_frame = true;
  f.guides_shown = true;
  f.guides_locked = false;
  f.snap_pixel = false;
  f.snap_grid = false;
  f.pixel_grid = true;
  return f;
}

bool frames_unchanged(const model::Document& older, const model::Document& newer,
                      model::PageId page) {
  const model::Page* a = older.page(page);
  const model::Page* b = newer.page(page);
  if (a == nullptr || b == nullptr) return false;
  if (!model::ChildList::same(a->children, b->children)) return false;
  if (decltype(older.nodes)::same(older.nodes, newer.nodes)) return true;
  for (const model::NodeChange& c : model::Document::diff(older, newer).nodes) {
    if (c.children_changed) return false;
    for (const model::Document* doc : {&older, &newer}) {
      const model::NodeEntry* e = doc->node(c.id);
      if (e == nullptr || e->node->kind.is_container()) return false;
    }
  }
  return true;
}

double nearest(double v) {
  return std::round(v);  // halves away from zero
}

GuidesLayer::GuidesLayer(std::shared_ptr<GuidesHost> host) : host_(std::move(host)) {
  state_.borrow_mut()->flags = default_flags();
}

std::shared_ptr<GuidesLayer> GuidesLayer::create(std::shared_ptr<GuidesHost> host) {
  return std::make_shared<GuidesLayer>(std::move(host));
}

void GuidesLayer::attach(const std::shared_ptr<GuidesLayer>& layer, GtkWidget* widget) {
  layer->canvas_.borrow_mut()->set(widget);
  if (const canvas::CanvasLink::Lease lease = layer->canvas()) lease.canvas->set_overlay(layer);
}

void GuidesLayer::attach(const std::shared_ptr<GuidesLayer>& layer, Canvas& canvas) {
  layer->canvas_.borrow_mut()->set(canvas);
  canvas.set_overlay(layer);
}

canvas::CanvasLink::Lease GuidesLayer::canvas() const {
  return canvas_.borrow()->get();
}

void GuidesLayer::queue_draw() const {
  if (const canvas::CanvasLink::Lease lease = canvas()) lease.canvas->queue_draw();
}

cg::ViewFlags GuidesLayer::flags() const {
  return state_.borrow()->flags;
}

GuidesState GuidesLayer::state() const {
  return *state_.borrow();
}

std::shared_ptr<const std::vector<draw::FrameRecord>> GuidesLayer::frames(
    const model::Document& doc, model::PageId page) {
  const model::FrameIndex index = model::frame_index(doc);
  {
    auto memo = frames_memo_.borrow();
    if (*memo && (*memo)->page == page && (*memo)->order_serial == index.order_serial() &&
        model::FrameIndex::Places::same((*memo)->places, index.places())) {
      return (*memo)->records;
    }
  }
  auto records = std::make_shared<const std::vector<draw::FrameRecord>>(
      draw::frame_records(doc, page));
  *frames_memo_.borrow_mut() = FramesMemo{index.places(), index.order_serial(), page, records};
  return records;
}

std::shared_ptr<const std::vector<geom::Rect>> GuidesLayer::dimmed_boxes(
    const model::Document& doc, model::PageId page, model::NodeId group) {
  const model::Page* p = doc.page(page);
  if (p == nullptr) return std::make_shared<const std::vector<geom::Rect>>();
  {
    auto memo = dim_memo_.borrow();
    if (*memo && (*memo)->page == page && (*memo)->group == group &&
        decltype(doc.nodes)::same((*memo)->doc.nodes, doc.nodes)) {
      const model::Page* q = (*memo)->doc.page(page);
      if (q != nullptr && model::ChildList::same(q->children, p->children)) return (*memo)->boxes;
    }
  }
  std::vector<geom::Rect> boxes;
  for (const model::NodeId id : p->children) {
    if (id != group) boxes.push_back(::commands::node_world_bounds(doc, id));
  }
  auto shared = std::make_shared<const std::vector<geom::Rect>>(std::move(boxes));
  *dim_memo_.borrow_mut() = DimMemo{doc, page, group, shared};
  return shared;
}

std::optional<model::NodeId> GuidesLayer::current_frame() {
  const model::Document doc = host_->document();
  const model::PageId page = host_->current_page();
  std::vector<model::NodeId> sel = host_->selection();
  const std::optional<model::NodeId> remembered = state_.borrow()->current_frame;
  {
    auto memo = current_memo_.borrow_mut();
    if (*memo && (*memo)->page == page && (*memo)->selection == sel &&
        (*memo)->remembered == remembered && frames_unchanged((*memo)->doc, doc, page)) {
      (*memo)->doc = doc;
      return (*memo)->frame;
    }
  }
  const auto frame = ::commands::cmds::boards::frame_for_selection(doc, page, sel, remembered);
  *current_memo_.borrow_mut() = CurrentFrameMemo{doc, page, std::move(sel), remembered, frame};
  return frame;
}

void GuidesLayer::remember_frame(std::optional<model::NodeId> frame) {
  state_.borrow_mut()->current_frame = frame;
}

void GuidesLayer::remember_origin(geom::Point origin) {
  state_.borrow_mut()->cached_origin = origin;
}

void GuidesLayer::set_crumbs(std::vector<CrumbHit> crumbs) {
  state_.borrow_mut()->crumbs = std::move(crumbs);
}

void GuidesLayer::snapshot(Canvas& canvas, GtkSnapshot* snapshot) {
  sync_entered_path(canvas);
  const canvas::CanvasLink::Lease lease = this->canvas();
  draw::draw_overlay(*this, canvas, lease.widget.get(), snapshot);
}

bool GuidesLayer::toggle(std::string_view id) {
  {
    auto st = state_.borrow_mut();
    if (!cg::toggle_view_flag(st->flags, id)) return false;
    st->rulers_at_last_motion = st->flags.rulers_shown;
    if (!st->flags.rulers_shown) st->ruler_marker.reset();
  }
  queue_draw();
  return true;
}

std::optional<bool> GuidesLayer::is_checked(std::string_view id) {
  if (id == "view.ruler_mode") return state_.borrow()->flags.rulers_from_frame;
  if (id.starts_with("rulers.unit.")) {
    return id.substr(12) == cg::unit_name(cg::ruler_unit(host_->document()));
  }
  if (id == "frame.export") {
    const auto frame = current_frame();
    if (!frame) return std::nullopt;
    const auto info = host_->document().board_info(*frame);
    if (!info) return std::nullopt;
    return info->exported;
  }
  return std::nullopt;
}

// --- Small operations

void GuidesLayer::sync_entered_path(Canvas& canvas) {
  const std::optional<model::NodeId> entered = canvas.entered_group();
  std::vector<model::NodeId> path = state_.borrow()->entered_path;
  const std::size_t before = path.size();
  const bool was_empty = path.empty();
  if (entered) {
    if (path.empty() || path.back() != *entered) {
      ::commands::select_ops::GroupPath g;
      if (g.enter(host_->document(), *entered)) {
        path = std::move(g.ids);
      } else {
        path.clear();
      }
    }
  } else {
    path.clear();
  }
  if (!path.empty()) {
    ::commands::select_ops::GroupPath g{std::move(path)};
    g.prune(host_->document());
    path = std::move(g.ids);
  }
  if (was_empty && path.empty() && before == 0) return;
  state_.borrow_mut()->entered_path = std::move(path);
}

bool GuidesLayer::key_pressed(Canvas& canvas, unsigned keyval, Modifiers) {
  if (keyval != GDK_KEY_Alt_L && keyval != GDK_KEY_Alt_R) return false;
  const std::optional<geom::Point> pointer = state_.borrow()->pointer;
  if (pointer) measure(canvas, true, pointer->x, pointer->y);
  return false;
}

void GuidesLayer::key_released(Canvas& canvas, unsigned keyval, Modifiers) {
  if (keyval != GDK_KEY_Alt_L && keyval != GDK_KEY_Alt_R) return;
  bool had = false;
  {
    auto st = state_.borrow_mut();
    had = !st->measurements.empty();
    st->measurements.clear();
  }
  if (had) canvas.queue_draw();
}

void GuidesLayer::set_tool(std::string_view tool) {
  bool redraw = false;
  {
    auto st = state_.borrow_mut();
    // Of the tools, only Direct Selection shows something here: the corner
    // handles.
    redraw = (st->tool == "direct_select") != (tool == "direct_select");
    st->tool = std::string(tool);
  }
  if (redraw) queue_draw();
}

bool GuidesLayer::cancel(Canvas& canvas) {
  bool preview = false;
  {
    auto st = state_.borrow_mut();
    if (std::holds_alternative<std::monostate>(st->drag)) return false;
    st->drag = std::monostate{};
    preview = std::exchange(st->preview_open, false);
    st->shown_guide.reset();
  }
  if (preview) host_->cancel_preview();
  canvas.queue_draw();
  return true;
}

geom::Point GuidesLayer::snap_point(geom::Point delta, geom::Point base) {
  const cg::ViewFlags f = flags();
  if (f.snap_grid) {
    const geom::Point p = base + delta;
    delta += geom::Point{nearest(p.x / 10) * 10, nearest(p.y / 10) * 10} - p;
  }
  if (f.snap_pixel) {
    const geom::Point p = base + delta;
    delta += geom::Point{nearest(p.x), nearest(p.y)} - p;
  }
  return delta;
}

void GuidesLayer::add_snap_targets(canvas::snap::SnapTargets& targets) {
  if (!flags().guides_shown) return;
  const model::Document doc = host_->document();
  const model::Page* page = doc.page(host_->current_page());
  if (page == nullptr) return;
  for (const model::Guide& g : *page->guides) {
    const double p = g.position();
    if (g.axis() == cg::kVertical) {
      targets.xs.push_back(p);
      targets.x_sources.push_back({p, -kFar, p, kFar});
    } else {
      targets.ys.push_back(p);
      targets.y_sources.push_back({-kFar, p, kFar, p});
    }
  }
}

// --- Pointer input

bool GuidesLayer::pressed(Canvas& canvas, Modifiers, int n_press, double x, double y) {
  sync_entered_path(canvas);
  // Breadcrumb chips.
  std::optional<CrumbHit> crumb;
  {
    const auto st = state_.borrow();
    for (const CrumbHit& h : st->crumbs) {
      if (h.x0 <= x && x < h.x1 && h.y0 <= y && y < h.y1) {
        crumb = h;
        break;
      }
    }
  }
  if (crumb) {
    std::optional<model::NodeId> last;
    {
      auto st = state_.borrow_mut();
      auto& path = st->entered_path;
      if (!crumb->depth) {
        if (!path.empty()) path.pop_back();
      } else if (*crumb->depth < path.size()) {
        path.resize(*crumb->depth);
      }
      if (!path.empty()) last = path.back();
    }
    canvas.set_entered_group(last);
    canvas.queue_draw();
    return true;
  }
  std::string tool = state_.borrow()->tool;
  if (tool == "direct_select" && press_corner(canvas, x, y)) return true;
  if (!tool_is_select(tool)) return false;

  const geom::Rect view = canvas.visible_rect();
  const geom::Point doc_point = canvas.screen_to_doc(x, y);
  const cg::ViewFlags f = flags();
  if (f.rulers_shown) {
    std::optional<ShownGuide> guide;
    if (x - view.x0 < kRulerSize) {
      guide = ShownGuide{{cg::GuideDrag::New{cg::kVertical}, doc_point.x}, cg::kVertical};
    } else if (y - view.y0 < kRulerSize) {
      guide = ShownGuide{{cg::GuideDrag::New{cg::kHorizontal}, doc_point.y}, cg::kHorizontal};
    }
    if (guide) {
      {
        auto st = state_.borrow_mut();
        st->shown_guide = guide;
        st->drag = *guide;
      }
      canvas.queue_draw();
      return true;
    }
  }
  const model::Document doc = host_->document();
  const model::PageId page_id = host_->current_page();
  if (const auto index = cg::guide_at(f, doc, page_id, doc_point.x, doc_point.y, canvas.zoom())) {
    const model::Page* page = doc.page(page_id);
    if (page == nullptr || *index >= page->guides->size()) return false;
    if (n_press > 1) {
      open_guide_position(*index);
      return true;
    }
    const model::Guide& g = (*page->guides)[*index];
    const ShownGuide guide{{cg::GuideDrag::Existing{*index}, g.position()}, g.axis()};
    {
      auto st = state_.borrow_mut();
      st->shown_guide = guide;
      st->drag = guide;
    }
    canvas.queue_draw();
    return true;
  }
  // Frame names.
  const std::vector<model::NodeId> sel = host_->selection();
  const auto records = frames(doc, page_id);
  const canvas::CanvasLink::Lease lease = this->canvas();
  GtkWidget* widget = lease.widget.get();
  for (auto it = records->rbegin(); it != records->rend(); ++it) {
    if (!draw::name_drawn(*it, canvas.zoom(), sel)) continue;
    const geom::Point top_left = canvas.doc_to_screen(it->box.x0, it->box.y0);
    // As the overlay bounds a name (no glyph wider than 32 pixels, no line
    // taller than 40) before it asks the name's size.
    if (x < top_left.x - 3 || x > top_left.x + 32.0 * static_cast<double>(it->name.size()) + 3 ||
        y > top_left.y + 1 || y < top_left.y - 45) {
      continue;
    }
    const auto [w, h] = draw::frame_name_size(widget, it->name);
    const double left = top_left.x - 3, right = top_left.x + w + 3;
    const double top = top_left.y - 2 - h - 3, bottom = top_left.y - 2 + 3;
    if (left <= x && x < right && top <= y && y < bottom) {
      host_->select({it->id});
      canvas.queue_draw();
      return true;
    }
  }
  return false;
}

bool GuidesLayer::press_corner(Canvas& canvas, double x, double y) {
  const model::Document doc = host_->document();
  const std::vector<model::NodeId> sel = host_->selection();
  const double zoom = canvas.zoom();
  const std::vector<corners::CornerHandle> handles = draw::corner_handles(doc, sel, zoom);
  const geom::Point p = canvas.screen_to_doc(x, y);
  const auto hit = corners::hit_corner_handle(handles, p.x, p.y, zoom);
  if (!hit) return false;
  const auto [ok, radius] = corners::corner_radius(doc, *hit, 0.0);
  if (!ok) return false;
  state_.borrow_mut()->drag =
      CornerDrag{*hit, radius, false, p, std::make_shared<const model::Document>(doc)};
  return true;
}

bool GuidesLayer::motion(Canvas& canvas, Modifiers mods, double x, double y) {
  const geom::Rect view = canvas.visible_rect();
  bool redraw = false;
  bool guide_drag = false;
  bool corner_drag = false;
  bool idle_drag = false;
  cg::ViewFlags f;
  {
    auto st = state_.borrow_mut();
    st->pointer = geom::Point{x, y};
    f = st->flags;
    if (f.rulers_shown) {
      st->ruler_marker = geom::Point{x - view.x0, y - view.y0};
      redraw = true;
    } else if (st->rulers_at_last_motion) {
      st->ruler_marker.reset();
      redraw = true;
    }
    st->rulers_at_last_motion = f.rulers_shown;
    guide_drag = std::holds_alternative<ShownGuide>(st->drag);
    corner_drag = std::holds_alternative<CornerDrag>(st->drag);
    idle_drag = !guide_drag && !corner_drag;
  }
  if (idle_drag) {
    if (redraw) canvas.queue_draw();
    measure(canvas, mods.alt && !canvas.is_busy(), x, y);
    return false;
  }
  if (guide_drag) {
    const geom::Point p = canvas.screen_to_doc(x, y);
    {
      auto st = state_.borrow_mut();
      auto& g = std::get<ShownGuide>(st->drag);
      double pos = g.axis == cg::kVertical ? p.x : p.y;
      if (f.snap_pixel) pos = nearest(pos);
      g.drag.position = pos;
      st->shown_guide = g;
    }
    canvas.queue_draw();
    return true;
  }
  corner_motion(canvas, mods, x, y);
  return true;
}

void GuidesLayer::corner_motion(Canvas& canvas, Modifiers mods, double x, double y) {
  const geom::Point p = canvas.screen_to_doc(x, y);
  const double zoom = canvas.zoom();
  CornerDrag drag;
  bool snap = mods.shift;
  {
    auto st = state_.borrow_mut();
    auto& d = std::get<CornerDrag>(st->drag);
    const geom::Point delta = p - d.start;
    if (!d.moved && std::hypot(delta.x, delta.y) * zoom < kCornerSlop) return;
    d.moved = true;
    drag = d;
    snap = snap || st->flags.snap_pixel;
  }
  const geom::Point delta = p - drag.start;
  const auto [ok, radius] = corners::drag_corner_radius(*drag.document, drag.handle, snap,
                                                        drag.start_radius, delta.x, delta.y);
  if (ok) {
    const std::vector<model::NodeId> rects = selected_rects(*drag.document, host_->selection());
    const std::optional<std::size_t> corner =
        mods.alt ? std::optional<std::size_t>(drag.handle.corner) : std::nullopt;
    if (auto tx = corners::set_corner_radius(*drag.document, rects, corner, radius, std::nullopt)) {
      state_.borrow_mut()->preview_open = true;
      host_->preview(std::move(*tx));
    }
  }
  canvas.queue_draw();
}

bool GuidesLayer::released(Canvas& canvas, Modifiers mods, double x, double y) {
  LayerDrag drag;
  {
    auto st = state_.borrow_mut();
    if (std::holds_alternative<std::monostate>(st->drag)) return false;
    drag = std::exchange(st->drag, std::monostate{});
    st->shown_guide.reset();
  }
  if (const auto* g = std::get_if<ShownGuide>(&drag)) {
    const model::Document doc = host_->document();
    const bool remove = over_band(canvas.visible_rect(), x, y);
    if (auto tx = cg::finish_guide_drag(g->drag, doc, host_->current_page(), remove, std::nullopt))
      (void)host_->apply(std::move(*tx), "guides.edit");
  } else if (auto* c = std::get_if<CornerDrag>(&drag)) {
    end_corner(canvas, std::move(*c), mods, x, y);
  }
  canvas.queue_draw();
  return true;
}

void GuidesLayer::end_corner(Canvas& canvas, CornerDrag drag, Modifiers mods, double x, double y) {
  if (!drag.moved) {
    if (mods.alt) {
      if (auto tx = corners::cycle_corner_style(*drag.document, drag.handle, std::nullopt))
        (void)host_->apply(std::move(*tx), "corner.style");
    }
    return;
  }
  if (std::exchange(state_.borrow_mut()->preview_open, false)) host_->cancel_preview();
  const geom::Point p = canvas.screen_to_doc(x, y);
  const geom::Point delta = p - drag.start;
  const bool snap = mods.shift || flags().snap_pixel;
  const auto [ok, radius] = corners::drag_corner_radius(*drag.document, drag.handle, snap,
                                                        drag.start_radius, delta.x, delta.y);
  if (!ok) return;
  const std::vector<model::NodeId> rects = selected_rects(*drag.document, host_->selection());
  const std::optional<std::size_t> corner =
      mods.alt ? std::optional<std::size_t>(drag.handle.corner) : std::nullopt;
  if (auto tx = corners::set_corner_radius(*drag.document, rects, corner, radius, std::nullopt))
    (void)host_->apply(std::move(*tx), "corner.radius");
}

void GuidesLayer::measure(Canvas& canvas, bool on, double x, double y) {
  std::vector<Measurement> next;
  if (on) {
    const model::Document doc = host_->document();
    const std::vector<model::NodeId> sel = host_->selection();
    std::optional<geom::Rect> box;
    for (const model::NodeId id : sel) {
      if (doc.node(id) == nullptr) continue;
      const geom::Rect b = ::commands::node_world_bounds(doc, id);
      box = box ? box->united(b) : b;
    }
    if (box) {
      std::optional<geom::Rect> target;
      for (const model::NodeId id : canvas.pick_at(false, x, y)) {
        if (std::find(sel.begin(), sel.end(), id) != sel.end()) continue;
        target = ::commands::node_world_bounds(doc, id);
        break;
      }
      if (!target) {
        const geom::Point p = canvas.screen_to_doc(x, y);
        target = cg::frame_under_point(doc, host_->current_page(), p.x, p.y);
      }
      if (target) {
        const auto lines = ::commands::measure::distance_lines(
            {{box->x0, box->y0}, {box->x1, box->y1}},
            {{target->x0, target->y0}, {target->x1, target->y1}});
        for (const auto& l : lines) {
          next.push_back({l.x0, l.y0, l.x1, l.y1,
                          ::commands::measure::length_label(std::hypot(l.x1 - l.x0, l.y1 - l.y0))});
        }
      }
    }
  }
  {
    auto st = state_.borrow_mut();
    if (st->measurements == next) return;
    st->measurements = std::move(next);
  }
  canvas.queue_draw();
}

std::optional<std::vector<RulerMenuItem>> GuidesLayer::ruler_menu(double x, double y) {
  const canvas::CanvasLink::Lease lease = canvas();
  if (!lease || !flags().rulers_shown) return std::nullopt;
  const geom::Rect view = lease.canvas->visible_rect();
  if (!over_band(view, x, y)) return std::nullopt;
  const cg::RulerUnit current = cg::ruler_unit(host_->document());
  std::vector<RulerMenuItem> items;
  for (const cg::RulerUnit u : {cg::RulerUnit::Pt, cg::RulerUnit::Px, cg::RulerUnit::In,
                                cg::RulerUnit::Mm, cg::RulerUnit::Cm, cg::RulerUnit::Pc}) {
    const std::string name(cg::unit_name(u));
    items.push_back({"rulers.unit." + name, name, u == current});
  }
  return items;
}

// --- The "Guide position" window

namespace {

struct GuideWindow {
  std::weak_ptr<GuidesLayer> layer;
  std::size_t index = 0;
  GtkWidget* spin = nullptr;
  GtkWidget* window = nullptr;
};

void on_set_guide(GtkButton*, gpointer data) noexcept {
  auto* w = static_cast<GuideWindow*>(data);
  gtk_spin_button_update(GTK_SPIN_BUTTON(w->spin));
  const double value = gtk_spin_button_get_value(GTK_SPIN_BUTTON(w->spin));
  if (const auto layer = w->layer.lock()) {
    GuidesHost& host = layer->host();
    if (auto tx = cg::move_guide(host.document(), host.current_page(), w->index, std::nullopt,
                                 value))
      (void)host.apply(std::move(*tx), "guides.edit");
  }
  gtk_window_close(GTK_WINDOW(w->window));
}

}  // namespace

void GuidesLayer::open_guide_position(std::size_t index) {
  const auto position = cg::guide_position(host_->document(), host_->current_page(), index);
  if (!position) return;
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "Guide position");
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  if (const canvas::CanvasLink::Lease lease = canvas(); lease.widget) {
    GtkRoot* root = gtk_widget_get_root(lease.widget.get());
    if (root != nullptr && GTK_IS_WINDOW(root))
      gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(root));
  }
  GtkAdjustment* adj = gtk_adjustment_new(*position, -2'000'000, 2'000'000, 1, 10, 0);
  GtkWidget* spin = gtk_spin_button_new(adj, 1, 2);
  gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spin), TRUE);
  generic::show_number_text(GTK_SPIN_BUTTON(spin));
#if GTK_CHECK_VERSION(4, 14, 0)
  gtk_spin_button_set_activates_default(GTK_SPIN_BUTTON(spin), TRUE);
#else
  if (GtkEditable* text = gtk_editable_get_delegate(GTK_EDITABLE(spin)); GTK_IS_TEXT(text))
    gtk_text_set_activates_default(GTK_TEXT(text), TRUE);
#endif
  gtk_accessible_update_property(GTK_ACCESSIBLE(spin), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 "Guide position", -1);
  GtkWidget* set = gtk_button_new_with_label("Set");
  gtk_widget_add_css_class(set, "suggested-action");
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_margin_start(box, 12);
  gtk_widget_set_margin_end(box, 12);
  gtk_widget_set_margin_top(box, 12);
  gtk_widget_set_margin_bottom(box, 12);
  gtk_box_append(GTK_BOX(box), spin);
  gtk_box_append(GTK_BOX(box), set);
  gtk_window_set_child(GTK_WINDOW(window), box);
  gtk_window_set_default_widget(GTK_WINDOW(window), set);
  auto* data = new GuideWindow{weak_from_this(), index, spin, window};
  g_signal_connect_data(set, "clicked", G_CALLBACK(on_set_guide), data,
                        [](gpointer d, GClosure*) { delete static_cast<GuideWindow*>(d); },
                        GConnectFlags{});
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace ui::guides
