#include "commands/value.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/utf8.hpp"
#include "text/unicode.hpp"

namespace commands::value {
namespace {

using pattern::SlotKind;

std::u32string decode(std::string_view text) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(base::decode_utf8(text, pos));
  return out;
}

bool is_ascii_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}
bool is_ascii_letter(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}
bool is_ascii_alnum(char32_t c) {
  return is_ascii_digit(c) || is_ascii_letter(c);
}

bool is_word_char(char32_t c) {
  if (c == U'\'') return true;
  if (c < 0x80) return is_ascii_alnum(c);
  if (text::unicode::is_alphabetic(c)) return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// A decimal number from a run of digits and dots; none unless the whole
// run is one number ("5." and ".5" are).
std::optional<double> read_decimal(std::u32string_view run) {
  std::string ascii;
  for (char32_t c : run) ascii.push_back(static_cast<char>(c));
  if (ascii.empty() || ascii == ".") return std::nullopt;
  if (ascii.front() == '.') ascii.insert(ascii.begin(), '0');
  if (ascii.back() == '.') ascii.push_back('0');
  double value = 0.0;
  const auto [end, ec] =
      std::from_chars(ascii.data(), ascii.data() + ascii.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
  return value;
}

std::string lower_ascii(std::u32string_view run) {
  std::string out;
  for (char32_t c : run) {
    out.push_back(static_cast<char>(c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c));
  }
  return out;
}

// The two expression grammars share their shape: sums of products of
// primaries, products first. Every step that nests (parentheses, prefix
// signs) counts against kMaxNesting, so hostile input cannot exhaust the
// stack.
class Evaluator {
 public:
  enum class Grammar : std::uint8_t { Slot, Entry };

  Evaluator(std::u32string_view chars, Grammar grammar) : chars_(chars), grammar_(grammar) {}

  // Slot settings.
  SlotKind kind = SlotKind::Number;
  bool unit_seen = false;
  // Entry settings.
  double percent_base = 0.0;
  bool units_allowed = false;

  std::optional<double> sum() {
    auto left = product();
    if (!left) return std::nullopt;
    while (true) {
      skip_space();
      if (at_end()) break;
      const char32_t c = peek();
      if (c != U'+' && c != U'-') break;
      ++pos_;
      auto right = product();
      if (!right) return std::nullopt;
      *left = c == U'+' ? *left + *right : *left - *right;
    }
    return left;
  }

  // True when nothing but (for entries) white space is left.
  bool used_up() {
    skip_space();
    return at_end();
  }

 private:
  std::optional<double> product() {
    auto left = primary();
    if (!left) return std::nullopt;
    while (true) {
      skip_space();
      if (at_end()) break;
      const char32_t c = peek();
      if (c != U'*' && c != U'\u00D7' && c != U'/') break;
      ++pos_;
      auto right = primary();
      if (!right) return std::nullopt;
      if (c == U'/') {
        if (*right == 0.0) return std::nullopt;
        *left /= *right;
      } else {
        *left *= *right;
      }
    }
    return left;
  }

  std::optional<double> primary() {
    if (++depth_ > kMaxNesting) return std::nullopt;
    auto result = primary_inner();
    --depth_;
    return result;
  }

  std::optional<double> primary_inner() {
    skip_space();
    if (at_end()) return std::nullopt;
    const char32_t c = peek();
    if (c == U'(') {
      ++pos_;
      auto inner = sum();
      if (!inner) return std::nullopt;
      skip_space();
      if (at_end() || peek() != U')') return std::nullopt;
      ++pos_;
      return suffix(*inner);
    }
    if (c == U'+' || c == U'-') {
      ++pos_;
      auto inner = primary();
      if (!inner) return std::nullopt;
      return c == U'-' ? -*inner : *inner;
    }
    auto number = read_number();
    if (!number) return std::nullopt;
    return suffix(*number);
  }

  std::optional<double> read_number() {
    const std::size_t start = pos_;
    bool dot = false;
    while (!at_end()) {
      const char32_t c = peek();
      if (is_ascii_digit(c)) {
        ++pos_;
      } else if (c == U'.' && (grammar_ == Grammar::Entry || !dot)) {
        dot = true;
        ++pos_;
      } else {
        break;
      }
    }
    return read_decimal(chars_.substr(start, pos_ - start));
  }

  std::optional<double> suffix(double value) {
    if (grammar_ == Grammar::Slot) return slot_suffix(value);
    return entry_suffix(value);
  }

  std::optional<double> slot_suffix(double value) {
    if (at_end()) return value;
    if (peek() == U'\u00B0') {
      if (kind != SlotKind::Angle) return std::nullopt;
      ++pos_;
      unit_seen = true;
      return value;
    }
    const std::size_t start = pos_;
    while (!at_end() && is_ascii_letter(peek())) ++pos_;
    if (pos_ == start) return value;
    unit_seen = true;
    const std::string unit = lower_ascii(chars_.substr(start, pos_ - start));
    switch (kind) {
      case SlotKind::Duration:
        if (unit == "s") return value * 1000.0;
        if (unit == "ms") return value;
        return std::nullopt;
      case SlotKind::Angle:
        if (unit == "deg") return value;
        return std::nullopt;
      case SlotKind::Length:
        if (auto factor = length_unit(unit)) return value * *factor;
        return std::nullopt;
      default:
        return std::nullopt;
    }
  }

  std::optional<double> entry_suffix(double value) {
    skip_space();
    if (at_end()) return value;
    if (peek() == U'%') {
      ++pos_;
      return value / 100.0 * percent_base;
    }
    const std::size_t start = pos_;
    while (!at_end() && is_entry_letter(peek())) ++pos_;
    if (pos_ == start) return value;
    if (!units_allowed) return std::nullopt;
    std::string run;
    for (char32_t c : chars_.substr(start, pos_ - start)) base::append_utf8(run, c);
    if (auto factor = length_unit(text::unicode::to_lower(run))) return value * *factor;
    return std::nullopt;
  }

  static bool is_entry_letter(char32_t c) {
    if (c < 0xAA) return is_ascii_letter(c);
    return text::unicode::is_alphabetic(c);
  }

  void skip_space() {
    if (grammar_ != Grammar::Entry) return;
    while (!at_end() && base::is_white_space(peek())) ++pos_;
  }
  bool at_end() const { return pos_ >= chars_.size(); }
  char32_t peek() const { return chars_[pos_]; }

  std::u32string_view chars_;
  Grammar grammar_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

std::u32string_view trim_white(std::u32string_view chars) {
  while (!chars.empty() && base::is_white_space(chars.front())) chars.remove_prefix(1);
  while (!chars.empty() && base::is_white_space(chars.back())) chars.remove_suffix(1);
  return chars;
}

struct NamedColour {
  std::string_view name;
  std::uint32_t rgb;
};
constexpr std::array<NamedColour, 148> kNamedColours{{
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
}};

Rgba from_bytes(unsigned r, unsigned g, unsigned b, unsigned a) {
  return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
          static_cast<float>(b) / 255.0f, static_cast<float>(a) / 255.0f};
}

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

std::string_view rel_op_word(RelOp op) {
  switch (op) {
    case RelOp::Set:
      return "set";
    case RelOp::Add:
      return "add";
    case RelOp::Subtract:
      return "subtract";
    case RelOp::Multiply:
      return "multiply";
    case RelOp::Divide:
      return "divide";
  }
  return "set";
}

std::optional<std::string> ArgValue::text() const {
  if (const auto* v = std::get_if<Token>(&value)) return v->text;
  if (const auto* v = std::get_if<Name>(&value)) return v->text;
  if (const auto* v = std::get_if<Node>(&value)) return v->text;
  if (const auto* v = std::get_if<Choice>(&value)) return v->text;
  if (const auto* v = std::get_if<Desc>(&value)) {
    std::string out;
    for (const std::string& w : v->words) {
      if (!out.empty()) out += ' ';
      out += w;
    }
    return out;
  }
  return std::nullopt;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  std::size_t start = 0;
  bool in_word = false;
  while (pos < text.size()) {
    const std::size_t here = pos;
    const char32_t c = base::decode_utf8(text, pos);
    if (is_word_char(c)) {
      if (!in_word) start = here;
      in_word = true;
    } else if (in_word) {
      out.emplace_back(text.substr(start, here - start));
      in_word = false;
    }
  }
  if (in_word) out.emplace_back(text.substr(start));
  return out;
}

std::string chars_without_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

std::optional<ArgValue> parse_slot_number(std::string_view text, SlotKind kind,
                                          double default_unit) {
  if (kind != SlotKind::Number && kind != SlotKind::Length && kind != SlotKind::Angle &&
      kind != SlotKind::Percent && kind != SlotKind::Duration) {
    return std::nullopt;
  }
  const std::u32string all = decode(text);
  std::u32string_view chars = all;
  if (chars.empty()) return std::nullopt;
  RelOp op = RelOp::Set;
  switch (chars.front()) {
    case U'+':
      op = RelOp::Add;
      break;
    case U'-':
      op = RelOp::Subtract;
      break;
    case U'*':
    case U'\u00D7':
      op = RelOp::Multiply;
      break;
    case U'/':
      op = RelOp::Divide;
      break;
    default:
      break;
  }
  if (op != RelOp::Set) {
    chars.remove_prefix(1);
    if (chars.empty()) return std::nullopt;
  }
  bool percentage = false;
  if (chars.back() == U'%' && (kind == SlotKind::Length || kind == SlotKind::Percent)) {
    chars.remove_suffix(1);
    percentage = true;
  }
  if (chars.find(U'%') != std::u32string_view::npos) return std::nullopt;
  if (percentage && (op == RelOp::Multiply || op == RelOp::Divide)) return std::nullopt;
  if (chars.empty()) return std::nullopt;

  Evaluator eval(chars, Evaluator::Grammar::Slot);
  eval.kind = kind;
  const auto v = eval.sum();
  if (!v || !eval.used_up() || !std::isfinite(*v)) return std::nullopt;
  if (op == RelOp::Divide && *v == 0.0) return std::nullopt;

  switch (kind) {
    case SlotKind::Number:
      return ArgValue{ArgValue::Number{*v, op}};
    case SlotKind::Length: {
      if (percentage) {
        return ArgValue{ArgValue::Length{{LengthAmount::Kind::Percent, *v}, op}};
      }
      const double points = *v * (eval.unit_seen ? 1.0 : default_unit);
      if (!std::isfinite(points)) return std::nullopt;
      return ArgValue{ArgValue::Length{{LengthAmount::Kind::Points, points}, op}};
    }
    case SlotKind::Angle:
      return ArgValue{ArgValue::Angle{*v, op}};
    case SlotKind::Percent:
      return ArgValue{ArgValue::Percent{*v, op}};
    case SlotKind::Duration:
      if (!eval.unit_seen) return std::nullopt;
      return ArgValue{ArgValue::Duration{*v, op}};
    default:
      return std::nullopt;
  }
}

std::optional<ColourValue> parse_colour_word(std::string_view text) {
  if (text.starts_with('#')) {
    if (auto rgba = parse_hex_colour(text)) return ColourValue{*rgba};
    return std::nullopt;
  }
  if (auto rgba = named_colour(text)) return ColourValue{*rgba};
  if (is_css_var(text) || is_token_path(text)) {
    return ColourValue{ColourValue::TokenRef{std::string(text)}};
  }
  return std::nullopt;
}

std::optional<std::string> parse_token_word(std::string_view text) {
  if (is_css_var(text) || is_token_path(text) || is_token_ident(text)) return std::string(text);
  return std::nullopt;
}

std::optional<Rgba> parse_hex_colour(std::string_view text) {
  if (!text.starts_with('#')) return std::nullopt;
  const std::string_view digits = text.substr(1);
  unsigned v[8] = {};
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const char c = digits[i];
    unsigned d = 0;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (i < 8) v[i] = d;
  }
  switch (text.size()) {
    case 4:
      return from_bytes(v[0] * 17, v[1] * 17, v[2] * 17, 255);
    case 5:
      return from_bytes(v[0] * 17, v[1] * 17, v[2] * 17, v[3] * 17);
    case 7:
      return from_bytes(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5], 255);
    case 9:
      return from_bytes(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5], v[6] * 16 + v[7]);
    default:
      return std::nullopt;
  }
}

std::optional<Rgba> named_colour(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lowered == "transparent") return Rgba{0, 0, 0, 0};
  const auto it =
      std::lower_bound(kNamedColours.begin(), kNamedColours.end(), lowered,
                       [](const NamedColour& n, const std::string& key) { return n.name < key; });
  if (it == kNamedColours.end() || it->name != lowered) return std::nullopt;
  return from_bytes((it->rgb >> 16) & 0xff, (it->rgb >> 8) & 0xff, it->rgb & 0xff, 255);
}

bool is_css_var(std::string_view text) {
  if (text.size() < 3 || !text.starts_with("--")) return false;
  return std::all_of(text.begin() + 2, text.end(), is_token_char);
}

bool is_token_path(std::string_view text) {
  std::size_t parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || part.front() == '-') return false;
    if (!std::all_of(part.begin(), part.end(), is_token_char)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts >= 2;
}

bool is_token_ident(std::string_view text) {
  if (text.empty()) return false;
  const char first = text.front();
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_')) {
    return false;
  }
  return std::all_of(text.begin() + 1, text.end(), is_token_char);
}

std::optional<double> length_unit(std::string_view unit) {
  std::string u(unit);
  for (char& c : u) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (u == "pt" || u == "px") return 1.0;
  if (u == "mm") return 72.0 / 25.4;
  if (u == "cm") return 72.0 / 2.54;
  if (u == "in") return 72.0;
  if (u == "pc") return 12.0;
  return std::nullopt;
}

std::optional<std::pair<RelOp, double>> parse_relative_entry(std::string_view text,
                                                             bool units_allowed) {
  const std::u32string all = decode(text);
  const std::u32string_view chars = trim_white(all);
  if (chars.size() < 2) return std::nullopt;
  RelOp op = RelOp::Set;
  switch (chars.front()) {
    case U'*':
    case U'\u00D7':
      op = RelOp::Multiply;
      break;
    case U'+':
      op = RelOp::Add;
      break;
    case U'/':
      op = RelOp::Divide;
      break;
    default:
      return std::nullopt;
  }
  const std::u32string_view rest = chars.substr(1);
  if (rest.find(U'%') != std::u32string_view::npos) return std::nullopt;
  Evaluator eval(rest, Evaluator::Grammar::Entry);
  eval.units_allowed = units_allowed;
  const auto x = eval.sum();
  if (!x || !eval.used_up() || !std::isfinite(*x)) return std::nullopt;
  if (op == RelOp::Divide && *x == 0.0) return std::nullopt;
  return std::pair{op, *x};
}

std::optional<double> parse_number_entry(std::string_view text, bool units_allowed,
                                         double current) {
  const std::u32string all = decode(text);
  const std::u32string_view chars = trim_white(all);
  if (chars.empty()) return std::nullopt;
  if (auto rel = parse_relative_entry(text, units_allowed)) {
    double result = 0.0;
    switch (rel->first) {
      case RelOp::Add:
        result = current + rel->second;
        break;
      case RelOp::Multiply:
        result = rel->second * current;
        break;
      case RelOp::Divide:
        result = current / rel->second;
        break;
      default:
        result = rel->second;
        break;
    }
    if (!std::isfinite(result)) return std::nullopt;
    return result;
  }
  Evaluator eval(chars, Evaluator::Grammar::Entry);
  eval.units_allowed = units_allowed;
  eval.percent_base = current;
  const auto v = eval.sum();
  if (!v || !eval.used_up() || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::string format_number(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  const double r = std::round(x);
  if (std::abs(x - r) < 0.005) {
    if (r == 0.0) return "0";
    return fmt::format("{:.0f}", r);
  }
  return fmt::format("{:.2f}", x);
}

std::string format_exact(double x) {
  if (x == std::trunc(x) && std::abs(x) < 1e15) {
    if (x == 0.0) return "0";
    return fmt::format("{:.0f}", x);
  }
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", x);
  return std::string(buf, end);
}

}  // namespace commands::value
