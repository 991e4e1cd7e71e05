#include "ui/canvas/canvas_view.hpp"

#include <algorithm>

#include "base/check.hpp"
#include "base/uuid.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/mql_canvas.hpp"
#include "ui/text_edit/text_edit_canvas.hpp"

namespace ui::canvas {
namespace {

graphene_rect_t to_graphene(const geom::Rect& r) {
  return GRAPHENE_RECT_INIT(static_cast<float>(r.x0), static_cast<float>(r.y0),
                            static_cast<float>(r.width()), static_cast<float>(r.height()));
}

std::optional<graphene_rect_t> to_graphene(const std::optional<geom::Rect>& r) {
  if (!r) return std::nullopt;
  return to_graphene(*r);
}

// Hyphenated or bare hexadecimal, either case, optionally in braces.
std::optional<base::Uuid> parse_id(std::string_view text) {
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, text.size() - 2);
  }
  std::string lower;
  lower.reserve(36);
  if (text.size() == 32) {
    for (std::size_t i = 0; i < 32; ++i) {
      if (i == 8 || i == 12 || i == 16 || i == 20) lower.push_back('-');
      lower.push_back(text[i]);
    }
  } else {
    lower = std::string(text);
  }
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return base::parse_uuid_canonical(lower);
}

}  // namespace

CanvasView::CanvasView(GtkWidget* canvas) : widget_(gobject::Ref<GtkWidget>::ref(canvas)) {
  MQL_CHECK(canvas != nullptr && logic_of(MQL_CANVAS(canvas)) != nullptr,
            "a canvas view needs a canvas made with its host");
}

Canvas& CanvasView::canvas() const {
  return *logic_of(MQL_CANVAS(widget_.get()));
}

GtkWidget* CanvasView::widget() const {
  return GTK_WIDGET(g_object_ref(widget_.get()));
}

void CanvasView::set_insets(double left, double top, double right, double bottom) {
  canvas().set_insets({left, top, right, bottom});
}

Insets CanvasView::insets() const {
  return canvas().insets();
}

void CanvasView::sync_selection() {
  canvas().sync_from_host();
}

std::optional<graphene_rect_t> CanvasView::selection_screen_bounds() const {
  return to_graphene(canvas().selection_screen_bounds());
}

std::optional<graphene_rect_t> CanvasView::board_screen_bounds() const {
  return to_graphene(canvas().board_rect_at_selection());
}

void CanvasView::set_selection_listener(std::function<void(std::optional<std::string>)> listener) {
  canvas().set_selection_listener(std::move(listener));
}

void CanvasView::grab_focus() {
  gtk_widget_grab_focus(widget_.get());
}

void CanvasView::add_view_listener(std::function<void()> listener) {
  canvas().add_view_listener(std::move(listener));
}

std::pair<double, double> CanvasView::doc_to_screen(double x, double y) const {
  const geom::Point p = canvas().doc_to_screen(x, y);
  return {p.x, p.y};
}

std::pair<double, double> CanvasView::screen_to_doc(double x, double y) const {
  const geom::Point p = canvas().screen_to_doc(x, y);
  return {p.x, p.y};
}

std::optional<graphene_rect_t> CanvasView::screen_bounds_of(std::string_view id) const {
  const auto uuid = parse_id(id);
  if (!uuid) return std::nullopt;
  Canvas& c = canvas();
  const auto node = c.host().document().node_by_uuid(*uuid);
  if (!node || c.engine() == nullptr) return std::nullopt;
  const auto bounds = c.engine()->node_bounds(*node);
  if (!bounds) return std::nullopt;
  const geom::Point a = c.doc_to_screen(bounds->x0, bounds->y0);
  const double z = c.zoom();
  return to_graphene(geom::Rect{a.x, a.y, a.x + bounds->width() * z, a.y + bounds->height() * z});
}

void CanvasView::set_tool(std::string_view name) {
  canvas().set_tool(name);
}

bool CanvasView::text_editor_key(guint keyval, GdkModifierType mods) {
  GtkWidget* editor = canvas().text_editor();
  return editor != nullptr && text_edit::handle_key(MQL_TEXT_EDIT_CANVAS(editor), keyval, mods);
}

void CanvasView::set_space_pan(bool held) {
  canvas().set_space_pan(held);
}

bool CanvasView::is_panning() const {
  return canvas().is_panning();
}

bool CanvasView::is_text_editing() const {
  return canvas().state().borrow()->text_edit.has_value();
}

void CanvasView::set_outline(bool on) {
  (void)canvas().set_outline(on);
}

bool CanvasView::outline() const {
  return canvas().outline();
}

bool CanvasView::is_busy() const {
  return canvas().is_busy() || is_text_editing();
}

std::vector<std::string> CanvasView::ids_at(double x, double y) const {
  Canvas& c = canvas();
  const model::Document doc = c.host().document();
  std::vector<model::NodeId> hits = c.pick_at(false, x, y);
  if (hits.empty()) hits = c.pick_at(true, x, y);
  std::vector<std::string> out;
  for (const model::NodeId id : hits) {
    if (const auto uuid = doc.uuid_of(id)) out.push_back(base::to_string(*uuid));
  }
  return out;
}

std::optional<graphene_point_t> CanvasView::doc_point_to_widget(double x, double y) const {
  const geom::Point p = canvas().doc_to_screen(x, y);
  return GRAPHENE_POINT_INIT(static_cast<float>(p.x), static_cast<float>(p.y));
}

double CanvasView::zoom() const {
  return canvas().zoom();
}

void CanvasView::zoom_to_centre(double zoom) {
  canvas().zoom_to_centre(zoom);
}

}  // namespace ui::canvas
