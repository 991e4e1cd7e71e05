#pragma once

// The numbers of the side panels and the window's width rules, apart from
// any widget: how wide a panel may be, when the panels float over the
// canvas instead of pushing it aside, how wide the command bar may be and
// what a handle drag asks for.

#include <cstdint>

namespace ui::shell {

inline constexpr std::int32_t kPanelMinWidth = 180;
inline constexpr std::int32_t kPanelMaxWidth = 480;
inline constexpr std::int32_t kPanelDefaultWidth = 300;
// The canvas docked panels always leave.
inline constexpr std::int32_t kMinCanvasWidth = 840;
inline constexpr double kPanelSlideMs = 360.0;
// Below these window widths the mode bar gives way to the compact switcher,
// and then the window keeps to one panel.
inline constexpr std::int32_t kNarrowWidth = 1280;
inline constexpr std::int32_t kCompactWidth = 900;

// Room for one panel: the chrome layer's width, whether the panels float,
// whether the window is compact, and the other panel's width when it is
// shown or still sliding (0 otherwise).
struct PanelRoom {
  std::int32_t layer_width = 0;
  bool overlay = false;
  bool compact = false;
  std::int32_t other_width = 0;
};

// The width a panel gets for `requested`: docked panels leave the canvas
// its minimum (but never below the smallest panel), and every width lies
// within 180 to 480. A layer not laid out yet sets no room limit.
[[nodiscard]] std::int32_t fit_panel_width(std::int32_t requested, const PanelRoom& room);

// Whether panels of these counted widths float over a canvas that is
// `layer_width` wide.
[[nodiscard]] bool panels_float(std::int32_t layer_width, bool compact,
                                std::int32_t counted_widths);

// The widest the command bar may be in a window `layer_width` wide.
[[nodiscard]] std::int32_t command_bar_limit(std::int32_t layer_width);

// What a handle drag asks for: the width at the press plus the pointer's
// way from the press (rounded half away from zero, saturating, NaN none)
// for a panel growing to the right, minus it for one growing to the left.
[[nodiscard]] std::int32_t dragged_width(std::int32_t start_width, double start_x, double x,
                                         bool grows_right);

// A panel's inset on the canvas: its width times its slide, to the nearest
// pixel, halves away from zero.
[[nodiscard]] std::int32_t panel_inset(std::int32_t width, double progress);

}  // namespace ui::shell
