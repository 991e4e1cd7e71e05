#include <algorithm>
#include <array>
#include <cmath>

#include "io/import/doc.hpp"
#include "io/sketch/sketch.hpp"

namespace io::sketch {

namespace {

using mqli::BlendMode;
using mqli::MqliPaint;

const json& object_or_empty(const json& value, std::string_view key) {
  static const json kEmpty = json::object();
  const json* m = member(value, key);
  return m && m->is_object() ? *m : kEmpty;
}

std::uint8_t channel(const json& colour, std::string_view key) {
  double v = number_or(colour, key);
  if (std::isnan(v)) return 0;
  v = std::round(std::clamp(v, 0.0, 1.0) * 255);
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

}  // namespace

mqli::MqliColor colour(const json* object) {
  if (!object) return {0, 0, 0, 0};
  return {channel(*object, "red"), channel(*object, "green"), channel(*object, "blue"),
          channel(*object, "alpha")};
}

BlendMode blend_mode(const json& context_settings) {
  static constexpr std::array<std::uint8_t, 15> kModes = {5, 1, 9, 6,  2,  8,  3, 4,
                                                          3, 7, 7, 10, 11, 12, 13};
  const std::int32_t n = whole_number(context_settings, "blendMode");
  if (n < 1 || n > 15) return BlendMode::Normal;
  return static_cast<BlendMode>(kModes[static_cast<std::size_t>(n - 1)]);
}

MqliPaint read_fill(const json& fill, SketchImport& st) {
  MqliPaint paint;
  const std::int32_t type = whole_number(fill, "fillType");
  if (type == 0) {
    paint.kind = mqli::PaintKind::Solid;
    paint.color = colour(member(fill, "color"));
  } else if (type == 1) {
    const json& gradient = object_or_empty(fill, "gradient");
    const std::int32_t shape = whole_number(gradient, "gradientType");
    paint.kind = shape == 1 || shape == 2 ? mqli::PaintKind::Radial : mqli::PaintKind::Linear;
    if (shape == 2) import::add_note(st.notes, kAngularNote);
    paint.start = parse_point(text_or_empty(gradient, "from"));
    paint.end = parse_point(text_or_empty(gradient, "to"));
    if (const json* stops = member(gradient, "stops"); stops && stops->is_array()) {
      for (const json& stop : *stops) {
        paint.stops.push_back({number_or(stop, "position"), colour(member(stop, "color")), {}});
      }
    }
    if (!paint.stops.empty()) paint.color = paint.stops.front().color;
  } else {
    import::add_note(st.notes, kPictureFillNote);
    return MqliPaint{};
  }
  const json& context = object_or_empty(fill, "contextSettings");
  paint.opacity = number_or(context, "opacity", 1.0);
  paint.blend_mode = blend_mode(context);
  const json* enabled = member(fill, "isEnabled");
  paint.hidden = enabled && enabled->is_boolean() && !enabled->get<bool>();
  return paint;
}

mqli::MqliStroke read_border(const json& border, const json& options, SketchImport& st) {
  mqli::MqliStroke stroke;
  stroke.paint = read_fill(border, st);
  stroke.width = number_or(border, "thickness", 1.0);
  const std::int32_t position = whole_number(border, "position");
  stroke.align = position == 1   ? mqli::StrokeAlign::Inside
                 : position >= 2 ? mqli::StrokeAlign::Outside
                                 : mqli::StrokeAlign::Center;
  const std::int32_t cap = whole_number(options, "lineCapStyle");
  stroke.cap = cap == 1   ? mqli::LineCap::Round
               : cap == 2 ? mqli::LineCap::Square
                          : mqli::LineCap::Butt;
  const std::int32_t join = whole_number(options, "lineJoinStyle");
  stroke.join = join == 1   ? mqli::LineJoin::Round
                : join == 2 ? mqli::LineJoin::Bevel
                            : mqli::LineJoin::Miter;
  if (const json* dashes = member(options, "dashPattern"); dashes && dashes->is_array()) {
    for (const json& d : *dashes) stroke.dashes.push_back(d.is_number() ? d.get<double>() : 0.0);
  }
  return stroke;
}

void apply_style(const json* style, mqli::MqliObject& object, SketchImport& st) {
  static const json kNone = json::object();
  const json& s = style && style->is_object() ? *style : kNone;
  std::vector<MqliPaint> fills;
  if (const json* list = member(s, "fills"); list && list->is_array()) {
    for (const json& fill : *list) fills.push_back(read_fill(fill, st));
  }
  if (!fills.empty()) import::doc::set_fills(object, std::move(fills));
  std::vector<mqli::MqliStroke> strokes;
  const json& options = object_or_empty(s, "borderOptions");
  if (const json* list = member(s, "borders"); list && list->is_array()) {
    for (const json& border : *list) strokes.push_back(read_border(border, options, st));
  }
  import::doc::set_strokes(object, std::move(strokes));
  const json& context = object_or_empty(s, "contextSettings");
  const double opacity = number_or(context, "opacity", 1.0);
  object.opacity = std::isnan(opacity) ? 1.0 : std::clamp(opacity, 0.0, 1.0);
  object.blend_mode = blend_mode(context);
  const json* shadows = member(s, "shadows");
  const json* inner = member(s, "innerShadows");
  if ((shadows && shadows->is_array() && !shadows->empty()) ||
      (inner && inner->is_array() && !inner->empty())) {
    import::add_note(st.notes, kShadowNote);
  }
  if (is_true(object_or_empty(s, "blur"), "isEnabled")) import::add_note(st.notes, kBlurNote);
}

}  // namespace io::sketch
