#pragma once

// SVG path data: reading (arcs become cubics) and writing at full precision.

#include <expected>
#include <string>
#include <string_view>

#include "geom/curve.hpp"

namespace geom {

// Reads SVG path data. Relative commands, implicit repeats and shorthands
// are resolved to absolute move, line, quad, curve and close elements;
// elliptical arcs become cubics. Empty or blank data gives an empty path.
// Malformed data and coordinates that are not finite are errors.
std::expected<BezPath, PathDataError> read_svg_path(std::string_view data);

// Writes absolute SVG path data whose numbers read back as the same doubles
// (shortest round-trip text). A path that does not start with a move-to
// gets "M0 0" first, where its current point starts.
std::string write_svg_path(std::span<const PathEl> path);

}  // namespace geom
