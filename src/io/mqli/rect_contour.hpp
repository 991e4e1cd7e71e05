#pragma once

#include <vector>

#include "io/mqli/model.hpp"

namespace io {

// A box given by a corner and a signed size, turned so that its size is not
// negative (a negative width moves the corner left by that much).
struct BoxExtent {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
};
[[nodiscard]] BoxExtent normalised_box(double x, double y, double width, double height);

// The outline of a rectangle shape: one closed contour that starts at corner
// 0 and visits the corners in order, each radius clamped to half the shorter
// side, every point mapped through the placement.
[[nodiscard]] std::vector<mqli::MqliContour> rounded_rect_contour(const mqli::MqliRectShape& shape);

}  // namespace io
