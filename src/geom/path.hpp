#pragma once

// The editable path model: anchors with handles, grouped into subpaths, and
// the conversions between it and curve elements.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "geom/curve.hpp"

namespace geom {

enum class FillRule : std::uint8_t { NonZero = 0, EvenOdd = 1 };

// The stored words: "nonzero" and "evenodd".
std::string_view fill_rule_word(FillRule rule);
// Exact words only; none for anything else.
std::optional<FillRule> fill_rule_from_word(std::string_view word);

namespace path {

struct PathNode {
  Point anchor;
  Point in;   // handle of the segment arriving here; equal to anchor = no handle
  Point out;  // handle of the segment leaving here
  bool smooth = false;

  // A node without handles.
  static constexpr PathNode corner(Point p) { return {p, p, p, false}; }
  // Exact equality, no tolerance; a NaN coordinate never counts as equal.
  constexpr bool in_on_anchor() const { return in == anchor; }
  constexpr bool out_on_anchor() const { return out == anchor; }
  friend constexpr bool operator==(const PathNode&, const PathNode&) = default;
};

struct Subpath {
  std::vector<PathNode> nodes;
  bool closed = false;

  // n − 1 for an open subpath, n for a closed one (0 without nodes).
  std::size_t segment_count() const;
  // Segment i (from node i to node (i + 1) mod n) is drawn straight.
  bool segment_is_line(std::size_t i) const;
  // The cubics of segments [first, last); straight segments come out with
  // their inner points on their ends. Requires last <= number of nodes.
  std::vector<CubicBez> cubic_segments(std::size_t first, std::size_t last) const;
  friend bool operator==(const Subpath&, const Subpath&) = default;
};

struct VectorPath {
  std::vector<Subpath> subpaths;
  FillRule fill_rule = FillRule::NonZero;

  // Curve elements of every subpath that has nodes; the fill rule is not
  // part of the output.
  BezPath to_bezpath() const;
  static VectorPath from_bezpath(std::span<const PathEl> elements, FillRule fill_rule);
  // Every anchor and handle mapped; smooth, closed and fill rule kept.
  VectorPath transformed(const Affine& t) const;
  std::size_t node_count() const;
  // Smallest distance from `p` to the outline (curves sampled in 24 chords);
  // +infinity for a path without subpaths.
  double distance_to(Point p) const;
  friend bool operator==(const VectorPath&, const VectorPath&) = default;
};

// Whether every anchor and handle is finite: the check for paths that come
// from outside.
bool all_finite(const VectorPath& path);

// Curve elements with a fill rule: how path-like objects keep their outline
// and how outlines travel between the geometry operations.
struct FilledPath {
  BezPath elements;
  FillRule fill_rule = FillRule::NonZero;
  friend bool operator==(const FilledPath&, const FilledPath&) = default;
};

}  // namespace path
}  // namespace geom
