// Text editing in place: the editor widget laid over the edited object,
// kept in step with the view and the document, each change committed.

#include <gtk/gtk.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "model/node.hpp"
#include "render/text_nodes.hpp"
#include "text/layout.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/mql_canvas.hpp"
#include "ui/canvas/select.hpp"
#include "ui/text_edit/text_edit_canvas.hpp"

namespace ui::canvas {

namespace {

const model::rich::TextRun* text_run(const model::Document& doc, model::NodeId id) {
  const model::NodeEntry* e = doc.node(id);
  if (e == nullptr) return nullptr;
  const auto* t = e->node->kind.get<model::NodeKind::Text>();
  return t ? &t->run : nullptr;
}

// The topmost visible paint decides: a solid its colour, a gradient its
// first stop; else black.
GdkRGBA text_colour(const model::Node& node) {
  for (auto it = node.paints->rbegin(); it != node.paints->rend(); ++it) {
    if (!it->visible) continue;
    if (const auto* s = std::get_if<model::paint::Solid>(&it->kind))
      return GdkRGBA{s->color.r, s->color.g, s->color.b, s->color.a * it->opacity};
    const model::paint::GradientStops* stops = nullptr;
    if (const auto* l = std::get_if<model::paint::Linear>(&it->kind)) stops = &l->stops;
    if (const auto* r = std::get_if<model::paint::Radial>(&it->kind)) stops = &r->stops;
    if (stops != nullptr && !(*stops)->empty()) {
      const auto& c = (*stops)->front().color;
      return GdkRGBA{c.r, c.g, c.b, c.a};
    }
    return GdkRGBA{0, 0, 0, 1};
  }
  return GdkRGBA{0, 0, 0, 1};
}

int saturate(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(v, double(INT_MIN), double(INT_MAX)));
}

}  // namespace

EditorPlace text_editor_place(const geom::Rect& bounds, geom::Point pan, double zoom) {
  const double left = bounds.x0 * zoom + pan.x - 10;
  const double top = bounds.y0 * zoom + pan.y - 10;
  const double right = bounds.x1 * zoom + pan.x + 10;
  const double bottom = bounds.y1 * zoom + pan.y + 10;
  return EditorPlace{saturate(std::floor(left)), saturate(std::floor(top)),
                     std::max(saturate(std::ceil(right - left)), 24),
                     std::max(saturate(std::ceil(bottom - top)), 24)};
}

geom::Rect estimated_text_bounds(const geom::Affine& world, double s) {
  const geom::Rect local{0, -s, 0.1 * s + 2, 0.3 * s};
  geom::Rect out = geom::Rect::from_points(world * geom::Point{local.x0, local.y0},
                                           world * geom::Point{local.x1, local.y1});
  out = out.united(world * geom::Point{local.x1, local.y0});
  return out.united(world * geom::Point{local.x0, local.y1});
}

GtkWidget* Canvas::text_editor() const {
  const auto st = state_.borrow();
  return st->text_edit ? st->text_edit->editor.get() : nullptr;
}

void Canvas::begin_text_edit(model::NodeId id, std::optional<geom::Point> caret, bool word) {
  const model::Document doc = host_->document();
  const model::rich::TextRun* run = text_run(doc, id);
  if (run == nullptr) return;
  end_text_edit();
  GtkWidget* canvas = surface_.widget();
  if (canvas == nullptr) return;
  // The edited text is the selection, so that choosing another ends it.
  if (const auto chosen = host_->selection();
      std::find(chosen.begin(), chosen.end(), id) == chosen.end())
    set_selection({id});
  auto engine = std::make_shared<text::layout::TextEngine>();
  auto edits = std::make_shared<base::CheckedCell<std::vector<text_edit::TextEdit>>>();
  text_edit::TextEditHost recorder;
  recorder.record_edit = [edits](const text_edit::TextEdit& e) { edits->borrow_mut()->push_back(e); };
  GtkWidget* widget = text_edit::new_text_edit_canvas(engine, render::engine::text_content(*run),
                                                      std::move(recorder));
  auto* editor = MQL_TEXT_EDIT_CANVAS(widget);
  text_edit::set_text_color(editor, text_colour(*doc.node(id)->node));
  gtk_widget_set_parent(widget, canvas);
  {
    auto st = state_.borrow_mut();
    st->text_edit = TextEditState{gobject::Ref<GtkWidget>::ref(widget), id,
                                  std::string(run->text.view()), edits};
  }
  if (engine_) engine_->set_hidden_node(id);
  place_text_editor();
  if (caret) {
    const geom::Affine world = node_world_transform(doc, id);
    if (const auto inverse = world.inverse()) {
      const geom::Point local = *inverse * *caret;
      if (word) {
        const auto c = text_edit::controller_of(editor);
        c->select_word_at(c->layout()->hit_test(local.x, local.y));
        text_edit::refresh_caret(editor);
      } else {
        text_edit::place_caret_at(editor, local.x, local.y);
      }
    }
  }
  auto weak = std::make_shared<gobject::WeakRef>(canvas);
  text_edit::set_on_change(editor, [weak] {
    const auto canvas = weak->get<GtkWidget>();
    if (!canvas) return;
    if (Canvas* logic = logic_of(MQL_CANVAS(canvas.get()))) logic->sync_text_edit();
  });
  ensure_ticking();
  gtk_widget_grab_focus(widget);
  surface_.queue_draw();
}

void Canvas::end_text_edit() {
  std::optional<TextEditState> taken;
  {
    auto st = state_.borrow_mut();
    taken = std::exchange(st->text_edit, std::nullopt);
  }
  if (!taken) return;
  if (engine_) engine_->set_hidden_node(std::nullopt);
  GtkWidget* widget = taken->editor.get();
  text_edit::set_on_change(MQL_TEXT_EDIT_CANVAS(widget), nullptr);
  if (gtk_widget_get_parent(widget) != nullptr) gtk_widget_unparent(widget);
  host_->end_text_edit(taken->node);
  ensure_ticking();
  surface_.queue_draw();
  surface_.grab_focus();
}

void Canvas::place_text_editor() {
  std::optional<model::NodeId> id;
  GtkWidget* widget = nullptr;
  Viewport view;
  {
    const auto st = state_.borrow();
    if (!st->text_edit) return;
    id = st->text_edit->node;
    widget = st->text_edit->editor.get();
    view = st->view;
  }
  const model::Document doc = host_->document();
  const model::NodeEntry* e = doc.node(*id);
  if (e == nullptr) return;
  const geom::Affine world = node_world_transform(doc, *id);
  std::optional<geom::Rect> bounds = engine_ ? engine_->node_bounds(*id) : std::nullopt;
  if (!bounds) {
    const model::rich::TextRun* run = text_run(doc, *id);
    if (run == nullptr) return;
    bounds = estimated_text_bounds(world, render::engine::text_content(*run).base.size);
  }
  const EditorPlace place = text_editor_place(*bounds, view.pan, view.zoom);
  const geom::Affine to_widget = geom::Affine::translate(-place.x, -place.y) *
                                 geom::Affine::translate(view.pan.x, view.pan.y) *
                                 geom::Affine::scale(view.zoom) * world;
  auto* editor = MQL_TEXT_EDIT_CANVAS(widget);
  text_edit::set_transform(editor, {to_widget.a, to_widget.b, to_widget.c, to_widget.d,
                                    to_widget.e, to_widget.f});
  if (const auto im = *text_edit::private_of(editor).im_context.borrow()) {
    const GdkRectangle r = text_edit::caret_rect(editor);
    gtk_im_context_set_cursor_location(im.get(), &r);
  }
  gtk_widget_queue_draw(widget);
  int min = 0;
  int nat = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &min, &nat, nullptr, nullptr);
  const GtkAllocation alloc{place.x, place.y, place.width, place.height};
  gtk_widget_size_allocate(widget, &alloc, -1);
}

void Canvas::sync_text_edit() {
  std::optional<model::NodeId> id;
  GtkWidget* widget = nullptr;
  std::string last;
  std::vector<text_edit::TextEdit> edits;
  {
    const auto st = state_.borrow();
    if (!st->text_edit) return;
    id = st->text_edit->node;
    widget = st->text_edit->editor.get();
    last = st->text_edit->text;
    edits = std::exchange(*st->text_edit->edits->borrow_mut(), {});
  }
  const auto controller = text_edit::controller_of(MQL_TEXT_EDIT_CANVAS(widget));
  std::string now = controller->text();
  if (now != last) {
    {
      auto st = state_.borrow_mut();
      if (st->text_edit) st->text_edit->text = now;
    }
    host_->edit_text(*id, edits, std::move(now));
    return;
  }
  host_->set_text_range(*id, controller->caret(), controller->anchor());
}

void Canvas::refresh_text_edit() {
  std::optional<model::NodeId> id;
  GtkWidget* widget = nullptr;
  {
    const auto st = state_.borrow();
    if (!st->text_edit) return;
    id = st->text_edit->node;
    widget = st->text_edit->editor.get();
  }
  const model::Document doc = host_->document();
  const model::rich::TextRun* run = text_run(doc, *id);
  if (run == nullptr) {
    // The object went away: the editor goes without asking the host.
    std::optional<TextEditState> taken;
    {
      auto st = state_.borrow_mut();
      taken = std::exchange(st->text_edit, std::nullopt);
    }
    if (engine_) engine_->set_hidden_node(std::nullopt);
    text_edit::set_on_change(MQL_TEXT_EDIT_CANVAS(widget), nullptr);
    if (gtk_widget_get_parent(widget) != nullptr) gtk_widget_unparent(widget);
    surface_.grab_focus();
    return;
  }
  auto* editor = MQL_TEXT_EDIT_CANVAS(widget);
  text_edit::set_text_color(editor, text_colour(*doc.node(*id)->node));
  std::string text = std::string(run->text.view());
  if (engine_) engine_->set_hidden_node(*id);
  const bool differs = text != text_edit::text_of(editor);
  {
    auto st = state_.borrow_mut();
    if (st->text_edit) {
      st->text_edit->text = text;
      // Recorded against the editor's old text: no longer where they were.
      if (differs) st->text_edit->edits->borrow_mut()->clear();
    }
  }
  if (differs) text_edit::set_content(editor, render::engine::text_content(*run));
  gtk_widget_queue_draw(widget);
}

}  // namespace ui::canvas
