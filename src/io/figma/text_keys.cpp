#include "io/figma/text_keys.hpp"

#include <string>

#include "io/mqli/util.hpp"

namespace io::figma {

using mqli::util::record_child;
using mqli::util::record_number;
using mqli::util::record_text;

namespace {

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

void set_features(const kiwi::KiwiObject& entry, const char* key, std::int32_t value,
                  mqli::MqliCharStyle& style) {
  const auto it = entry.find(key);
  if (it == entry.end() || it->second.kind() != kiwi::KiwiValue::Kind::Array) return;
  for (const kiwi::KiwiValue& tag : std::get<kiwi::KiwiArray>(it->second.payload))
    style.features[ascii_lower(mqli::util::json_value_text(tag))] = value;
}

mqli::LetterCase letter_case(std::string_view word) {
  if (word == "UPPER") return mqli::LetterCase::AllCaps;
  if (word == "SMALL_CAPS" || word == "SMALL_CAPS_FORCED") return mqli::LetterCase::SmallCaps;
  if (word == "LOWER") return mqli::LetterCase::Lower;
  if (word == "TITLE") return mqli::LetterCase::Title;
  return mqli::LetterCase::Normal;
}

mqli::TextAlign alignment(std::string_view word) {
  if (word == "CENTER") return mqli::TextAlign::Center;
  if (word == "RIGHT") return mqli::TextAlign::Right;
  if (word == "JUSTIFIED") return mqli::TextAlign::Justify;
  return mqli::TextAlign::Left;
}

}  // namespace

void apply_text_keys(const kiwi::KiwiObject& entry, mqli::MqliCharStyle& style,
                     mqli::MqliParaStyle& paragraph) {
  const kiwi::KiwiObject font = record_child(entry, "fontName");
  style.family = record_text(font, "family", style.family);
  style.style = record_text(font, "style", "Regular");
  style.size = record_number(entry, "fontSize", style.size);
  const double size = style.size;

  const kiwi::KiwiObject spacing = record_child(entry, "letterSpacing");
  style.trackingEm = 0;
  if (!spacing.empty()) {
    const double value = record_number(spacing, "value", 0);
    if (record_text(spacing, "units", "") == "PERCENT") {
      style.trackingEm = value * 10;
    } else {
      style.trackingEm = size > 0 ? value / size * 1000 : 0;
    }
  }

  style.case_ = letter_case(record_text(entry, "textCase", "ORIGINAL"));

  const std::string decoration = record_text(entry, "textDecoration", "");
  style.underline = decoration == "UNDERLINE";
  style.strikethrough = decoration == "STRIKETHROUGH";

  set_features(entry, "toggledOnOTFeatures", 1, style);
  set_features(entry, "toggledOffOTFeatures", 0, style);

  paragraph.alignment = alignment(record_text(entry, "textAlignHorizontal", "LEFT"));

  const kiwi::KiwiObject line = record_child(entry, "lineHeight");
  paragraph.leading.reset();
  if (!line.empty()) {
    const double value = record_number(line, "value", 0);
    const std::string units = record_text(line, "units", "");
    if (units == "RAW") {
      paragraph.leading = value * size;
    } else if (units == "PIXELS") {
      paragraph.leading = value;
    } else if (value != 100) {
      paragraph.leading = size * value / 100 * 1.2;
    }
  }
  paragraph.spaceAfter = record_number(entry, "paragraphSpacing", 0);
}

}  // namespace io::figma
