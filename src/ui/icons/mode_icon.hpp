#pragma once

// One mode icon: a tab of the mode bar, or a static picture of a mode. Its
// artwork plays a short intro when its mode is chosen and rises a pixel
// while the pointer hovers its tab. Activating "tab.select" asks a mode-bar
// parent to select the icon's mode.

#include <gtk/gtk.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "base/checked_cell.hpp"
#include "ui/gobject.hpp"

G_BEGIN_DECLS
#define MQL_TYPE_MODE_ICON (mql_mode_icon_get_type())
G_DECLARE_FINAL_TYPE(MqlModeIcon, mql_mode_icon, MQL, MODE_ICON, GtkWidget)
G_END_DECLS

namespace ui::icons {

// A running tick callback: the widget it was added to, weakly, and its id.
struct TickRegistration {
  gobject::WeakRef widget;
  guint id = 0;
};

struct AnimationClock {
  bool started = false;
  std::int64_t start = 0;  // frame-clock µs
};

inline constexpr double kNoIntro = std::numeric_limits<double>::infinity();

struct ModeIconPrivate {
  AnimationClock intro_clock;
  AnimationClock hover_clock;
  base::CheckedCell<GdkRGBA> colour{GdkRGBA{0.706f, 0.737f, 0.784f, 1.0f}};
  double intro_elapsed = kNoIntro;  // ms
  double hover_from = 0;
  double hover_target = 0;
  double hover = 0;
  base::CheckedCell<std::optional<TickRegistration>> tick;
  std::uint8_t mode = 0;
};

[[nodiscard]] ModeIconPrivate& private_of(MqlModeIcon* icon);

// "Draw", "Design", "Motion", "Optimize"; empty past 3.
[[nodiscard]] std::string_view mode_label(std::uint8_t mode);
// The intro's length in ms.
[[nodiscard]] double intro_length(std::uint8_t mode);
// Whether GTK animates (the display's "gtk-enable-animations").
[[nodiscard]] bool animations_enabled(GtkWidget* widget);

// A tab icon showing `mode` (floating reference, as GTK widgets are made).
[[nodiscard]] GtkWidget* new_mode_icon(std::uint8_t mode);
// A picture of `mode` that never plays its intro.
[[nodiscard]] GtkWidget* new_static_mode_icon(std::uint8_t mode);
// Shows `mode` and asks for a new size (the first mode's icon is wider).
void set_mode(MqlModeIcon* icon, std::uint8_t mode);
void set_colour(MqlModeIcon* icon, const GdkRGBA& colour);
void restart_intro(MqlModeIcon* icon);
void set_hover_target(MqlModeIcon* icon, double target);
// One frame at `now` (µs); whether the icon goes on ticking.
bool tick(MqlModeIcon* icon, std::int64_t now);

}  // namespace ui::icons
