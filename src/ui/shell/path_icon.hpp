#pragma once

// An icon drawn from a path in the widget's foreground colour: stroked with
// rounded caps and joins, or filled.

#include <gtk/gtk.h>

#include <cstdint>
#include <string_view>

#include "base/checked_cell.hpp"
#include "render/gsk_compat.hpp"

G_BEGIN_DECLS
#define MQL_TYPE_PATH_ICON (mql_path_icon_get_type())
G_DECLARE_FINAL_TYPE(MqlPathIcon, mql_path_icon, MQL, PATH_ICON, GtkWidget)
G_END_DECLS

namespace ui::shell {

struct PathIconPrivate {
  base::CheckedCell<render::gsk_compat::PathRef> path;  // none draws nothing
  std::int32_t size = 18;
  float line_width = 1.5f;
  bool filled = false;
};

[[nodiscard]] PathIconPrivate& private_of(MqlPathIcon* icon);

void set_path(MqlPathIcon* icon, render::gsk_compat::PathRef path);
// SVG path data; data that does not parse leaves an icon that draws nothing.
void set_path_data(MqlPathIcon* icon, std::string_view data);
// A new icon of `size` drawing `data` (floating, as GTK widgets are made).
[[nodiscard]] GtkWidget* new_path_icon(std::string_view data, std::int32_t size);
// A button showing a path icon of `size`, with its tooltip and accessible
// label.
[[nodiscard]] GtkWidget* icon_button(std::string_view data, std::int32_t size, const char* label);
// A toggle button showing a path icon of 18 px, with its tooltip and
// accessible label.
[[nodiscard]] GtkWidget* icon_toggle_button(std::string_view data, const char* label);
void set_icon_size(MqlPathIcon* icon, std::int32_t size);
void set_line_width(MqlPathIcon* icon, float width);
void set_filled(MqlPathIcon* icon, bool filled);

}  // namespace ui::shell
