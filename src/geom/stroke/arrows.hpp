#pragma once

// Arrowheads on the ends of open subpaths, and the trimming of the line
// under a filled triangle so that its end stays inside the head.

#include <span>

#include "geom/curve.hpp"
#include "geom/stroke/shape.hpp"

namespace geom::stroke {

// max(arrow_scale, 1) × max(width, 0.5) / 100.
double arrow_size(const StrokeShape& shape);

// The head in its own frame: the line's end at the origin, +x pointing out
// of the line. Empty for `None`.
BezPath arrowhead_shape(ArrowKind kind, double size, double tolerance);

BezPath rect_elements(double x0, double y0, double x1, double y1);

// Open subpaths shortened by half a triangle at each end that carries one
// (dropped when nothing is left); closed subpaths re-emitted without their
// close-path. The elements unchanged when no end is a triangle.
BezPath trim_for_arrows(std::span<const PathEl> elements, const StrokeShape& shape);

// Every head, placed on the untrimmed ends of the open subpaths.
BezPath arrowheads(std::span<const PathEl> elements, const StrokeShape& shape, double tolerance);

}  // namespace geom::stroke
