#pragma once

// What a screen reader is shown of the page: the visible objects at the
// current level (the page's top-level objects or the entered group's
// children), topmost first and at most kMaxA11yObjects, each with a role, a
// name, a line of size and place, and its bounds on the canvas. The list is
// a plain model; the canvas binds it to accessible objects where GTK lets
// it (4.10 and later).

#include <gtk/gtk.h>

#include <cstddef>
#include <string>
#include <vector>

#include "geom/curve.hpp"
#include "ui/canvas/mql_canvas_object.hpp"

namespace ui::canvas {

class Canvas;

inline constexpr std::size_t kMaxA11yObjects = 200;

struct A11yEntry {
  std::string label;
  std::string description;  // "{kind}, {w} by {h}, at {x}, {y}" in document units
  GtkAccessibleRole role = GTK_ACCESSIBLE_ROLE_IMG;
  Bounds bounds;  // widget pixels
};

[[nodiscard]] std::vector<A11yEntry> a11y_entries(const Canvas& canvas);
// A drawn box (document units) in widget pixels, each number rounded half
// away from zero and held to the 32-bit range; NaN gives 0.
[[nodiscard]] Bounds a11y_bounds(const geom::Rect& box, double zoom, geom::Point pan);

}  // namespace ui::canvas
