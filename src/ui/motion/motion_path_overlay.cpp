#include "ui/motion/motion_path_overlay.hpp"

#include <new>
#include <utility>

#include "ui/gobject.hpp"

struct _MqlMotionPathOverlay {
  GtkWidget parent_instance;
};

using MqlMotionPathOverlayPrivate = ui::motion::MotionPathOverlayPrivate;

G_DEFINE_TYPE_WITH_CODE(MqlMotionPathOverlay, mql_motion_path_overlay, GTK_TYPE_WIDGET,
                        ui::gobject::require_registered(g_define_type_id, "MqlMotionPathOverlay");
                        G_ADD_PRIVATE(MqlMotionPathOverlay))

namespace ui::motion {

MotionPathOverlayPrivate& private_of(MqlMotionPathOverlay* overlay) {
  return *static_cast<MotionPathOverlayPrivate*>(
      mql_motion_path_overlay_get_instance_private(overlay));
}

std::optional<PathHit> hit_test(MqlMotionPathOverlay* overlay, double x, double y) {
  auto& p = private_of(overlay);
  const auto mapper = *p.mapper.borrow();
  if (!mapper || !*mapper) return std::nullopt;
  const auto paths = p.paths.borrow();
  for (std::size_t i = 0; i < paths->size(); ++i) {
    const auto& points = (*paths)[i].points;
    for (std::size_t j = 0; j < points.size(); ++j) {
      const PathPoint at = (*mapper)(points[j]);
      const double dx = at.x - x;
      const double dy = at.y - y;
      if (dx * dx + dy * dy <= kPointReach * kPointReach) return PathHit{i, j};
    }
  }
  return std::nullopt;
}

}  // namespace ui::motion

namespace {

using ui::motion::private_of;

void mql_motion_path_overlay_constructed(GObject* object) noexcept {
  G_OBJECT_CLASS(mql_motion_path_overlay_parent_class)->constructed(object);
  auto* widget = GTK_WIDGET(object);
  gtk_widget_set_hexpand(widget, true);
  gtk_widget_set_vexpand(widget, true);
  gtk_widget_set_can_target(widget, true);
  gtk_widget_set_can_focus(widget, false);
}

void mql_motion_path_overlay_finalize(GObject* object) noexcept {
  private_of(MQL_MOTION_PATH_OVERLAY(object)).~MotionPathOverlayPrivate();
  G_OBJECT_CLASS(mql_motion_path_overlay_parent_class)->finalize(object);
}

void mql_motion_path_overlay_measure(GtkWidget*, GtkOrientation, int, int* minimum, int* natural,
                                     int* minimum_baseline, int* natural_baseline) noexcept {
  *minimum = *natural = 0;
  *minimum_baseline = *natural_baseline = -1;
}

gboolean mql_motion_path_overlay_contains(GtkWidget* widget, double x, double y) noexcept {
  return ui::motion::hit_test(MQL_MOTION_PATH_OVERLAY(widget), x, y).has_value();
}

}  // namespace

static void mql_motion_path_overlay_class_init(MqlMotionPathOverlayClass* klass) {
  auto* object_class = G_OBJECT_CLASS(klass);
  object_class->constructed = mql_motion_path_overlay_constructed;
  object_class->finalize = mql_motion_path_overlay_finalize;

  ui::gobject::require_gtk_main_thread("MqlMotionPathOverlay");
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->measure = mql_motion_path_overlay_measure;
  widget_class->contains = mql_motion_path_overlay_contains;
}

static void mql_motion_path_overlay_init(MqlMotionPathOverlay* self) {
  new (mql_motion_path_overlay_get_instance_private(self)) MqlMotionPathOverlayPrivate();
}

namespace ui::motion {

void set_paths(MqlMotionPathOverlay* overlay, std::vector<MotionPathView> paths) {
  *private_of(overlay).paths.borrow_mut() = std::move(paths);
  gtk_widget_queue_draw(GTK_WIDGET(overlay));
}

void set_mapper(MqlMotionPathOverlay* overlay, PointMapper mapper) {
  *private_of(overlay).mapper.borrow_mut() = std::make_shared<const PointMapper>(std::move(mapper));
  gtk_widget_queue_draw(GTK_WIDGET(overlay));
}

}  // namespace ui::motion
