#pragma once

// Freehand marks made with a brush: the sampled points of the gesture with
// stylus pressure, tilt and time, the brush name, the width and the
// smoothing. Coordinates are document units in the node's own space.

#include <cstddef>
#include <expected>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "geom/curve.hpp"
#include "model/content_error.hpp"
#include "model/ids.hpp"

namespace model {

struct BrushPoint {
  double x = 0.0;
  double y = 0.0;
  float pressure = 1.0f;  // 0..1; 1 when the device reports none
  float tilt_x = 0.0f;    // degrees, -90..90
  float tilt_y = 0.0f;
  float time = 0.0f;  // milliseconds since the first sample

  friend bool operator==(const BrushPoint&, const BrushPoint&) = default;
};

struct BrushStroke {
  std::shared_ptr<const std::vector<BrushPoint>> points =
      std::make_shared<const std::vector<BrushPoint>>();  // never null
  SharedText brush;
  double width = 0.0;
  float smoothing = 0.0f;  // 0..100 after construction

  // Smoothing raised to 0 when negative (or not a number), lowered to 100
  // when above.
  [[nodiscard]] static BrushStroke make(std::string_view brush, std::vector<BrushPoint> points,
                                        double width, float smoothing);

  // Outside input: as make, but refuses a non-finite width or point field,
  // more than kMaxPoints points and a brush name that is not UTF-8.
  static constexpr std::size_t kMaxPoints = 1'000'000;
  [[nodiscard]] static std::expected<BrushStroke, ContentError> checked(
      std::string_view brush, std::vector<BrushPoint> points, double width, float smoothing);

  // A copy with other points; brush, width and smoothing kept.
  [[nodiscard]] static BrushStroke with_points(const BrushStroke& stroke,
                                               std::vector<BrushPoint> points);

  // The points' box grown by max(width, 0) / 2 + 1; NaN coordinates ignored.
  [[nodiscard]] static geom::Rect bounds(const BrushStroke& stroke);

  // The pieces left after a round eraser of radius r swept along `eraser`
  // (in the stroke's space): the stroke resampled at most max(r / 3, 0.5)
  // apart and cut at every point closer than r to the track; pieces keep
  // brush, width and smoothing, runs of one point are dropped. None when
  // nothing is wiped. Work is bounded: a stroke resamples to at most
  // kMaxErasePoints points, spaced further apart when it would need more.
  // (model/draw/eraser.cpp)
  static constexpr std::size_t kMaxErasePoints = 1 << 16;
  [[nodiscard]] static std::optional<std::vector<BrushStroke>> erase(
      const BrushStroke& stroke, std::span<const geom::Point> eraser, double r);

  // {"brush", "width", "smoothing" (3 decimals), "points": [[x, y, pressure,
  // tilt_x, tilt_y, time], ...]} with the last four at 5 decimals.
  [[nodiscard]] static nlohmann::json to_json(const BrushStroke& stroke);
  // None when the value is not a readable brush stroke (including any
  // non-finite number and more than kMaxPoints points).
  [[nodiscard]] static std::optional<BrushStroke> from_json(const nlohmann::json& value);

  friend bool operator==(const BrushStroke& a, const BrushStroke& b);
};

namespace paint {
// Points of the shape brushes for a drag from `start` to `end`: "ellipse"
// (24..360 segments), "rect" (about 3 units apart, closed; at most
// kMaxRectEdgePoints per edge), anything else a straight line of two points.
inline constexpr std::size_t kMaxRectEdgePoints = 100'000;
[[nodiscard]] std::vector<BrushPoint> shape_brush_points(std::string_view brush, geom::Point start,
                                                         geom::Point end);
}  // namespace paint

}  // namespace model
