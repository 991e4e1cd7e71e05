#pragma once

// Motion paths: a path measured by arc length, so that an object can be
// placed at a fraction of its length.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "geom/curve.hpp"

namespace model::motion::path {

struct MotionPath {
  // The elements, as offsets from where the movement starts.
  std::shared_ptr<const geom::BezPath> path = empty_path();
  // Entry i: arc length from the start to the end of segment i (segments as
  // geom::segments counts them); the last entry is the total length.
  std::shared_ptr<const std::vector<double>> lengths = empty_lengths();

  // Measures every segment (accuracy 1e-4) and keeps the running totals.
  static MotionPath from_elements(geom::BezPath elements);
  static MotionPath from_bezpath(geom::BezPath elements) {
    return from_elements(std::move(elements));
  }

  std::size_t segment_count() const { return lengths->size(); }
  // The i-th segment; requires i < segment_count().
  geom::PathSeg segment(std::size_t i) const;
  // 0 for a path without segments.
  double total_length() const { return lengths->empty() ? 0.0 : lengths->back(); }

  // The point at fraction t (clamped to 0..1) of the total length; (0, 0)
  // without segments, the end of the last segment for a total length of 0.
  geom::Point point_at(double t) const;

  // The first subpath of a shape's outline, transformed and moved so that it
  // starts at (0, 0); none when it has no move-to or makes no segment.
  static std::optional<MotionPath> from_outline(std::span<const geom::PathEl> elements,
                                                const geom::Affine& transform);
  // A uniform Catmull-Rom curve through the points, as cubics; none for
  // fewer than two points. Two points give a straight cubic.
  static std::optional<MotionPath> through_points(std::span<const geom::Point> points);

  // End points of the elements that are not close-path, in order.
  std::vector<geom::Point> anchors() const;
  std::vector<geom::Point> places() const { return anchors(); }
  // The fraction of the total length at each anchor, starting with 0.
  std::vector<double> anchor_fractions() const;
  std::vector<double> place_progress() const { return anchor_fractions(); }
  // Anchor k moved to p, the handles on both sides travelling with it; none
  // when k is not below the number of anchors.
  std::optional<MotionPath> move_anchor(std::size_t k, geom::Point p) const;
  std::optional<MotionPath> move_place(std::size_t k, geom::Point p) const {
    return move_anchor(k, p);
  }

  // Compares the elements by value (a NaN never equals anything); the
  // lengths follow from them.
  friend bool operator==(const MotionPath& a, const MotionPath& b);

 private:
  static const std::shared_ptr<const geom::BezPath>& empty_path();
  static const std::shared_ptr<const std::vector<double>>& empty_lengths();
};

// Collects flattened elements into polylines whose consecutive points are at
// most `spacing` apart: a move-to starts a polyline, a line-to extends the
// last one (subdivided evenly), a line-to before any move-to and a
// close-path add nothing.
void push_flattened(std::vector<std::vector<geom::Point>>& polylines, const geom::PathEl& element,
                    double spacing);

}  // namespace model::motion::path
