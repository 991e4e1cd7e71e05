#pragma once

// What the canvas prints while objects are measured against another: the
// lines between the two boxes (distances to the edges of the box around
// it, or the gaps between boxes side by side) and the short text of a
// length. Pure; the document is not involved.

#include <string>
#include <vector>

#include "geom/curve.hpp"

namespace commands::measure {

struct MeasureLine {
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
  friend bool operator==(const MeasureLine&, const MeasureLine&) = default;
};

// A box given by two opposite corners, in any order.
struct Corners {
  geom::Point a;
  geom::Point b;
};

// A (the moving or selected box) against B. Inside B: four lines along A's
// centre lines to B's left, right, top and bottom edges. Otherwise at most
// one horizontal line across the gap beside A, then at most one vertical
// line across the gap above or below it. Boxes that overlap otherwise give
// none.
[[nodiscard]] std::vector<MeasureLine> distance_lines(const Corners& a, const Corners& b);

// The length to two decimals, without trailing zeros ("12.35", "10",
// "0.5"); never "-0".
[[nodiscard]] std::string length_label(double length);

}  // namespace commands::measure
