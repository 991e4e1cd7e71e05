#pragma once

// The canvas's viewport as a plain value: pan and zoom between document and
// widget space, the insets side panels cover, the zoom animation and the
// wheel, touchpad and pinch rules. The widget forwards to it; nothing here
// needs a display.

#include <array>
#include <cstdint>
#include <optional>

#include "geom/curve.hpp"

namespace ui {

// The cubic Bézier from (0, 0) to (1, 1) with control points (x1, y1) and
// (x2, y2), solved for x: Newton first, bisection when that stalls.
[[nodiscard]] double cubic_bezier_ease(const std::array<double, 4>& curve, double x);

}  // namespace ui

namespace ui::canvas {

inline constexpr double kMinZoom = 0.0001;
inline constexpr double kMaxZoom = 64.0;
inline constexpr double kFitMarginPx = 60.0;
inline constexpr double kZoomStep = 1.25;
inline constexpr double kWheelNotchPx = 40.0;

// Raises to the smallest zoom first, then lowers to the largest; a NaN
// zoom becomes the smallest rather than poisoning the view.
[[nodiscard]] double clamp_zoom(double z);

// The canvas's zoom easing (control points (0.22, 1) and (0.36, 1)) by 28
// bisection steps on x, as the animation steps it.
[[nodiscard]] double zoom_ease(double p);

// Milliseconds to whole microseconds: NaN gives 0, too large the maximum.
[[nodiscard]] std::int64_t duration_us(double ms);

struct ZoomAnimation {
  bool anchored = false;
  geom::Point anchor_doc;
  geom::Point anchor_widget;
  double start_zoom = 1.0;
  double target_zoom = 1.0;
  geom::Point start_pan;
  geom::Point target_pan;
  std::int64_t start_time = 0;
  std::int64_t duration = 0;
};

struct Insets {
  double left = 0.0;
  double top = 0.0;
  double right = 0.0;
  double bottom = 0.0;
};

struct Viewport {
  geom::Point pan;
  double zoom = 1.0;
  Insets insets;
  double width = 0.0;  // widget size, logical pixels
  double height = 0.0;
  std::optional<ZoomAnimation> animation;

  [[nodiscard]] geom::Point screen_to_doc(geom::Point p) const {
    return {(p.x - pan.x) / zoom, (p.y - pan.y) / zoom};
  }
  [[nodiscard]] geom::Point doc_to_screen(geom::Point p) const {
    return {zoom * p.x + pan.x, zoom * p.y + pan.y};
  }
  [[nodiscard]] geom::Rect doc_rect_to_screen(const geom::Rect& r) const {
    return geom::Rect::from_points(doc_to_screen({r.x0, r.y0}), doc_to_screen({r.x1, r.y1}));
  }
  [[nodiscard]] geom::Affine view_transform() const { return {zoom, 0, 0, zoom, pan.x, pan.y}; }
  // The part no side panel covers; right and bottom never pass left and top.
  [[nodiscard]] geom::Rect visible_rect() const;
  [[nodiscard]] geom::Point view_centre() const { return visible_rect().center(); }
  // True when any value differs (NaN counts as different).
  bool set_insets(const Insets& next);

  // Zoom about a widget point; animated when `ms` is above 0.
  void zoom_to(geom::Point anchor, double z, std::int64_t now, double ms);
  // By 1.25^n from the running animation's target, so quick steps add up.
  void zoom_step(std::optional<geom::Point> anchor, double n, std::int64_t now, double ms);
  // Brings the rectangle into view with 60 px margins, never past
  // `max_zoom`; false (nothing changed) for an empty rectangle.
  bool fit_rect(const geom::Rect& r, double max_zoom, std::int64_t now, double ms);
  // Moves the animation on to `now`; false once it has ended (or none ran).
  bool step_animation(std::int64_t now);
  // Jumps to where a running animation is heading.
  void finish_animation();

  // Wheel and touchpad: Ctrl zooms (notches animated, smooth deltas at
  // once), otherwise pans (notches 40 px, Shift turns a notch sideways).
  void scroll(bool shift, bool ctrl, bool wheel, double dx, double dy, geom::Point pointer,
              std::int64_t now, double ms);
  // Pinch: the zoom at the pinch's start times the gesture's scale.
  void pinch(double start_zoom, double scale, geom::Point centre);

  // The zoom and pan a fit arrives at.
  [[nodiscard]] std::optional<std::pair<double, geom::Point>> fit_target(const geom::Rect& r,
                                                                         double max_zoom) const;

 private:
  // Zoom about a point at once, the document point under it staying put.
  void zoom_about_now(geom::Point anchor, double z);
};

}  // namespace ui::canvas
