#include "ui/motion/ease_curve.hpp"

#include <new>

#include "ui/gobject.hpp"

struct _MqlEaseCurve {
  GtkWidget parent_instance;
};

using MqlEaseCurvePrivate = ui::motion::EaseCurvePrivate;

G_DEFINE_TYPE_WITH_CODE(MqlEaseCurve, mql_ease_curve, GTK_TYPE_WIDGET,
                        ui::gobject::require_registered(g_define_type_id, "MqlEaseCurve");
                        G_ADD_PRIVATE(MqlEaseCurve))

namespace ui::motion {

EaseCurvePrivate& private_of(MqlEaseCurve* curve) {
  return *static_cast<EaseCurvePrivate*>(mql_ease_curve_get_instance_private(curve));
}

}  // namespace ui::motion

namespace {

using ui::motion::private_of;

void mql_ease_curve_constructed(GObject* object) noexcept {
  G_OBJECT_CLASS(mql_ease_curve_parent_class)->constructed(object);
  gtk_widget_set_halign(GTK_WIDGET(object), GTK_ALIGN_CENTER);
  gtk_widget_set_valign(GTK_WIDGET(object), GTK_ALIGN_CENTER);
}

void mql_ease_curve_finalize(GObject* object) noexcept {
  private_of(MQL_EASE_CURVE(object)).~EaseCurvePrivate();
  G_OBJECT_CLASS(mql_ease_curve_parent_class)->finalize(object);
}

void mql_ease_curve_measure(GtkWidget*, GtkOrientation orientation, int, int* minimum,
                            int* natural, int* minimum_baseline, int* natural_baseline) noexcept {
  *minimum = *natural = orientation == GTK_ORIENTATION_HORIZONTAL ? 40 : 22;
  *minimum_baseline = *natural_baseline = -1;
}

}  // namespace

static void mql_ease_curve_class_init(MqlEaseCurveClass* klass) {
  auto* object_class = G_OBJECT_CLASS(klass);
  object_class->constructed = mql_ease_curve_constructed;
  object_class->finalize = mql_ease_curve_finalize;

  ui::gobject::require_gtk_main_thread("MqlEaseCurve");
  GTK_WIDGET_CLASS(klass)->measure = mql_ease_curve_measure;
}

static void mql_ease_curve_init(MqlEaseCurve* self) {
  new (mql_ease_curve_get_instance_private(self)) MqlEaseCurvePrivate();
}
