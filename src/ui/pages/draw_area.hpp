#pragma once

// A drawing area that paints through the drawing operation it was made with.

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "base/checked_cell.hpp"

G_BEGIN_DECLS
#define MQL_TYPE_PAGES_DRAW_AREA (mql_pages_draw_area_get_type())
G_DECLARE_FINAL_TYPE(MqlPagesDrawArea, mql_pages_draw_area, MQL, PAGES_DRAW_AREA, GtkWidget)
G_END_DECLS

namespace ui::pages {

// Receives the snapshot, the width and the height.
using DrawOp = std::function<void(GtkSnapshot*, int, int)>;

struct DrawAreaPrivate {
  base::CheckedCell<std::shared_ptr<const DrawOp>> draw;
};

[[nodiscard]] DrawAreaPrivate& private_of(MqlPagesDrawArea* area);

// A new area painting through `draw` (floating reference).
[[nodiscard]] GtkWidget* new_draw_area(DrawOp draw);

}  // namespace ui::pages
