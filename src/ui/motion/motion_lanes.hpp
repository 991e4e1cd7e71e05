#pragma once

// The lanes of the motion timeline: a time ruler and up to four object rows.
// Its height follows the number of rows it shows.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/checked_cell.hpp"

G_BEGIN_DECLS
#define MQL_TYPE_MOTION_LANES (mql_motion_lanes_get_type())
G_DECLARE_FINAL_TYPE(MqlMotionLanes, mql_motion_lanes, MQL, MOTION_LANES, GtkWidget)
G_END_DECLS

namespace ui::motion {

// What the lanes ask their host for and hand their gestures to.
class LanesHost;

struct LaneKey {
  double time_ms = 0;
  bool selected = false;
};

struct LaneRow {
  std::string uuid;
  std::string name;
  std::string summary;
  std::vector<LaneKey> keys;
  bool selected = false;
};

// What the lanes draw; a fresh one replaces it whenever the host is asked.
struct LanesModel {
  std::vector<LaneRow> rows;
  bool has_selected_key = false;
  double playhead_ms = 0;
  double length_ms = 0;
};

// A pointer gesture on the lanes.
struct LanesPointer {
  std::uint8_t drag_mode = 2;  // 0 scrubbing, 1 dragging keys, 2 idle
  bool drag_moved = false;
};

struct MotionLanesPrivate {
  base::CheckedCell<LanesModel> model;
  std::optional<LanesPointer> pointer;
  base::CheckedCell<std::shared_ptr<LanesHost>> host;
  std::uint32_t first_row = 0;
  base::CheckedCell<std::function<void()>> on_allocate;
};

[[nodiscard]] MotionLanesPrivate& private_of(MqlMotionLanes* lanes);

// 22 for the ruler and 30 a row, one row to four.
[[nodiscard]] int lanes_height(std::size_t rows);

void set_model(MqlMotionLanes* lanes, LanesModel model);
// Run after every allocation.
void set_allocate_callback(MqlMotionLanes* lanes, std::function<void()> callback);

}  // namespace ui::motion
