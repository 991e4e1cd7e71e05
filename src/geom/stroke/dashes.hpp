#pragma once

// Dash patterns: the running pattern that starts afresh on every subpath,
// the pattern fitted between corners, and the lower bound on dash lengths
// used where dashes are handed to a stroker.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "geom/curve.hpp"
#include "geom/stroke/measure.hpp"

namespace geom::stroke {

// Dashes a pattern may cut per call. The pattern is outside input and may be
// tiny against the path; past this many dashes the rest of the outline is
// left solid.
inline constexpr std::size_t kMaxDashes = 50'000;

// Each value over the width, at least 0.01 (not-a-number counts as 0.01); an
// odd count is repeated once.
std::vector<double> dash_lengths(std::span<const double> values, double width);

// The running pattern (an odd count used twice over) cut out of every
// measured subpath as open subpaths; a closed subpath that the first dash
// covers whole stays closed, and zero-length dashes become stubs of 1e-4 on
// either side so that caps draw dots. None when an entry is negative,
// infinite or not a number. A pattern summing to 1e-9 or less leaves the
// elements as they are.
std::optional<BezPath> running_dashes(std::span<const PathEl> elements,
                                      std::span<const double> dashes);

struct DashedElements {
  BezPath elements;
  std::vector<MeasuredSubpath> subpaths;  // what measure_subpaths(elements) gives
};
// running_dashes with the measured form of its result, for callers that
// would measure it next (the corner patches of a stroke).
std::optional<DashedElements> running_dashes_measured(std::span<const PathEl> elements,
                                                      std::span<const double> dashes);

// The pattern fitted between corners (turns of 2 degrees or more) and open
// ends so that each sits in the middle of a dash; one open subpath per dash.
BezPath aligned_dashes(std::span<const PathEl> elements, std::span<const double> dashes);

}  // namespace geom::stroke
