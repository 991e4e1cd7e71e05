#include "ui/canvas/canvas_link.hpp"

#include "ui/canvas/mql_canvas.hpp"

namespace ui::canvas {

void CanvasLink::set(GtkWidget* widget) {
  plain_ = nullptr;
  widget_.set(widget);
}

void CanvasLink::set(Canvas& canvas) {
  widget_.set(nullptr);
  plain_ = &canvas;
}

CanvasLink::Lease CanvasLink::get() const {
  if (plain_ != nullptr) return {{}, plain_};
  Lease lease{widget_.get<GtkWidget>(), nullptr};
  if (lease.widget && MQL_IS_CANVAS(lease.widget.get()))
    lease.canvas = logic_of(MQL_CANVAS(lease.widget.get()));
  return lease;
}

}  // namespace ui::canvas
