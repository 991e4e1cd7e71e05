// Writing text objects, styles as differences from a base, named text styles
// and design tokens.

#include <string>

#include "io/mqli/encode.hpp"
#include "io/mqli/util.hpp"

namespace io::mqli::encode {

using util::number_to_value;
using Object = JsonValue::object_t;

namespace {

JsonValue word(std::string_view w) {
  return JsonValue(std::string(w));
}

JsonValue finish(Object&& o, const Extras& extras) {
  merge_extras(o, extras);
  return JsonValue(std::move(o));
}

// Floats differ unless equal as floats, so a NaN always differs.
bool differs(double a, double b) {
  return !(a == b);
}

}  // namespace

void write_number_if_changed(Object& target, std::string_view key, double value, double base) {
  if (differs(value, base)) target.emplace(std::string(key), number_to_value(value));
}

void write_char_style_diff(Object& target, const MqliCharStyle& s, const MqliCharStyle& b) {
  if (s.family != b.family) target.emplace("family", s.family);
  if (s.style != b.style) target.emplace("style", s.style);
  write_number_if_changed(target, "size", s.size, b.size);
  write_number_if_changed(target, "trackingEm", s.trackingEm, b.trackingEm);
  write_number_if_changed(target, "baselineShift", s.baselineShift, b.baselineShift);
  if (s.case_ != b.case_) target.emplace("case", word(name_of(s.case_)));
  if (s.underline != b.underline) target.emplace("underline", s.underline);
  if (s.strikethrough != b.strikethrough) target.emplace("strikethrough", s.strikethrough);
  if (s.features != b.features) {
    Object features;
    for (const auto& [tag, v] : s.features) features.emplace(tag, v);
    target.emplace("features", std::move(features));
  }
  if (s.fill != b.fill)
    target.emplace("fill", s.fill ? util::colour_to_value(*s.fill) : JsonValue(nullptr));
  if (s.characterStyle != b.characterStyle) {
    target.emplace("characterStyle",
                   s.characterStyle ? util::uuid_to_value(*s.characterStyle) : JsonValue(nullptr));
  }
}

void write_para_style_diff(Object& target, const MqliParaStyle& s, const MqliParaStyle& b) {
  if (s.alignment != b.alignment) target.emplace("alignment", word(name_of(s.alignment)));
  const bool leading_differs = s.leading.has_value() != b.leading.has_value() ||
                               (s.leading && b.leading && differs(*s.leading, *b.leading));
  if (leading_differs)
    target.emplace("leadingPt", s.leading ? number_to_value(*s.leading) : JsonValue(nullptr));
  write_number_if_changed(target, "leftIndent", s.leftIndent, b.leftIndent);
  write_number_if_changed(target, "rightIndent", s.rightIndent, b.rightIndent);
  write_number_if_changed(target, "firstLineIndent", s.firstLineIndent, b.firstLineIndent);
  write_number_if_changed(target, "spaceBefore", s.spaceBefore, b.spaceBefore);
  write_number_if_changed(target, "spaceAfter", s.spaceAfter, b.spaceAfter);
  if (s.paragraphStyle != b.paragraphStyle) {
    target.emplace("paragraphStyle",
                   s.paragraphStyle ? util::uuid_to_value(*s.paragraphStyle) : JsonValue(nullptr));
  }
  if (s.hyphenate != b.hyphenate) target.emplace("hyphenate", s.hyphenate);
  if (s.hyphenMinWord != b.hyphenMinWord) target.emplace("hyphenMinWord", s.hyphenMinWord);
  if (s.hyphenMinBefore != b.hyphenMinBefore) target.emplace("hyphenMinBefore", s.hyphenMinBefore);
  if (s.hyphenMinAfter != b.hyphenMinAfter) target.emplace("hyphenMinAfter", s.hyphenMinAfter);
}

JsonValue text_to_value(const MqliText& t) {
  Object o;
  o.emplace("string", t.string);
  o.emplace("family", t.character.family);
  o.emplace("style", t.character.style);
  o.emplace("size", number_to_value(t.character.size));
  o.emplace("alignment", word(name_of(t.paragraph.alignment)));
  o.emplace("trackingEm", number_to_value(t.character.trackingEm));
  write_char_style_diff(o, t.character, MqliCharStyle{});
  write_para_style_diff(o, t.paragraph, MqliParaStyle{});
  if (t.kerningOff) o.emplace("kerning", "none");
  if (!t.kerns.empty()) {
    Object kerns;
    for (const auto& [index, amount] : t.kerns)
      kerns.emplace(std::to_string(index), number_to_value(amount));
    o.emplace("kerns", std::move(kerns));
  }
  if (t.horizontalScale != 100) o.emplace("horizontalScale", number_to_value(t.horizontalScale));
  if (t.verticalScale != 100) o.emplace("verticalScale", number_to_value(t.verticalScale));
  if (t.verticalAlign != VerticalAlign::Top)
    o.emplace("verticalAlign", word(name_of(t.verticalAlign)));
  if (t.area) o.emplace("area", util::point_to_value({t.area->width, t.area->height}));
  if (!t.runs.empty()) {
    JsonValue::array_t runs;
    runs.reserve(t.runs.size());
    for (const MqliRun& r : t.runs) {
      Object ro;
      ro.emplace("start", r.start);
      ro.emplace("length", r.length);
      write_char_style_diff(ro, r.style, t.character);
      runs.push_back(finish(std::move(ro), r.style.extras));
    }
    o.emplace("runs", std::move(runs));
  }
  if (!t.paragraphs.empty()) {
    JsonValue::array_t entries;
    entries.reserve(t.paragraphs.size());
    for (const auto& [index, settings] : t.paragraphs) {
      Object po;
      po.emplace("index", index);
      write_para_style_diff(po, settings, t.paragraph);
      entries.push_back(finish(std::move(po), settings.extras));
    }
    o.emplace("paragraphs", std::move(entries));
  }
  if (t.onPath) {
    Object po;
    po.emplace("path", path_to_value(t.onPath->path));
    po.emplace("start", number_to_value(t.onPath->start));
    po.emplace("flipped", t.onPath->flipped);
    o.emplace("onPath", finish(std::move(po), t.onPath->extras));
  }
  if (t.threadNext) o.emplace("threadNext", util::uuid_to_value(*t.threadNext));
  return finish(std::move(o), t.extras);
}

JsonValue text_style_to_value(const MqliTextStyle& s) {
  Object o;
  o.emplace("id", util::uuid_to_value(s.id));
  o.emplace("name", s.name);
  o.emplace("kind", s.kind == TextStyleKind::Paragraph ? "paragraph" : "character");
  Object character;
  character.emplace("family", s.character.family);
  character.emplace("style", s.character.style);
  character.emplace("size", number_to_value(s.character.size));
  write_char_style_diff(character, s.character, MqliCharStyle{});
  o.emplace("character", finish(std::move(character), s.character.extras));
  if (s.kind == TextStyleKind::Paragraph) {
    Object paragraph;
    write_para_style_diff(paragraph, s.paragraph, MqliParaStyle{});
    o.emplace("paragraph", finish(std::move(paragraph), s.paragraph.extras));
  }
  if (!s.typeToken.empty()) o.emplace("typeToken", s.typeToken);
  return finish(std::move(o), s.extras);
}

// ---------------------------------------------------------------- tokens

JsonValue token_value_to_value(const MqliTokenValue& value) {
  Object o;
  if (const auto* c = std::get_if<MqliColor>(&value.form)) {
    o.emplace("color", util::colour_to_value(*c));
  } else if (const auto* n = std::get_if<double>(&value.form)) {
    o.emplace("number", number_to_value(*n));
  } else if (const auto* t = std::get_if<std::string>(&value.form)) {
    o.emplace("text", *t);
  } else if (const auto* ts = std::get_if<MqliTypeStyle>(&value.form)) {
    Object type;
    type.emplace("family", ts->family);
    type.emplace("weight", ts->weight);
    type.emplace("size", number_to_value(ts->size));
    type.emplace("tracking", number_to_value(ts->tracking));
    if (ts->line_height) type.emplace("lineHeight", number_to_value(*ts->line_height));
    o.emplace("type", finish(std::move(type), ts->extras));
  } else if (const auto* sh = std::get_if<MqliShadow>(&value.form)) {
    Object shadow;
    shadow.emplace("color", util::colour_to_value(sh->color));
    shadow.emplace("x", number_to_value(sh->x));
    shadow.emplace("y", number_to_value(sh->y));
    shadow.emplace("blur", number_to_value(sh->blur));
    shadow.emplace("spread", number_to_value(sh->spread));
    shadow.emplace("inset", sh->inset);
    o.emplace("shadow", finish(std::move(shadow), sh->extras));
  }
  return finish(std::move(o), value.extras);
}

JsonValue token_to_value(const MqliToken& t) {
  Object o;
  o.emplace("id", t.id);
  o.emplace("name", t.name);
  o.emplace("kind", word(name_of(t.kind)));
  o.emplace("value", token_value_to_value(t.value));
  if (!t.modes.empty()) {
    Object modes;
    for (const auto& [mode, v] : t.modes) modes.emplace(mode, token_value_to_value(v));
    o.emplace("modes", std::move(modes));
  }
  if (!t.description.empty()) o.emplace("description", t.description);
  return finish(std::move(o), t.extras);
}

}  // namespace io::mqli::encode
