#include <algorithm>
#include <array>
#include <tuple>

#include "io/import/doc.hpp"
#include "io/sketch/sketch.hpp"

namespace io::sketch {

namespace {

using mqli::MqliCharStyle;
using mqli::MqliParaStyle;

// The UTF-16 length of the text and the UTF-16 positions of its line feeds.
std::pair<std::int64_t, std::vector<std::int64_t>> utf16_layout(std::string_view text) {
  std::int64_t at = 0;
  std::vector<std::int64_t> feeds;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if ((byte & 0xC0) == 0x80) continue;
    if (byte == '\n') feeds.push_back(at);
    at += byte >= 0xF0 ? 2 : 1;
  }
  return {at, std::move(feeds)};
}

mqli::TextAlign alignment(std::int32_t value) {
  switch (value) {
    case 1:
      return mqli::TextAlign::Right;
    case 2:
      return mqli::TextAlign::Center;
    case 3:
      return mqli::TextAlign::Justify;
    default:
      return mqli::TextAlign::Left;
  }
}

const json& object_or_null(const json& value, std::string_view key) {
  static const json kNull;
  const json* m = member(value, key);
  return m ? *m : kNull;
}

}  // namespace

std::pair<std::string, std::string> font_family_style(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kStyles = {{
      {"Bold", "Bold"},
      {"Thin", "Thin"},
      {"Light", "Light"},
      {"Black", "Black"},
      {"Italic", "Italic"},
      {"Medium", "Medium"},
      {"Regular", "Regular"},
      {"Oblique", "Italic"},
      {"SemiBold", "SemiBold"},
      {"BoldItalic", "Bold Italic"},
      {"BoldOblique", "Bold Italic"},
  }};
  if (name.size() >= 2 && name.ends_with("MT")) name.remove_suffix(2);
  const std::size_t dash = name.rfind('-');
  if (dash != std::string_view::npos) {
    const std::string_view suffix = name.substr(dash + 1);
    for (const auto& [word, style] : kStyles) {
      if (suffix == word) return {std::string(name.substr(0, dash)), std::string(style)};
    }
  }
  return {std::string(name), "Regular"};
}

void map_text(SketchImport& st, const json& layer, const mqli::Uuid& parent,
              const mqli::Matrix& transform, LayerIds* layer_ids) {
  const LayerFrame lf = layer_frame(layer, transform);
  mqli::MqliObject object = import::doc::new_object(mqli::MqliObjectKind::Text);
  apply_layer_basics(layer, object);
  mqli::MqliText& text = *object.text;
  text = mqli::MqliText{};

  const json& attributed = object_or_null(layer, "attributedString");
  text.string = std::string(text_or_empty(attributed, "string"));
  const auto [length, feeds] = utf16_layout(text.string);

  bool first = true;
  static const json kNoRanges = json::array();
  const json& given = object_or_null(attributed, "attributes");
  const json& ranges = given.is_array() ? given : kNoRanges;
  for (const json& range : ranges) {
    const std::int64_t start = whole_number(range, "location");
    const std::int64_t count = whole_number(range, "length");
    const json& attrs = object_or_null(range, "attributes");
    const json& font =
        object_or_null(object_or_null(attrs, "MSAttributedStringFontAttribute"), "attributes");

    MqliCharStyle style;
    if (const std::string_view name = text_or_empty(font, "name"); !name.empty()) {
      std::tie(style.family, style.style) = font_family_style(name);
    }
    style.size = number_or(font, "size", 24);
    if (const json* c = member(attrs, "MSAttributedStringColorAttribute")) style.fill = colour(c);
    if (style.size > 0 && member(attrs, "kerning")) {
      style.trackingEm = number_or(attrs, "kerning") / style.size * 1000;
    }
    MqliParaStyle paragraph;
    const json& para = object_or_null(attrs, "paragraphStyle");
    paragraph.alignment = alignment(whole_number(para, "alignment"));
    if (const double leading = number_or(para, "maximumLineHeight"); leading > 0) {
      paragraph.leading = leading;
    }
    if (first) {
      text.character = style;
      text.paragraph = paragraph;
      first = false;
    }
    if (start < 0 || count < 1 || start + count > length) continue;
    const auto index = std::lower_bound(feeds.begin(), feeds.end(), start) - feeds.begin();
    text.runs.push_back(
        {static_cast<std::int32_t>(start), static_cast<std::int32_t>(count), std::move(style)});
    text.paragraphs.insert_or_assign(static_cast<std::int32_t>(index), std::move(paragraph));
  }

  const double width = lf.frame.width;
  switch (whole_number(layer, "textBehaviour")) {
    case 1:
      text.area = mqli::MqliArea{width, 0};
      break;
    case 2:
      text.area = mqli::MqliArea{width, lf.frame.height};
      break;
    default:
      break;
  }
  if (is_true(layer, "automaticallyDrawOnUnderlyingPath"))
    import::add_note(st.notes, kTextPathNote);

  *object.fill =
      mqli::MqliPaint::solid(text.character.fill.value_or(mqli::MqliColor::opaque_black()));
  text.character.fill.reset();
  object.stroke->paint = mqli::MqliPaint{};

  const mqli::Matrix& m = lf.matrix;
  const double lift = 0.8 * text.character.size;
  object.transform = {m.a, m.b, m.c, m.d, m.e + lift * m.c, m.f + lift * m.d};

  const mqli::Uuid id = import::doc::insert_object(st.document, std::move(object), parent).id;
  if (layer_ids) layer_ids->insert_or_assign(std::string(text_or_empty(layer, "do_objectID")), id);
}

}  // namespace io::sketch
