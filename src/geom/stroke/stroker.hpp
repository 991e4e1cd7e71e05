#pragma once

// The stroker: the outline of a pen of constant width moved along curve
// elements, with caps, joins and a miter ratio, within a tolerance.
//
// The outline is built as the boundary of pieces that all wind the same way:
// the band along each straight stretch or curve step, the outer part of each
// join and each cap. On the inside of a turn the outline passes through the
// vertex itself (or, where the two offset edges cross, through their
// crossing), so the pieces' edges cancel and the non-zero fill of the result
// is exactly their union, also where a curve bends tighter than half the
// width or the path doubles back. Curves are sampled with their true normals
// and offset as polylines; round joins and caps are circular arcs.

#include <span>

#include "geom/curve.hpp"
#include "geom/stroke/shape.hpp"

namespace geom::stroke {

struct StrokerStyle {
  double width = 1.0;
  LineJoin join = LineJoin::Miter;
  // Miter length over width above which a miter becomes a bevel.
  double miter_ratio = 4.0;
  LineCap start_cap = LineCap::Butt;
  LineCap end_cap = LineCap::Butt;
  double tolerance = 0.05;
};

// Closed contours (one per open subpath, an outer and an inner per closed
// one) whose non-zero fill is the stroke, all winding positively. Elements
// that do not move the current point are ignored; a width that is not a
// positive finite number gives nothing. Work per curve is bounded (at most
// 1024 steps), so output size is linear in the input.
BezPath stroker_outline(std::span<const PathEl> elements, const StrokerStyle& style);

}  // namespace geom::stroke
