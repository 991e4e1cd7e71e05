#pragma once

// The one way a stroke becomes a filled area: the variable-width or the
// fixed-width road, alignment to the inside or outside of closed shapes,
// running or corner-fitted dashes, trimmed ends and arrowheads.

#include <span>

#include "geom/curve.hpp"
#include "geom/path.hpp"
#include "geom/stroke/shape.hpp"

namespace geom::stroke {

// The stroke's area, for the non-zero rule (aligned strokes come back from
// the boolean engine with EvenOdd).
path::FilledPath outline(const path::FilledPath& path, const StrokeShape& shape, double tolerance);
// The same, normalised into simple contours.
path::FilledPath outline_filled(const path::FilledPath& path, const StrokeShape& shape,
                                double tolerance);

// Each subpath of `extra` appended to `base`, reversed where its signed area
// and `reference` differ in sign, so that it winds as the base does.
BezPath append_oriented(BezPath base, std::span<const PathEl> extra, double reference);

}  // namespace geom::stroke
