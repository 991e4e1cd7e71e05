#include "model/motion/easing.hpp"
#include "base/utf8.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace model::motion {

namespace {

constexpr Easing::CubicBezier kEaseOut{0.2, 0.9, 0.3, 1.0};
constexpr Easing::CubicBezier kInOut{0.65, 0.0, 0.35, 1.0};
constexpr Easing::Spring kSpring{6.0, 10.5};

struct CssRow {
  std::string_view text;
  std::string_view label;
};

constexpr std::array<CssRow, 7> kCssTable{{
    {"ease", "Ease"},
    {"ease-in", "Ease in"},
    {"ease-out", "Ease out (CSS)"},
    {"ease-in-out", "Ease in and out"},
    {"cubic-bezier(0.16, 1, 0.3, 1)", "Soft out"},
    {"cubic-bezier(0.25, 1, 0.5, 1)", "Ease out quart"},
    {"cubic-bezier(0.34, 1.56, 0.64, 1)", "Spring"},
}};

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A whole decimal number; infinities and not-a-number are refused, so no
// easing read from text can carry one.
std::optional<double> parse_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The numbers between `prefix` and the closing parenthesis, split at commas.
std::optional<std::vector<double>> call_arguments(std::string_view text, std::string_view prefix,
                                                  std::size_t min_length) {
  if (text.size() < min_length || !text.starts_with(prefix) || !text.ends_with(')')) {
    return std::nullopt;
  }
  std::string_view inside = text.substr(prefix.size(), text.size() - prefix.size() - 1);
  std::vector<double> numbers;
  while (true) {
    const std::size_t comma = inside.find(',');
    const auto n = parse_number(base::trim_ascii_space(inside.substr(0, comma)));
    if (!n) return std::nullopt;
    numbers.push_back(*n);
    if (comma == std::string_view::npos) break;
    inside.remove_prefix(comma + 1);
  }
  return numbers;
}

// Shortest text that reads back to the same value, never with an exponent.
void append_number(std::string& out, double v) {
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return;  // cannot happen for a finite double in 400 bytes
  out.append(buf, end);
}

double bounce_at(double t) {
  constexpr double n = 7.5625;
  constexpr double d = 2.75;
  if (t < 1.0 / d) return n * t * t;
  if (t < 2.0 / d) {
    t -= 1.5 / d;
    return n * t * t + 0.75;
  }
  if (t < 2.5 / d) {
    t -= 2.25 / d;
    return n * t * t + 0.9375;
  }
  t -= 2.625 / d;
  return n * t * t + 0.984375;
}

double bezier_at(const Easing::CubicBezier& c, double t) {
  if (t <= 0.0) return 0.0;
  if (t >= 1.0) return 1.0;
  const double cx = 3.0 * c.x1;
  const double bx = 3.0 * (c.x2 - c.x1) - cx;
  const double ax = 1.0 - cx - bx;
  const double cy = 3.0 * c.y1;
  const double by = 3.0 * (c.y2 - c.y1) - cy;
  const double ay = 1.0 - cy - by;
  const auto x_at = [&](double s) { return ((ax * s + bx) * s + cx) * s; };
  const auto dx_at = [&](double s) { return (3.0 * ax * s + 2.0 * bx) * s + cx; };
  const auto y_at = [&](double s) { return ((ay * s + by) * s + cy) * s; };

  double s = t;
  for (int i = 0; i < 8; ++i) {
    const double err = x_at(s) - t;
    if (std::abs(err) < 1e-12) return y_at(s);
    const double dx = dx_at(s);
    if (std::abs(dx) < 1e-9) break;
    s -= err / dx;
  }
  if (s >= 0.0 && s <= 1.0 && std::abs(x_at(s) - t) <= 1e-9) return y_at(s);

  double lo = 0.0;
  double hi = 1.0;
  s = t;
  for (int i = 0; i < 60; ++i) {
    const double x = x_at(s);
    if (std::abs(x - t) < 1e-12) break;
    if (t > x) {
      lo = s;
    } else {
      hi = s;
    }
    s = (lo + hi) / 2.0;
  }
  return y_at(s);
}

bool same_curve(const Easing& a, const Easing& b) {
  return a == b;
}

}  // namespace

double Easing::apply(const Easing& easing, double t) {
  if (!(t > 0.0)) t = 0.0;  // also not-a-number
  if (t > 1.0) t = 1.0;
  double out = t;
  if (std::holds_alternative<Bounce>(easing.curve)) {
    out = bounce_at(t);
  } else if (const auto* s = std::get_if<Spring>(&easing.curve)) {
    out = t >= 1.0 ? 1.0 : 1.0 - std::exp(-s->damping * t) * std::cos(s->frequency * t);
  } else if (const auto* c = std::get_if<CubicBezier>(&easing.curve)) {
    out = bezier_at(*c, t);
  }
  // Extreme parameters can overflow; an unusable result falls back to linear
  // progress rather than spreading a non-finite value into the document.
  return std::isfinite(out) ? out : t;
}

std::optional<std::string_view> Easing::keyword(const Easing& easing) {
  if (std::holds_alternative<Linear>(easing.curve)) return "linear";
  if (std::holds_alternative<Bounce>(easing.curve)) return "bounce";
  if (const auto* s = std::get_if<Spring>(&easing.curve)) {
    if (*s == kSpring) return "spring";
    return std::nullopt;
  }
  const auto& c = std::get<CubicBezier>(easing.curve);
  if (c == kEaseOut) return "ease-out";
  if (c == kInOut) return "ease-in-out";
  return std::nullopt;
}

std::string Easing::label(const Easing& easing) {
  if (std::holds_alternative<Linear>(easing.curve)) return "Linear";
  if (std::holds_alternative<Bounce>(easing.curve)) return "Bounce";
  if (const auto* s = std::get_if<Spring>(&easing.curve); s && *s == kSpring) return "Spring";
  if (const auto* c = std::get_if<CubicBezier>(&easing.curve)) {
    if (*c == kEaseOut) return "Ease out";
    if (*c == kInOut) return "In-out";
  }
  for (const CssRow& row : kCssTable) {
    const auto css = from_css(row.text);
    if (css && same_curve(*css, easing)) return std::string(row.label);
  }
  if (std::holds_alternative<Spring>(easing.curve)) return "Spring";
  return "Custom";
}

std::string Easing::to_text(const Easing& easing) {
  if (const auto word = keyword(easing)) return std::string(*word);
  std::string out;
  if (const auto* c = std::get_if<CubicBezier>(&easing.curve)) {
    out = "cubic-bezier(";
    for (double v : {c->x1, c->y1, c->x2, c->y2}) {
      if (out.back() != '(') out += ',';
      append_number(out, v);
    }
    out += ')';
    return out;
  }
  const auto& s = std::get<Spring>(easing.curve);
  out = "spring(";
  append_number(out, s.damping);
  out += ',';
  append_number(out, s.frequency);
  out += ')';
  return out;
}

std::optional<Easing> Easing::from_word(std::string_view text) {
  std::string word = lower_ascii(base::trim_ascii_space(text));
  for (char& c : word) {
    if (c == ' ' || c == '_') c = '-';
  }
  if (word == "linear") return Easing::linear();
  if (word == "in" || word == "ease-in") return cubic_bezier(0.42, 0.0, 1.0, 1.0);
  if (word == "out" || word == "ease-out") return Easing(kEaseOut);
  if (word == "in-out" || word == "ease-in-out") return Easing(kInOut);
  if (word == "ease") return cubic_bezier(0.25, 0.1, 0.25, 1.0);
  if (word == "soft" || word == "soft-out") return cubic_bezier(0.16, 1.0, 0.3, 1.0);
  if (word == "spring") return Easing(kSpring);
  if (word == "bounce") return Easing::bounce();
  return std::nullopt;
}

std::optional<Easing> Easing::from_css(std::string_view text) {
  const std::string css = lower_ascii(base::trim_ascii_space(text));
  if (css == "linear") return Easing::linear();
  if (css == "ease") return cubic_bezier(0.25, 0.1, 0.25, 1.0);
  if (css == "ease-in") return cubic_bezier(0.42, 0.0, 1.0, 1.0);
  if (css == "ease-out") return cubic_bezier(0.0, 0.0, 0.58, 1.0);
  if (css == "ease-in-out") return cubic_bezier(0.42, 0.0, 0.58, 1.0);
  const auto n = call_arguments(css, "cubic-bezier(", 14);
  if (!n || n->size() != 4) return std::nullopt;
  const double x1 = (*n)[0];
  const double x2 = (*n)[2];
  if (!(x1 >= 0.0 && x1 <= 1.0) || !(x2 >= 0.0 && x2 <= 1.0)) return std::nullopt;
  return cubic_bezier(x1, (*n)[1], x2, (*n)[3]);
}

std::optional<Easing> Easing::from_text(std::string_view text) {
  text = base::trim_ascii_space(text);
  if (auto word = from_word(text)) return word;
  if (const auto n = call_arguments(text, "spring(", 8)) {
    if (n->size() != 2) return std::nullopt;
    return spring((*n)[0], (*n)[1]);
  }
  if (const auto n = call_arguments(text, "cubic-bezier(", 14)) {
    if (n->size() != 4) return std::nullopt;
    return cubic_bezier((*n)[0], (*n)[1], (*n)[2], (*n)[3]);
  }
  return std::nullopt;
}

std::expected<Easing, ContentError> Easing::checked(Easing easing) {
  bool ok = true;
  if (const auto* c = std::get_if<CubicBezier>(&easing.curve)) {
    ok = std::isfinite(c->x1) && std::isfinite(c->y1) && std::isfinite(c->x2) &&
         std::isfinite(c->y2);
  } else if (const auto* s = std::get_if<Spring>(&easing.curve)) {
    ok = std::isfinite(s->damping) && std::isfinite(s->frequency);
  }
  if (!ok) return std::unexpected(ContentError{ContentErrorKind::NotFinite, "easing", 0});
  return easing;
}

}  // namespace model::motion
