#pragma once

// Draws the live freehand stroke over the canvas while it is drawn, and
// times those paints.

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/checked_cell.hpp"

G_BEGIN_DECLS
#define MQL_TYPE_STROKE_OVERLAY (mql_stroke_overlay_get_type())
G_DECLARE_FINAL_TYPE(MqlStrokeOverlay, mql_stroke_overlay, MQL, STROKE_OVERLAY, GtkWidget)
G_END_DECLS

namespace ui::draw {

// Where the stroke being drawn comes from; the drawing tools provide it.
class LiveStroke;

struct StrokeOverlayPrivate {
  // Milliseconds per painted frame: from the first unpainted input to the
  // end of the paint, the paint itself, and the overlay's own snapshot.
  base::CheckedCell<std::vector<double>> input_to_paint;
  base::CheckedCell<std::vector<double>> paint;
  base::CheckedCell<std::vector<double>> snapshot;
  base::CheckedCell<std::shared_ptr<LiveStroke>> stroke;
  std::optional<std::int64_t> pending_input;  // monotonic µs
  std::optional<std::int64_t> paint_start;
  bool clock_hooked = false;
};

[[nodiscard]] StrokeOverlayPrivate& private_of(MqlStrokeOverlay* overlay);

}  // namespace ui::draw
