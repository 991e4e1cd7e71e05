#include "ui/canvas/marks.hpp"

#include <cmath>
#include <optional>

#include "render/gsk_compat.hpp"

namespace ui::canvas::marks {
namespace gc = render::gsk_compat;

gc::PathRef build_path(std::span<const geom::PathEl> els, const MapPoint& map) {
  gc::GskPathBuilder* b = gc::gsk_path_builder_new();
  auto f = [](double v) { return static_cast<float>(v); };
  for (const geom::PathEl& el : els) {
    switch (el.kind) {
      case geom::ElKind::MoveTo: {
        const geom::Point p = map(el.p[0]);
        gc::gsk_path_builder_move_to(b, f(p.x), f(p.y));
        break;
      }
      case geom::ElKind::LineTo: {
        const geom::Point p = map(el.p[0]);
        gc::gsk_path_builder_line_to(b, f(p.x), f(p.y));
        break;
      }
      case geom::ElKind::QuadTo: {
        const geom::Point c = map(el.p[0]), p = map(el.p[1]);
        gc::gsk_path_builder_quad_to(b, f(c.x), f(c.y), f(p.x), f(p.y));
        break;
      }
      case geom::ElKind::CurveTo: {
        const geom::Point c1 = map(el.p[0]), c2 = map(el.p[1]), p = map(el.p[2]);
        gc::gsk_path_builder_cubic_to(b, f(c1.x), f(c1.y), f(c2.x), f(c2.y), f(p.x), f(p.y));
        break;
      }
      case geom::ElKind::ClosePath:
        gc::gsk_path_builder_close(b);
        break;
    }
  }
  gc::PathRef path = gc::PathRef::adopt(gc::gsk_path_builder_to_path(b));
  gc::gsk_path_builder_unref(b);
  return path;
}

void draw_line(Target& target, const GdkRGBA& color, geom::Point from, geom::Point to) {
  const geom::PathEl els[] = {geom::PathEl::move_to(from), geom::PathEl::line_to(to)};
  stroke_elements(target, els, [](geom::Point p) { return p; }, color);
}

void stroke_elements(Target& target, std::span<const geom::PathEl> elements, const MapPoint& map,
                     const GdkRGBA& color) {
  if (elements.empty()) return;
  const gc::PathRef path = build_path(elements, map);
  const gc::StrokeRef stroke(1.0f);
  target.append_stroke(path.get(), stroke.get(), color);
}

void fill_rect(Target& target, const GdkRGBA& color, double x, double y, double w, double h) {
  const graphene_rect_t r = GRAPHENE_RECT_INIT(static_cast<float>(x), static_cast<float>(y),
                                               static_cast<float>(w), static_cast<float>(h));
  target.append_color(color, r);
}

void fill_disc(Target& target, const GdkRGBA& color, geom::Point p, double d) {
  const graphene_rect_t r =
      GRAPHENE_RECT_INIT(static_cast<float>(p.x - d / 2), static_cast<float>(p.y - d / 2),
                         static_cast<float>(d), static_cast<float>(d));
  GskRoundedRect rr;
  gsk_rounded_rect_init_from_rect(&rr, &r, static_cast<float>(d / 2));
  target.push_rounded_clip(rr);
  target.append_color(color, r);
  target.pop();
}

void draw_line(GtkSnapshot* snapshot, const GdkRGBA& color, geom::Point from, geom::Point to) {
  auto target = Target::wrap(snapshot);
  draw_line(target, color, from, to);
}

void stroke_elements(GtkSnapshot* snapshot, std::span<const geom::PathEl> elements,
                     const MapPoint& map, const GdkRGBA& color) {
#if GTK_CHECK_VERSION(4, 14, 0)
  auto target = Target::wrap(snapshot);
  stroke_elements(target, elements, map, color);
#else
  // Without GSK strokes: a cairo node over the points' box, grown by what
  // a 1-pixel stroke's joins can reach, rather than the stroke's measured
  // extents, which cost a whole stroke each.
  if (elements.empty()) return;
  std::optional<geom::Rect> box;
  for (const geom::PathEl& el : elements) {
    for (int i = 0; i < el.point_count(); ++i) {
      const geom::Point p = map(el.p[i]);
      const geom::Rect r{p.x, p.y, p.x, p.y};
      box = box ? box->united(r) : r;
    }
  }
  if (!box) return;
  constexpr double kReach = 3.0;  // miter limit 4 × half the width, and a pixel
  const graphene_rect_t bounds = GRAPHENE_RECT_INIT(
      static_cast<float>(box->x0 - kReach), static_cast<float>(box->y0 - kReach),
      static_cast<float>(box->x1 - box->x0 + 2 * kReach),
      static_cast<float>(box->y1 - box->y0 + 2 * kReach));
  if (!std::isfinite(bounds.origin.x) || !std::isfinite(bounds.origin.y) ||
      !std::isfinite(bounds.size.width) || !std::isfinite(bounds.size.height))
    return;
  const gc::PathRef path = build_path(elements, map);
  const gc::StrokeRef stroke(1.0f);
  cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &bounds);
  Target::onto(cr).append_stroke(path.get(), stroke.get(), color);
  cairo_destroy(cr);
#endif
}

void fill_even_odd(GtkSnapshot* snapshot, std::span<const geom::PathEl> elements,
                   const MapPoint& map, const GdkRGBA& color) {
  if (elements.empty()) return;
  const gc::PathRef path = build_path(elements, map);
  Target::wrap(snapshot).append_fill(path.get(), gc::GSK_FILL_RULE_EVEN_ODD, color);
}

void fill_rect(GtkSnapshot* snapshot, const GdkRGBA& color, double x, double y, double w,
               double h) {
  const graphene_rect_t r = GRAPHENE_RECT_INIT(static_cast<float>(x), static_cast<float>(y),
                                               static_cast<float>(w), static_cast<float>(h));
  gtk_snapshot_append_color(snapshot, &color, &r);
}

void fill_disc(GtkSnapshot* snapshot, const GdkRGBA& color, geom::Point p, double d) {
  auto target = Target::wrap(snapshot);
  fill_disc(target, color, p, d);
}

}  // namespace ui::canvas::marks
