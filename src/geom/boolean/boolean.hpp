#pragma once

// Area operations on outlines: flattening into clean polylines, normalising
// into simple contours, union, intersection, difference and exclusive or of
// two outlines, growing or shrinking by a distance, and the test whether a
// point lies in a fill. The overlay itself is the polygon engine's, on one
// fixed grid of 2^-20 document units; coordinates beyond ±2^40 do not fit
// it, and an operation that meets one gives an empty result.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "geom/curve.hpp"
#include "geom/path.hpp"
#include "geom/stroke/shape.hpp"

namespace geom::boolean {

using path::FilledPath;

using Polyline = std::vector<Point>;
// An outer ring and its holes, in the engine's orientation.
using Shape = std::vector<Polyline>;

enum class BooleanOp : std::uint8_t { Union = 0, Intersect = 1, Difference = 2, Exclude = 3 };

// What an overlay keeps: the subject's own filled area, or the subject
// combined with the clip.
enum class OverlayRule : std::uint8_t { Subject, Union, Intersect, Difference, Xor };

enum class OverlayError : std::uint8_t {
  OutOfRange,  // a coordinate that is not finite or lies beyond the grid
  EngineFailed,
};
std::string message(OverlayError e);

// The largest coordinate magnitude the engine's grid holds.
inline constexpr double kMaxCoordinate = 1099511627776.0;  // 2^40

// Subject and clip contours, read as closed rings, overlaid under one fill
// rule. Contours of fewer than three distinct points add nothing.
std::expected<std::vector<Shape>, OverlayError> overlay(std::span<const Polyline> subject,
                                                        std::span<const Polyline> clip,
                                                        FillRule fill_rule, OverlayRule rule);

// A finite tolerance raised to at least 0.01; 0.05 for one that is not.
double effective_tolerance(double tolerance);

// Flattening is bounded per outline: one that would take more than
// kFlattenBudget points is flattened at a coarser tolerance, grown until it
// fits but never past kVisiblePrecision of the outline's size (a fraction
// of a pixel with the whole outline on a large screen). At that limit a
// curve takes at most a few hundred points, so the work stays in
// proportion to the outline's own elements.
inline constexpr std::size_t kFlattenBudget = 200000;
inline constexpr double kVisiblePrecision = 1.0 / 16384.0;
// The tolerance the outline is flattened at: the effective one, or the
// coarser one the budget asks for.
double budgeted_tolerance(std::span<const PathEl> elements, double tolerance);

// Polylines of at least three points, every coordinate finite, without
// repeated points or a copy of the first point at the end.
std::vector<Polyline> flatten_polylines(const FilledPath& path, double tolerance);
// The outline's filled area as simple contours (empty when it has none or
// does not fit the grid).
std::vector<Polyline> normalize_contours(const FilledPath& path, double tolerance);
// The same as an outline with fill rule EvenOdd; empty with NonZero when
// nothing is left.
FilledPath normalize(const FilledPath& path, double tolerance);
// Always EvenOdd, so holes stay holes whatever the engine's orientation.
FilledPath boolean_op(const FilledPath& a, const FilledPath& b, BooleanOp op, double tolerance);
// Grown (d > 0) or shrunk (d < 0) by a band of width 2|d| with square caps,
// the given join and miter limit 2; a copy for d zero or not finite.
FilledPath offset_path(const FilledPath& path, stroke::LineJoin join, double d, double tolerance);
// Every open subpath counts as closed.
bool contains_point(const FilledPath& path, Point p);

// The shapes as an EvenOdd outline: every contour moved to, lined through
// and closed.
FilledPath shapes_to_outline(std::span<const Shape> shapes);

}  // namespace geom::boolean
