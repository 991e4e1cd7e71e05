#pragma once

// The eight handles of a selection box, the rotation zones outside its
// corners, and the boxes and transforms a resize or rotate drag gives.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "geom/curve.hpp"
#include "ui/canvas/snap.hpp"

namespace ui::canvas {

inline constexpr double kHandleHitRadiusPx = 7.0;
inline constexpr double kRotateZonePx = 18.0;
inline constexpr double kRotateStep = 0.2617993877991494;  // 15 degrees
inline constexpr std::uint8_t kNoHandle = 255;

struct HandleSpec {
  double fx;
  double fy;
  std::string_view cursor;
};

// Clockwise from the top-left corner.
inline constexpr std::array<HandleSpec, 8> kHandles{{
    {0.0, 0.0, "nwse-resize"},
    {0.5, 0.0, "ns-resize"},
    {1.0, 0.0, "nesw-resize"},
    {1.0, 0.5, "ew-resize"},
    {1.0, 1.0, "nwse-resize"},
    {0.5, 1.0, "ns-resize"},
    {0.0, 1.0, "nesw-resize"},
    {0.0, 0.5, "ew-resize"},
}};

// A text-only selection has the left and right handles only.
[[nodiscard]] std::vector<std::uint8_t> handle_set(bool text_only);
[[nodiscard]] geom::Point handle_point(const geom::Rect& box, std::uint8_t handle);

// The nearest handle within the radius; of equally near ones the lower
// index. kNoHandle when none is near.
[[nodiscard]] std::uint8_t handle_at(const geom::Rect& box, bool text_only, double x, double y,
                                     double radius);
// Outside the box (edges count as inside) and within 18 px of a corner.
[[nodiscard]] bool in_rotation_zone(const geom::Rect& box, double x, double y);

struct ResizedBox {
  geom::Rect box;  // min and max; max below min on a mirrored axis
  geom::Point anchor;
};
[[nodiscard]] ResizedBox resize_box(const geom::Rect& start, std::uint8_t handle, bool keep,
                                    bool centre, double dx, double dy);

// Scale about the anchor from the old box to the new one; a mirrored axis
// scales negatively, a vanished old size scales by 1.
[[nodiscard]] geom::Affine resize_transform(const geom::Rect& old_box, const ResizedBox& next);

// Snaps the handle's moving edges (moved by d) to the candidates within
// the threshold, adjusting d and adding a guide per snapped axis.
void snap_resize_edges(const geom::Rect& start, std::uint8_t handle, geom::Point& d,
                       const snap::SnapTargets& targets, double threshold,
                       std::vector<snap::SnapGuide>& guides);

// Whole-unit sizes (at least 1), the anchor keeping its relative place.
[[nodiscard]] ResizedBox round_box_size(const ResizedBox& r);

// The turn from the press to the pointer about the centre; Shift snaps it
// to 15 degrees.
[[nodiscard]] double rotation_angle(geom::Point centre, geom::Point press, geom::Point pointer,
                                    bool shift);
[[nodiscard]] geom::Affine rotation_about(geom::Point c, double angle);

}  // namespace ui::canvas
