#pragma once

// The window's mode switch: one tab per working mode (Draw, Design, Motion,
// Optimize) under a tinted pill that slides to the chosen tab. 476 pixels
// wide, 50 plus an extra height tall; the pointer and the keys pick a tab,
// and one listener hears each change.

#include <gtk/gtk.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/checked_cell.hpp"
#include "ui/gobject.hpp"
#include "ui/icons/mode_icon.hpp"

G_BEGIN_DECLS
#define MQL_TYPE_MODE_BAR (mql_mode_bar_get_type())
G_DECLARE_FINAL_TYPE(MqlModeBar, mql_mode_bar, MQL, MODE_BAR, GtkWidget)
G_END_DECLS

namespace ui::icons {

inline constexpr int kModeCount = 4;
inline constexpr double kTabPitch = 116;
// The pill's x for a tab: the first sits at 6, each next 116 further.
[[nodiscard]] constexpr double pill_x(std::uint8_t tab) {
  return 6.0 + kTabPitch * tab;
}
// The accent of a mode at `alpha`.
[[nodiscard]] GdkRGBA mode_accent(std::uint8_t mode, float alpha = 1.0f);
inline constexpr GdkRGBA kNeutral{126.0f / 255.0f, 135.0f / 255.0f, 150.0f / 255.0f, 1.0f};

struct ModeBarTween {
  std::optional<std::int64_t> start;  // µs of the first step
  double duration = 1;                // ms
  float from = 0;
  float to = 0;
  bool done = true;
};

struct ModeBarPrivate {
  base::CheckedCell<std::vector<gobject::Ref<GtkWidget>>> icons;
  GdkRGBA colour_from = mode_accent(0, 0.16f);
  GdkRGBA colour_to = mode_accent(0, 0.16f);
  std::optional<std::uint8_t> hovered;
  std::uint8_t selected = 0;
  ModeBarTween position{std::nullopt, 1, 6, 6, true};
  ModeBarTween colour{std::nullopt, 1, 1, 1, true};
  base::CheckedCell<std::array<ModeBarTween, kModeCount>> tabs{std::array<ModeBarTween, kModeCount>{
      ModeBarTween{std::nullopt, 1, 1, 1, true}, ModeBarTween{std::nullopt, 1, 0, 0, true},
      ModeBarTween{std::nullopt, 1, 0, 0, true}, ModeBarTween{std::nullopt, 1, 0, 0, true}}};
  base::CheckedCell<std::optional<TickRegistration>> tick;
  base::CheckedCell<std::shared_ptr<const std::function<void(std::uint8_t)>>> listener;
  GdkRGBA pill_colour = mode_accent(0, 0.16f);
  std::array<float, kModeCount> emphasis{1, 0, 0, 0};
  float pill = 6;
  std::int32_t extra_height = 0;
};

[[nodiscard]] ModeBarPrivate& private_of(MqlModeBar* bar);

[[nodiscard]] MqlModeBar* new_mode_bar();
// Heights past 50 the window asks of the bar.
void set_extra_height(MqlModeBar* bar, std::int32_t extra);
// The one listener of tab changes; an earlier one is dropped.
void set_mode_change_callback(MqlModeBar* bar, std::function<void(std::uint8_t)> callback);
// Animated change to a tab 0 to 3 other than the selected one, then the
// listener; any other tab changes nothing.
void select_mode(MqlModeBar* bar, std::uint8_t mode);
// Jumps to a tab without animation or listener.
void set_mode_instant(MqlModeBar* bar, std::uint8_t mode);
// One animation step at `now` (µs); whether a tween still runs.
bool tick(MqlModeBar* bar, std::int64_t now);
// The tab a press or the pointer at (x, y) picks; none outside the tabs.
[[nodiscard]] std::optional<std::uint8_t> tab_at(double x, double y);
void set_hover(MqlModeBar* bar, std::optional<std::uint8_t> tab);
// Home, Left, Right and End; whether the key was taken.
bool key_pressed(MqlModeBar* bar, guint keyval);

}  // namespace ui::icons
