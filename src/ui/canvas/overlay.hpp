#pragma once

// What the canvas draws itself around the document: the backdrop with its
// dot grid behind, and the selection overlay in front (snap guides, the
// marquee, the stretch hint, outlines, the selection box, its handles and
// its label). The overlay is planned as plain geometry first, so what it
// would draw can be checked without a display.

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geom/curve.hpp"
#include "render/gsk_compat.hpp"

namespace ui::canvas {

class Canvas;

struct OverlayPlan {
  std::vector<geom::Rect> guides;     // filled 1-pixel lines
  std::optional<geom::Rect> marquee;  // widget pixels
  std::optional<std::string> hint;    // the frame resize's stretch hint
  geom::Point hint_pointer;
  geom::Rect view;                   // the uncovered part of the canvas
  bool text_editing = false;         // no box, handles or label
  std::vector<geom::Rect> outlines;  // border rectangles, one per object
  std::optional<geom::Rect> box;     // the selection box
  bool previewing = false;           // the box dashed
  std::vector<geom::Point> handles;  // handle centres
  std::string label;
  geom::Point label_at;
};

// Recomputed from the canvas's state on every snapshot.
[[nodiscard]] OverlayPlan plan_selection_overlay(const Canvas& canvas);
void draw_selection_overlay(const OverlayPlan& plan, GtkWidget* widget, GtkSnapshot* snapshot);
// The gradient and the dot tiles following the pan, as one render node
// kept while the size, the scale and the dots' offset stay. A frame that
// appends the node it appended before lets GTK's diff of the window skip
// it, so a redraw of the canvas repaints what changed on it, not the whole
// canvas.
class Backdrop {
 public:
  void draw(GtkSnapshot* snapshot, std::int32_t scale, double width, double height,
            geom::Point pan);

 private:
  struct Key {
    std::int32_t scale = 0;
    int width = 0;
    int height = 0;
    double ox = 0;
    double oy = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  Key key_;
  render::gsk_compat::NodeRef node_;
};

}  // namespace ui::canvas

namespace ui::canvas::overlay {

inline constexpr int kTileSize = 280;
inline constexpr int kDotPitch = 28;

// The dot tile for an integer scale factor (a new reference): 280 × 280
// logical pixels, rendered once per scale factor and kept for the thread.
[[nodiscard]] GdkTexture* dot_grid_tile(std::int32_t scale);

}  // namespace ui::canvas::overlay
