#pragma once

// What an overlay layer keeps of the canvas it is attached to: the widget,
// held weakly so the layer never keeps it alive, or, for the canvas's logic
// without a display, that logic itself.

#include "ui/gobject.hpp"

typedef struct _GtkWidget GtkWidget;

namespace ui::canvas {

class Canvas;

class CanvasLink {
 public:
  // The canvas while it lives; the widget stays alive as long as the lease.
  struct Lease {
    gobject::Ref<GtkWidget> widget;  // none for a canvas without a widget
    Canvas* canvas = nullptr;
    explicit operator bool() const { return canvas != nullptr; }
  };

  // An MqlCanvas made by `new_canvas`.
  void set(GtkWidget* widget);
  // A canvas without a widget; it must outlive the link's use.
  void set(Canvas& canvas);
  [[nodiscard]] Lease get() const;

 private:
  gobject::WeakRef widget_;
  Canvas* plain_ = nullptr;
};

}  // namespace ui::canvas
