#include "ui/draw/stroke_overlay.hpp"

#include <new>

#include "ui/gobject.hpp"

struct _MqlStrokeOverlay {
  GtkWidget parent_instance;
};

using MqlStrokeOverlayPrivate = ui::draw::StrokeOverlayPrivate;

G_DEFINE_TYPE_WITH_CODE(MqlStrokeOverlay, mql_stroke_overlay, GTK_TYPE_WIDGET,
                        ui::gobject::require_registered(g_define_type_id, "MqlStrokeOverlay");
                        G_ADD_PRIVATE(MqlStrokeOverlay))

namespace ui::draw {

StrokeOverlayPrivate& private_of(MqlStrokeOverlay* overlay) {
  return *static_cast<StrokeOverlayPrivate*>(mql_stroke_overlay_get_instance_private(overlay));
}

}  // namespace ui::draw

namespace {

using ui::draw::private_of;

// The overlay only shows the stroke: input and focus stay with the canvas.
void mql_stroke_overlay_constructed(GObject* object) noexcept {
  G_OBJECT_CLASS(mql_stroke_overlay_parent_class)->constructed(object);
  auto* widget = GTK_WIDGET(object);
  gtk_widget_set_hexpand(widget, true);
  gtk_widget_set_vexpand(widget, true);
  gtk_widget_set_can_target(widget, false);
  gtk_widget_set_can_focus(widget, false);
  g_object_set(object, "accessible-role", GTK_ACCESSIBLE_ROLE_PRESENTATION, nullptr);
}

void mql_stroke_overlay_finalize(GObject* object) noexcept {
  private_of(MQL_STROKE_OVERLAY(object)).~StrokeOverlayPrivate();
  G_OBJECT_CLASS(mql_stroke_overlay_parent_class)->finalize(object);
}

void mql_stroke_overlay_measure(GtkWidget*, GtkOrientation, int, int* minimum, int* natural,
                                int* minimum_baseline, int* natural_baseline) noexcept {
  *minimum = *natural = 0;
  *minimum_baseline = *natural_baseline = -1;
}

}  // namespace

static void mql_stroke_overlay_class_init(MqlStrokeOverlayClass* klass) {
  auto* object_class = G_OBJECT_CLASS(klass);
  object_class->constructed = mql_stroke_overlay_constructed;
  object_class->finalize = mql_stroke_overlay_finalize;

  ui::gobject::require_gtk_main_thread("MqlStrokeOverlay");
  GTK_WIDGET_CLASS(klass)->measure = mql_stroke_overlay_measure;
}

static void mql_stroke_overlay_init(MqlStrokeOverlay* self) {
  new (mql_stroke_overlay_get_instance_private(self)) MqlStrokeOverlayPrivate();
}
