#include "ui/pages/stage.hpp"

#include <algorithm>
#include <cmath>

namespace ui::pages::stage {

double cubic_bezier(double x1, double y1, double x2, double y2, double progress) {
  const double t = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
  const double cx = 3.0 * x1;
  const double bx = 3.0 * (x2 - x1) - cx;
  const double ax = 1.0 - cx - bx;
  const double cy = 3.0 * y1;
  const double by = 3.0 * (y2 - y1) - cy;
  const double ay = 1.0 - cy - by;
  const auto x = [&](double s) { return ((ax * s + bx) * s + cx) * s; };
  const auto dx = [&](double s) { return (3.0 * ax * s + 2.0 * bx) * s + cx; };

  double s = t;
  bool solved = false;
  for (int i = 0; i < 8; ++i) {
    const double err = x(s) - t;
    if (std::fabs(err) < 1e-7) {
      solved = true;
      break;
    }
    const double slope = dx(s);
    if (std::fabs(slope) < 1e-6) break;
    s -= err / slope;
  }
  if (!solved) {
    double lo = 0.0;
    double hi = 1.0;
    s = t;
    while (hi - lo > 1e-7) {
      if (x(s) < t) {
        lo = s;
      } else {
        hi = s;
      }
      s = (lo + hi) / 2.0;
    }
  }
  return ((ay * s + by) * s + cy) * s;
}

double ease(double progress) { return cubic_bezier(0.22, 1.0, 0.36, 1.0, progress); }

}  // namespace ui::pages::stage
