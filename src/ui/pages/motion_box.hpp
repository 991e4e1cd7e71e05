#pragma once

// A one-child box that shows its child with an opacity, an offset and a
// scale (the page motion previews). It measures and allocates exactly as
// its child.

#include <gtk/gtk.h>

#include "base/checked_cell.hpp"
#include "ui/gobject.hpp"

G_BEGIN_DECLS
#define MQL_TYPE_PAGES_MOTION_BOX (mql_pages_motion_box_get_type())
G_DECLARE_FINAL_TYPE(MqlPagesMotionBox, mql_pages_motion_box, MQL, PAGES_MOTION_BOX, GtkWidget)
G_END_DECLS

namespace ui::pages {

struct MotionBoxPrivate {
  base::CheckedCell<gobject::Ref<GtkWidget>> child;
  double opacity = 0;  // 1 once constructed
  double offset_x = 0;
  double offset_y = 0;
  double scale = 0;  // 1 once constructed
};

[[nodiscard]] MotionBoxPrivate& private_of(MqlPagesMotionBox* box);

// Replaces the child (none removes it).
void set_child(MqlPagesMotionBox* box, GtkWidget* child);

}  // namespace ui::pages
