#include "commands/measure.hpp"

#include <fmt/format.h>

#include <cmath>

namespace commands::measure {
namespace {

struct Box {
  double x0, y0, x1, y1;
};

// With a NaN neither comparison holds and the first value stands.
double low(double a, double b) { return b < a ? b : a; }
double high(double a, double b) { return b > a ? b : a; }

Box normalised(const Corners& c) {
  return {low(c.a.x, c.b.x), low(c.a.y, c.b.y), high(c.a.x, c.b.x), high(c.a.y, c.b.y)};
}

}  // namespace

std::vector<MeasureLine> distance_lines(const Corners& corners_a, const Corners& corners_b) {
  const Box a = normalised(corners_a);
  const Box b = normalised(corners_b);
  const double cx = (a.x0 + a.x1) / 2;
  const double cy = (a.y0 + a.y1) / 2;
  if (a.x0 >= b.x0 && a.x1 <= b.x1 && a.y0 >= b.y0 && a.y1 <= b.y1) {
    return {{b.x0, cy, a.x0, cy}, {a.x1, cy, b.x1, cy}, {cx, b.y0, cx, a.y0}, {cx, a.y1, cx, b.y1}};
  }
  std::vector<MeasureLine> out;
  // Across a horizontal gap: at the middle of the shared height, else at
  // the centre of the left box.
  const double top = std::max(a.y0, b.y0);
  const double bottom = std::min(a.y1, b.y1);
  const bool rows_meet = top <= bottom;
  if (b.x0 > a.x1) {
    const double y = rows_meet ? (top + bottom) / 2 : cy;
    out.push_back({a.x1, y, b.x0, y});
  } else if (a.x0 > b.x1) {
    const double y = rows_meet ? (top + bottom) / 2 : (b.y0 + b.y1) / 2;
    out.push_back({b.x1, y, a.x0, y});
  }
  // Across a vertical gap: at the middle of the shared width, else at the
  // centre of the upper box.
  const double left = std::max(a.x0, b.x0);
  const double right = std::min(a.x1, b.x1);
  const bool columns_meet = left <= right;
  if (b.y0 > a.y1) {
    const double x = columns_meet ? (left + right) / 2 : cx;
    out.push_back({x, a.y1, x, b.y0});
  } else if (a.y0 > b.y1) {
    const double x = columns_meet ? (left + right) / 2 : (b.x0 + b.x1) / 2;
    out.push_back({x, b.y1, x, a.y0});
  }
  return out;
}

std::string length_label(double length) {
  // std::round takes halves away from zero.
  const double rounded = std::round(length * 100) / 100;
  std::string text = fmt::format("{:.2f}", rounded);
  if (const auto dot = text.find('.'); dot != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") return "0";
  return text;
}

}  // namespace commands::measure
