// Fills and strokes of one node along its outline.

#include <algorithm>
#include <cmath>
#include <utility>

#include "geom/stroke/dashes.hpp"
#include "geom/stroke/outline.hpp"
#include "model/node.hpp"
#include "render/paint.hpp"

namespace render::paint {

namespace {

using namespace gsk_compat;

GdkRGBA solid_colour(const model::paint::Rgba& c, float opacity) {
  const float a = c.a * opacity;
  return GdkRGBA{c.r, c.g, c.b, std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 1.0f)};
}

// Stops as GSK draws them: one stop gains a second at 1 in its colour, and
// the list is put in offset order (GSK refuses stops that go backwards).
std::vector<GskColorStop> drawable_stops(std::span<const model::paint::GradientStop> stops,
                                         float opacity) {
  std::vector<GskColorStop> out = color_stops(stops, opacity);
  if (out.size() == 1) {
    GskColorStop second = out.front();
    second.offset = 1.0f;
    out.push_back(second);
  }
  std::stable_sort(out.begin(), out.end(), [](const GskColorStop& a, const GskColorStop& b) {
    return a.offset < b.offset;
  });
  return out;
}

graphene_point_t point(double x, double y) {
  return GRAPHENE_POINT_INIT(float(x), float(y));
}

GskFillRule gsk_rule(geom::FillRule rule) {
  return rule == geom::FillRule::EvenOdd ? GSK_FILL_RULE_EVEN_ODD : GSK_FILL_RULE_WINDING;
}

GskLineCap gsk_cap(model::paint::LineCap cap) {
  switch (cap) {
    case model::paint::LineCap::Round:
      return GSK_LINE_CAP_ROUND;
    case model::paint::LineCap::Square:
      return GSK_LINE_CAP_SQUARE;
    case model::paint::LineCap::Butt:
      break;
  }
  return GSK_LINE_CAP_BUTT;
}

GskLineJoin gsk_join(model::paint::LineJoin join) {
  switch (join) {
    case model::paint::LineJoin::Round:
      return GSK_LINE_JOIN_ROUND;
    case model::paint::LineJoin::Bevel:
      return GSK_LINE_JOIN_BEVEL;
    case model::paint::LineJoin::Miter:
      break;
  }
  return GSK_LINE_JOIN_MITER;
}

// A plain stroke by GSK's own stroker.
void plain_stroke(Snapshot& t, const model::paint::Stroke& stroke, GskPath* path,
                  const geom::Rect& bounds) {
  StrokeRef k(float(stroke.width));
  gsk_stroke_set_line_cap(k.get(), gsk_cap(stroke.cap));
  gsk_stroke_set_line_join(k.get(), gsk_join(stroke.join));
  gsk_stroke_set_miter_limit(k.get(), float(stroke.miter_limit));
  if (!stroke.dashes->empty()) {
    std::vector<float> dash;
    for (double v : geom::stroke::dash_lengths(*stroke.dashes, stroke.width)) {
      dash.push_back(float(v * stroke.width));
    }
    gsk_stroke_set_dash(k.get(), dash.data(), dash.size());
  }
  const model::Paint& paint = stroke.paint;
  if (const auto* solid = std::get_if<model::paint::Solid>(&paint.kind)) {
    t.append_stroke(path, k.get(), solid_colour(solid->color, paint.opacity));
    return;
  }
  const std::vector<model::paint::GradientStop>* stops = model::paint::gradient_stops(paint.kind);
  if (!stops || stops->empty()) return;
  const double m = stroke.width / 2.0 * std::clamp(stroke.miter_limit, 1.0, 10.0) + 1.0;
  const graphene_rect_t area =
      graphene_rect(bounds.x0 - m, bounds.y0 - m, bounds.x1 + m, bounds.y1 + m);
  const std::vector<GskColorStop> colours = drawable_stops(*stops, paint.opacity);
  const double w = bounds.width(), h = bounds.height();
  t.push_stroke(path, k.get());
  if (const auto* linear = std::get_if<model::paint::Linear>(&paint.kind)) {
    t.append_linear_gradient(
        area, point(bounds.x0 + w * linear->start.x, bounds.y0 + h * linear->start.y),
        point(bounds.x0 + w * linear->end.x, bounds.y0 + h * linear->end.y), colours);
  } else if (const auto* radial = std::get_if<model::paint::Radial>(&paint.kind)) {
    const double r =
        model::paint::radial_radius(*radial, bounds.x0, bounds.y0, bounds.x1, bounds.y1);
    t.append_radial_gradient(
        area, point(bounds.x0 + w * radial->start.x, bounds.y0 + h * radial->start.y), float(r),
        float(r), 0.0f, 1.0f, colours);
  }
  t.pop();
}

// Whether a dashed stroke would cut more dashes than the outliner allows:
// judged by the control polygon, which is never shorter than the curve.
bool too_many_dashes(const model::paint::Stroke& stroke, std::span<const geom::PathEl> path) {
  if (stroke.dashes->empty()) return false;
  double period = 0;
  for (double v : geom::stroke::dash_lengths(*stroke.dashes, stroke.width)) period += v;
  period *= stroke.width;
  double length = 0;
  geom::Point current, start;
  for (const geom::PathEl& el : path) {
    if (el.kind == geom::ElKind::MoveTo) {
      current = start = el.p[0];
      continue;
    }
    if (el.kind == geom::ElKind::ClosePath) {
      length += geom::distance(current, start);
      current = start;
      continue;
    }
    for (int i = 0; i < el.point_count(); ++i) {
      length += geom::distance(current, el.p[i]);
      current = el.p[i];
    }
  }
  return !(length / period <= double(geom::stroke::kMaxDashes));
}

}  // namespace

bool is_complex_stroke(const model::paint::Stroke& s) {
  return !s.width_points->empty() || s.align != model::paint::StrokeAlign::Center ||
         s.start_arrow != model::paint::ArrowKind::None ||
         s.end_arrow != model::paint::ArrowKind::None ||
         s.width_profile != model::paint::WidthProfile::Uniform ||
         (s.align_dashes && !s.dashes->empty());
}

geom::stroke::StrokeShape stroke_style(const model::paint::Stroke& s) {
  return model::paint::Stroke::outline_shape(s);
}

std::vector<GskColorStop> color_stops(std::span<const model::paint::GradientStop> stops,
                                      float opacity) {
  std::vector<GskColorStop> out;
  out.reserve(stops.size() + 1);
  for (const model::paint::GradientStop& s : stops) {
    GskColorStop c;
    c.offset = std::isnan(s.offset) ? 0.0f : std::clamp(s.offset, 0.0f, 1.0f);
    c.color = solid_colour(s.color, opacity);
    out.push_back(c);
  }
  return out;
}

void fill_path(Snapshot& snapshot, const model::paint::Paint& paint, GskPath* path,
               GskFillRule rule, const geom::Rect& b) {
  if (const auto* solid = std::get_if<model::paint::Solid>(&paint.kind)) {
    snapshot.append_fill(path, rule, solid_colour(solid->color, paint.opacity));
    return;
  }
  const std::vector<model::paint::GradientStop>* stops = model::paint::gradient_stops(paint.kind);
  if (!stops || stops->empty()) return;
  const graphene_rect_t area = graphene_rect(b.x0 - 1, b.y0 - 1, b.x1 + 1, b.y1 + 1);
  const std::vector<GskColorStop> colours = drawable_stops(*stops, paint.opacity);
  const double w = b.width(), h = b.height();
  snapshot.push_fill(path, rule);
  if (const auto* linear = std::get_if<model::paint::Linear>(&paint.kind)) {
    snapshot.append_linear_gradient(
        area, point(b.x0 + w * linear->start.x, b.y0 + h * linear->start.y),
        point(b.x0 + w * linear->end.x, b.y0 + h * linear->end.y), colours);
  } else if (const auto* radial = std::get_if<model::paint::Radial>(&paint.kind)) {
    const double r = std::fmax(
        std::hypot((radial->end.x - radial->start.x) * w, (radial->end.y - radial->start.y) * h),
        0.001);
    snapshot.append_radial_gradient(area,
                                    point(b.x0 + w * radial->start.x, b.y0 + h * radial->start.y),
                                    float(r), float(r), 0.0f, 1.0f, colours);
  }
  snapshot.pop();
}

void paint_shape(Snapshot& snapshot, const model::Node& node, std::span<const geom::PathEl> path,
                 double tolerance) {
  const auto* as_path = node.kind.get<model::NodeKind::Path>();
  const geom::FillRule rule = as_path ? as_path->fill_rule : geom::FillRule::NonZero;
  const std::optional<geom::Rect> box = geom::bounding_box(path);
  if (!box) return;
  const PathRef g = to_gsk_path(path);

  auto fill_into = [&](Snapshot& t, const model::Paint& fill) {
    fill_path(t, fill, g.get(), gsk_rule(rule), *box);
  };
  auto stroke_into = [&](Snapshot& t, const model::Stroke& stroke) {
    // A pattern far finer than the path is cut by the outliner, which bounds
    // the number of dashes; GSK's stroker would cut every one of them.
    if (is_complex_stroke(stroke) || too_many_dashes(stroke, path)) {
      // The outliner's area; aligned strokes come back even-odd from the
      // boolean engine, so its own rule is used.
      const geom::path::FilledPath outline = geom::stroke::outline(
          {geom::BezPath(path.begin(), path.end()), rule}, stroke_style(stroke), tolerance);
      if (const std::optional<geom::Rect> ob = geom::bounding_box(outline.elements)) {
        fill_path(t, stroke.paint, to_gsk_path(outline.elements).get(), gsk_rule(outline.fill_rule),
                  *ob);
      }
    } else {
      plain_stroke(t, stroke, g.get(), *box);
    }
  };
  auto shown = [](const model::Paint& p) { return p.visible && p.opacity > 0; };
  auto stroked = [&](const model::Stroke& s) { return shown(s.paint) && s.width > 0; };

  // Without blend modes each layer simply goes on top: drawn where the
  // caller draws (straight onto a tile's pixels for a worker).
  const bool blends =
      std::any_of(node.paints->begin(), node.paints->end(),
                  [&](const model::Paint& p) { return shown(p) && p.blend.code() != 0; }) ||
      std::any_of(node.strokes->begin(), node.strokes->end(),
                  [&](const model::Stroke& s) { return stroked(s) && s.paint.blend.code() != 0; });
  if (!blends) {
    for (const model::Paint& fill : *node.paints) {
      if (shown(fill)) fill_into(snapshot, fill);
    }
    for (const model::Stroke& stroke : *node.strokes) {
      if (stroked(stroke)) stroke_into(snapshot, stroke);
    }
    return;
  }

  std::vector<std::pair<NodeRef, std::uint8_t>> layers;
  for (const model::Paint& fill : *node.paints) {
    if (!shown(fill)) continue;
    Snapshot t(snapshot.raster_scale());
    fill_into(t, fill);
    if (NodeRef n = t.free_to_node_or_null()) layers.emplace_back(std::move(n), fill.blend.code());
  }
  for (const model::Stroke& stroke : *node.strokes) {
    if (!stroked(stroke)) continue;
    Snapshot t(snapshot.raster_scale());
    stroke_into(t, stroke);
    if (NodeRef n = t.free_to_node_or_null()) {
      layers.emplace_back(std::move(n), stroke.paint.blend.code());
    }
  }
  std::vector<NodeRef> list;
  for (auto& [n, blend] : layers) push_blended(list, std::move(n), blend);
  for (const NodeRef& n : list) snapshot.append_node(n.get());
}

}  // namespace render::paint
