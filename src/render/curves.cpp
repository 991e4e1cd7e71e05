#include "render/curves.hpp"

#include <cmath>
#include <numbers>

namespace render {

geom::BezPath ellipse_elements(geom::Point c, double rx, double ry, double tolerance) {
  if (!(tolerance > 0)) tolerance = 0.05;
  // A cubic arc of a quarter circle strays at most 2.7e-4 of the radius from
  // it; the error falls with the sixth power of the arc's angle.
  const double r = std::fmax(std::fabs(rx), std::fabs(ry));
  int n = 4;
  while (n < 1024 && 2.7e-4 * r * std::pow(4.0 / n, 6.0) > tolerance) n *= 2;
  const double step = 2.0 * std::numbers::pi / n;
  const double k = 4.0 / 3.0 * std::tan(step / 4.0);
  geom::BezPath out;
  out.reserve(std::size_t(n) + 2);
  auto at = [&](double a) { return geom::Point{c.x + rx * std::cos(a), c.y + ry * std::sin(a)}; };
  auto tangent = [&](double a) { return geom::Point{-rx * std::sin(a), ry * std::cos(a)}; };
  out.push_back(geom::PathEl::move_to({c.x + rx, c.y}));
  for (int i = 0; i < n; ++i) {
    const double a0 = step * i;
    const double a1 = i + 1 == n ? 0.0 : step * (i + 1);
    const geom::Point p0 = i == 0 ? geom::Point{c.x + rx, c.y} : at(a0);
    const geom::Point p3 = i + 1 == n ? geom::Point{c.x + rx, c.y} : at(a1);
    out.push_back(geom::PathEl::curve_to(p0 + tangent(a0) * k, p3 - tangent(a1) * k, p3));
  }
  out.push_back(geom::PathEl::close());
  return out;
}

}  // namespace render
