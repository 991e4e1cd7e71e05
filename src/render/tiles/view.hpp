#pragma once

// What the canvas tells the tile cache about each frame, and what a frame's
// scheduling reports back. Light on purpose: the canvas includes it.

#include <cstdint>

namespace render::tiles {

struct TileView {
  std::int32_t has_animation = 0;  // 1 while a zoom animation runs
  double animation_scale = 1.0;    // the animation's target zoom
  double pan_x = 0.0;              // widget pixels: where the document origin sits
  double pan_y = 0.0;
  double zoom = 1.0;   // widget pixels per document unit
  double width = 0.0;  // widget size in pixels
  double height = 0.0;
  std::int32_t scale_factor = 1;  // the window's; below 1 counts as 1
};

struct ScheduleReport {
  std::uint64_t installed = 0;  // visible results installed this frame
  double elapsed_ms = 0.0;
  std::uint64_t missing = 0;  // visible cells without a tile
  std::uint64_t stale = 0;    // visible tiles stale, or draft in a final frame
  std::uint64_t queued = 0;   // jobs in flight plus results waiting
};

}  // namespace render::tiles
