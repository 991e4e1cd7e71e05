#include "ui/text_edit/text_edit_canvas.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <utility>

#include "base/check.hpp"
#include "base/utf8.hpp"
#include "text/layout.hpp"

struct _MqlTextEditCanvas {
  GtkWidget parent_instance;
};

using MqlTextEditCanvasPrivate = ui::text_edit::TextEditCanvasPrivate;

G_DEFINE_TYPE_WITH_CODE(MqlTextEditCanvas, mql_text_edit_canvas, GTK_TYPE_WIDGET,
                        ui::gobject::require_registered(g_define_type_id, "MqlTextEditCanvas");
                        G_ADD_PRIVATE(MqlTextEditCanvas))

namespace ui::text_edit {

TextEditCanvasPrivate& private_of(MqlTextEditCanvas* editor) {
  return *static_cast<TextEditCanvasPrivate*>(mql_text_edit_canvas_get_instance_private(editor));
}

}  // namespace ui::text_edit

namespace {

using ui::text_edit::private_of;

void mql_text_edit_canvas_constructed(GObject* object) noexcept {
  G_OBJECT_CLASS(mql_text_edit_canvas_parent_class)->constructed(object);
  auto* widget = GTK_WIDGET(object);
  gtk_widget_add_css_class(widget, "text-edit-canvas");
  gtk_widget_set_focusable(widget, true);
  gtk_widget_set_hexpand(widget, true);
  gtk_widget_set_vexpand(widget, true);
}

void mql_text_edit_canvas_dispose(GObject* object) noexcept {
  auto& p = private_of(MQL_TEXT_EDIT_CANVAS(object));
  if (const guint timer = std::exchange(*p.blink_timer.borrow_mut(), 0u)) g_source_remove(timer);
  auto im = std::exchange(*p.im_context.borrow_mut(), {});
  if (im) {
    g_signal_handlers_disconnect_by_data(im.get(), object);
    gtk_im_context_set_client_widget(im.get(), nullptr);
  }
  im.reset();
  G_OBJECT_CLASS(mql_text_edit_canvas_parent_class)->dispose(object);
}

void mql_text_edit_canvas_finalize(GObject* object) noexcept {
  private_of(MQL_TEXT_EDIT_CANVAS(object)).~TextEditCanvasPrivate();
  G_OBJECT_CLASS(mql_text_edit_canvas_parent_class)->finalize(object);
}

using ui::text_edit::controller_of;
using ui::text_edit::refresh_caret;

MqlTextEditCanvas* editor_of(GtkEventController* controller) {
  return MQL_TEXT_EDIT_CANVAS(gtk_event_controller_get_widget(controller));
}

GdkRGBA gdk(const text::format::Rgba& c) { return GdkRGBA{c.r, c.g, c.b, c.a}; }

constexpr GdkRGBA kSelection{0.36f, 0.55f, 1.0f, 0.35f};
constexpr GdkRGBA kCaret{0.36f, 0.55f, 1.0f, 1.0f};

void fill_quads(GtkSnapshot* snapshot, const std::vector<text::layout::TextLayout::Quad>& quads,
                const GdkRGBA& colour) {
  if (quads.empty()) return;
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& q : quads) {
    for (const auto& p : q) {
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
  }
  if (!(x1 > x0) || !(y1 > y0)) return;
  const graphene_rect_t bounds = GRAPHENE_RECT_INIT(float(x0), float(y0), float(x1 - x0),
                                                    float(y1 - y0));
  cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &bounds);
  for (const auto& q : quads) {
    cairo_move_to(cr, q[0].x, q[0].y);
    for (int k = 1; k < 4; ++k) cairo_line_to(cr, q[k].x, q[k].y);
    cairo_close_path(cr);
  }
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  gdk_cairo_set_source_rgba(cr, &colour);
  cairo_fill(cr);
  cairo_destroy(cr);
}

void append_glyphs(GtkSnapshot* snapshot, PangoFont* font, PangoGlyphString* glyphs,
                   const GdkRGBA& colour) {
  if (font == nullptr || glyphs == nullptr) return;
  const graphene_point_t origin = GRAPHENE_POINT_INIT(0.0f, 0.0f);
  GskRenderNode* node = gsk_text_node_new(font, glyphs, &colour, &origin);
  if (node == nullptr) return;  // nothing to draw (blank glyphs)
  gtk_snapshot_append_node(snapshot, node);
  gsk_render_node_unref(node);
}

void mql_text_edit_canvas_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) noexcept {
  auto* editor = MQL_TEXT_EDIT_CANVAS(widget);
  auto& p = private_of(editor);
  const auto controller = *p.controller.borrow();
  if (!controller) return;
  const auto layout = controller->layout();
  const auto& m = p.to_widget;
  graphene_matrix_t matrix;
  graphene_matrix_init_from_2d(&matrix, m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
  gtk_snapshot_save(snapshot);
  gtk_snapshot_transform_matrix(snapshot, &matrix);
  const std::size_t caret = controller->caret();
  const std::size_t anchor = controller->anchor();
  const bool composing = controller->preedit().has_value();
  if (caret != anchor && !composing)
    fill_quads(snapshot, layout->selection_quads(std::min(caret, anchor), std::max(caret, anchor)),
               kSelection);
  // Only the lines that may show: a long text draws what the editor covers.
  std::size_t first = 0;
  std::size_t last = layout->lines.size();
  const double det = m.xx * m.yy - m.yx * m.xy;
  if (std::abs(det) > 1e-12 && !layout->path && m.yx == 0 && m.xy == 0) {
    const double h = gtk_widget_get_height(widget);
    const double ya = (0 - m.y0) / m.yy;
    const double yb = (h - m.y0) / m.yy;
    std::tie(first, last) = layout->lines_meeting(std::min(ya, yb), std::max(ya, yb));
  }
  const auto decorations = layout->decorations(first, last);
  auto rect = [](const geom::Rect& r) {
    return GRAPHENE_RECT_INIT(float(r.x0), float(r.y0), float(r.width()), float(r.height()));
  };
  for (const auto& d : decorations) {
    if (d.kind != text::layout::DecorationKind::Highlight) continue;
    const graphene_rect_t r = rect(d.rect);
    const GdkRGBA c = d.color ? gdk(*d.color) : kSelection;
    gtk_snapshot_append_color(snapshot, &c, &r);
  }
  if (layout->path) {
    for (const auto& g : layout->glyph_placements()) {
      gtk_snapshot_save(snapshot);
      graphene_matrix_t gm;
      graphene_matrix_init_from_2d(&gm, g.transform.a, g.transform.b, g.transform.c,
                                   g.transform.d, g.transform.e, g.transform.f);
      gtk_snapshot_transform_matrix(snapshot, &gm);
      PangoGlyphString* one = pango_glyph_string_new();
      pango_glyph_string_set_size(one, 1);
      one->glyphs[0].glyph = g.glyph;
      one->glyphs[0].geometry = {int(g.advance * 1024), 0, 0};
      one->glyphs[0].attr.is_cluster_start = 1;
      const GdkRGBA c = g.color ? gdk(*g.color) : p.colour;
      append_glyphs(snapshot, g.font.get(), one, c);
      pango_glyph_string_free(one);
      gtk_snapshot_restore(snapshot);
    }
  } else {
    for (const auto& run : layout->glyph_runs(first, last)) {
      gtk_snapshot_save(snapshot);
      const graphene_point_t at = GRAPHENE_POINT_INIT(float(run.x), float(run.y));
      gtk_snapshot_translate(snapshot, &at);
      gtk_snapshot_scale(snapshot, float(run.scale_x), float(run.scale_y));
      const GdkRGBA c = run.color ? gdk(*run.color) : p.colour;
      append_glyphs(snapshot, run.font.get(), run.glyphs.get(), c);
      gtk_snapshot_restore(snapshot);
    }
  }
  for (const auto& d : decorations) {
    if (d.kind == text::layout::DecorationKind::Highlight) continue;
    const graphene_rect_t r = rect(d.rect);
    const GdkRGBA c = d.color ? gdk(*d.color) : p.colour;
    gtk_snapshot_append_color(snapshot, &c, &r);
  }
  if (caret == anchor && p.caret_shown) {
    const auto [a, b] = layout->caret_line(controller->display_caret());
    const double w = ui::text_edit::caret_width(m);
    const graphene_rect_t bounds =
        GRAPHENE_RECT_INIT(float(std::min(a.x, b.x) - w), float(std::min(a.y, b.y) - w),
                           float(std::abs(b.x - a.x) + 2 * w), float(std::abs(b.y - a.y) + 2 * w));
    cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &bounds);
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    cairo_set_line_width(cr, w);
    gdk_cairo_set_source_rgba(cr, &kCaret);
    cairo_stroke(cr);
    cairo_destroy(cr);
  }
  gtk_snapshot_restore(snapshot);
}

// --- Input

gboolean on_key(GtkEventControllerKey* key, guint keyval, guint, GdkModifierType state,
                gpointer) noexcept {
  return ui::text_edit::handle_key(editor_of(GTK_EVENT_CONTROLLER(key)), keyval,
                                   GdkModifierType(state & GDK_MODIFIER_MASK));
}

void on_focus_enter(GtkEventControllerFocus* focus, gpointer) noexcept {
  auto* editor = editor_of(GTK_EVENT_CONTROLLER(focus));
  const auto im = *private_of(editor).im_context.borrow();
  if (!im) return;
  gtk_im_context_focus_in(im.get());
  const GdkRectangle r = ui::text_edit::caret_rect(editor);
  gtk_im_context_set_cursor_location(im.get(), &r);
}

void on_focus_leave(GtkEventControllerFocus* focus, gpointer) noexcept {
  auto* editor = editor_of(GTK_EVENT_CONTROLLER(focus));
  const auto im = *private_of(editor).im_context.borrow();
  if (im) {
    gtk_im_context_focus_out(im.get());
    gtk_im_context_reset(im.get());
  }
  ui::text_edit::end_preedit(editor);
}

void on_press(GtkGestureClick* gesture, int n_press, double x, double y, gpointer) noexcept {
  auto* editor = editor_of(GTK_EVENT_CONTROLLER(gesture));
  gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
  gtk_widget_grab_focus(GTK_WIDGET(editor));
  auto& p = private_of(editor);
  const std::size_t hit = ui::text_edit::hit_test(editor, x, y);
  p.drag_anchor.reset();
  const auto c = controller_of(editor);
  if (n_press == 1) {
    const bool shift = (gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(
                            gesture)) & GDK_SHIFT_MASK) != 0;
    c->set_selection(hit, shift ? c->anchor() : hit);
    c->clear_goal_x();
    c->clear_typing_run();
    c->notify_selection();
    refresh_caret(editor);
    p.drag_anchor = c->anchor();
    return;
  }
  if (n_press == 2) {
    c->select_word_at(hit);
  } else {
    c->select_line_at(hit);
  }
  refresh_caret(editor);
}

void on_drag_update(GtkGestureDrag* drag, double dx, double dy, gpointer) noexcept {
  auto* editor = editor_of(GTK_EVENT_CONTROLLER(drag));
  const auto anchor = private_of(editor).drag_anchor;
  if (!anchor) return;
  double x = 0;
  double y = 0;
  if (!gtk_gesture_drag_get_start_point(drag, &x, &y)) return;
  ui::text_edit::set_selection(editor, *anchor, ui::text_edit::hit_test(editor, x + dx, y + dy));
}

void on_preedit_changed(GtkIMContext* im, gpointer data) noexcept {
  auto* editor = MQL_TEXT_EDIT_CANVAS(data);
  char* str = nullptr;
  PangoAttrList* attrs = nullptr;
  int cursor = 0;
  gtk_im_context_get_preedit_string(im, &str, &attrs, &cursor);
  const std::string text = str ? str : "";
  g_free(str);
  const std::size_t at = ui::text_edit::byte_offset_of(text, std::size_t(std::max(cursor, 0)));
  auto runs = ui::text_edit::preedit_runs(attrs, text.size());
  if (attrs) pango_attr_list_unref(attrs);
  controller_of(editor)->set_preedit(text, at, std::move(runs));
  refresh_caret(editor);
}

void on_preedit_end(GtkIMContext*, gpointer data) noexcept {
  ui::text_edit::end_preedit(MQL_TEXT_EDIT_CANVAS(data));
}

void on_commit(GtkIMContext*, const char* str, gpointer data) noexcept {
  auto* editor = MQL_TEXT_EDIT_CANVAS(data);
  const auto c = controller_of(editor);
  c->set_preedit({}, 0, {});
  const std::string text = base::to_valid_utf8(str ? str : "");
  c->replace_range(std::min(c->caret(), c->anchor()), std::max(c->caret(), c->anchor()), text,
                   ui::text_edit::TextEditKind::Typed);
  refresh_caret(editor);
}

gboolean on_retrieve_surrounding(GtkIMContext* im, gpointer data) noexcept {
  const auto s = controller_of(MQL_TEXT_EDIT_CANVAS(data))->surrounding();
  gtk_im_context_set_surrounding_with_selection(im, s.paragraph.c_str(), int(s.paragraph.size()),
                                                int(s.cursor), int(s.anchor));
  return TRUE;
}

gboolean on_delete_surrounding(GtkIMContext*, int offset, int count, gpointer data) noexcept {
  auto* editor = MQL_TEXT_EDIT_CANVAS(data);
  const bool done = controller_of(editor)->delete_surrounding(offset, count);
  refresh_caret(editor);
  return done;
}

gboolean on_blink(gpointer data) noexcept {
  auto* weak = static_cast<ui::gobject::WeakRef*>(data);
  const auto widget = weak->get<GtkWidget>();
  if (!widget) return G_SOURCE_REMOVE;
  auto& p = private_of(MQL_TEXT_EDIT_CANVAS(widget.get()));
  if (gtk_widget_has_focus(widget.get())) {
    p.caret_shown = !p.caret_shown;
    gtk_widget_queue_draw(widget.get());
  } else if (!p.caret_shown) {
    p.caret_shown = true;
    gtk_widget_queue_draw(widget.get());
  }
  return G_SOURCE_CONTINUE;
}

void mql_text_edit_canvas_measure(GtkWidget*, GtkOrientation, int, int* minimum, int* natural,
                                  int* minimum_baseline, int* natural_baseline) noexcept {
  *minimum = *natural = 100;
  *minimum_baseline = *natural_baseline = -1;
}

}  // namespace

static void mql_text_edit_canvas_class_init(MqlTextEditCanvasClass* klass) {
  auto* object_class = G_OBJECT_CLASS(klass);
  object_class->constructed = mql_text_edit_canvas_constructed;
  object_class->dispose = mql_text_edit_canvas_dispose;
  object_class->finalize = mql_text_edit_canvas_finalize;

  ui::gobject::require_gtk_main_thread("MqlTextEditCanvas");
  GTK_WIDGET_CLASS(klass)->measure = mql_text_edit_canvas_measure;
  GTK_WIDGET_CLASS(klass)->snapshot = mql_text_edit_canvas_snapshot;
}

static void mql_text_edit_canvas_init(MqlTextEditCanvas* self) {
  new (mql_text_edit_canvas_get_instance_private(self)) MqlTextEditCanvasPrivate();
}

namespace ui::text_edit {

namespace {

void copy_selection(MqlTextEditCanvas* editor) {
  const auto text = controller_of(editor)->selected_text();
  if (!text) return;
  gdk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(editor)), text->c_str());
}

void cut_selection(MqlTextEditCanvas* editor) {
  const auto c = controller_of(editor);
  if (const auto text = c->selected_text()) {
    gdk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(editor)), text->c_str());
    c->replace_range(std::min(c->caret(), c->anchor()), std::max(c->caret(), c->anchor()), {},
                     TextEditKind::Cut);
  }
  refresh_caret(editor);
}

void paste_done(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<gobject::WeakRef> weak(static_cast<gobject::WeakRef*>(data));
  char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
  const auto widget = weak->get<GtkWidget>();
  if (text != nullptr && widget && private_of(MQL_TEXT_EDIT_CANVAS(widget.get())).controller.borrow()->get())
    paste_text(MQL_TEXT_EDIT_CANVAS(widget.get()), text);
  g_free(text);
}

void paste_clipboard(MqlTextEditCanvas* editor) {
  gdk_clipboard_read_text_async(gtk_widget_get_clipboard(GTK_WIDGET(editor)), nullptr, paste_done,
                                new gobject::WeakRef(editor));
}

std::optional<CaretMotion> motion_for(guint keyval, bool ctrl) {
  using M = CaretMotion;
  switch (keyval) {
    case GDK_KEY_a:
    case GDK_KEY_A:
      if (ctrl) return M::SelectAll;
      return std::nullopt;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      return M::InsertNewline;
    case GDK_KEY_BackSpace:
      return ctrl ? M::DeleteWordBackward : M::DeleteBackward;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
      return ctrl ? M::DeleteWordForward : M::DeleteForward;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return ctrl ? M::WordLeft : M::Left;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return ctrl ? M::WordRight : M::Right;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      return ctrl ? M::ParagraphUp : M::LineUp;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      return ctrl ? M::ParagraphDown : M::LineDown;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      return ctrl ? M::TextStart : M::LineStart;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      return ctrl ? M::TextEnd : M::LineEnd;
    default:
      return std::nullopt;
  }
}

std::int32_t saturate(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

}  // namespace

GtkWidget* new_text_edit_canvas(std::shared_ptr<text::layout::TextEngine> engine,
                                text::format::TextContent request, TextEditHost host,
                                GtkIMContext* im) {
  GtkWidget* widget = GTK_WIDGET(g_object_new(MQL_TYPE_TEXT_EDIT_CANVAS, "accessible-role",
                                              GTK_ACCESSIBLE_ROLE_TEXT_BOX, nullptr));
  auto* editor = MQL_TEXT_EDIT_CANVAS(widget);
  auto& p = private_of(editor);
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 "Text in edit", GTK_ACCESSIBLE_PROPERTY_MULTI_LINE, TRUE, -1);
  TextEditHost wrapped;
  wrapped.record_edit = [log = p.queued, inner = host.record_edit](const TextEdit& e) {
    log->borrow_mut()->push_back(e);
    if (inner) inner(e);
  };
  wrapped.selection_changed = [moved = p.changed, inner = host.selection_changed](
                                  std::size_t caret, std::size_t anchor) {
    *moved->borrow_mut() = true;
    if (inner) inner(caret, anchor);
  };
  *p.controller.borrow_mut() =
      std::make_shared<TextEditController>(std::move(request), std::move(engine), std::move(wrapped));

  GtkIMContext* context = im ? GTK_IM_CONTEXT(g_object_ref(im)) : gtk_im_multicontext_new();
  gtk_im_context_set_client_widget(context, widget);
  *p.im_context.borrow_mut() = gobject::Ref<GtkIMContext>::adopt(context);

  GtkEventController* key = gtk_event_controller_key_new();
  gtk_event_controller_key_set_im_context(GTK_EVENT_CONTROLLER_KEY(key), context);
  g_signal_connect(key, "key-pressed", G_CALLBACK(on_key), nullptr);
  gtk_widget_add_controller(widget, key);

  GtkEventController* focus = gtk_event_controller_focus_new();
  g_signal_connect(focus, "enter", G_CALLBACK(on_focus_enter), nullptr);
  g_signal_connect(focus, "leave", G_CALLBACK(on_focus_leave), nullptr);
  gtk_widget_add_controller(widget, focus);

  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
  g_signal_connect(click, "pressed", G_CALLBACK(on_press), nullptr);
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));

  GtkGesture* drag = gtk_gesture_drag_new();
  g_signal_connect(drag, "drag-update", G_CALLBACK(on_drag_update), nullptr);
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(drag));

  // The context goes with the widget (dispose drops it), so its handlers
  // may hold the widget unowned.
  g_signal_connect(context, "preedit-changed", G_CALLBACK(on_preedit_changed), widget);
  g_signal_connect(context, "preedit-end", G_CALLBACK(on_preedit_end), widget);
  g_signal_connect(context, "commit", G_CALLBACK(on_commit), widget);
  g_signal_connect(context, "retrieve-surrounding", G_CALLBACK(on_retrieve_surrounding), widget);
  g_signal_connect(context, "delete-surrounding", G_CALLBACK(on_delete_surrounding), widget);

  *p.blink_timer.borrow_mut() = g_timeout_add_full(
      G_PRIORITY_DEFAULT, 530, on_blink, new gobject::WeakRef(widget),
      [](gpointer data) { delete static_cast<gobject::WeakRef*>(data); });
  return widget;
}

std::shared_ptr<TextEditController> controller_of(MqlTextEditCanvas* editor) {
  auto c = *private_of(editor).controller.borrow();
  MQL_CHECK(c != nullptr, "the text editor has no controller");
  return c;
}

std::string text_of(MqlTextEditCanvas* editor) { return controller_of(editor)->text(); }

void set_on_change(MqlTextEditCanvas* editor, std::function<void()> callback) {
  *private_of(editor).on_change.borrow_mut() = std::move(callback);
}

void set_command_handler(MqlTextEditCanvas* editor, std::function<bool(std::string_view)> handler) {
  private_of(editor).command_handler =
      handler ? std::make_shared<const std::function<bool(std::string_view)>>(std::move(handler))
              : nullptr;
}

void set_transform(MqlTextEditCanvas* editor, const Affine& to_widget) {
  private_of(editor).to_widget = to_widget;
}

void set_text_color(MqlTextEditCanvas* editor, const GdkRGBA& colour) {
  private_of(editor).colour = colour;
}

void set_content(MqlTextEditCanvas* editor, text::format::TextContent request) {
  controller_of(editor)->set_content(std::move(request));
  refresh_caret(editor);
}

void place_caret_at(MqlTextEditCanvas* editor, double x, double y) {
  const auto c = controller_of(editor);
  const std::size_t at = c->clamp(c->layout()->hit_test(x, y));
  c->set_selection(at, at);
  c->clear_goal_x();
  c->clear_typing_run();
  c->notify_selection();
  refresh_caret(editor);
}

void set_selection(MqlTextEditCanvas* editor, std::size_t anchor, std::size_t caret) {
  const auto c = controller_of(editor);
  c->set_selection(caret, anchor);
  c->clear_goal_x();
  c->clear_typing_run();
  c->notify_selection();
  refresh_caret(editor);
}

void paste_text(MqlTextEditCanvas* editor, std::string_view text) {
  const auto c = controller_of(editor);
  if (!text.empty()) {
    c->replace_range(std::min(c->caret(), c->anchor()), std::max(c->caret(), c->anchor()),
                     base::to_valid_utf8(text), TextEditKind::Paste);
  }
  refresh_caret(editor);
}

void end_preedit(MqlTextEditCanvas* editor) {
  controller_of(editor)->set_preedit({}, 0, {});
  refresh_caret(editor);
}

std::size_t hit_test(MqlTextEditCanvas* editor, double x, double y) {
  const auto& m = private_of(editor).to_widget;
  const double det = m.xx * m.yy - m.yx * m.xy;
  const auto c = controller_of(editor);
  if (!(std::abs(det) > 0)) return c->caret();
  const double dx = x - m.x0;
  const double dy = y - m.y0;
  const double lx = (m.yy * dx - m.xy * dy) / det;
  const double ly = (-m.yx * dx + m.xx * dy) / det;
  return c->clamp(c->layout()->hit_test(lx, ly));
}

GdkRectangle caret_rect(MqlTextEditCanvas* editor) {
  const auto c = controller_of(editor);
  const geom::Rect r = c->layout()->caret_rect(c->display_caret());
  const auto& m = private_of(editor).to_widget;
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& [x, y] : {std::pair{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}}) {
    const double wx = m.xx * x + m.xy * y + m.x0;
    const double wy = m.yx * x + m.yy * y + m.y0;
    x0 = std::min(x0, wx), y0 = std::min(y0, wy), x1 = std::max(x1, wx), y1 = std::max(y1, wy);
  }
  return GdkRectangle{saturate(std::floor(x0)), saturate(std::floor(y0)),
                      saturate(std::ceil(x1 - x0)), saturate(std::ceil(y1 - y0))};
}

double caret_width(const Affine& to_widget) {
  return 1.5 / std::max(std::abs(to_widget.xx), 0.01);
}

bool handle_key(MqlTextEditCanvas* editor, guint keyval, GdkModifierType mods) {
  const bool ctrl = (mods & GDK_CONTROL_MASK) != 0;
  const bool shift = (mods & GDK_SHIFT_MASK) != 0;
  const bool alt = (mods & GDK_ALT_MASK) != 0;
  const bool meta = (mods & (GDK_META_MASK | GDK_SUPER_MASK)) != 0;
  if (ctrl && !alt && !meta) {
    switch (keyval) {
      case GDK_KEY_c:
      case GDK_KEY_C:
        copy_selection(editor);
        return true;
      case GDK_KEY_x:
      case GDK_KEY_X:
        cut_selection(editor);
        return true;
      case GDK_KEY_v:
      case GDK_KEY_V:
        paste_clipboard(editor);
        return true;
      default:
        break;
    }
  }
  if (alt && !shift && !meta) {
    const char* command = nullptr;
    if (keyval == GDK_KEY_Left || keyval == GDK_KEY_KP_Left)
      command = ctrl ? "text.tracking_tighten5" : "text.tracking_tighten";
    if (keyval == GDK_KEY_Right || keyval == GDK_KEY_KP_Right)
      command = ctrl ? "text.tracking_loosen5" : "text.tracking_loosen";
    const auto handler = private_of(editor).command_handler;
    if (command != nullptr && handler && (*handler)(command)) return true;
  }
  if (alt || meta) return false;
  const auto motion = motion_for(keyval, ctrl);
  if (!motion) return false;
  const EditOutcome outcome = controller_of(editor)->move_caret(*motion, shift);
  refresh_caret(editor);
  return outcome != EditOutcome::Unchanged ||
         (!ctrl && (*motion == CaretMotion::Left || *motion == CaretMotion::Right));
}

void refresh_caret(MqlTextEditCanvas* editor) {
  auto& p = private_of(editor);
  p.caret_shown = true;
  if (const auto im = *p.im_context.borrow()) {
    const GdkRectangle r = caret_rect(editor);
    gtk_im_context_set_cursor_location(im.get(), &r);
  }
  // GTK 4.8 has no accessible text to announce to: the log is only emptied.
  p.queued->borrow_mut()->clear();
  *p.changed->borrow_mut() = false;
  gtk_widget_queue_draw(GTK_WIDGET(editor));
  std::function<void()> callback = *p.on_change.borrow();
  if (callback) callback();
}

std::vector<text::format::TextMark> preedit_runs(PangoAttrList* attrs, std::size_t length) {
  std::vector<text::format::TextMark> runs;
  if (attrs == nullptr) return runs;
  GSList* list = pango_attr_list_get_attributes(attrs);
  for (GSList* l = list; l != nullptr; l = l->next) {
    auto* a = static_cast<PangoAttribute*>(l->data);
    const std::size_t start = std::min<std::size_t>(a->start_index, length);
    const std::size_t end = std::min<std::size_t>(a->end_index, length);
    auto run = std::find_if(runs.begin(), runs.end(), [&](const text::format::TextMark& m) {
      return m.start == start && m.end == end;
    });
    auto ensure = [&]() -> text::format::TextMark& {
      if (run == runs.end()) {
        runs.push_back(text::format::TextMark{start, end, std::nullopt, std::nullopt, 0});
        run = runs.end() - 1;
      }
      return *run;
    };
    switch (a->klass->type) {
      case PANGO_ATTR_UNDERLINE: {
        const int u = reinterpret_cast<PangoAttrInt*>(a)->value;
        std::uint8_t style = 1;
        if (u == PANGO_UNDERLINE_NONE) style = 0;
        if (u == PANGO_UNDERLINE_DOUBLE) style = 2;
        if (u == PANGO_UNDERLINE_LOW || u == PANGO_UNDERLINE_ERROR ||
            u == PANGO_UNDERLINE_ERROR_LINE)
          style = 3;
        ensure().underline = style;
        break;
      }
      case PANGO_ATTR_FOREGROUND:
      case PANGO_ATTR_BACKGROUND: {
        const PangoColor& c = reinterpret_cast<PangoAttrColor*>(a)->color;
        const text::format::Rgba rgba{c.red / 65535.0f, c.green / 65535.0f, c.blue / 65535.0f,
                                      1.0f};
        if (a->klass->type == PANGO_ATTR_FOREGROUND) {
          ensure().color = rgba;
        } else {
          ensure().background = rgba;
        }
        break;
      }
      default:
        break;
    }
  }
  g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
  return runs;
}

}  // namespace ui::text_edit
