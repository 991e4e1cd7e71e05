#pragma once

// The outline of a stroke of constant width: subpaths that return to their
// start are closed, dashes cut, the stroker run, and corner patches added
// (an inner wedge at every corner, and for miter joins the clipped miter
// where the full one would reach too far).

#include <span>

#include "geom/curve.hpp"
#include "geom/stroke/shape.hpp"

namespace geom::stroke {

// Curve elements whose non-zero fill is the stroke. Empty for a width that
// is not a positive finite number, or a dash entry that is negative,
// infinite or not a number.
BezPath stroke_elements(std::span<const PathEl> elements, LineCap cap, LineJoin join,
                        std::span<const double> dashes, double width, double miter_limit,
                        double tolerance);

}  // namespace geom::stroke
