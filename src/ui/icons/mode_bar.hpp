#pragma once

// The window's mode switcher: four mode icons in a bar 476 pixels wide,
// 50 plus an extra height tall.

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
// The indicator's x for a mode: the first sits at 6, each next 116 further.
[[nodiscard]] constexpr double indicator_x(std::uint8_t mode) { return 6.0 + 116.0 * mode; }

struct IndicatorAnimation {
  double start_x = indicator_x(0);
  double target_x = indicator_x(0);
  double duration = 0;  // µs
  double start_time = 0;
  bool finished = true;
};

struct ColourAnimation {
  double progress = 0;
  double target = 0;
  double start_time = 0;
  bool finished = true;
};

struct ModeBarPrivate {
  static constexpr GdkRGBA kIndicator{1.0f, 154.0f / 255.0f, 92.0f / 255.0f, 0.16f};

  base::CheckedCell<std::vector<gobject::Ref<GtkWidget>>> icons;
  std::uint8_t selected = 0;
  IndicatorAnimation indicator;
  GdkRGBA indicator_colour = kIndicator;
  GdkRGBA indicator_target = kIndicator;
  std::array<ColourAnimation, kModeCount> mode_colours{};
  base::CheckedCell<std::optional<TickRegistration>> tick;
  base::CheckedCell<std::function<void(std::uint8_t)>> on_mode_change;
  std::int32_t extra_height = 0;
};

[[nodiscard]] ModeBarPrivate& private_of(MqlModeBar* bar);

// Heights past 50 the window asks of the bar.
void set_extra_height(MqlModeBar* bar, std::int32_t extra);
void set_mode_change_callback(MqlModeBar* bar, std::function<void(std::uint8_t)> callback);
// For a mode 0 to 3 other than the selected one: selects it, moves the
// indicator's target there and runs the mode-change callback. Any other
// mode changes nothing.
void select_mode(MqlModeBar* bar, std::uint8_t mode);

}  // namespace ui::icons
