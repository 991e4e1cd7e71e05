#pragma once

// One mode icon inside the mode bar. Activating its "tab.select" action asks
// a mode-bar parent to select the icon's mode.

#include <gtk/gtk.h>

#include <cstdint>
#include <limits>
#include <optional>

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

struct PressAnimation {
  double offset = 0;
  double target = 0;
  double start_time = std::numeric_limits<double>::infinity();  // none running
  bool flag = false;
};

struct ModeIconPrivate {
  std::uint8_t mode = 0;
  base::CheckedCell<GdkRGBA> colour{GdkRGBA{0.706f, 0.737f, 0.784f, 1.0f}};
  PressAnimation press;
  base::CheckedCell<std::optional<TickRegistration>> tick;
};

[[nodiscard]] ModeIconPrivate& private_of(MqlModeIcon* icon);

// A new icon showing `mode` (floating reference, as GTK widgets are made).
[[nodiscard]] GtkWidget* new_mode_icon(std::uint8_t mode);
// Shows `mode` and asks for a new size (the first mode's icon is wider).
void set_mode(MqlModeIcon* icon, std::uint8_t mode);

}  // namespace ui::icons
