#pragma once

// The design canvas widget: one GtkWidget that implements GtkAccessible and
// keeps everything it knows in one `CanvasState`, borrowed through a checked
// cell. The widget and the application both ask for the type through
// `mql_canvas_get_type`, so it is registered once, whoever comes first.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/checked_cell.hpp"
#include "model/ids.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/gobject.hpp"

G_BEGIN_DECLS
#define MQL_TYPE_CANVAS (mql_canvas_get_type())
G_DECLARE_FINAL_TYPE(MqlCanvas, mql_canvas, MQL, CANVAS, GtkWidget)
G_END_DECLS

namespace ui::canvas {

// The widget's private record.
struct CanvasPrivate {
  base::CheckedCell<CanvasState> state;
  std::int32_t allocated_width = 0;
  std::int32_t allocated_height = 0;
};

[[nodiscard]] CanvasPrivate& private_of(MqlCanvas* canvas);

}  // namespace ui::canvas
