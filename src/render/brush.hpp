#pragma once

// Brush strokes as geometry: the recorded samples of a freehand gesture
// become an evenly sampled, smoothed centre line (the spine) with a width
// factor per sample, and from it the filled outline that is painted,
// hit-tested and saved, a smooth curve through the spine, and a round-pen
// outline for quick previews. Pure functions of their inputs.

#include <cstddef>
#include <span>
#include <vector>

#include "geom/curve.hpp"
#include "model/brush.hpp"

namespace render::brush {

// A centre-line point and the width factor there: the local width is the
// stroke's width times `factor`.
struct SpineSample {
  double x = 0.0;
  double y = 0.0;
  double factor = 1.0;
  friend bool operator==(const SpineSample&, const SpineSample&) = default;
};

// One factor per sample: from pressure when any sample reports one (a value
// other than 1), else from the speed of the pointer; a tilted pen widens.
[[nodiscard]] std::vector<double> width_factors(std::span<const model::BrushPoint> samples);

// The spine. Shape brushes ("line", "rect", "pencil", "ellipse") keep their
// samples as recorded with factor 1; other brushes are resampled along a
// cubic Hermite curve (at most about 3000 steps plus one per sample) and
// smoothed.
[[nodiscard]] std::vector<SpineSample> spine(const model::BrushStroke& stroke);

// The filled outline, for the non-zero rule: the variable-width body plus
// round ends.
[[nodiscard]] geom::BezPath outline(const model::BrushStroke& stroke);

// The spine as a smooth open curve: simplified, then a uniform Catmull-Rom
// curve through the kept points.
[[nodiscard]] geom::BezPath spine_path(const model::BrushStroke& stroke);

// Ramer-Douglas-Peucker. The work is bounded: once a budget of distance
// evaluations is spent, ranges not yet split keep all their points (a
// result that is never coarser than asked for).
[[nodiscard]] std::vector<geom::Point> simplify(std::span<const geom::Point> points,
                                                double tolerance);

// The outline of the path drawn with a round pen of the width (at least
// 0.1), within 0.1.
[[nodiscard]] geom::BezPath round_outline(std::span<const geom::PathEl> path, double width);

// The on-curve points of a path: the end of every move, line, quadratic and
// cubic, in order.
[[nodiscard]] std::vector<geom::Point> anchor_points(std::span<const geom::PathEl> path);

// For each index j in [first, last): the mean of the values from j − 2 to
// j + 2, the window cut at both ends of the list.
[[nodiscard]] std::vector<double> smooth_widths(std::span<const double> values, std::size_t first,
                                                std::size_t last);

}  // namespace render::brush
