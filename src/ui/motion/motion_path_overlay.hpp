#pragma once

// The motion-path points drawn over the canvas. It takes pointer input only
// over those points, so a click anywhere else reaches the canvas below.

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/checked_cell.hpp"

G_BEGIN_DECLS
#define MQL_TYPE_MOTION_PATH_OVERLAY (mql_motion_path_overlay_get_type())
G_DECLARE_FINAL_TYPE(MqlMotionPathOverlay, mql_motion_path_overlay, MQL, MOTION_PATH_OVERLAY,
                     GtkWidget)
G_END_DECLS

namespace ui::motion {

struct PathPoint {
  double x = 0;
  double y = 0;
};

// One shown motion path, in document coordinates.
struct MotionPathView {
  std::string uuid;
  std::vector<PathPoint> points;
};

// Document point to widget point.
using PointMapper = std::function<PathPoint(PathPoint)>;

// How far from a point, in widget pixels, the pointer still hits it.
inline constexpr double kPointReach = 6.0;

struct PathHit {
  std::size_t path = 0;
  std::size_t point = 0;
};

struct MotionPathOverlayPrivate {
  base::CheckedCell<std::vector<MotionPathView>> paths;
  base::CheckedCell<std::shared_ptr<const PointMapper>> mapper;
};

[[nodiscard]] MotionPathOverlayPrivate& private_of(MqlMotionPathOverlay* overlay);

// The first point within reach of (x, y) in widget coordinates, or none;
// nothing is hit without a mapper.
[[nodiscard]] std::optional<PathHit> hit_test(MqlMotionPathOverlay* overlay, double x, double y);

void set_paths(MqlMotionPathOverlay* overlay, std::vector<MotionPathView> paths);
void set_mapper(MqlMotionPathOverlay* overlay, PointMapper mapper);

}  // namespace ui::motion
