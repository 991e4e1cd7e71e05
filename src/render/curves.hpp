#pragma once

// Small curve shapes the render engine builds itself.

#include "geom/curve.hpp"

namespace render {

// The axis-aligned ellipse of centre `c` and radii rx, ry as closed cubic
// arcs, within `tolerance` of the true ellipse: it starts at (c.x + rx, c.y)
// and turns towards +y, so its signed area is positive for positive radii.
// Radii are taken as they are; a tolerance that is not positive counts as
// 0.05. At most 1024 arcs.
[[nodiscard]] geom::BezPath ellipse_elements(geom::Point c, double rx, double ry, double tolerance);

}  // namespace render
