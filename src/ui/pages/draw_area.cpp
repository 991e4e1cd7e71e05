#include "ui/pages/draw_area.hpp"

#include <new>
#include <utility>

#include "ui/gobject.hpp"

struct _MqlPagesDrawArea {
  GtkWidget parent_instance;
};

using MqlPagesDrawAreaPrivate = ui::pages::DrawAreaPrivate;

G_DEFINE_TYPE_WITH_CODE(MqlPagesDrawArea, mql_pages_draw_area, GTK_TYPE_WIDGET,
                        ui::gobject::require_registered(g_define_type_id, "MqlPagesDrawArea");
                        G_ADD_PRIVATE(MqlPagesDrawArea))

namespace ui::pages {

DrawAreaPrivate& private_of(MqlPagesDrawArea* area) {
  return *static_cast<DrawAreaPrivate*>(mql_pages_draw_area_get_instance_private(area));
}

}  // namespace ui::pages

namespace {

using ui::pages::private_of;

void mql_pages_draw_area_finalize(GObject* object) noexcept {
  private_of(MQL_PAGES_DRAW_AREA(object)).~DrawAreaPrivate();
  G_OBJECT_CLASS(mql_pages_draw_area_parent_class)->finalize(object);
}

void mql_pages_draw_area_measure(GtkWidget*, GtkOrientation, int, int* minimum, int* natural,
                                 int* minimum_baseline, int* natural_baseline) noexcept {
  *minimum = *natural = 0;
  *minimum_baseline = *natural_baseline = -1;
}

void mql_pages_draw_area_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) noexcept {
  // Copied out: the operation may replace itself.
  auto draw = *private_of(MQL_PAGES_DRAW_AREA(widget)).draw.borrow();
  if (draw && *draw)
    (*draw)(snapshot, gtk_widget_get_width(widget), gtk_widget_get_height(widget));
}

}  // namespace

static void mql_pages_draw_area_class_init(MqlPagesDrawAreaClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = mql_pages_draw_area_finalize;

  ui::gobject::require_gtk_main_thread("MqlPagesDrawArea");
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->measure = mql_pages_draw_area_measure;
  widget_class->snapshot = mql_pages_draw_area_snapshot;
}

static void mql_pages_draw_area_init(MqlPagesDrawArea* self) {
  new (mql_pages_draw_area_get_instance_private(self)) MqlPagesDrawAreaPrivate();
}

namespace ui::pages {

GtkWidget* new_draw_area(DrawOp draw) {
  auto* area = MQL_PAGES_DRAW_AREA(g_object_new(MQL_TYPE_PAGES_DRAW_AREA, nullptr));
  *private_of(area).draw.borrow_mut() = std::make_shared<const DrawOp>(std::move(draw));
  return GTK_WIDGET(area);
}

}  // namespace ui::pages
