#pragma once

#include <vector>

#include "io/mqli/model.hpp"

namespace io {

// The outline of a rectangle shape: one closed contour that starts at corner
// 0 and visits the corners in order, each radius clamped to half the shorter
// side, every point mapped through the placement.
[[nodiscard]] std::vector<mqli::MqliContour> rounded_rect_contour(const mqli::MqliRectShape& shape);

}  // namespace io
