// Unknown keys, colours, paths, paints and strokes.

#include "app/mqli_map/convert.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "io/import/geom.hpp"
#include "model/design_token.hpp"

namespace app::mqli_map::convert {

using namespace io::mqli;

namespace {

// The attribute key under which a paint keeps a token text that names no
// token: the key the file itself reads it from.
constexpr std::string_view kTokenKey = "token";

geom::Point gp(Point p) {
  return {p.x, p.y};
}
Point fp(geom::Point p) {
  return {p.x, p.y};
}

bool same_stops(const std::vector<model::paint::GradientStop>& a,
                const std::vector<model::paint::GradientStop>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

std::vector<model::paint::GradientStop> stops_to_model(const std::vector<MqliGradientStop>& stops) {
  std::vector<model::paint::GradientStop> out;
  out.reserve(stops.size());
  for (const MqliGradientStop& s : stops)
    out.push_back({static_cast<float>(s.offset), colour_to_model(s.color)});
  return out;
}

template <class E, class F>
E same_numbering(F v) {
  return static_cast<E>(static_cast<std::uint8_t>(v));
}

}  // namespace

// ---------------------------------------------------------------- tables

TokenTable TokenTable::of(const model::Document& doc) {
  TokenTable t;
  for (const auto& [id, token] : doc.tokens_iter()) {
    t.text_of[id] = token->uuid.str();
    t.id_of[token->uuid.str()] = id;
  }
  return t;
}

std::string TokenTable::text(std::uint64_t id) const {
  const auto it = text_of.find(id);
  return it == text_of.end() ? std::string() : it->second;
}

// ---------------------------------------------------------------- small values

model::AttrMap extras_to_attrs(const Extras& extras) {
  if (extras.empty()) return model::AttrMap::shared_empty();
  std::vector<std::pair<std::string, nlohmann::json>> pairs;
  pairs.reserve(extras.size());
  for (const auto& [key, value] : extras) pairs.emplace_back(key, value);
  return model::AttrMap::from_pairs(std::move(pairs));
}

Extras attrs_to_extras(const model::AttrMap& attrs) {
  Extras out;
  for (const auto& [key, value] : attrs) out.emplace_hint(out.end(), key.str(), value);
  return out;
}

double widen_f32(float v) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  if (ec != std::errc()) return static_cast<double>(v);
  double out = 0;
  const auto [rest, err] = std::from_chars(buffer, end, out);
  if (err != std::errc() || rest != end) return static_cast<double>(v);
  return out;
}

model::Rgba colour_to_model(MqliColor c) {
  return {static_cast<float>(c.r) / 255.0f, static_cast<float>(c.g) / 255.0f,
          static_cast<float>(c.b) / 255.0f, static_cast<float>(c.a) / 255.0f};
}

namespace {
std::uint8_t channel_to_byte(float v) {
  if (std::isnan(v)) return 0;
  const double scaled = std::round(static_cast<double>(v) * 255.0);
  if (scaled <= 0) return 0;
  if (scaled >= 255) return 255;
  return static_cast<std::uint8_t>(scaled);
}
}  // namespace

MqliColor colour_to_file(const model::Rgba& c) {
  return {channel_to_byte(c.r), channel_to_byte(c.g), channel_to_byte(c.b), channel_to_byte(c.a)};
}

// ---------------------------------------------------------------- paths

geom::BezPath contours_to_path(std::span<const MqliContour> contours) {
  geom::BezPath out;
  // Exactly sized, as every path's elements are kept for as long as the
  // document: a move, a segment per node after the first, and for a closed
  // contour a close, after a closing segment where that one curves.
  std::size_t count = 0;
  for (const MqliContour& c : contours) {
    if (c.nodes.empty()) continue;
    count += c.nodes.size();
    if (c.closed) {
      const bool curved_close =
          c.nodes.size() >= 2 && (c.nodes.back().out_handle || c.nodes.front().in_handle);
      count += curved_close ? 2 : 1;
    }
  }
  out.reserve(count);
  for (const MqliContour& c : contours) {
    if (c.nodes.empty()) continue;
    out.push_back(geom::PathEl::move_to(gp(c.nodes.front().anchor)));
    const auto segment = [&](const MqliPathNode& a, const MqliPathNode& b, bool closing) {
      if (!a.out_handle && !b.in_handle) {
        if (!closing) out.push_back(geom::PathEl::line_to(gp(b.anchor)));
        return;
      }
      out.push_back(geom::PathEl::curve_to(gp(a.out_handle.value_or(a.anchor)),
                                           gp(b.in_handle.value_or(b.anchor)), gp(b.anchor)));
    };
    for (std::size_t i = 1; i < c.nodes.size(); ++i) segment(c.nodes[i - 1], c.nodes[i], false);
    if (c.closed) {
      if (c.nodes.size() >= 2) segment(c.nodes.back(), c.nodes.front(), true);
      out.push_back(geom::PathEl::close());
    }
  }
  return out;
}

std::vector<MqliContour> path_to_contours(std::span<const geom::PathEl> elements) {
  return io::import::geom::path_contours(elements);
}

std::vector<MqliContour> path_to_file(std::span<const geom::PathEl> elements,
                                      const model::PathAttrs* extras) {
  std::vector<MqliContour> contours = path_to_contours(elements);
  if (!extras || extras->subpaths.size() != contours.size()) return contours;
  for (std::size_t i = 0; i < contours.size(); ++i)
    if (extras->subpaths[i].anchors.size() != contours[i].nodes.size()) return contours;
  for (std::size_t i = 0; i < contours.size(); ++i) {
    const auto& kept = extras->subpaths[i];
    contours[i].extras = attrs_to_extras(kept.attrs);
    for (std::size_t j = 0; j < kept.anchors.size(); ++j) {
      contours[i].nodes[j].extras = attrs_to_extras(kept.anchors[j].attrs);
      contours[i].nodes[j].smooth = kept.anchors[j].value != 0;
    }
  }
  return contours;
}

std::vector<MqliContour> path_to_file(std::span<const geom::PathEl> elements,
                                      const std::vector<model::rich::ContourMeta>& meta) {
  std::vector<MqliContour> contours = path_to_contours(elements);
  if (meta.size() != contours.size()) return contours;
  for (std::size_t i = 0; i < contours.size(); ++i)
    if (meta[i].nodes.size() != contours[i].nodes.size()) return contours;
  for (std::size_t i = 0; i < contours.size(); ++i) {
    contours[i].extras = attrs_to_extras(meta[i].keep);
    for (std::size_t j = 0; j < meta[i].nodes.size(); ++j) {
      contours[i].nodes[j].extras = attrs_to_extras(meta[i].nodes[j].keep);
      contours[i].nodes[j].smooth = meta[i].nodes[j].smooth;
    }
  }
  return contours;
}

// ---------------------------------------------------------------- paints

std::optional<model::Paint> paint_to_model(const MqliPaint& paint, const TokenIndex& tokens) {
  using namespace model::paint;
  Paint out;
  switch (paint.kind) {
    case io::mqli::PaintKind::None:
      return std::nullopt;
    case io::mqli::PaintKind::Solid:
      out.kind = Solid{colour_to_model(paint.color)};
      break;
    case io::mqli::PaintKind::Linear:
      out.kind = Linear{gp(paint.start), gp(paint.end), make_stops(stops_to_model(paint.stops))};
      break;
    case io::mqli::PaintKind::Radial:
      out.kind = Radial{gp(paint.start), gp(paint.end), make_stops(stops_to_model(paint.stops))};
      break;
  }
  out.opacity = static_cast<float>(paint.opacity);
  out.visible = !paint.hidden;
  out.blend = same_numbering<model::paint::BlendMode::Value>(paint.blend_mode);

  PaintExtra extra;
  extra.attrs = extras_to_attrs(paint.extras);
  if (!paint.token.empty()) {
    if (const auto it = tokens.find(paint.token); it != tokens.end()) {
      extra.token = it->second;
    } else {
      model::AttrMap::insert(extra.attrs, kTokenKey, paint.token);
    }
  }
  if (!paint.swatch.empty()) extra.swatch = model::SharedText(paint.swatch);
  if (extra.token || extra.swatch || !extra.attrs.empty())
    out.extra = std::make_shared<const PaintExtra>(std::move(extra));
  return out;
}

MqliPaint paint_to_file(const MqliPaint& previous, const model::Paint& paint,
                        const TokenTable& tokens) {
  using namespace model::paint;
  if (const auto back = paint_to_model(previous, tokens.id_of); back && *back == paint)
    return previous;
  MqliPaint out = previous;
  if (const auto* solid = std::get_if<Solid>(&paint.kind)) {
    out.kind = io::mqli::PaintKind::Solid;
    out.color = colour_to_file(solid->color);
    out.stops.clear();
  } else {
    const auto* linear = std::get_if<Linear>(&paint.kind);
    const auto* radial = std::get_if<Radial>(&paint.kind);
    out.kind = linear ? io::mqli::PaintKind::Linear : io::mqli::PaintKind::Radial;
    const std::vector<GradientStop>& stops = linear ? *linear->stops : *radial->stops;
    if (!same_stops(stops_to_model(previous.stops), stops)) {
      out.stops.clear();
      for (const GradientStop& s : stops)
        out.stops.push_back({widen_f32(s.offset), colour_to_file(s.color), {}});
    }
    out.color = stops.empty() ? MqliColor::opaque_black() : colour_to_file(stops.front().color);
    out.start = fp(linear ? linear->start : radial->start);
    out.end = fp(linear ? linear->end : radial->end);
  }
  out.hidden = !paint.visible;
  out.blend_mode = same_numbering<io::mqli::BlendMode>(paint.blend.code());
  if (paint.opacity != static_cast<float>(previous.opacity)) out.opacity = widen_f32(paint.opacity);

  model::AttrMap attrs = paint.extra ? paint.extra->attrs : model::AttrMap::shared_empty();
  std::string unresolved;
  if (const auto kept = model::AttrMap::remove(attrs, kTokenKey); kept && kept->is_string())
    unresolved = kept->get<std::string>();
  if (const auto token = paint.token()) {
    out.token = tokens.text(*token);
  } else {
    out.token = std::move(unresolved);
  }
  out.swatch = paint.extra && paint.extra->swatch ? paint.extra->swatch->str() : std::string();
  out.extras = attrs_to_extras(attrs);
  return out;
}

// ---------------------------------------------------------------- strokes

std::optional<model::Stroke> stroke_to_model(const MqliStroke& stroke, const TokenIndex& tokens) {
  auto paint = paint_to_model(stroke.paint, tokens);
  if (!paint) return std::nullopt;
  model::Stroke out;
  out.paint = std::move(*paint);
  out.width = stroke.width;
  out.miter_limit = stroke.miter_limit;
  out.arrow_scale = stroke.arrow_scale;
  out.align_dashes = stroke.align_dashes;
  out.cap = same_numbering<model::paint::LineCap>(stroke.cap);
  out.join = same_numbering<model::paint::LineJoin>(stroke.join);
  out.align = same_numbering<model::paint::StrokeAlign>(stroke.align);
  out.width_profile = same_numbering<model::paint::WidthProfile>(stroke.width_profile);
  out.start_arrow = same_numbering<model::paint::ArrowKind>(stroke.start_arrow);
  out.end_arrow = same_numbering<model::paint::ArrowKind>(stroke.end_arrow);
  if (!stroke.dashes.empty())
    out.dashes = std::make_shared<const std::vector<double>>(stroke.dashes);
  if (!stroke.width_points.empty()) {
    std::vector<model::paint::WidthPoint> points;
    points.reserve(stroke.width_points.size());
    for (const MqliWidthPoint& p : stroke.width_points) points.push_back({p.t, p.left, p.right});
    out.width_points =
        std::make_shared<const std::vector<model::paint::WidthPoint>>(std::move(points));
  }
  out.attrs = extras_to_attrs(stroke.extras);
  return out;
}

MqliStroke stroke_to_file(const MqliStroke& previous, const model::Stroke& stroke,
                          const TokenTable& tokens) {
  if (const auto back = stroke_to_model(previous, tokens.id_of); back && *back == stroke)
    return previous;
  MqliStroke out = previous;
  out.paint = paint_to_file(previous.paint, stroke.paint, tokens);
  out.extras = attrs_to_extras(stroke.attrs);
  out.cap = same_numbering<io::mqli::LineCap>(stroke.cap);
  out.join = same_numbering<io::mqli::LineJoin>(stroke.join);
  out.width = stroke.width;
  out.miter_limit = stroke.miter_limit;
  out.arrow_scale = stroke.arrow_scale;
  out.align_dashes = stroke.align_dashes;
  out.align = same_numbering<io::mqli::StrokeAlign>(stroke.align);
  out.width_profile = same_numbering<io::mqli::WidthProfile>(stroke.width_profile);
  out.start_arrow = same_numbering<io::mqli::ArrowKind>(stroke.start_arrow);
  out.end_arrow = same_numbering<io::mqli::ArrowKind>(stroke.end_arrow);
  out.dashes.assign(stroke.dashes->begin(), stroke.dashes->end());
  const auto& points = *stroke.width_points;
  bool same = previous.width_points.size() == points.size();
  for (std::size_t i = 0; same && i < points.size(); ++i) {
    const MqliWidthPoint& p = previous.width_points[i];
    same = p.t == points[i].t && p.left == points[i].left && p.right == points[i].right;
  }
  if (!same) {
    out.width_points.clear();
    for (const model::paint::WidthPoint& p : points)
      out.width_points.push_back({p.t, p.left, p.right, {}});
  }
  return out;
}

}  // namespace app::mqli_map::convert
