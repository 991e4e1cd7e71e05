#include "ui/canvas/mql_canvas.hpp"

#include <new>
#include <utility>

#include "base/check.hpp"

struct _MqlCanvas {
  GtkWidget parent_instance;
};

using MqlCanvasPrivate = ui::canvas::CanvasPrivate;

namespace {
void accessible_init(GtkAccessibleInterface* iface) noexcept;
}

G_DEFINE_TYPE_WITH_CODE(MqlCanvas, mql_canvas, GTK_TYPE_WIDGET,
                        ui::gobject::require_registered(g_define_type_id, "MqlCanvas");
                        G_ADD_PRIVATE(MqlCanvas)
                            G_IMPLEMENT_INTERFACE(GTK_TYPE_ACCESSIBLE, accessible_init))

namespace ui::canvas {

CanvasPrivate& private_of(MqlCanvas* canvas) {
  return *static_cast<CanvasPrivate*>(mql_canvas_get_instance_private(canvas));
}

}  // namespace ui::canvas

namespace {

using ui::canvas::private_of;

// GtkWidget's table, which answers everything the canvas leaves to it.
GtkAccessibleInterface* parent_accessible = nullptr;

void accessible_init(GtkAccessibleInterface* iface) noexcept {
  parent_accessible = static_cast<GtkAccessibleInterface*>(g_type_interface_peek_parent(iface));
  MQL_CHECK(parent_accessible != nullptr, "MqlCanvas: GtkWidget has no GtkAccessible table");
#if GTK_CHECK_VERSION(4, 10, 0)
  // The page's objects come first; the widget's own children follow the
  // last of them through its next-sibling link.
  iface->get_first_accessible_child = [](GtkAccessible* self) noexcept -> GtkAccessible* {
    auto& p = private_of(MQL_CANVAS(self));
    {
      auto state = p.state.borrow();
      if (!state->a11y_children.empty())
        return GTK_ACCESSIBLE(g_object_ref(state->a11y_children.front().get()));
    }
    MQL_CHECK(parent_accessible->get_first_accessible_child != nullptr,
              "MqlCanvas: GtkWidget has no first accessible child");
    return parent_accessible->get_first_accessible_child(self);
  };
#else
  // GTK 4.8 keeps this table private: the widget's answers stay as they are,
  // and the accessible objects live in the canvas state for the canvas's own
  // code to read.
  (void)iface;
#endif
}

void mql_canvas_dispose(GObject* object) noexcept {
  auto& p = private_of(MQL_CANVAS(object));
  std::optional<ui::canvas::TextEditState> editing;
  {
    auto state = p.state.borrow_mut();
    editing = std::exchange(state->text_edit, std::nullopt);
  }
  if (editing && editing->editor &&
      gtk_widget_get_parent(editing->editor.get()) == GTK_WIDGET(object))
    gtk_widget_unparent(editing->editor.get());
  editing.reset();
  G_OBJECT_CLASS(mql_canvas_parent_class)->dispose(object);
}

void mql_canvas_finalize(GObject* object) noexcept {
  private_of(MQL_CANVAS(object)).~CanvasPrivate();
  G_OBJECT_CLASS(mql_canvas_parent_class)->finalize(object);
}

void mql_canvas_measure(GtkWidget*, GtkOrientation, int, int* minimum, int* natural,
                        int* minimum_baseline, int* natural_baseline) noexcept {
  *minimum = *natural = 200;
  *minimum_baseline = *natural_baseline = -1;
}

void mql_canvas_size_allocate(GtkWidget* widget, int width, int height, int baseline) noexcept {
  if (auto* parent = GTK_WIDGET_CLASS(mql_canvas_parent_class)->size_allocate)
    parent(widget, width, height, baseline);
  auto& p = private_of(MQL_CANVAS(widget));
  p.allocated_width = width;
  p.allocated_height = height;
}

}  // namespace

static void mql_canvas_class_init(MqlCanvasClass* klass) {
  auto* object_class = G_OBJECT_CLASS(klass);
  object_class->dispose = mql_canvas_dispose;
  object_class->finalize = mql_canvas_finalize;

  ui::gobject::require_gtk_main_thread("MqlCanvas");
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->measure = mql_canvas_measure;
  widget_class->size_allocate = mql_canvas_size_allocate;
}

static void mql_canvas_init(MqlCanvas* self) {
  new (mql_canvas_get_instance_private(self)) MqlCanvasPrivate();
}
