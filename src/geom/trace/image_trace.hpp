#pragma once

// Tracing a raster picture into filled vector layers: one dark layer by a
// brightness threshold, or one layer per colour of a small median-cut
// palette. Coordinates are picture pixels, origin top-left, y down.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "geom/path.hpp"

namespace geom::image_trace {

// 4 bytes per pixel (red, green, blue, alpha), rows top to bottom.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

struct TraceOptions {
  double threshold = 0.55;  // clamped to [0.02, 0.98]
  double simplify = 1.5;    // at least 0.2
  double min_area = 8.0;    // in working pixels squared, at least 1
  // 0 or 1: threshold mode; 2 or more: at most min(colors, 16) colours.
  std::uint32_t colors = 6;
  bool ignore_white = true;
};

using Rgb = std::array<std::uint8_t, 3>;

struct TracedLayer {
  std::string name;  // "Traced #rrggbb"
  // Closed subpaths of corner nodes; holes are separate rings (EvenOdd).
  path::VectorPath path;
  Rgb color{};
};

// Empty when nothing was found, and for a picture whose buffer is shorter
// than its size says (or whose size does not fit in 64 bits). Pictures
// larger than 1600 pixels on a side are traced at a reduced size and the
// result scaled back.
std::vector<TracedLayer> trace_image(const Picture& picture, const TraceOptions& options);

// Traces a mask (one byte per pixel, non-zero = inside) into one layer of
// the colour; points are multiplied by `scale`. None when no ring survives,
// or when the mask is shorter than width·height.
std::optional<TracedLayer> trace_mask(std::span<const std::uint8_t> mask, std::uint32_t width,
                                      std::uint32_t height, Rgb color, double simplify,
                                      double min_area, double scale);

}  // namespace geom::image_trace
