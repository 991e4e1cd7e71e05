#pragma once

// The pictures of the four modes, built once per thread, and how a mode
// icon draws them at a point of its intro.

#include <gtk/gtk.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "render/gsk_compat.hpp"

namespace ui::icons {

struct ModeIconPaths {
  render::gsk_compat::PathRef scribble;
  render::gsk_compat::PathRef pencil;
  std::array<render::gsk_compat::PathRef, 3> blocks;
  render::gsk_compat::PathRef wave;
  render::gsk_compat::PathRef arc;
  render::gsk_compat::PathRef needle;
  render::gsk_compat::PathRef sparkle;
  render::gsk_compat::PathRef hub;
  float scribble_length = 0;
  float arc_length = 0;

  // This thread's set, built on first use.
  [[nodiscard]] static const ModeIconPaths& get();
  // How many sets this thread built (one at most).
  [[nodiscard]] static int built_on_this_thread();
};

inline constexpr std::string_view kScribbleData =
    "M1.5 13 C 2.5 10.5, 4.2 10.5, 3.8 12.6 S 5.6 15, 6.4 12.4 S 8.4 10.4, 8.6 12.6 S 10.6 14.6, "
    "11 12.4";
inline constexpr std::string_view kArcData = "M3 12 A5 5 0 0 1 13 12";

// The length of SVG path data, as geom measures it; 0 for data that does
// not parse.
[[nodiscard]] double path_data_length(std::string_view data);

// (first, second, third) values of a curve at `elapsed` ms.
using CurveValues = std::array<double, 3>;
[[nodiscard]] CurveValues design_icon_part(int part, double elapsed);
[[nodiscard]] CurveValues draw_icon_swing(double elapsed);
[[nodiscard]] CurveValues motion_icon_swing(double elapsed);

// Draws the picture of `mode` (past 3: Draw) at `elapsed` ms into its intro
// (infinity: the final picture).
void draw_mode_art(render::gsk_compat::Snapshot& out, std::uint8_t mode, double elapsed,
                   const GdkRGBA& colour);

}  // namespace ui::icons
