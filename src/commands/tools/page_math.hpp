#pragma once

// Small plane helpers the editing tools share: bringing a page point into a
// node's coordinates and turning a drag onto 45-degree steps.

#include <cmath>
#include <numbers>

#include "geom/curve.hpp"

namespace commands::tools {

// The inverse, or the identity when the transform is too close to singular
// to carry a point back.
[[nodiscard]] inline geom::Affine inverse_or_identity(const geom::Affine& m) {
  if (!(std::abs(m.determinant()) >= 1e-12)) return geom::Affine::identity();
  return m.inverse().value_or(geom::Affine::identity());
}

// `p` turned around `center` to the nearest multiple of 45 degrees, at the
// same distance; an angle exactly half-way goes to the multiple farther from
// zero.
[[nodiscard]] inline geom::Point snap_45(geom::Point center, geom::Point p) {
  const geom::Vec2 d = p - center;
  const double len = geom::length(d);
  // Exact unit vectors, so that a snapped axis drag stays exactly on it.
  constexpr double h = std::numbers::sqrt2 / 2.0;
  constexpr geom::Vec2 kSteps[8] = {{1, 0},  {h, h},   {0, 1},  {-h, h},
                                    {-1, 0}, {-h, -h}, {0, -1}, {h, -h}};
  const double k = std::round(std::atan2(d.y, d.x) / (std::numbers::pi / 4.0));
  if (!std::isfinite(k)) return p;
  const int index = ((static_cast<int>(k) % 8) + 8) % 8;
  return center + kSteps[index] * len;
}

}  // namespace commands::tools
