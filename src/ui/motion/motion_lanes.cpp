#include "ui/motion/motion_lanes.hpp"

#include <algorithm>
#include <new>
#include <utility>

#include "ui/gobject.hpp"

struct _MqlMotionLanes {
  GtkWidget parent_instance;
};

using MqlMotionLanesPrivate = ui::motion::MotionLanesPrivate;

G_DEFINE_TYPE_WITH_CODE(MqlMotionLanes, mql_motion_lanes, GTK_TYPE_WIDGET,
                        ui::gobject::require_registered(g_define_type_id, "MqlMotionLanes");
                        G_ADD_PRIVATE(MqlMotionLanes))

namespace ui::motion {

MotionLanesPrivate& private_of(MqlMotionLanes* lanes) {
  return *static_cast<MotionLanesPrivate*>(mql_motion_lanes_get_instance_private(lanes));
}

int lanes_height(std::size_t rows) {
  return 22 + 30 * static_cast<int>(std::clamp<std::size_t>(rows, 1, 4));
}

}  // namespace ui::motion

namespace {

using ui::motion::private_of;

void mql_motion_lanes_finalize(GObject* object) noexcept {
  private_of(MQL_MOTION_LANES(object)).~MotionLanesPrivate();
  G_OBJECT_CLASS(mql_motion_lanes_parent_class)->finalize(object);
}

void mql_motion_lanes_measure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum,
                              int* natural, int* minimum_baseline, int* natural_baseline) noexcept {
  *minimum_baseline = *natural_baseline = -1;
  if (orientation == GTK_ORIENTATION_HORIZONTAL) {
    *minimum = *natural = 320;
    return;
  }
  const auto model = private_of(MQL_MOTION_LANES(widget)).model.borrow();
  *minimum = *natural = ui::motion::lanes_height(model->rows.size());
}

void mql_motion_lanes_size_allocate(GtkWidget* widget, int width, int height,
                                    int baseline) noexcept {
  if (auto* parent = GTK_WIDGET_CLASS(mql_motion_lanes_parent_class)->size_allocate)
    parent(widget, width, height, baseline);
  const auto callback = private_of(MQL_MOTION_LANES(widget)).on_allocate.borrow();
  if (*callback) (*callback)();
}

}  // namespace

static void mql_motion_lanes_class_init(MqlMotionLanesClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = mql_motion_lanes_finalize;

  ui::gobject::require_gtk_main_thread("MqlMotionLanes");
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->measure = mql_motion_lanes_measure;
  widget_class->size_allocate = mql_motion_lanes_size_allocate;
}

static void mql_motion_lanes_init(MqlMotionLanes* self) {
  new (mql_motion_lanes_get_instance_private(self)) MqlMotionLanesPrivate();
}

namespace ui::motion {

void set_model(MqlMotionLanes* lanes, LanesModel model) {
  *private_of(lanes).model.borrow_mut() = std::move(model);
  gtk_widget_queue_resize(GTK_WIDGET(lanes));
}

void set_allocate_callback(MqlMotionLanes* lanes, std::function<void()> callback) {
  *private_of(lanes).on_allocate.borrow_mut() = std::move(callback);
}

}  // namespace ui::motion
