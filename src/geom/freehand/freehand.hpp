#pragma once

// Freehand input: a dense list of pointer positions becomes a light, smooth
// path (point reduction, then Catmull–Rom handles), and existing paths can
// be simplified the same way.

#include <span>
#include <vector>

#include "geom/curve.hpp"
#include "geom/path.hpp"

namespace geom::freehand {

// Ramer–Douglas–Peucker reduction: every dropped point lies within
// `epsilon` of the line through the two kept points around it. The first
// and last points are always kept; two points or fewer come back as given.
std::vector<Point> simplify_points(std::span<const Point> points, double epsilon);

// Smooth nodes with handles one sixth of the span between the neighbours;
// the ends of an open subpath, and subpaths of fewer than three points, get
// corner nodes.
path::Subpath fit_nodes(std::span<const Point> points, bool closed);

// One subpath (none for no points), fill rule NonZero. A closed result is
// made when asked for and at least three points survive; the last point is
// dropped when it lies within 2·epsilon of the first.
path::VectorPath freehand_path(std::span<const Point> points, bool closed, double epsilon);

// Flattens the path at the tolerance and refits every subpath; the fill
// rule is kept.
path::VectorPath simplify_path(const path::VectorPath& path, double epsilon, double tolerance);

}  // namespace geom::freehand
