#include "io/tokens/css.hpp"

#include <fmt/format.h>
#include <re2/re2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

#include "base/keyed_hash.hpp"
#include "base/utf8.hpp"
#include "io/mqli/util.hpp"

namespace io::tokens::css {

namespace {

using base::trim_white_space;

std::optional<double> read_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::uint8_t byte_of(double unit) {
  return static_cast<std::uint8_t>(std::round(std::clamp(unit, 0.0, 1.0) * 255.0));
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

std::vector<std::string_view> split_components(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8(s, pos);
    if (c == ' ' || c == ',' || c == '/' || base::is_white_space(c)) {
      if (at > start) out.push_back(s.substr(start, at - start));
      start = pos;
    }
  }
  if (s.size() > start) out.push_back(s.substr(start));
  return out;
}

double hue_to_rgb(double p, double q, double t) {
  t = std::fmod(t, 1.0);
  if (t < 0) t += 1.0;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

const re2::RE2& easing_re() {
  static const re2::RE2 re(
      R"(^(cubic-bezier\([^;{}()]+\)|steps\([^;{}()]+\)|linear\([^;{}()]+\)|linear|ease|ease-in|ease-out|ease-in-out|step-start|step-end)$)");
  return re;
}

}  // namespace

bool is_easing_text(std::string_view trimmed) {
  return re2::RE2::FullMatch(trimmed, easing_re());
}

double colour_component(const std::vector<std::string_view>& parts, std::size_t index,
                        double scale) {
  if (index >= parts.size()) return 0.0;
  std::string_view p = parts[index];
  if (p == "none") return 0.0;
  if (p.ends_with('%')) return read_number(p.substr(0, p.size() - 1)).value_or(0.0) / 100.0 * scale;
  if (p.ends_with("deg")) return read_number(p.substr(0, p.size() - 3)).value_or(0.0);
  return read_number(p).value_or(0.0);
}

Rgba8 oklab_to_rgba(double L, double a, double b, double alpha) {
  const double l_ = L + 0.3963377774 * a + 0.2158037573 * b;
  const double m_ = L - 0.1055613458 * a - 0.0638541728 * b;
  const double s_ = L - 0.0894841775 * a - 1.291485548 * b;
  const double l = l_ * l_ * l_;
  const double m = m_ * m_ * m_;
  const double s = s_ * s_ * s_;
  const double lin[3] = {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
                         -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
                         -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s};
  std::uint8_t out[3];
  for (int i = 0; i < 3; ++i) {
    const double x = std::clamp(lin[i], 0.0, 1.0);
    const double enc = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
    out[i] = static_cast<std::uint8_t>(std::clamp(std::round(enc * 255.0), 0.0, 255.0));
  }
  return {out[0], out[1], out[2], byte_of(alpha)};
}

std::optional<Rgba8> parse_colour(std::string_view input) {
  const std::string t = to_lower_ascii(trim_white_space(input));
  if (t.starts_with('#')) {
    std::string_view d = std::string_view(t).substr(1);
    if (d.empty() || !std::all_of(d.begin(), d.end(), is_hex)) return std::nullopt;
    std::string digits;
    if (t.size() == 4 || t.size() == 5) {
      for (char c : d) digits += {c, c};
    } else if (t.size() == 7 || t.size() == 9) {
      digits = d;
    } else {
      return std::nullopt;
    }
    auto pair = [&](std::size_t i) {
      return static_cast<std::uint8_t>(hex_value(digits[2 * i]) * 16 +
                                       hex_value(digits[2 * i + 1]));
    };
    return Rgba8{pair(0), pair(1), pair(2), digits.size() == 8 ? pair(3) : std::uint8_t{255}};
  }
  static const re2::RE2 fn_re(R"(^(rgba?|hsla?|oklch|oklab)\(([^)]*)\)$)");
  std::string name;
  std::string args;
  if (re2::RE2::FullMatch(t, fn_re, &name, &args)) {
    const auto parts = split_components(args);
    if (parts.size() < 3) return std::nullopt;
    const double alpha = parts.size() == 3 ? 1.0 : colour_component(parts, 3, 1.0);
    if (name.starts_with("rgb")) {
      auto ch = [&](std::size_t i) { return byte_of(colour_component(parts, i, 255.0) / 255.0); };
      return Rgba8{ch(0), ch(1), ch(2), byte_of(alpha)};
    }
    if (name.starts_with("hsl")) {
      const double h = std::fmod(colour_component(parts, 0, 360.0) + 360.0, 360.0);
      const double s = std::clamp(colour_component(parts, 1, 1.0), 0.0, 1.0);
      const double l = std::clamp(colour_component(parts, 2, 1.0), 0.0, 1.0);
      if (s == 0.0) return Rgba8{byte_of(l), byte_of(l), byte_of(l), byte_of(alpha)};
      const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
      const double p = 2 * l - q;
      const double hh = h / 360.0;
      return Rgba8{byte_of(hue_to_rgb(p, q, hh + 1.0 / 3)), byte_of(hue_to_rgb(p, q, hh)),
                   byte_of(hue_to_rgb(p, q, hh - 1.0 / 3)), byte_of(alpha)};
    }
    const double L = colour_component(parts, 0, 1.0);
    if (name == "oklab") {
      return oklab_to_rgba(L, colour_component(parts, 1, 0.4), colour_component(parts, 2, 0.4),
                           alpha);
    }
    const double C = colour_component(parts, 1, 0.4);
    const double H = colour_component(parts, 2, 360.0) * std::numbers::pi / 180.0;
    return oklab_to_rgba(L, C * std::cos(H), C * std::sin(H), alpha);
  }
  static const re2::RE2 word_re("^[a-z]+$");
  if (!re2::RE2::FullMatch(t, word_re)) return std::nullopt;
  if (t == "currentcolor" || t == "inherit" || t == "initial") return std::nullopt;
  const auto c = io::mqli::util::parse_css_colour(t);
  if (!c) return std::nullopt;
  return Rgba8{c->r, c->g, c->b, c->a};
}

std::string colour_text(Rgba8 c) {
  if (c.a == 255) return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b);
  return fmt::format("rgba({}, {}, {}, {})", c.r, c.g, c.b, format_number(round3(c.a / 255.0)));
}

std::optional<double> parse_length_px(std::string_view text) {
  static const re2::RE2 re(R"(^(-?[0-9]*\.?[0-9]+)(px|rem|em|pt)?$)");
  std::string num;
  std::string unit;
  if (!re2::RE2::FullMatch(trim_white_space(text), re, &num, &unit)) return std::nullopt;
  const auto v = read_number(num);
  if (!v) return std::nullopt;
  if (unit == "rem" || unit == "em") return *v * 16.0;
  if (unit == "pt") return *v * 96.0 / 72.0;
  return *v;
}

std::optional<double> parse_duration_ms(std::string_view text) {
  static const re2::RE2 re(R"(^(-?[0-9]*\.?[0-9]+)\s*(ms|s)$)");
  std::string num;
  std::string unit;
  if (!re2::RE2::FullMatch(trim_white_space(text), re, &num, &unit)) return std::nullopt;
  const auto v = read_number(num);
  if (!v) return std::nullopt;
  return unit == "s" ? *v * 1000.0 : *v;
}

std::optional<std::array<double, 4>> parse_cubic_bezier(std::string_view text) {
  static const re2::RE2 re = [] {
    const std::string n = R"(\s*(-?[0-9]*\.?[0-9]+)\s*)";
    return std::string("^cubic-bezier\\(") + n + "," + n + "," + n + "," + n + "\\)$";
  }();
  std::string g[4];
  if (!re2::RE2::FullMatch(trim_white_space(text), re, &g[0], &g[1], &g[2], &g[3]))
    return std::nullopt;
  std::array<double, 4> out{};
  for (int i = 0; i < 4; ++i) out[i] = read_number(g[i]).value_or(0.0);
  return out;
}

std::string cubic_bezier_text(const std::array<double, 4>& v) {
  return fmt::format("cubic-bezier({}, {}, {}, {})", format_number(round3(v[0])),
                     format_number(round3(v[1])), format_number(round3(v[2])),
                     format_number(round3(v[3])));
}

std::string resolve_var(std::string_view text, const Variables& vars, int depth) {
  static const re2::RE2 re(R"(^var\(\s*(--[\w-]+)\s*(?:,\s*(.*))?\)$)");
  std::string name;
  std::string fallback;
  // The chain is at most nine deep, so the recursion is bounded.
  if (!re2::RE2::FullMatch(trim_white_space(text), re, &name, &fallback)) return std::string(text);
  if (depth >= 9) return std::string(text);
  if (auto it = vars.find(name); it != vars.end()) return resolve_var(it->second, vars, depth + 1);
  return fallback;
}

std::string first_font_family(std::string_view text) {
  std::string_view t = trim_white_space(text.substr(0, text.find(',')));
  if (!t.empty() && (t.front() == '"' || t.front() == '\'')) {
    t = t.size() >= 2 ? t.substr(1, t.size() - 2) : std::string_view();
  }
  if (t.empty() || t == "sans-serif" || t == "system-ui" || t == "ui-sans-serif")
    return "Sans Serif";
  if (t == "serif" || t == "ui-serif") return "Serif";
  if (t == "monospace" || t == "ui-monospace") return "Monospace";
  return std::string(t);
}

int font_weight_value(std::string_view text) {
  std::string_view t = trim_white_space(text);
  std::string_view digits = t;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (!digits.empty() &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::int32_t v = 0;
    std::string_view num = t.front() == '+' ? t.substr(1) : t;
    auto r = std::from_chars(num.data(), num.data() + num.size(), v);
    if (r.ec == std::errc()) return std::clamp(v, 1, 1000);
  }
  std::string w = to_lower_ascii(t);
  std::erase(w, '-');
  static const std::pair<std::string_view, int> kNames[] = {
      {"thin", 100},     {"extralight", 200}, {"light", 300},     {"medium", 500},
      {"semibold", 600}, {"bold", 700},       {"extrabold", 800}, {"black", 900}};
  for (const auto& [n, v] : kNames) {
    if (w == n) return v;
  }
  return 400;
}

// ---------------------------------------------------------------- scanning

namespace {

struct LabelFlags {
  bool theme = false;
  bool dark = false;
  bool root = false;
};

std::string collapse_spaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool in_space = false;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8(s, pos);
    if (base::is_white_space(c)) {
      if (!in_space) out += ' ';
      in_space = true;
      continue;
    }
    in_space = false;
    out.append(s.substr(at, pos - at));
  }
  return out;
}

LabelFlags flags_of(std::string_view selector) {
  static const re2::RE2 data_dark_re(R"(data-(theme|mode)=["']?dark)");
  const std::string s = collapse_spaces(selector);
  LabelFlags f;
  f.theme = s.size() >= 6 && s.starts_with("@theme");
  f.dark = s.find("prefers-color-scheme: dark") != std::string::npos ||
           s.find("prefers-color-scheme:dark") != std::string::npos ||
           s.find(".dark") != std::string::npos || re2::RE2::PartialMatch(s, data_dark_re);
  f.root =
      s.find(":root") != std::string::npos || s.find(":host") != std::string::npos || s == "html";
  return f;
}

std::string label_of(const LabelFlags& f) {
  if (f.theme) return "theme";
  if (f.dark) return "dark";
  if (f.root) return "root";
  return "other";
}

LabelFlags combine(const LabelFlags& a, const LabelFlags& b) {
  return {a.theme || b.theme, a.dark || b.dark, a.root || b.root};
}

}  // namespace

std::string block_label(const std::vector<std::string>& open_selectors) {
  LabelFlags all;
  for (const auto& s : open_selectors) all = combine(all, flags_of(s));
  return label_of(all);
}

CssScan scan_css(std::string_view text) {
  CssScan out;
  struct Open {
    std::string selector;
    std::size_t offset;
    LabelFlags cumulative;  // of this selector and every one around it
  };
  std::vector<Open> stack;
  std::size_t seg = 0;
  auto segment_is_blank = [&](std::size_t end) {
    return trim_white_space(text.substr(seg, end - seg)).empty();
  };
  auto capture = [&](std::size_t end) {
    if (stack.empty()) return;
    const std::string_view s = text.substr(seg, end - seg);
    const std::size_t colon = s.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view name = trim_white_space(s.substr(0, colon));
    if (name.size() < 2 || !name.starts_with("--")) return;
    const std::string_view raw = s.substr(colon + 1);
    const std::string_view value = trim_white_space(raw);
    const std::size_t start = seg + colon + 1 + static_cast<std::size_t>(value.data() - raw.data());
    out.declarations.push_back({std::string(name), std::string(value),
                                label_of(stack.back().cumulative), start, start + value.size()});
  };
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const std::size_t close = text.find(c, i + 1);
      i = close == std::string_view::npos ? n : close + 1;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const std::size_t close = text.find("*/", i + 2);
      const std::size_t end = close == std::string_view::npos ? n : close + 2;
      if (segment_is_blank(i)) seg = end;
      i = end;
      continue;
    }
    if (c == ';') {
      capture(i);
      seg = i + 1;
    } else if (c == '{') {
      std::string selector(trim_white_space(text.substr(seg, i - seg)));
      LabelFlags f = flags_of(selector);
      if (!stack.empty()) f = combine(f, stack.back().cumulative);
      stack.push_back({std::move(selector), i, f});
      seg = i + 1;
    } else if (c == '}') {
      capture(i);
      seg = i + 1;
      if (!stack.empty()) {
        Open& top = stack.back();
        out.blocks.push_back({std::move(top.selector), label_of(top.cumulative), top.offset, i});
        stack.pop_back();
      }
    }
    ++i;
  }
  return out;
}

// ---------------------------------------------------------------- reading

HeadTail split_first_dash(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return {text, {}};
  return {text.substr(0, dash), text.substr(dash + 1)};
}

std::string_view kind_word(TokenKind kind) {
  switch (kind) {
    case TokenKind::Color:
      return "color";
    case TokenKind::Type:
      return "text";
    case TokenKind::Spacing:
      return "spacing";
    case TokenKind::Radius:
      return "radius";
    case TokenKind::Shadow:
      return "shadow";
    case TokenKind::Duration:
      return "duration";
    case TokenKind::Easing:
      return "ease";
  }
  return "color";
}

bool is_group_word(TokenKind kind, std::string_view lower) {
  static const std::vector<std::string_view> kWords[] = {
      {"color", "colors", "colour", "colours"},
      {"text", "type", "typography", "font", "fonts", "font-size", "fontsize"},
      {"spacing", "space", "spaces", "size", "sizes", "gap"},
      {"radius", "radii", "rounded", "border-radius", "borderradius", "corner"},
      {"shadow", "shadows", "box-shadow", "boxshadow", "elevation"},
      {"duration", "durations"},
      {"ease", "easing", "easings"},
  };
  const auto& words = kWords[static_cast<std::size_t>(kind)];
  return std::find(words.begin(), words.end(), lower) != words.end();
}

std::string token_name_for_variable(std::string_view head, std::string_view tail,
                                    std::string_view rest, TokenKind kind) {
  const std::string_view word = kind_word(kind);
  if (is_group_word(kind, lower_text(head)) && !tail.empty())
    return fmt::format("{}/{}", word, tail);
  if (is_group_word(kind, lower_text(rest))) return std::string(word);
  return fmt::format("{}/{}", word, rest);
}

std::optional<TokenEntry> classify_variable(std::string_view name, std::string_view value,
                                            std::vector<std::string>& notes) {
  const std::string_view rest = name.substr(2);
  const auto [head, tail] = split_first_dash(rest);
  auto named = [&](TokenKind kind, TokenValue v) {
    return make_token(token_name_for_variable(head, tail, rest, kind), kind, std::move(v));
  };
  if (head == "duration") {
    if (auto ms = parse_duration_ms(value)) return named(TokenKind::Duration, *ms);
  }
  if (head == "ease" || head == "easing") {
    const std::string_view t = trim_white_space(value);
    if (is_easing_text(t)) return named(TokenKind::Easing, std::string(t));
  }
  if (head == "stagger") {
    if (auto ms = parse_duration_ms(value)) {
      return make_token(fmt::format("stagger/{}", tail.empty() ? "default" : tail),
                        TokenKind::Duration, *ms);
    }
  }
  if (auto c = parse_colour(value)) return named(TokenKind::Color, *c);
  if (rest.find("shadow") != std::string_view::npos) {
    if (auto s = parse_shadow(value)) return named(TokenKind::Shadow, *s);
  }
  const auto px = parse_length_px(value);
  if (!px) {
    notes.emplace_back(name);
    return std::nullopt;
  }
  if (rest.find("radius") != std::string_view::npos ||
      rest.find("rounded") != std::string_view::npos) {
    return named(TokenKind::Radius, *px);
  }
  if (head == "font" || head == "leading" || head == "tracking" ||
      rest.find("line-height") != std::string_view::npos ||
      rest.find("letter-spacing") != std::string_view::npos) {
    return std::nullopt;
  }
  return named(TokenKind::Spacing, *px);
}

TokenSet read_tailwind_theme(std::string_view bytes) {
  return read_tokens(base::to_valid_utf8(bytes), "theme");
}

TokenSet read_custom_properties(std::string_view bytes) {
  return read_tokens(base::to_valid_utf8(bytes), "root");
}

TokenSet read_tokens(std::string_view text, std::string_view wanted_label) {
  TokenSet set;
  const CssScan scan = scan_css(text);
  Variables main;
  Variables dark;
  for (const auto& d : scan.declarations) {
    if (d.label == wanted_label) main.insert_or_assign(d.name, d.value);
    if (d.label == "dark") dark.insert_or_assign(d.name, d.value);
  }
  Variables lookup = main;
  for (const auto& [k, v] : dark) lookup.emplace(k, v);

  std::string family = "Sans Serif";
  if (auto it = main.find("--font-sans"); it != main.end()) {
    family = first_font_family(resolve_var(it->second, main));
  }
  auto companion = [&](std::string_view base_name,
                       std::string_view suffix) -> std::optional<std::string> {
    auto it = main.find(fmt::format("{}--{}", base_name, suffix));
    if (it == main.end()) return std::nullopt;
    return resolve_var(it->second, main);
  };

  std::unordered_set<std::string_view, base::KeyedHash> used;
  for (const auto& [name, raw] : main) {
    if (name.size() < 7 || !name.starts_with("--text-")) continue;
    if (std::string_view(name).substr(2).find("--") != std::string_view::npos) continue;
    const auto size = parse_length_px(resolve_var(raw, main));
    if (!size) continue;
    TypographyValue t;
    t.family = family;
    t.size = *size;
    if (auto lh = companion(name, "line-height")) {
      const std::string_view v = trim_white_space(*lh);
      const auto len = parse_length_px(v);
      const auto num = read_number(v);
      if (len &&
          (v.find("px") != std::string_view::npos || v.find("rem") != std::string_view::npos)) {
        t.line_height = *len;
      } else if (num && *num > 0) {
        t.line_height = *num * *size;
      } else if (v.find("calc(") != std::string_view::npos) {
        t.line_height = *size * 1.5;
      }
    }
    if (auto ls = companion(name, "letter-spacing")) {
      const std::string_view v = trim_white_space(*ls);
      if (v.ends_with("em") && !v.ends_with("rem")) {
        t.tracking = read_number(v.substr(0, v.size() - 2)).value_or(0.0) * 1000.0;
      } else if (auto len = parse_length_px(v)) {
        t.tracking = *len / *size * 1000.0;
      }
    }
    if (auto w = companion(name, "font-weight")) t.weight = font_weight_value(*w);
    if (auto f = companion(name, "font-family")) t.family = first_font_family(*f);
    set.tokens.push_back(make_token("text/" + name.substr(7), TokenKind::Type, std::move(t)));
    used.insert(name);
  }

  for (const auto& [name, raw] : main) {
    if (used.contains(name)) continue;
    if (name.size() >= 7 && name.starts_with("--font-")) continue;
    if (std::string_view(name).substr(2).find("--") != std::string_view::npos) continue;
    const std::string value = resolve_var(raw, main);
    if (name == "--spacing") {
      if (auto px = parse_length_px(value)) {
        set.tokens.push_back(number_token(TokenKind::Spacing, "spacing", *px));
        continue;
      }
    }
    auto token = classify_variable(name, value, set.notes);
    if (!token) continue;
    if (auto d = dark.find(name); d != dark.end()) {
      auto dark_token = classify_variable(name, resolve_var(d->second, lookup), set.notes);
      if (dark_token && dark_token->kind == token->kind) {
        token->modes.emplace("dark", std::move(dark_token->value));
        if (std::find(set.modes.begin(), set.modes.end(), "dark") == set.modes.end()) {
          set.modes = {"light", "dark"};
        }
      }
    }
    set.tokens.push_back(std::move(*token));
  }
  return set;
}

// ---------------------------------------------------------------- writing

std::string slug(std::string_view text) {
  const std::string lower = lower_text(trim_white_space(text));
  std::string out;
  std::size_t pos = 0;
  while (pos < lower.size()) {
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8(lower, pos);
    const bool keep = c == '.' || c == '_' ||
                      (c < 0x80 ? std::isalnum(static_cast<int>(c)) != 0
                                : u_isalnum(static_cast<UChar32>(c)) != 0);
    if (keep) {
      out.append(lower, at, pos - at);
    } else if (out.empty() || out.back() != '-') {
      out += '-';
    }
  }
  while (out.size() > 1 && out.back() == '-') out.pop_back();
  if (out == "-") out.clear();
  return out;
}

std::string length_text(std::optional<std::string_view> existing, double px) {
  if (existing && trim_white_space(*existing).ends_with("rem")) {
    return format_number(round3(px * 0.0625)) + "rem";
  }
  return format_number(round3(px)) + "px";
}

std::string variable_name_for_token(const TokenEntry& token) {
  std::vector<std::string_view> segs;
  std::string_view name = token.name;
  for (std::size_t start = 0;;) {
    const std::size_t slash = name.find('/', start);
    segs.push_back(name.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  auto joined = [&](std::size_t from) {
    std::string s;
    for (std::size_t i = from; i < segs.size(); ++i) {
      if (i > from) s += '-';
      s += segs[i];
    }
    return s;
  };
  if (token.kind == TokenKind::Duration && segs.size() >= 2 &&
      to_lower_ascii(segs[0]) == "stagger") {
    return "--stagger-" + slug(joined(1));
  }
  std::size_t from = 0;
  if (segs.size() >= 2 && is_group_word(token.kind, lower_text(segs[0]))) from = 1;
  const std::string s = slug(joined(from));
  if (s.empty()) return fmt::format("--{}", kind_word(token.kind));
  if (token.kind == TokenKind::Spacing) {
    const std::string whole = lower_text(token.name);
    for (std::string_view w : {"gap", "size", "space", "sizes", "spaces", "spacing"}) {
      if (whole == w) return "--spacing";
    }
  }
  return fmt::format("--{}-{}", kind_word(token.kind), s);
}

std::string prefer_existing_name(const Variables& existing, std::string_view name, TokenKind kind) {
  if (existing.contains(name) || kind == TokenKind::Type) return std::string(name);
  const auto tail = split_first_dash(name.substr(2)).tail;
  std::string other = "--" + std::string(tail);
  if (existing.contains(other)) return other;
  return std::string(name);
}

std::vector<CssLine> token_declarations(const TokenEntry& token, const ModeValue& value,
                                        bool tailwind, const Variables& existing) {
  const std::string name = variable_name_for_token(token);
  auto existing_of = [&](const std::string& n) -> std::optional<std::string_view> {
    if (auto it = existing.find(n); it != existing.end()) return std::string_view(it->second);
    return std::nullopt;
  };
  const double* num = std::get_if<double>(&value.form);
  switch (token.kind) {
    case TokenKind::Color: {
      const Rgba8* c = std::get_if<Rgba8>(&value.form);
      return {{name, c ? colour_text(*c) : "rgba(0, 0, 0, 0)"}};
    }
    case TokenKind::Spacing:
    case TokenKind::Radius:
      return {{name, length_text(existing_of(name), num ? *num : 0.0)}};
    case TokenKind::Duration: {
      const double ms = num ? *num : 0.0;
      const auto old = existing_of(name);
      const std::string_view t = old ? trim_white_space(*old) : std::string_view();
      if (t.ends_with('s') && !t.ends_with("ms"))
        return {{name, format_number(round3(ms / 1000.0)) + "s"}};
      return {{name, format_number(round3(ms)) + "ms"}};
    }
    case TokenKind::Easing: {
      const std::string* t = std::get_if<std::string>(&value.form);
      return {{name, t ? *t : std::string()}};
    }
    case TokenKind::Shadow: {
      const ShadowValue* s = std::get_if<ShadowValue>(&value.form);
      return {{name, shadow_text(s ? *s : default_shadow())}};
    }
    case TokenKind::Type: {
      const TypographyValue t = typography_of(value);
      std::vector<CssLine> lines{{name, length_text(existing_of(name), t.size)}};
      if (t.line_height) {
        const std::string lh = name + "--line-height";
        lines.push_back({lh, length_text(existing_of(lh), *t.line_height)});
      }
      if (t.tracking != 0.0) {
        lines.push_back(
            {name + "--letter-spacing", format_number(round3(t.tracking / 1000.0)) + "em"});
      }
      lines.push_back({name + "--font-weight", std::to_string(t.weight)});
      if (!tailwind) lines.push_back({name + "--font-family", fmt::format("\"{}\"", t.family)});
      return lines;
    }
  }
  return {};
}

namespace {

struct Edit {
  std::size_t start;
  std::size_t end;
  std::string text;
};

std::string lines_text(const std::vector<CssLine>& lines, std::string_view indent) {
  std::string out;
  for (const auto& l : lines) out += fmt::format("{}{}: {};\n", indent, l.name, l.value);
  return out;
}

}  // namespace

std::string write_tokens(const std::vector<TokenEntry>& tokens, std::string_view text,
                         std::string_view main_label, std::optional<std::string_view> dark_mode) {
  const CssScan scan = scan_css(text);
  Variables existing;
  for (const auto& d : scan.declarations) existing.insert_or_assign(d.name, d.value);
  // Label and name to the first declaration in text order.
  std::unordered_map<std::string, const CssDeclaration*, base::KeyedHash> first;
  for (const auto& d : scan.declarations) first.emplace(d.label + '\n' + d.name, &d);

  const bool tailwind = main_label == "theme";
  std::vector<CssLine> main_lines;
  std::vector<CssLine> dark_lines;
  for (const auto& token : tokens) {
    for (auto& l : token_declarations(token, token.value, tailwind, existing)) {
      l.name = prefer_existing_name(existing, l.name, token.kind);
      main_lines.push_back(std::move(l));
    }
    if (!dark_mode) continue;
    auto it = token.modes.find(std::string(*dark_mode));
    if (it == token.modes.end()) continue;
    for (auto& l : token_declarations(token, it->second, tailwind, existing)) {
      l.name = prefer_existing_name(existing, l.name, token.kind);
      dark_lines.push_back(std::move(l));
    }
  }

  std::vector<Edit> edits;
  auto place = [&](const std::vector<CssLine>& lines, std::string_view label, bool dark) {
    std::vector<CssLine> missing;
    for (const auto& l : lines) {
      auto it = first.find(std::string(label) + '\n' + l.name);
      if (it == first.end()) {
        missing.push_back(l);
      } else if (it->second->value != l.value) {
        edits.push_back({it->second->value_start, it->second->value_end, l.value});
      }
    }
    if (missing.empty()) return;
    const CssBlock* target = nullptr;
    for (auto b = scan.blocks.rbegin(); b != scan.blocks.rend(); ++b) {
      if (b->label != label) continue;
      if (dark && !b->selector.empty() && b->selector.find(":root") == std::string::npos &&
          b->selector.starts_with('@')) {
        continue;
      }
      target = &*b;
      break;
    }
    if (target) {
      std::size_t at = target->close;
      while (at > target->open + 1 && text[at - 1] == ' ') --at;
      std::string body = lines_text(missing, "  ");
      if (text[at - 1] != '\n') body.insert(0, "\n");
      edits.push_back({at, at, std::move(body)});
      return;
    }
    if (dark) {
      edits.push_back(
          {text.size(), text.size(),
           fmt::format("\n@media (prefers-color-scheme: dark) {{\n  :root {{\n{}  }}\n}}\n",
                       lines_text(missing, "    "))});
      return;
    }
    if (tailwind) {
      std::size_t at = text.size();
      const std::size_t imp = text.find("@import \"tailwindcss\"");
      if (imp != std::string_view::npos) {
        const std::size_t nl = text.find('\n', imp);
        at = nl == std::string_view::npos ? text.size() : nl + 1;
      }
      edits.push_back({at, at, fmt::format("\n@theme {{\n{}}}\n", lines_text(missing, "  "))});
      return;
    }
    edits.push_back(
        {text.size(), text.size(), fmt::format(":root {{\n{}}}\n", lines_text(missing, "  "))});
  };
  place(main_lines, main_label, false);
  place(dark_lines, "dark", true);

  std::stable_sort(edits.begin(), edits.end(),
                   [](const Edit& a, const Edit& b) { return a.start < b.start; });
  std::string out;
  out.reserve(text.size() + 64 * edits.size());
  std::size_t at = 0;
  for (const auto& e : edits) {
    out.append(text.substr(at, e.start - at));
    out += e.text;
    at = std::max(at, e.end);
  }
  out.append(text.substr(at));
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

std::string write_tailwind_theme(const std::vector<TokenEntry>& tokens, std::string_view existing) {
  std::string text = base::to_valid_utf8(existing);
  if (trim_white_space(text).empty()) text = "@import \"tailwindcss\";\n";
  return write_tokens(tokens, text, "theme", std::nullopt);
}

std::string write_custom_properties(const std::vector<TokenEntry>& tokens,
                                    std::string_view existing,
                                    const std::vector<std::string>& modes) {
  const std::string text = base::to_valid_utf8(existing);
  std::optional<std::string_view> dark;
  if (modes.size() >= 2) dark = modes[1];
  return write_tokens(tokens, text, "root", dark);
}

std::string unsafe_css_reason(std::string_view text) {
  if (text.find(';') != std::string_view::npos) return "it holds a “;”";
  if (text.find('{') != std::string_view::npos || text.find('}') != std::string_view::npos) {
    return "it holds a brace";
  }
  if (text.find("/*") != std::string_view::npos || text.find("*/") != std::string_view::npos) {
    return "it holds a comment mark";
  }
  if (text.find_first_of("\n\r\f") != std::string_view::npos) return "it holds a line break";
  // An open string would run on over the rest of the file.
  if (std::count(text.begin(), text.end(), '"') % 2 != 0 ||
      std::count(text.begin(), text.end(), '\'') % 2 != 0 ||
      text.find('\\') != std::string_view::npos) {
    return "it holds an unmatched quote or a backslash";
  }
  return {};
}

}  // namespace io::tokens::css
