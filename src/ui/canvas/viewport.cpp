#include "ui/canvas/viewport.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {
namespace {

double bez(double t, double p1, double p2) {
  const double u = 1.0 - t;
  return 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t;
}
double bez_slope(double t, double p1, double p2) {
  const double u = 1.0 - t;
  return 3.0 * u * u * p1 + 6.0 * u * t * (p2 - p1) + 3.0 * t * t * (1.0 - p2);
}

}  // namespace

double cubic_bezier_ease(const std::array<double, 4>& curve, double x) {
  const auto [x1, y1, x2, y2] = curve;
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  double t = x;
  for (int i = 0; i < 8; ++i) {
    const double err = bez(t, x1, x2) - x;
    if (std::abs(err) < 1e-9) return bez(t, y1, y2);
    const double slope = bez_slope(t, x1, x2);
    if (std::abs(slope) < 1e-6) break;
    t -= err / slope;
  }
  t = x;
  double lo = 0.0;
  double hi = 1.0;
  for (int i = 0; i < 60; ++i) {
    const double xt = bez(t, x1, x2);
    if (std::abs(xt - x) < 1e-9) break;
    if (xt > x) {
      hi = t;
    } else {
      lo = t;
    }
    t = (lo + hi) / 2.0;
  }
  return bez(t, y1, y2);
}

}  // namespace ui

namespace ui::canvas {

double clamp_zoom(double z) {
  if (std::isnan(z)) return kMinZoom;
  if (z < kMinZoom) z = kMinZoom;
  if (z > kMaxZoom) z = kMaxZoom;
  return z;
}

double zoom_ease(double p) {
  double lo = 0.0;
  double hi = 1.0;
  for (int i = 0; i < 28; ++i) {
    const double t = (lo + hi) / 2.0;
    if (p > ui::bez(t, 0.22, 0.36)) {
      lo = t;
    } else {
      hi = t;
    }
  }
  const double t = (lo + hi) / 2.0;
  return ui::bez(t, 1.0, 1.0);
}

std::int64_t duration_us(double ms) {
  const double us = ms * 1000.0;
  if (std::isnan(us)) return 0;
  if (us >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (us <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(us);
}

geom::Rect Viewport::visible_rect() const {
  const double left = insets.left;
  const double top = insets.top;
  return {left, top, std::max(width - insets.right, left), std::max(height - insets.bottom, top)};
}

bool Viewport::set_insets(const Insets& next) {
  const bool same = next.left == insets.left && next.top == insets.top &&
                    next.right == insets.right && next.bottom == insets.bottom;
  insets = next;
  return !same;
}

void Viewport::zoom_about_now(geom::Point anchor, double z) {
  const double old = zoom;
  zoom = clamp_zoom(z);
  pan = anchor - (anchor - pan) * (zoom / old);
}

void Viewport::zoom_to(geom::Point anchor, double z, std::int64_t now, double ms) {
  const geom::Point anchor_doc = screen_to_doc(anchor);
  z = clamp_zoom(z);
  const geom::Point target_pan = anchor - anchor_doc * z;
  const std::int64_t duration = duration_us(ms);
  if (duration <= 0) {
    zoom = z;
    pan = target_pan;
    animation.reset();
    return;
  }
  animation = ZoomAnimation{true, anchor_doc, anchor, zoom, z, pan, target_pan, now, duration};
}

void Viewport::zoom_step(std::optional<geom::Point> anchor, double n, std::int64_t now, double ms) {
  const geom::Point at = anchor ? *anchor : view_centre();
  const double base = animation ? animation->target_zoom : zoom;
  zoom_to(at, base * std::pow(kZoomStep, n), now, ms);
}

std::optional<std::pair<double, geom::Point>> Viewport::fit_target(const geom::Rect& r,
                                                                   double max_zoom) const {
  const double w = r.x1 - r.x0;
  const double h = r.y1 - r.y0;
  if (!(w > 0.0) || !(h > 0.0)) return std::nullopt;
  const geom::Rect view = visible_rect();
  const double zx = std::max(view.width() - 2 * kFitMarginPx, 10.0) / w;
  const double zy = std::max(view.height() - 2 * kFitMarginPx, 10.0) / h;
  const double z = clamp_zoom(std::min(std::min(zx, zy), max_zoom));
  return std::pair{z, view.center() - r.center() * z};
}

bool Viewport::fit_rect(const geom::Rect& r, double max_zoom, std::int64_t now, double ms) {
  const auto target = fit_target(r, max_zoom);
  if (!target) return false;
  const std::int64_t duration = duration_us(ms);
  if (duration <= 0) {
    zoom = target->first;
    pan = target->second;
    animation.reset();
    return true;
  }
  animation = ZoomAnimation{false, {}, {}, zoom, target->first, pan, target->second, now, duration};
  return true;
}

bool Viewport::step_animation(std::int64_t now) {
  if (!animation) return false;
  const ZoomAnimation& a = *animation;
  double p = a.duration > 0
                 ? static_cast<double>(now - a.start_time) / static_cast<double>(a.duration)
                 : 1.0;
  p = std::clamp(p, 0.0, 1.0);
  if (p >= 1.0) {
    finish_animation();
    return false;
  }
  const double e = zoom_ease(p);
  zoom = std::exp(std::log(a.start_zoom) + (std::log(a.target_zoom) - std::log(a.start_zoom)) * e);
  pan = a.anchored ? a.anchor_widget - a.anchor_doc * zoom
                   : a.start_pan + (a.target_pan - a.start_pan) * e;
  return true;
}

void Viewport::finish_animation() {
  if (!animation) return;
  zoom = animation->target_zoom;
  pan = animation->target_pan;
  animation.reset();
}

void Viewport::scroll(bool shift, bool ctrl, bool wheel, double dx, double dy, geom::Point pointer,
                      std::int64_t now, double ms) {
  if (ctrl && wheel) {
    zoom_step(pointer, -dy, now, ms);
    return;
  }
  animation.reset();
  if (ctrl) {
    zoom_about_now(pointer, zoom * std::exp(-0.01 * dy));
    return;
  }
  geom::Point delta{dx, dy};
  if (wheel) {
    delta = delta * kWheelNotchPx;
    if (shift) delta = {delta.y, delta.x};
  }
  pan = pan - delta;
}

void Viewport::pinch(double start_zoom, double scale, geom::Point centre) {
  animation.reset();
  zoom_about_now(centre, start_zoom * scale);
}

}  // namespace ui::canvas
