#pragma once

// Test support only (links cairo): fills outlines into A8 coverage masks and
// strokes paths with cairo's own stroker, so outlines can be compared by the
// pixels they cover.

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "geom/curve.hpp"
#include "geom/path.hpp"
#include "geom/stroke/shape.hpp"

namespace geom::testing {

struct Mask {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> alpha;
  std::uint8_t at(int x, int y) const { return alpha[static_cast<std::size_t>(y * width + x)]; }
};

// The view: document rectangle `view` drawn at `scale` pixels per unit.
struct View {
  Rect rect;
  double scale = 4.0;
  int pixel_width() const { return static_cast<int>(std::ceil(rect.width() * scale)); }
  int pixel_height() const { return static_cast<int>(std::ceil(rect.height() * scale)); }
};

inline void trace(cairo_t* cr, std::span<const PathEl> elements) {
  cairo_new_path(cr);
  Point current{};
  for (const PathEl& el : elements) {
    switch (el.kind) {
      case ElKind::MoveTo:
        cairo_move_to(cr, el.p[0].x, el.p[0].y);
        current = el.p[0];
        break;
      case ElKind::LineTo:
        cairo_line_to(cr, el.p[0].x, el.p[0].y);
        current = el.p[0];
        break;
      case ElKind::QuadTo: {
        CubicBez c = raise(QuadBez{current, el.p[0], el.p[1]});
        cairo_curve_to(cr, c.p1.x, c.p1.y, c.p2.x, c.p2.y, c.p3.x, c.p3.y);
        current = el.p[1];
        break;
      }
      case ElKind::CurveTo:
        cairo_curve_to(cr, el.p[0].x, el.p[0].y, el.p[1].x, el.p[1].y, el.p[2].x, el.p[2].y);
        current = el.p[2];
        break;
      case ElKind::ClosePath:
        cairo_close_path(cr);
        break;
    }
  }
}

template <class Draw>
Mask render(const View& view, Draw&& draw) {
  Mask mask{view.pixel_width(), view.pixel_height(), {}};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, mask.width, mask.height);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, view.scale, view.scale);
  cairo_translate(cr, -view.rect.x0, -view.rect.y0);
  cairo_set_tolerance(cr, 0.01);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  mask.alpha.resize(static_cast<std::size_t>(mask.width * mask.height));
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x)
      mask.alpha[static_cast<std::size_t>(y * mask.width + x)] = data[y * stride + x];
  cairo_surface_destroy(surface);
  return mask;
}

inline Mask fill_mask(const View& view, std::span<const PathEl> elements, FillRule rule) {
  return render(view, [&](cairo_t* cr) {
    trace(cr, elements);
    cairo_set_fill_rule(
        cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  });
}

inline Mask fill_mask(const View& view, const path::FilledPath& path) {
  return fill_mask(view, path.elements, path.fill_rule);
}

struct CairoStroke {
  double width = 1.0;
  stroke::LineCap cap = stroke::LineCap::Butt;
  stroke::LineJoin join = stroke::LineJoin::Miter;
  double miter_ratio = 10.0;  // cairo's own: miter length over width
  std::vector<double> dashes;
};

inline Mask cairo_stroke_mask(const View& view, std::span<const PathEl> elements,
                              const CairoStroke& s) {
  return render(view, [&](cairo_t* cr) {
    trace(cr, elements);
    cairo_set_line_width(cr, s.width);
    cairo_set_line_cap(cr, s.cap == stroke::LineCap::Butt    ? CAIRO_LINE_CAP_BUTT
                           : s.cap == stroke::LineCap::Round ? CAIRO_LINE_CAP_ROUND
                                                             : CAIRO_LINE_CAP_SQUARE);
    cairo_set_line_join(cr, s.join == stroke::LineJoin::Miter   ? CAIRO_LINE_JOIN_MITER
                            : s.join == stroke::LineJoin::Round ? CAIRO_LINE_JOIN_ROUND
                                                                : CAIRO_LINE_JOIN_BEVEL);
    cairo_set_miter_limit(cr, s.miter_ratio);
    cairo_set_dash(cr, s.dashes.data(), static_cast<int>(s.dashes.size()), 0.0);
    cairo_stroke(cr);
  });
}

// Pixels whose coverage differs by more than `threshold` (0..255).
inline int differing_pixels(const Mask& a, const Mask& b, int threshold) {
  int count = 0;
  for (std::size_t i = 0; i < a.alpha.size(); ++i)
    if (std::abs(int{a.alpha[i]} - int{b.alpha[i]}) > threshold) ++count;
  return count;
}

inline int covered_pixels(const Mask& m) {
  int count = 0;
  for (std::uint8_t v : m.alpha)
    if (v > 0) ++count;
  return count;
}

// Covered area in document units².
inline double covered_area(const Mask& m, const View& view) {
  double sum = 0.0;
  for (std::uint8_t v : m.alpha) sum += v;
  return sum / 255.0 / (view.scale * view.scale);
}

// Coverage (0..1) at a document point.
inline double coverage_at(const Mask& m, const View& view, Point p) {
  int x = static_cast<int>(std::floor((p.x - view.rect.x0) * view.scale));
  int y = static_cast<int>(std::floor((p.y - view.rect.y0) * view.scale));
  if (x < 0 || y < 0 || x >= m.width || y >= m.height) return 0.0;
  return m.at(x, y) / 255.0;
}

}  // namespace geom::testing
