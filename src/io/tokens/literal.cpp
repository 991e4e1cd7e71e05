#include "io/tokens/literal.hpp"

#include <fmt/format.h>
#include <re2/re2.h>
#include <unicode/uchar.h>

#include <charconv>
#include <cmath>

#include "base/utf8.hpp"
#include "io/tokens/css.hpp"

namespace io::tokens::literal {

using nlohmann::json;

namespace {

// Values nested deeper than this read as null: copies and walks of the
// theme then stay shallow whatever the file holds.
constexpr std::size_t kMaxNesting = 256;

bool at_end(const LiteralCursor& c) {
  return c.pos >= c.text.size();
}
char32_t cur(const LiteralCursor& c) {
  return c.text[c.pos];
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool is_ident_char(char32_t c) {
  if (c < 0x80) return std::isalnum(static_cast<int>(c)) != 0 || c == '_' || c == '$';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0 || is_numeric(c);
}

std::string utf8_of(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) base::append_utf8(out, c);
  return out;
}

// Steps from an opening bracket to just after the one that closes it.
void skip_balanced(LiteralCursor& c, char32_t open, char32_t close) {
  std::size_t depth = 0;
  while (!at_end(c)) {
    const char32_t ch = cur(c);
    ++c.pos;
    if (ch == open) ++depth;
    if (ch == close && --depth == 0) return;
  }
}

json read_number(LiteralCursor& c) {
  const std::size_t start = c.pos;
  while (!at_end(c) && (is_numeric(cur(c)) || cur(c) == '-' || cur(c) == '.')) ++c.pos;
  const std::string run = utf8_of(std::u32string_view(c.text).substr(start, c.pos - start));
  double v = 0;
  auto r = std::from_chars(run.data(), run.data() + run.size(), v);
  if (r.ec != std::errc() || r.ptr != run.data() + run.size()) v = 0;
  return std::isfinite(v) ? json(v) : json(nullptr);
}

bool at_arrow(const LiteralCursor& c) {
  return c.pos + 1 < c.text.size() && c.text[c.pos] == '=' && c.text[c.pos + 1] == '>';
}

// Steps over a function's body: a braced block, a parenthesised value or a
// member chain. Functions read as null; their bodies are never looked into.
void skip_function_body(LiteralCursor& c) {
  skip_blank(c);
  if (at_end(c)) return;
  if (cur(c) == '{') return skip_balanced(c, '{', '}');
  if (cur(c) == '(') return skip_balanced(c, '(', ')');
  (void)read_identifier(c);
  skip_blank(c);
  while (!at_end(c) && (cur(c) == '.' || cur(c) == '(')) {
    if (cur(c) == '.') {
      ++c.pos;
      (void)read_identifier(c);
    } else {
      skip_balanced(c, '(', ')');
    }
    skip_blank(c);
  }
}

std::string read_expression_head(LiteralCursor& c) {
  if (cur(c) != '(') return read_identifier(c);
  // Parameters of an arrow function, or a parenthesised expression.
  skip_balanced(c, '(', ')');
  return "(";
}

json read_expression(LiteralCursor& c) {
  std::string first = read_expression_head(c);
  skip_blank(c);
  while (first == "async" && !at_end(c) && (cur(c) == '(' || is_ident_char(cur(c)))) {
    first = read_expression_head(c);
    skip_blank(c);
  }
  bool called = false;
  while (!at_end(c)) {
    if (at_arrow(c)) {
      c.pos += 2;
      skip_function_body(c);
      return nullptr;
    }
    if (cur(c) == '.') {
      ++c.pos;
      (void)read_identifier(c);
    } else if (cur(c) == '(') {
      skip_balanced(c, '(', ')');
      called = true;
    } else if (cur(c) == '{' && first == "function" && called) {
      skip_balanced(c, '{', '}');
      return nullptr;
    } else if (first == "function" && !called && is_ident_char(cur(c))) {
      (void)read_identifier(c);  // the function's name
    } else {
      break;
    }
    skip_blank(c);
  }
  if (first == "true") return true;
  if (first == "false") return false;
  return nullptr;
}

}  // namespace

void skip_blank(LiteralCursor& c) {
  while (!at_end(c)) {
    const char32_t ch = cur(c);
    if (base::is_white_space(ch)) {
      ++c.pos;
      continue;
    }
    if (ch == '/' && c.pos + 1 < c.text.size() && c.text[c.pos + 1] == '/') {
      while (!at_end(c) && cur(c) != '\n') ++c.pos;
      continue;
    }
    if (ch == '/' && c.pos + 1 < c.text.size() && c.text[c.pos + 1] == '*') {
      const std::size_t close = c.text.find(U"*/", c.pos + 2);
      c.pos = close == std::u32string::npos ? c.text.size() : close + 2;
      continue;
    }
    return;
  }
}

std::string read_identifier(LiteralCursor& c) {
  if (at_end(c)) return {};
  const std::size_t start = c.pos;
  while (!at_end(c) && is_ident_char(cur(c))) ++c.pos;
  if (c.pos == start) ++c.pos;
  return utf8_of(std::u32string_view(c.text).substr(start, c.pos - start));
}

std::string read_string(LiteralCursor& c) {
  const char32_t quote = cur(c);
  ++c.pos;
  std::string out;
  while (!at_end(c)) {
    const char32_t ch = cur(c);
    ++c.pos;
    if (ch == quote) return out;
    if (ch == '\\') {
      if (at_end(c)) break;
      base::append_utf8(out, cur(c));
      ++c.pos;
      continue;
    }
    base::append_utf8(out, ch);
  }
  return out;
}

json parse_value(LiteralCursor& c) {
  // An explicit stack of open arrays and objects: a file can nest them as
  // deep as it likes.
  struct Frame {
    json value;
    bool object = false;
    bool kept = true;  // false past the nesting bound
    std::string key;
    bool drop = false;  // the value being read is a spread's
  };
  std::vector<Frame> frames;
  enum class Step { Value, ArrayNext, ObjectNext, ObjectAfter };
  Step step = Step::Value;
  json delivered;
  for (;;) {
    bool have = false;
    switch (step) {
      case Step::Value: {
        skip_blank(c);
        if (at_end(c)) {
          delivered = nullptr;
          have = true;
          break;
        }
        const char32_t ch = cur(c);
        if (ch == '"' || ch == '\'' || ch == '`') {
          delivered = read_string(c);
          have = true;
        } else if (ch == '[' || ch == '{') {
          ++c.pos;
          const bool kept = frames.size() < kMaxNesting && (frames.empty() || frames.back().kept);
          frames.push_back(
              {ch == '{' ? json::object() : json::array(), ch == '{', kept, {}, false});
          step = ch == '{' ? Step::ObjectNext : Step::ArrayNext;
        } else if (is_numeric(ch) || ch == '-' || ch == '.') {
          delivered = read_number(c);
          have = true;
        } else {
          delivered = read_expression(c);
          have = true;
        }
        break;
      }
      case Step::ArrayNext: {
        skip_blank(c);
        if (!at_end(c) && cur(c) != ']') {
          step = Step::Value;
          break;
        }
        if (!at_end(c)) ++c.pos;
        Frame f = std::move(frames.back());
        frames.pop_back();
        delivered = f.kept ? std::move(f.value) : json(nullptr);
        have = true;
        break;
      }
      case Step::ObjectNext: {
        skip_blank(c);
        Frame& top = frames.back();
        bool close = at_end(c);
        if (!close) {
          const char32_t ch = cur(c);
          std::string key;
          if (ch == '"' || ch == '\'') {
            key = read_string(c);
          } else if (ch == '.' && c.text.compare(c.pos, 3, U"...") == 0) {
            c.pos += 3;
            top.drop = true;
            step = Step::Value;
            break;
          } else if (ch == '[') {
            skip_balanced(c, '[', ']');
          } else if (ch == '}') {
            ++c.pos;
            close = true;
          } else {
            key = read_identifier(c);
          }
          if (!close) {
            skip_blank(c);
            if (at_end(c) || cur(c) != ':') {
              step = Step::ObjectAfter;
              break;
            }
            ++c.pos;
            top.key = std::move(key);
            top.drop = false;
            step = Step::Value;
            break;
          }
        }
        Frame f = std::move(frames.back());
        frames.pop_back();
        delivered = f.kept ? std::move(f.value) : json(nullptr);
        have = true;
        break;
      }
      case Step::ObjectAfter: {
        skip_blank(c);
        if (!at_end(c) && cur(c) != '}') ++c.pos;
        step = Step::ObjectNext;
        break;
      }
    }
    if (!have) continue;
    if (frames.empty()) return delivered;
    Frame& top = frames.back();
    if (!top.object) {
      if (top.kept) top.value.push_back(std::move(delivered));
      skip_blank(c);
      if (!at_end(c) && cur(c) != ']') ++c.pos;
      step = Step::ArrayNext;
      continue;
    }
    if (top.kept && !top.drop && !top.key.empty()) top.value[top.key] = std::move(delivered);
    top.drop = false;
    top.key.clear();
    step = Step::ObjectAfter;
  }
}

std::optional<json> parse_theme(std::string_view bytes) {
  const std::string text = base::to_valid_utf8(bytes);
  static const re2::RE2 theme_open_re(R"(\btheme\s*:\s*\{)");
  re2::StringPiece input(text);
  re2::StringPiece match;
  if (!theme_open_re.Match(input, 0, input.size(), re2::RE2::UNANCHORED, &match, 1))
    return std::nullopt;
  const std::size_t brace_byte =
      static_cast<std::size_t>(match.data() - text.data()) + match.size() - 1;
  LiteralCursor cursor;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (pos == brace_byte) cursor.pos = cursor.text.size();
    cursor.text.push_back(base::decode_utf8(text, pos));
  }
  json theme = parse_value(cursor);
  if (!theme.is_object()) theme = json::object();
  return theme;
}

TokenSet read_tokens(std::string_view bytes) {
  TokenSet set;
  auto parsed = parse_theme(bytes);
  if (!parsed) {
    set.notes.emplace_back("no theme in the config");
    return set;
  }
  json theme = std::move(*parsed);
  json extend = json::object();
  if (auto it = theme.find("extend"); it != theme.end()) {
    if (it->is_object()) extend = std::move(*it);
    theme.erase(it);
  }
  if (!extend.contains("fontFamily")) {
    auto ff = theme.find("fontFamily");
    extend["fontFamily"] = ff != theme.end() ? *ff : json(nullptr);
  }
  theme_to_tokens(theme, set);
  TokenSet b;
  theme_to_tokens(extend, b);
  merge_tokens(set.tokens, b.tokens);
  set.notes.insert(set.notes.end(), b.notes.begin(), b.notes.end());
  return set;
}

// ---------------------------------------------------------------- theme

namespace {

const json* member(const json& o, std::string_view key) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

std::optional<std::string> string_or_first(const json* v) {
  if (!v) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_array() && !v->empty() && (*v)[0].is_string()) return (*v)[0].get<std::string>();
  return std::nullopt;
}

bool numeric_key(std::string_view text) {
  static const re2::RE2 re("^[0-9.]+$");
  return re2::RE2::FullMatch(text, re);
}

}  // namespace

void colour_tokens(const json& object, std::string_view prefix, TokenSet& set) {
  struct Level {
    const json* object;
    json::const_iterator it;
    std::string prefix;
  };
  if (!object.is_object()) return;
  std::vector<Level> stack{{&object, object.begin(), std::string(prefix)}};
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.it == top.object->end()) {
      stack.pop_back();
      continue;
    }
    const std::string& key = top.it.key();
    const json& value = top.it.value();
    ++top.it;
    std::string path = key == "DEFAULT"     ? top.prefix
                       : top.prefix.empty() ? key
                                            : top.prefix + "-" + key;
    if (value.is_object()) {
      stack.push_back({&value, value.begin(), std::move(path)});
    } else if (value.is_string()) {
      if (auto c = css::parse_colour(value.get_ref<const std::string&>())) {
        set.tokens.push_back(color_token("color/" + path, *c));
      } else {
        set.notes.push_back("colors." + path);
      }
    }
  }
}

void length_tokens(const json& theme, std::string_view key, TokenKind kind, std::string_view group,
                   TokenSet& set) {
  const json* obj = member(theme, key);
  if (!obj || !obj->is_object()) return;
  for (const auto& [k, v] : obj->items()) {
    if (!v.is_string()) continue;
    auto px = css::parse_length_px(v.get_ref<const std::string&>());
    if (!px) continue;
    set.tokens.push_back(number_token(
        kind, k == "DEFAULT" ? std::string(group) : fmt::format("{}/{}", group, k), *px));
  }
}

void theme_to_tokens(const json& theme, TokenSet& set) {
  if (const json* colors = member(theme, "colors"); colors && colors->is_object()) {
    colour_tokens(*colors, "", set);
  }
  length_tokens(theme, "spacing", TokenKind::Spacing, "spacing", set);
  length_tokens(theme, "borderRadius", TokenKind::Radius, "radius", set);
  if (const json* sizes = member(theme, "fontSize"); sizes && sizes->is_object()) {
    std::string family = "Sans Serif";
    if (const json* ff = member(theme, "fontFamily")) {
      if (auto sans = string_or_first(member(*ff, "sans"))) family = css::first_font_family(*sans);
    }
    for (const auto& [k, v] : sizes->items()) {
      auto size_text = string_or_first(&v);
      if (!size_text) continue;
      auto size = css::parse_length_px(*size_text);
      if (!size) continue;
      TypographyValue t;
      t.family = family;
      t.size = *size;
      if (v.is_array() && v.size() >= 2) {
        const json& second = v[1];
        std::string lh_text;
        if (second.is_string()) {
          lh_text = second.get<std::string>();
        } else if (second.is_object()) {
          if (const json* lh = member(second, "lineHeight"); lh && lh->is_string())
            lh_text = lh->get<std::string>();
          std::string w;
          if (const json* fw = member(second, "fontWeight")) {
            if (fw->is_number()) w = format_number(fw->get<double>());
            if (fw->is_string()) w = fw->get<std::string>();
          }
          t.weight = css::font_weight_value(w);
        }
        const std::string_view trimmed = base::trim_white_space(lh_text);
        const auto len = css::parse_length_px(lh_text);
        double num = 0;
        auto r = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), num);
        const bool is_number = r.ec == std::errc() && r.ptr == trimmed.data() + trimmed.size();
        if (len && !numeric_key(trimmed)) {
          t.line_height = *len;
        } else if (is_number && num > 0) {
          t.line_height = num * *size;
        }
      }
      set.tokens.push_back(make_token("text/" + k, TokenKind::Type, std::move(t)));
    }
  }
  if (const json* shadows = member(theme, "boxShadow"); shadows && shadows->is_object()) {
    for (const auto& [k, v] : shadows->items()) {
      if (!v.is_string()) continue;
      auto s = parse_shadow(v.get_ref<const std::string&>());
      if (!s) continue;
      set.tokens.push_back(
          make_token(k == "DEFAULT" ? "shadow" : "shadow/" + k, TokenKind::Shadow, *s));
    }
  }
}

}  // namespace io::tokens::literal
