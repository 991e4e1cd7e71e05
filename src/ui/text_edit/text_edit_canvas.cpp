#include "ui/text_edit/text_edit_canvas.hpp"

#include <new>
#include <utility>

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
  if (im) gtk_im_context_set_client_widget(im.get(), nullptr);
  im.reset();
  G_OBJECT_CLASS(mql_text_edit_canvas_parent_class)->dispose(object);
}

void mql_text_edit_canvas_finalize(GObject* object) noexcept {
  private_of(MQL_TEXT_EDIT_CANVAS(object)).~TextEditCanvasPrivate();
  G_OBJECT_CLASS(mql_text_edit_canvas_parent_class)->finalize(object);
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
}

static void mql_text_edit_canvas_init(MqlTextEditCanvas* self) {
  new (mql_text_edit_canvas_get_instance_private(self)) MqlTextEditCanvasPrivate();
}
