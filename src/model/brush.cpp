#include "model/brush.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"

namespace model {

namespace {

float clamp_smoothing(float s) {
  if (!(s >= 0.0f)) return 0.0f;  // negative or not a number
  return std::min(s, 100.0f);
}

// round(v * scale) / scale, halves away from zero.
double round_to(double v, double scale) {
  return std::round(v * scale) / scale;
}

// A JSON number as f64; none for anything else.
std::optional<double> number(const nlohmann::json& v) {
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

// Each point's field: none when the element is absent or not a number.
std::optional<double> element(const nlohmann::json& arr, std::size_t i) {
  if (i >= arr.size()) return std::nullopt;
  return number(arr[i]);
}

bool finite(const BrushPoint& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.pressure) &&
         std::isfinite(p.tilt_x) && std::isfinite(p.tilt_y) && std::isfinite(p.time);
}

// Segment count for a length, bounded so huge or broken input cannot run away.
std::size_t steps_for(double length, double spacing, std::size_t lo, std::size_t hi) {
  const double n = std::ceil(length / spacing);
  if (!(n >= static_cast<double>(lo))) return lo;  // also NaN
  if (n >= static_cast<double>(hi)) return hi;
  return static_cast<std::size_t>(n);
}

BrushPoint plain_point(double x, double y) {
  return BrushPoint{x, y, 1.0f, 0.0f, 0.0f, 0.0f};
}

}  // namespace

BrushStroke BrushStroke::make(std::string_view brush, std::vector<BrushPoint> points, double width,
                              float smoothing) {
  BrushStroke s;
  s.points = std::make_shared<const std::vector<BrushPoint>>(std::move(points));
  s.brush = SharedText(brush);
  s.width = width;
  s.smoothing = clamp_smoothing(smoothing);
  return s;
}

std::expected<BrushStroke, ContentError> BrushStroke::checked(std::string_view brush,
                                                              std::vector<BrushPoint> points,
                                                              double width, float smoothing) {
  if (!base::is_valid_utf8(brush)) {
    return std::unexpected(ContentError{ContentErrorKind::NotUtf8, "brush", 0});
  }
  if (!std::isfinite(width)) {
    return std::unexpected(ContentError{ContentErrorKind::NotFinite, "width", 0});
  }
  if (points.size() > kMaxPoints) {
    return std::unexpected(ContentError{ContentErrorKind::TooMany, "points", kMaxPoints});
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!finite(points[i])) {
      return std::unexpected(
          ContentError{ContentErrorKind::NotFinite, "points[" + std::to_string(i) + "]", 0});
    }
  }
  return make(brush, std::move(points), width, smoothing);
}

BrushStroke BrushStroke::with_points(const BrushStroke& stroke, std::vector<BrushPoint> points) {
  BrushStroke s = stroke;
  s.points = std::make_shared<const std::vector<BrushPoint>>(std::move(points));
  return s;
}

geom::Rect BrushStroke::bounds(const BrushStroke& stroke) {
  bool any = false;
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
  // std::min/max keep the first operand when a comparison with NaN fails,
  // so NaN coordinates never win.
  for (const BrushPoint& p : *stroke.points) {
    if (!any) {
      x0 = x1 = p.x;
      y0 = y1 = p.y;
      any = true;
      continue;
    }
    x0 = std::isnan(x0) ? p.x : (p.x < x0 ? p.x : x0);
    y0 = std::isnan(y0) ? p.y : (p.y < y0 ? p.y : y0);
    x1 = std::isnan(x1) ? p.x : (p.x > x1 ? p.x : x1);
    y1 = std::isnan(y1) ? p.y : (p.y > y1 ? p.y : y1);
  }
  const double w = stroke.width > 0.0 ? stroke.width : 0.0;  // NaN and negatives count as 0
  const double r = w * 0.5 + 1.0;
  return geom::Rect{x0 - r, y0 - r, x1 + r, y1 + r};
}

nlohmann::json BrushStroke::to_json(const BrushStroke& stroke) {
  nlohmann::json points = nlohmann::json::array();
  for (const BrushPoint& p : *stroke.points) {
    points.push_back(
        nlohmann::json::array({p.x, p.y, round_to(p.pressure, 1e5), round_to(p.tilt_x, 1e5),
                               round_to(p.tilt_y, 1e5), round_to(p.time, 1e5)}));
  }
  nlohmann::json out = nlohmann::json::object();
  out["brush"] = stroke.brush.str();
  out["width"] = std::isfinite(stroke.width) ? nlohmann::json(stroke.width) : nlohmann::json();
  out["smoothing"] = round_to(stroke.smoothing, 1e3);
  out["points"] = std::move(points);
  return out;
}

std::optional<BrushStroke> BrushStroke::from_json(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto brush = value.find("brush");
  if (brush == value.end() || !brush->is_string()) return std::nullopt;
  const auto width_it = value.find("width");
  if (width_it == value.end()) return std::nullopt;
  const auto width = number(*width_it);
  if (!width || !std::isfinite(*width)) return std::nullopt;
  const auto points_it = value.find("points");
  if (points_it == value.end() || !points_it->is_array()) return std::nullopt;
  if (points_it->size() > kMaxPoints) return std::nullopt;

  float smoothing = 0.0f;
  if (const auto s = value.find("smoothing"); s != value.end()) {
    if (const auto n = number(*s)) smoothing = static_cast<float>(*n);
  }

  std::vector<BrushPoint> points;
  points.reserve(points_it->size());
  for (const nlohmann::json& p : *points_it) {
    if (!p.is_array() || p.size() < 2) return std::nullopt;
    const auto x = element(p, 0);
    const auto y = element(p, 1);
    if (!x || !y) return std::nullopt;
    BrushPoint bp = plain_point(*x, *y);
    bp.pressure = static_cast<float>(element(p, 2).value_or(1.0));
    bp.tilt_x = static_cast<float>(element(p, 3).value_or(0.0));
    bp.tilt_y = static_cast<float>(element(p, 4).value_or(0.0));
    bp.time = static_cast<float>(element(p, 5).value_or(0.0));
    points.push_back(bp);
  }
  auto stroke = checked(brush->get_ref<const std::string&>(), std::move(points), *width, smoothing);
  if (!stroke) return std::nullopt;
  return std::move(*stroke);
}

bool operator==(const BrushStroke& a, const BrushStroke& b) {
  // Element by element even for one shared list: a NaN never equals.
  return a.width == b.width && a.smoothing == b.smoothing && a.brush == b.brush &&
         *a.points == *b.points;
}

namespace paint {

std::vector<BrushPoint> shape_brush_points(std::string_view brush, geom::Point start,
                                           geom::Point end) {
  const double x0 = start.x, y0 = start.y, x1 = end.x, y1 = end.y;
  std::vector<BrushPoint> out;
  if (brush == "ellipse") {
    const double cx = (x0 + x1) / 2.0;
    const double cy = (y0 + y1) / 2.0;
    const double rx = std::abs(x1 - x0) / 2.0;
    const double ry = std::abs(y1 - y0) / 2.0;
    const std::size_t n = steps_for(std::numbers::pi * (rx + ry), 3.0, 24, 360);
    out.reserve(n + 1);
    for (std::size_t i = 0; i <= n; ++i) {
      const double theta = static_cast<double>(i) * 2.0 * std::numbers::pi / static_cast<double>(n);
      out.push_back(plain_point(cx + rx * std::cos(theta), cy + ry * std::sin(theta)));
    }
    return out;
  }
  if (brush == "rect") {
    const std::array<std::pair<geom::Point, geom::Point>, 4> edges{{
        {{x0, y0}, {x1, y0}},
        {{x1, y0}, {x1, y1}},
        {{x1, y1}, {x0, y1}},
        {{x0, y1}, {x0, y0}},
    }};
    for (const auto& [a, b] : edges) {
      const std::size_t k = steps_for(geom::distance(a, b), 3.0, 1, kMaxRectEdgePoints);
      for (std::size_t j = 0; j < k; ++j) {
        const geom::Point p = geom::lerp(a, b, static_cast<double>(j) / static_cast<double>(k));
        out.push_back(plain_point(p.x, p.y));
      }
    }
    out.push_back(plain_point(x0, y0));
    return out;
  }
  out.push_back(plain_point(x0, y0));
  out.push_back(plain_point(x1, y1));
  return out;
}

}  // namespace paint
}  // namespace model
