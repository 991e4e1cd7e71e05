#include <algorithm>
#include <cmath>

#include "io/import/doc.hpp"
#include "io/penpot/penpot.hpp"

namespace io::penpot {

namespace {

using mqli::MqliPaint;
using mqli::PaintKind;

mqli::LayoutAlign align_word(std::string_view v) {
  if (v == "center") return mqli::LayoutAlign::Center;
  if (v == "end") return mqli::LayoutAlign::End;
  if (v.size() >= 5 && v.starts_with("space")) return mqli::LayoutAlign::Center;
  return mqli::LayoutAlign::Start;
}

}  // namespace

mqli::MqliColor colour(const json* text, double opacity) {
  mqli::MqliColor c = mqli::MqliColor::opaque_black();
  if (text && text->is_string()) {
    if (const auto parsed = mqli::util::parse_css_colour(text->get_ref<const std::string&>())) {
      c = *parsed;
    }
  }
  const double alpha = std::round(std::clamp(opacity, 0.0, 1.0) * 255);
  c.a = static_cast<std::uint8_t>(std::clamp(alpha, 0.0, 255.0));
  return c;
}

MqliPaint read_paint(PenpotImport& st, const json& entry, const PaintKeys& keys, const Box& box) {
  if (const json* gradient = member(entry, keys.gradient)) {
    MqliPaint paint;
    paint.kind = text_of(*gradient, "type") == "radial" ? PaintKind::Radial : PaintKind::Linear;
    const double w = box.width > 0 ? box.width : 1;
    const double h = box.height > 0 ? box.height : 1;
    paint.start = {(number_or(*gradient, "startX") - box.x) / w,
                   (number_or(*gradient, "startY") - box.y) / h};
    paint.end = {(number_or(*gradient, "endX") - box.x) / w,
                 (number_or(*gradient, "endY") - box.y) / h};
    if (const json* stops = member(*gradient, "stops"); stops && stops->is_array()) {
      for (const json& stop : *stops) {
        paint.stops.push_back({number_or(stop, "offset"),
                               colour(member(stop, "color"), number_or(stop, "opacity", 1)),
                               {}});
      }
    }
    paint.color = paint.stops.empty() ? mqli::MqliColor::opaque_black() : paint.stops.front().color;
    return paint;
  }
  if (member(entry, keys.picture)) {
    import::add_note(st.notes, kImageFillNote);
    return MqliPaint{};
  }
  if (const json* c = member(entry, keys.colour)) {
    return MqliPaint::solid(colour(c, number_or(entry, keys.opacity, 1)));
  }
  return MqliPaint{};
}

void read_styles(PenpotImport& st, const json& shape, mqli::MqliObject& object) {
  const Box box{number_or(shape, "x"), number_or(shape, "y"), number_or(shape, "width"),
                number_or(shape, "height")};
  if (const json* fills = member(shape, "fills"); fills && fills->is_array() && !fills->empty()) {
    std::vector<MqliPaint> paints;
    for (const json& entry : *fills) paints.push_back(read_paint(st, entry, kFillKeys, box));
    import::doc::set_fills(object, std::move(paints));
  }
  std::vector<mqli::MqliStroke> strokes;
  if (const json* list = member(shape, "strokes"); list && list->is_array()) {
    for (const json& entry : *list) {
      mqli::MqliStroke stroke;
      stroke.paint = read_paint(st, entry, kStrokeKeys, box);
      if (is_true(entry, "hidden")) stroke.paint.hidden = true;
      stroke.width = number_or(entry, "strokeWidth", 1);
      const auto style = text_of(entry, "strokeStyle").value_or("");
      if (style == "dashed") {
        stroke.dashes = {6, 4};
      } else if (style == "dotted" || style == "mixed") {
        stroke.dashes = {1, 3};
      }
      const auto align = text_of(entry, "strokeAlignment").value_or("");
      stroke.align = align == "inner"   ? mqli::StrokeAlign::Inside
                     : align == "outer" ? mqli::StrokeAlign::Outside
                                        : mqli::StrokeAlign::Center;
      const auto cap = text_of(entry, "strokeCapStart").value_or("");
      if (cap == "round") {
        stroke.cap = mqli::LineCap::Round;
      } else if (cap.find("square") != std::string_view::npos ||
                 cap.find("triangle") != std::string_view::npos ||
                 cap.find("arrow") != std::string_view::npos) {
        stroke.cap = mqli::LineCap::Square;
      }
      strokes.push_back(std::move(stroke));
    }
  }
  import::doc::set_strokes(object, std::move(strokes));

  if (const json* shadows = member(shape, "shadow"); shadows && shadows->is_array()) {
    if (std::any_of(shadows->begin(), shadows->end(),
                    [](const json& s) { return !is_true(s, "hidden"); })) {
      import::add_note(st.notes, kShadowNote);
    }
  }
  if (const json* blur = member(shape, "blur");
      blur && blur->is_object() && !blur->empty() && !is_true(*blur, "hidden")) {
    import::add_note(st.notes, kBlurNote);
  }
}

mqli::MqliAutoLayout read_flex_layout(const json& frame) {
  mqli::MqliAutoLayout layout;
  layout.direction = text_of(frame, "layoutFlexDir").value_or("").starts_with("column")
                         ? mqli::LayoutDirection::Vertical
                         : mqli::LayoutDirection::Horizontal;
  static const json kNull;
  const json* gap = member(frame, "layoutGap");
  if (!gap) gap = &kNull;
  layout.gap = number_or(*gap, "rowGap", number_or(*gap, "columnGap", 10));
  const json* padding = member(frame, "layoutPadding");
  if (!padding) padding = &kNull;
  layout.padding = {number_or(*padding, "p4"), number_or(*padding, "p1"), number_or(*padding, "p2"),
                    number_or(*padding, "p3")};
  layout.primary = align_word(text_of(frame, "layoutJustifyContent").value_or(""));
  layout.counter = align_word(text_of(frame, "layoutAlignItems").value_or(""));
  layout.wrap = text_of(frame, "layoutWrapType") == "wrap";
  layout.counter_gap = 10;
  layout.space_between = false;
  return layout;
}

}  // namespace io::penpot
