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
#include "ui/gobject.hpp"

G_BEGIN_DECLS
#define MQL_TYPE_CANVAS (mql_canvas_get_type())
G_DECLARE_FINAL_TYPE(MqlCanvas, mql_canvas, MQL, CANVAS, GtkWidget)
G_END_DECLS

namespace ui::canvas {

struct ZoomAnimation {
  bool anchored = false;
  double anchor_doc_x = 0, anchor_doc_y = 0;
  double anchor_widget_x = 0, anchor_widget_y = 0;
  double start_zoom = 1, target_zoom = 1;
  double start_pan_x = 0, start_pan_y = 0;
  double target_pan_x = 0, target_pan_y = 0;
  std::int64_t start_time = 0;  // frame-clock µs
  std::int64_t duration = 0;    // µs
};

// The on-canvas text editing in progress: the editor widget is a child of
// the canvas while it lives.
struct TextEditState {
  gobject::Ref<GtkWidget> editor;
  model::NodeId node;
};

struct Insets {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// The canvas's one record. Screen point = pan + zoom × document point.
// The canvas body adds the fields of its gestures, engine and overlays here.
struct CanvasState {
  double pan_x = 0;
  double pan_y = 0;
  double zoom = 1.0;
  std::optional<ZoomAnimation> zoom_animation;
  std::optional<TextEditState> text_edit;
  std::optional<model::NodeId> entered_group;
  Insets insets;
  // Accessible objects of the page's objects, in order (MqlCanvasObject).
  std::vector<gobject::Ref<GObject>> a11y_children;
  std::vector<std::shared_ptr<const std::function<void()>>> view_listeners;
  std::vector<double> frame_intervals;  // ms between working ticks
};

// The widget's private record.
struct CanvasPrivate {
  base::CheckedCell<CanvasState> state;
  std::int32_t allocated_width = 0;
  std::int32_t allocated_height = 0;
};

[[nodiscard]] CanvasPrivate& private_of(MqlCanvas* canvas);

}  // namespace ui::canvas
