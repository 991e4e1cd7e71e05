// Readers of text objects, character and paragraph styles, named text styles
// and design tokens.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "io/mqli/decode.hpp"
#include "io/mqli/json_read.hpp"

namespace io::mqli::decode {

using namespace io::mqli::detail;

namespace {

constexpr std::string_view kCharKeys[] = {
    "family",    "style",         "size",     "trackingEm", "baselineShift",  "case",
    "underline", "strikethrough", "features", "fill",       "characterStyle",
};
constexpr std::string_view kParaKeys[] = {
    "alignment",       "leadingPt",     "leftIndent",      "rightIndent",
    "firstLineIndent", "spaceBefore",   "spaceAfter",      "paragraphStyle",
    "hyphenate",       "hyphenMinWord", "hyphenMinBefore", "hyphenMinAfter",
};
constexpr std::string_view kTextOwnKeys[] = {
    "string",  "alignment",  "tracking",        "bold",          "italic",        "leading",
    "kerning", "kerns",      "horizontalScale", "verticalScale", "verticalAlign", "area",
    "runs",    "paragraphs", "onPath",          "threadNext",
};

constexpr std::string_view kRunKeys[] = {"start", "length"};
constexpr std::string_view kIndexKey[] = {"index"};

// A kerns key: decimal digits after at most one plus sign, 0 to 2^31 - 1.
std::optional<std::int32_t> kern_index(std::string_view key) {
  if (!key.empty() && key.front() == '+') key.remove_prefix(1);
  if (key.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (const char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > 2147483647) return std::nullopt;
  }
  return static_cast<std::int32_t>(v);
}

}  // namespace

// ---------------------------------------------------------------- styles

MqliCharStyle read_char_style(const JsonValue& value, const MqliCharStyle& base) {
  MqliCharStyle r = base;
  if (!value.is_object()) return r;
  if (const auto s = text(member_of(value, "family"))) r.family = *s;
  if (const auto s = text(member_of(value, "style"))) r.style = *s;
  if (has_member(value, "size")) {
    if (const auto n = number(member_of(value, "size"))) r.size = *n;
    if (r.size < 0.1) r.size = 0.1;
  }
  if (const auto n = number(member_of(value, "trackingEm"))) r.trackingEm = *n;
  if (const auto n = number(member_of(value, "baselineShift"))) r.baselineShift = *n;
  if (const auto s = text(member_of(value, "case")))
    if (const auto c = case_from_name(*s)) r.case_ = *c;
  if (const auto b = boolean(member_of(value, "underline"))) r.underline = *b;
  if (const auto b = boolean(member_of(value, "strikethrough"))) r.strikethrough = *b;
  if (has_member(value, "features")) {
    r.features.clear();
    const JsonValue& features = member_of(value, "features");
    if (features.is_object()) {
      for (const auto& [tag, v] : features.get_ref<const JsonValue::object_t&>()) {
        if (utf16_length(tag) != 4 || !v.is_number()) continue;
        r.features[tag] = whole_i32(v).value_or(0);
      }
    }
  }
  if (has_member(value, "fill")) {
    const auto s = text(member_of(value, "fill"));
    r.fill = s ? util::parse_css_colour(*s) : std::nullopt;
  }
  if (has_member(value, "characterStyle"))
    r.characterStyle = uuid_text(member_of(value, "characterStyle"));
  return r;
}

MqliParaStyle read_para_style(const JsonValue& value, const MqliParaStyle& base) {
  MqliParaStyle r = base;
  if (!value.is_object()) return r;
  if (const auto s = text(member_of(value, "alignment")))
    if (const auto a = alignment_from_name(*s)) r.alignment = *a;
  if (has_member(value, "leadingPt")) {
    const auto n = number(member_of(value, "leadingPt"));
    r.leading = n ? std::optional<double>(std::max(*n, 0.0)) : std::nullopt;
  }
  if (const auto n = number(member_of(value, "leftIndent"))) r.leftIndent = *n;
  if (const auto n = number(member_of(value, "rightIndent"))) r.rightIndent = *n;
  if (const auto n = number(member_of(value, "firstLineIndent"))) r.firstLineIndent = *n;
  if (const auto n = number(member_of(value, "spaceBefore"))) r.spaceBefore = *n;
  if (const auto n = number(member_of(value, "spaceAfter"))) r.spaceAfter = *n;
  if (has_member(value, "paragraphStyle"))
    r.paragraphStyle = uuid_text(member_of(value, "paragraphStyle"));
  if (const auto b = boolean(member_of(value, "hyphenate"))) r.hyphenate = *b;
  if (has_member(value, "hyphenMinWord")) {
    if (const auto i = whole_i32(member_of(value, "hyphenMinWord"))) r.hyphenMinWord = *i;
    r.hyphenMinWord = std::max(r.hyphenMinWord, 2);
  }
  if (has_member(value, "hyphenMinBefore")) {
    if (const auto i = whole_i32(member_of(value, "hyphenMinBefore"))) r.hyphenMinBefore = *i;
    r.hyphenMinBefore = std::max(r.hyphenMinBefore, 1);
  }
  if (has_member(value, "hyphenMinAfter")) {
    if (const auto i = whole_i32(member_of(value, "hyphenMinAfter"))) r.hyphenMinAfter = *i;
    r.hyphenMinAfter = std::max(r.hyphenMinAfter, 1);
  }
  return r;
}

std::expected<MqliTextStyle, DecodeError> read_text_style(const JsonValue& value) {
  const auto id = uuid_text(member_of(value, "id"));
  if (!id) return std::unexpected(DecodeError{DecodeErrorKind::TextStyleNoId, {}});
  MqliTextStyle s;
  s.id = *id;
  if (const auto n = text(member_of(value, "name"))) s.name = *n;
  if (text(member_of(value, "kind")) == std::optional<std::string_view>("paragraph"))
    s.kind = TextStyleKind::Paragraph;
  const JsonValue& character = member_of(value, "character");
  s.character = read_char_style(character, MqliCharStyle{});
  s.character.extras = extras_outside(character, kCharKeys);
  const JsonValue& paragraph = member_of(value, "paragraph");
  s.paragraph = read_para_style(paragraph, MqliParaStyle{});
  s.paragraph.extras = extras_outside(paragraph, kParaKeys);
  if (const auto t = text(member_of(value, "typeToken"))) s.typeToken = *t;
  s.extras = extras_except(value, {"id", "name", "kind", "character", "paragraph", "typeToken"});
  return s;
}

// ---------------------------------------------------------------- text objects

MqliText read_text(const JsonValue& value, const FontLookup& font) {
  return read_text(value, font, std::string(text(member_of(value, "string")).value_or("")));
}

MqliText read_text(const JsonValue& value, const FontLookup& font, std::string&& string) {
  MqliText t;
  t.string = std::move(string);
  t.extras = extras_outside(value, kTextOwnKeys, kCharKeys, kParaKeys);

  MqliCharStyle& ch = t.character;
  MqliParaStyle& para = t.paragraph;
  if (const auto f = text(member_of(value, "family"))) ch.family = *f;
  ch.size = std::max(number(member_of(value, "size")).value_or(24), 0.1);
  if (const auto a = text(member_of(value, "alignment")))
    para.alignment = alignment_from_name(*a).value_or(TextAlign::Left);

  if (const auto s = text(member_of(value, "style"))) {
    ch.style = *s;
  } else {
    const int weight = is_true(member_of(value, "bold")) ? 700 : 400;
    const bool italic = is_true(member_of(value, "italic"));
    std::optional<std::string> face;
    if (font) face = font(ch.family, weight, italic);
    if (face) {
      ch.style = std::move(*face);
    } else if (weight == 700) {
      ch.style = italic ? "Bold Italic" : "Bold";
    } else {
      ch.style = italic ? "Italic" : "Regular";
    }
  }

  if (has_member(value, "trackingEm")) {
    ch.trackingEm = number(member_of(value, "trackingEm")).value_or(0);
  } else {
    const double tracking = number(member_of(value, "tracking")).value_or(0);
    // Absurd values can overflow; like any out-of-range number they read as
    // the default rather than put an infinity into the model.
    const double em = tracking / ch.size * 1000;
    ch.trackingEm = std::isfinite(em) ? em : 0;
  }

  if (has_member(value, "leadingPt")) {
    para.leading = std::max(number(member_of(value, "leadingPt")).value_or(0), 0.0);
  } else {
    const double m = number(member_of(value, "leading")).value_or(1.2);
    if (std::fabs(m - 1.2) > 1e-9 && std::isfinite(m * ch.size)) para.leading = m * ch.size;
  }

  t.kerningOff = text(member_of(value, "kerning")) == std::optional<std::string_view>("none");

  const JsonValue& kerns = member_of(value, "kerns");
  if (kerns.is_object()) {
    for (const auto& [key, amount] : kerns.get_ref<const JsonValue::object_t&>()) {
      const auto index = kern_index(key);
      if (!index || !amount.is_number()) continue;
      t.kerns[*index] = amount.get<double>();
    }
  }

  t.horizontalScale =
      std::clamp(number(member_of(value, "horizontalScale")).value_or(100), 1.0, 10000.0);
  t.verticalScale =
      std::clamp(number(member_of(value, "verticalScale")).value_or(100), 1.0, 10000.0);
  if (const auto v = text(member_of(value, "verticalAlign"))) {
    if (*v == "middle") t.verticalAlign = VerticalAlign::Middle;
    if (*v == "bottom") t.verticalAlign = VerticalAlign::Bottom;
  }

  ch.baselineShift = number(member_of(value, "baselineShift")).value_or(0);
  para.leftIndent = number(member_of(value, "leftIndent")).value_or(0);
  para.rightIndent = number(member_of(value, "rightIndent")).value_or(0);
  para.firstLineIndent = number(member_of(value, "firstLineIndent")).value_or(0);
  para.spaceBefore = number(member_of(value, "spaceBefore")).value_or(0);
  para.spaceAfter = number(member_of(value, "spaceAfter")).value_or(0);
  para.hyphenate = boolean(member_of(value, "hyphenate")).value_or(false);
  para.hyphenMinWord = std::max(whole_i32(member_of(value, "hyphenMinWord")).value_or(6), 2);
  para.hyphenMinBefore = std::max(whole_i32(member_of(value, "hyphenMinBefore")).value_or(2), 1);
  para.hyphenMinAfter = std::max(whole_i32(member_of(value, "hyphenMinAfter")).value_or(3), 1);
  if (const auto c = text(member_of(value, "case")))
    ch.case_ = case_from_name(*c).value_or(LetterCase::Normal);
  ch.underline = boolean(member_of(value, "underline")).value_or(false);
  ch.strikethrough = boolean(member_of(value, "strikethrough")).value_or(false);

  const JsonValue& area = member_of(value, "area");
  if (area.is_array() && area.size() == 2 && area[0].is_number() && area[0].get<double>() > 0) {
    const auto h = number(area[1]);
    t.area = MqliArea{area[0].get<double>(), h && *h > 0 ? *h : 0};
  }

  ch = read_char_style(value, ch);
  para.paragraphStyle = uuid_text(member_of(value, "paragraphStyle"));

  const JsonValue& runs = member_of(value, "runs");
  if (runs.is_array()) {
    const auto n = static_cast<std::int64_t>(utf16_length(t.string));
    for (const JsonValue& e : runs) {
      const std::int32_t start = whole_i32(member_of(e, "start")).value_or(-1);
      const auto length = whole_i32(member_of(e, "length"));
      if (start < 0 || !length || *length < 1 || std::int64_t{start} + *length > n) continue;
      MqliRun run;
      run.start = start;
      run.length = *length;
      run.style = read_char_style(e, ch);
      run.style.extras = extras_outside(e, kRunKeys, kCharKeys);
      t.runs.push_back(std::move(run));
    }
    // By start, runs with equal starts in file order.
    std::vector<std::size_t> order(t.runs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return t.runs[a].start != t.runs[b].start ? t.runs[a].start < t.runs[b].start : a < b;
    });
    std::vector<MqliRun> sorted;
    sorted.reserve(order.size());
    for (const std::size_t i : order) sorted.push_back(std::move(t.runs[i]));
    t.runs = std::move(sorted);
  }

  const JsonValue& paragraphs = member_of(value, "paragraphs");
  if (paragraphs.is_array()) {
    for (const JsonValue& e : paragraphs) {
      const std::int32_t index = whole_i32(member_of(e, "index")).value_or(-1);
      MqliParaStyle settings = read_para_style(e, para);
      settings.extras = extras_outside(e, kIndexKey, kParaKeys);
      t.paragraphs[index] = std::move(settings);
    }
  }

  if (has_member(value, "onPath")) {
    const JsonValue& on = member_of(value, "onPath");
    MqliTextOnPath p;
    p.path = read_path(member_of(on, "path"));
    p.start = std::clamp(number(member_of(on, "start")).value_or(0), 0.0, 1.0);
    p.flipped = boolean(member_of(on, "flipped")).value_or(false);
    p.extras = extras_except(on, {"path", "start", "flipped"});
    t.onPath = std::move(p);
  }
  t.threadNext = uuid_text(member_of(value, "threadNext"));

  t.normalize();
  return t;
}

// ---------------------------------------------------------------- tokens

MqliTokenValue read_token_value(TokenKind kind, const JsonValue& value) {
  MqliTokenValue v = MqliTokenValue::for_kind(kind);
  switch (kind) {
    case TokenKind::Color: {
      const auto s = text(member_of(value, "color"));
      v.form = (s ? util::parse_css_colour(*s) : std::nullopt).value_or(MqliColor::opaque_black());
      break;
    }
    case TokenKind::Type: {
      const JsonValue& type = member_of(value, "type");
      MqliTypeStyle ts;
      if (const auto f = text(member_of(type, "family"))) ts.family = *f;
      if (const auto w = whole_i32(member_of(type, "weight"))) ts.weight = std::clamp(*w, 1, 1000);
      if (const auto s = number(member_of(type, "size"))) ts.size = std::max(*s, 0.1);
      ts.line_height = number(member_of(type, "lineHeight"));
      ts.tracking = number(member_of(type, "tracking")).value_or(0);
      ts.extras = extras_except(type, {"family", "weight", "size", "lineHeight", "tracking"});
      v.form = std::move(ts);
      break;
    }
    case TokenKind::Spacing:
    case TokenKind::Radius:
    case TokenKind::Duration:
      v.form = number(member_of(value, "number")).value_or(0);
      break;
    case TokenKind::Shadow: {
      const JsonValue& shadow = member_of(value, "shadow");
      MqliShadow sh;
      if (shadow.is_object() && !shadow.empty()) {
        const auto c = text(member_of(shadow, "color"));
        sh.color =
            (c ? util::parse_css_colour(*c) : std::nullopt).value_or(MqliColor::opaque_black());
        sh.x = number(member_of(shadow, "x")).value_or(0);
        sh.y = number(member_of(shadow, "y")).value_or(0);
        sh.blur = number(member_of(shadow, "blur")).value_or(0);
        sh.spread = number(member_of(shadow, "spread")).value_or(0);
        sh.inset = boolean(member_of(shadow, "inset")).value_or(false);
        sh.extras = extras_except(shadow, {"color", "x", "y", "blur", "spread", "inset"});
      }
      v.form = std::move(sh);
      break;
    }
    case TokenKind::Easing:
      v.form = std::string(text(member_of(value, "text")).value_or(""));
      break;
  }
  v.extras = extras_except(value, {"color", "number", "text", "type", "shadow"});
  return v;
}

std::optional<MqliToken> read_token(const JsonValue& value) {
  static constexpr std::string_view kKinds[] = {"color",  "type",     "spacing", "radius",
                                                "shadow", "duration", "easing"};
  const auto kind_word = text(member_of(value, "kind"));
  if (!kind_word) return std::nullopt;
  const auto kind = std::find(std::begin(kKinds), std::end(kKinds), *kind_word);
  if (kind == std::end(kKinds)) return std::nullopt;
  const auto name = text(member_of(value, "name"));
  if (!name) return std::nullopt;
  const std::string_view trimmed = util::trim_white_space(*name);
  if (trimmed.empty()) return std::nullopt;

  MqliToken t;
  t.kind = static_cast<TokenKind>(kind - std::begin(kKinds));
  t.name = std::string(trimmed);
  const auto id = text(member_of(value, "id"));
  if (id && !id->empty()) {
    t.id = std::string(*id);
  } else {
    io::fmt_uuid(util::new_uuid(), t.id);
  }
  t.value = read_token_value(t.kind, member_of(value, "value"));
  const JsonValue& modes = member_of(value, "modes");
  if (modes.is_object()) {
    for (const auto& [mode, v] : modes.get_ref<const JsonValue::object_t&>())
      t.modes.emplace(mode, read_token_value(t.kind, v));
  }
  if (const auto d = text(member_of(value, "description"))) t.description = *d;
  t.extras = extras_except(value, {"id", "name", "kind", "value", "modes", "description"});
  return t;
}

}  // namespace io::mqli::decode
