#pragma once

// Snapping a moving box to the edges and centres of other boxes, and the
// end points of a drawn line.

#include <vector>

#include "geom/curve.hpp"

namespace ui::canvas::snap {

// Candidates per axis, each with the box it came from (a guide line's box
// is degenerate); the snap uses the source's extent along the other axis.
struct SnapTargets {
  std::vector<double> xs;
  std::vector<geom::Rect> x_sources;
  std::vector<double> ys;
  std::vector<geom::Rect> y_sources;

  // Left, centre and right; top, middle and bottom.
  void add_box(const geom::Rect& box);
};

struct SnapGuide {
  double position = 0.0;
  double start = 0.0;
  double end = 0.0;
  bool vertical = false;
  friend bool operator==(const SnapGuide&, const SnapGuide&) = default;
};

struct SnapResult {
  double dx = 0.0;
  double dy = 0.0;
  std::vector<SnapGuide> guides;
};

// Per axis the nearest candidate (ties keep the earlier) within the
// threshold (document units) moves the box onto it and draws a guide.
[[nodiscard]] SnapResult snap_box(const geom::Rect& box, const SnapTargets& targets,
                                  double threshold);

// The guide of a snapped line at `position`, spanning the box's and the
// source's extent along the other axis.
[[nodiscard]] SnapGuide guide_for(double position, bool vertical, const geom::Rect& box,
                                  const geom::Rect& source);

}  // namespace ui::canvas::snap

namespace ui::canvas {

// Shift keeps the length and turns the direction to the nearest multiple of
// 45 degrees; Alt makes the start point the line's centre.
[[nodiscard]] std::pair<geom::Point, geom::Point> line_endpoints(geom::Point start, geom::Point end,
                                                                 bool shift, bool alt);

}  // namespace ui::canvas
