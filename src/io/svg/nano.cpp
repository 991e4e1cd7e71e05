#include "io/svg/nano.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/hex.hpp"
#include "base/utf8.hpp"
#include "io/mqli/util.hpp"

namespace io::svg::nano {

namespace {

constexpr double kEps = 1e-12;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kPi = 3.141592653589793;
constexpr double kKappa = 0.5522847493;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sep(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == ',';
}
bool is_space5(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

Pt apply(const Transform& t, Pt p) { return {t.a * p.x + t.c * p.y + t.e, t.b * p.x + t.d * p.y + t.f}; }

double average_scale(const Transform& t) {
  return (std::sqrt(t.a * t.a + t.c * t.c) + std::sqrt(t.b * t.b + t.d * t.d)) / 2;
}

double clamp01(double v) {
  if (std::isnan(v)) return 0;
  return std::clamp(v, 0.0, 1.0);
}

std::uint8_t alpha_byte(double opacity) {
  const double v = opacity * 255;
  if (std::isnan(v)) return 0;
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

// Minimum and maximum that pass over values that are not numbers.
void widen(double& lo, double& hi, double v) {
  if (std::isnan(v)) return;
  if (std::isnan(lo) || v < lo) lo = v;
  if (std::isnan(hi) || v > hi) hi = v;
}

double pow10(int n) {
  // Repeated squaring.
  double result = 1, base = 10;
  unsigned e = static_cast<unsigned>(n < 0 ? -n : n);
  while (e != 0) {
    if (e & 1u) result *= base;
    base *= base;
    e >>= 1u;
  }
  return n < 0 ? 1 / result : result;
}

std::uint8_t channel(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
}

double hue_to_rgb(double m1, double m2, double h) {
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
  if (h * 6 < 1) return m1 + (m2 - m1) * h * 6;
  if (h * 2 < 1) return m2;
  if (h * 3 < 2) return m1 + (m2 - m1) * (2.0 / 3 - h) * 6;
  return m1;
}

// The arguments of rgb(...) and friends: numbers with an optional '%' each.
bool function_arguments(std::string_view body, std::vector<std::pair<double, bool>>& out) {
  std::size_t i = 0;
  while (i < body.size()) {
    const char c = body[i];
    if (is_space5(c) || c == ',' || c == '/') {
      ++i;
      continue;
    }
    const auto number = syntax::parse_number_at(body, i);
    if (!number) return false;
    i = number->second;
    bool percent = false;
    if (i < body.size() && body[i] == '%') {
      percent = true;
      ++i;
    } else if (body.substr(i).starts_with("deg")) {
      i += 3;
    }
    out.emplace_back(number->first, percent);
    if (out.size() > 4) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- values

Scanned scan_number(std::string_view text, std::size_t start) {
  const std::size_t n = text.size();
  std::size_t i = start;
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < n && is_digit(text[i])) ++i;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && is_digit(text[i])) ++i;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E') &&
      !(i + 1 < n && (text[i + 1] == 'm' || text[i + 1] == 'x'))) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < n && is_digit(text[i])) ++i;
  }
  const std::size_t len = std::min<std::size_t>(i - start, 63);
  return {text.substr(start, len), i};
}

double parse_number(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  double sign = 1;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') sign = -1;
    ++i;
  }
  double value = 0;
  bool digits = false;
  while (i < n && is_digit(text[i])) {
    value = value * 10 + (text[i] - '0');
    digits = true;
    ++i;
  }
  if (i < n && text[i] == '.') {
    ++i;
    double f = 0;
    int count = 0;
    while (i < n && is_digit(text[i])) {
      f = f * 10 + (text[i] - '0');
      ++count;
      digits = true;
      ++i;
    }
    if (count > 0) value += f / pow10(count);
  }
  if (!digits) return 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool negative = false;
    if (j < n && (text[j] == '+' || text[j] == '-')) {
      negative = text[j] == '-';
      ++j;
    }
    if (j < n && is_digit(text[j])) {
      std::int64_t e = 0;
      bool fits = true;
      while (j < n && is_digit(text[j])) {
        e = e * 10 + (text[j] - '0');
        if (e > 2147483648LL) fits = false;
        if (!fits) e = 2147483648LL;
        ++j;
      }
      if (!negative && e > 2147483647LL) fits = false;
      if (fits) {
        const int exponent = static_cast<int>(std::clamp<std::int64_t>(negative ? -e : e, -400, 400));
        value *= pow10(exponent);
      }
    }
  }
  return sign * value;
}

Coord parse_coord(std::string_view text) {
  const Scanned s = scan_number(text, 0);
  Coord c{parse_number(s.token), Unit::User};
  const std::string_view rest = text.substr(std::min(s.end, text.size()));
  const char a = rest.size() > 0 ? rest[0] : '\0';
  const char b = rest.size() > 1 ? rest[1] : '\0';
  if (a == '%') c.unit = Unit::Percent;
  else if (a == 'p' && b == 'x') c.unit = Unit::Px;
  else if (a == 'p' && b == 't') c.unit = Unit::Pt;
  else if (a == 'p' && b == 'c') c.unit = Unit::Pc;
  else if (a == 'm' && b == 'm') c.unit = Unit::Mm;
  else if (a == 'c' && b == 'm') c.unit = Unit::Cm;
  else if (a == 'i' && b == 'n') c.unit = Unit::In;
  else if (a == 'e' && b == 'm') c.unit = Unit::Em;
  else if (a == 'e' && b == 'x') c.unit = Unit::Ex;
  return c;
}

ColorValue parse_color_value(std::string_view text) {
  text = base::trim_white_space(text);
  ColorValue out;
  if (text.empty()) return out;
  if (text.front() == '#') {
    const std::string_view hex = text.substr(1);
    std::array<int, 8> d{};
    if (hex.size() != 3 && hex.size() != 4 && hex.size() != 6 && hex.size() != 8) return out;
    for (std::size_t i = 0; i < hex.size(); ++i) {
      d[i] = base::hex_digit_value(hex[i]);
      if (d[i] < 0) return out;
    }
    out.is_color = true;
    if (hex.size() <= 4) {
      out.r = static_cast<std::uint8_t>(d[0] * 17);
      out.g = static_cast<std::uint8_t>(d[1] * 17);
      out.b = static_cast<std::uint8_t>(d[2] * 17);
      out.alpha = hex.size() == 4 ? d[3] * 17 / 255.0 : 1.0;
    } else {
      out.r = static_cast<std::uint8_t>(d[0] * 16 + d[1]);
      out.g = static_cast<std::uint8_t>(d[2] * 16 + d[3]);
      out.b = static_cast<std::uint8_t>(d[4] * 16 + d[5]);
      out.alpha = hex.size() == 8 ? (d[6] * 16 + d[7]) / 255.0 : 1.0;
    }
    return out;
  }
  const std::size_t open = text.find('(');
  if (open != std::string_view::npos) {
    if (text.back() != ')') return out;
    std::string fn(text.substr(0, open));
    for (char& c : fn)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::vector<std::pair<double, bool>> args;
    if (!function_arguments(text.substr(open + 1, text.size() - open - 2), args)) return out;
    if (args.size() != 3 && args.size() != 4) return out;
    double alpha = 1;
    if (args.size() == 4) alpha = clamp01(args[3].second ? args[3].first / 100 : args[3].first);
    if (fn == "rgb" || fn == "rgba") {
      double c[3];
      for (int i = 0; i < 3; ++i)
        c[i] = args[std::size_t(i)].second ? args[std::size_t(i)].first * 255 / 100
                                           : args[std::size_t(i)].first;
      out = {channel(c[0]), channel(c[1]), channel(c[2]), alpha, true};
      return out;
    }
    if (fn == "hsl" || fn == "hsla") {
      double h = std::fmod(args[0].first, 360.0);
      if (h < 0) h += 360;
      h /= 360;
      const double s = clamp01(args[1].first / 100);
      const double l = clamp01(args[2].first / 100);
      const double m2 = l <= 0.5 ? l * (s + 1) : l + s - l * s;
      const double m1 = l * 2 - m2;
      out = {channel(hue_to_rgb(m1, m2, h + 1.0 / 3) * 255), channel(hue_to_rgb(m1, m2, h) * 255),
             channel(hue_to_rgb(m1, m2, h - 1.0 / 3) * 255), alpha, true};
      return out;
    }
    return out;
  }
  // Keywords: letters only.
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return out;
  if (const auto named = mqli::util::parse_css_colour(text)) {
    out = {named->r, named->g, named->b, named->a / 255.0, true};
  }
  return out;
}

std::string parse_url_ref(std::string_view text) {
  std::size_t i = std::min<std::size_t>(4, text.size());
  if (i < text.size() && text[i] == '#') ++i;
  const std::size_t close = text.find(')', i);
  return std::string(text.substr(i, (close == std::string_view::npos ? text.size() : close) - i));
}

std::pair<Pt, Pt> cubic_bounds(Pt p0, Pt p1, Pt p2, Pt p3) {
  Pt lo{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
  Pt hi = lo;
  widen(lo.x, hi.x, p0.x);
  widen(lo.x, hi.x, p3.x);
  widen(lo.y, hi.y, p0.y);
  widen(lo.y, hi.y, p3.y);
  const auto inside = [&](Pt p) { return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y; };
  if (inside(p1) && inside(p2)) return {lo, hi};
  const auto axis = [](double z0, double z1, double z2, double z3, double& l, double& h) {
    const double a = -3 * z0 + 9 * z1 - 9 * z2 + 3 * z3;
    const double b = 6 * z0 - 12 * z1 + 6 * z2;
    const double c = 3 * z1 - 3 * z0;
    double ts[2];
    int count = 0;
    if (std::fabs(a) < kEps) {
      if (std::fabs(b) > kEps) ts[count++] = -c / b;
    } else {
      const double disc = b * b - 4 * c * a;
      if (disc > kEps) {
        const double root = std::sqrt(disc);
        ts[count++] = (-b + root) / (2 * a);
        ts[count++] = (-b - root) / (2 * a);
      }
    }
    for (int k = 0; k < count; ++k) {
      const double t = ts[k];
      if (t > kEps && t < 1 - kEps) {
        const double u = 1 - t;
        widen(l, h, u * u * u * z0 + 3 * u * u * t * z1 + 3 * u * t * t * z2 + t * t * t * z3);
      }
    }
  };
  axis(p0.x, p1.x, p2.x, p3.x, lo.x, hi.x);
  axis(p0.y, p1.y, p2.y, p3.y, lo.y, hi.y);
  return {lo, hi};
}

// ---------------------------------------------------------------- frames

SvgElementModel::SvgElementModel() { styles.emplace_back(); }

void SvgElementModel::push_style() {
  style_changed = true;
  if (head + 1 >= kMaxStyles) {
    ++refused_pushes;
    return;
  }
  if (styles.size() <= head + 1) {
    styles.push_back(styles[head]);
  } else {
    styles[head + 1] = styles[head];
  }
  ++head;
}

void SvgElementModel::pop_style() {
  style_changed = true;
  if (refused_pushes > 0) {
    --refused_pushes;
    return;
  }
  if (head > 0) --head;
}

std::uint32_t SvgElementModel::snapshot_style() {
  // A frame equal to the last snapshot shares it: a file of a million empty
  // groups keeps one.
  if (style_snapshots.empty() ||
      (style_changed && !(style_snapshots.back() == styles[head]))) {
    style_snapshots.push_back(styles[head]);
  }
  style_changed = false;
  return static_cast<std::uint32_t>(style_snapshots.size() - 1);
}

void SvgElementModel::record_element(std::uint32_t entry) {
  element_styles.push_back(entry);
  ++element_count;
}

// ---------------------------------------------------------------- outlines

void SvgElementModel::move_to(Pt p) {
  if (points.empty()) points.push_back(p);
  else points.back() = p;
}

void SvgElementModel::line_to(Pt q) {
  if (points.empty()) return;
  const Pt p = points.back();
  const Pt d{(q.x - p.x) / 3, (q.y - p.y) / 3};
  points.push_back({p.x + d.x, p.y + d.y});
  points.push_back({q.x - d.x, q.y - d.y});
  points.push_back(q);
}

void SvgElementModel::cubic_to(Pt c1, Pt c2, Pt end) {
  if (points.empty()) return;
  points.push_back(c1);
  points.push_back(c2);
  points.push_back(end);
}

void SvgElementModel::quad_to(Pt s, Pt c, Pt e) {
  if (points.empty()) return;
  points.push_back({s.x + 2.0 / 3.0 * (c.x - s.x), s.y + 2.0 / 3.0 * (c.y - s.y)});
  points.push_back({e.x + 2.0 / 3.0 * (c.x - e.x), e.y + 2.0 / 3.0 * (c.y - e.y)});
  points.push_back(e);
}

void SvgElementModel::add_subpath(bool closed) {
  if (points.size() < 4) return;
  if (closed) line_to(points.front());
  if ((points.size() - 1) % 3 != 0) return;
  // Every reader starts its next outline afresh, so the list itself is
  // handed over: a path of a million segments is not held twice.
  SvgSubpath sub;
  sub.closed = closed;
  const Transform& t = styles[head].transform;
  for (Pt& p : points) p = apply(t, p);
  sub.points = std::move(points);
  points.clear();
  subpaths.push_back(std::move(sub));
}

std::optional<SvgNode> SvgElementModel::finish_node() {
  if (subpaths.empty()) return std::nullopt;
  const SvgStyle& s = styles[head];
  SvgNode node;
  node.id = s.id;
  node.subpaths = std::move(subpaths);
  subpaths.clear();
  node.fill_gradient = s.fill_gradient;
  node.stroke_gradient = s.stroke_gradient;
  const double scale = average_scale(s.transform);
  node.dashes = s.dashes;
  for (double& d : node.dashes) d *= scale;
  node.transform = s.transform;
  node.stroke_width = s.stroke_width * scale;
  node.miter_limit = s.miter_limit;
  node.opacity = s.opacity;
  node.fill_rule = s.fill_rule;
  node.visible = s.visible;
  node.fill = {s.fill_kind, s.fill_color.r, s.fill_color.g, s.fill_color.b, alpha_byte(s.fill_opacity)};
  node.stroke = {s.stroke_kind, s.stroke_color.r, s.stroke_color.g, s.stroke_color.b,
                 alpha_byte(s.stroke_opacity)};
  node.line_join = s.line_join;
  node.line_cap = s.line_cap;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Pt lo{nan, nan}, hi{nan, nan};
  for (const SvgSubpath& sub : node.subpaths) {
    for (std::size_t i = 0; i + 3 < sub.points.size(); i += 3) {
      const auto [a, b] = cubic_bounds(sub.points[i], sub.points[i + 1], sub.points[i + 2],
                                       sub.points[i + 3]);
      widen(lo.x, hi.x, a.x);
      widen(lo.x, hi.x, b.x);
      widen(lo.y, hi.y, a.y);
      widen(lo.y, hi.y, b.y);
    }
  }
  node.bounds_min = {std::isnan(lo.x) ? 0 : lo.x, std::isnan(lo.y) ? 0 : lo.y};
  node.bounds_max = {std::isnan(hi.x) ? 0 : hi.x, std::isnan(hi.y) ? 0 : hi.y};
  return node;
}

// ---------------------------------------------------------------- attributes

double SvgElementModel::diagonal() const {
  return std::sqrt(view_width * view_width + view_height * view_height) / kSqrt2;
}

double SvgElementModel::to_px(Coord c, double origin, double extent) const {
  const double v = c.value;
  switch (c.unit) {
    case Unit::User:
    case Unit::Px:
      return v;
    case Unit::Pt:
      return v / 72 * 96;
    case Unit::Pc:
      return v / 6 * 96;
    case Unit::Mm:
      return v / 25.4 * 96;
    case Unit::Cm:
      return v / 2.54 * 96;
    case Unit::In:
      return v * 96;
    case Unit::Percent:
      return origin + v / 100 * extent;
    case Unit::Em:
      return v * styles[head].font_size;
    case Unit::Ex:
      return v * styles[head].font_size * 0.52;
  }
  return v;
}

void SvgElementModel::set_paint(bool fill, std::string_view value) {
  SvgStyle& s = styles[head];
  std::uint8_t& kind = fill ? s.fill_kind : s.stroke_kind;
  if (value == "none") {
    kind = 0;
  } else if (value.starts_with("url(")) {
    kind = 2;
    (fill ? s.fill_gradient : s.stroke_gradient) = parse_url_ref(value);
  } else {
    kind = 1;
    const ColorValue c = parse_color_value(value);
    (fill ? s.fill_color : s.stroke_color) = {c.r, c.g, c.b};
    if (c.alpha < 1) {
      double& opacity = fill ? s.fill_opacity : s.stroke_opacity;
      opacity = clamp01(opacity * c.alpha);
    }
  }
}

void SvgElementModel::read_dashes(std::string_view value) {
  SvgStyle& s = styles[head];
  s.dashes.clear();
  if (!value.empty() && value.front() == 'n') return;
  std::size_t i = 0;
  double sum = 0;
  while (i < value.size() && s.dashes.size() < kMaxDashes) {
    while (i < value.size() && is_sep(value[i])) ++i;
    if (i >= value.size()) break;
    std::size_t j = i;
    while (j < value.size() && !is_sep(value[j])) ++j;
    const double d = std::fabs(to_px(parse_coord(value.substr(i, j - i)), 0, diagonal()));
    s.dashes.push_back(d);
    sum += d;
    i = j;
  }
  if (!(sum > 1e-6)) s.dashes.clear();
}

void SvgElementModel::apply_class(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size()) {
    std::size_t at = i;
    const char32_t c = base::decode_utf8(value, at);
    if (base::is_white_space(c)) {
      i = at;
      continue;
    }
    std::size_t j = i;
    while (j < value.size()) {
      std::size_t next = j;
      if (base::is_white_space(base::decode_utf8(value, next))) break;
      j = next;
    }
    const std::string_view name = value.substr(i, j - i);
    i = j;
    const auto found = rules_by_class_.find(name);
    if (found == rules_by_class_.end()) continue;
    // Copied: a declaration may not add rules, but keep the loop plain.
    const std::vector<std::size_t> order = found->second;
    for (std::size_t k = order.size(); k > 0; --k) {
      apply_declarations(class_rules[order[k - 1]].declarations);
    }
  }
}

bool SvgElementModel::parse_attribute(std::string_view name, std::string_view value) {
  style_changed = true;
  SvgStyle& s = styles[head];
  if (name == "id") {
    s.id = std::string(value);
  } else if (name == "fill") {
    set_paint(true, value);
  } else if (name == "stroke") {
    set_paint(false, value);
  } else if (name == "style") {
    apply_declarations(value);
  } else if (name == "class") {
    apply_class(value);
  } else if (name == "offset") {
    s.stop_offset = to_px(parse_coord(value), 0, 1);
  } else if (name == "display") {
    if (value == "none") s.visible = 0;
  } else if (name == "opacity") {
    s.opacity = clamp01(parse_number(value));
  } else if (name == "fill-rule") {
    s.fill_rule = value == "evenodd" ? 1 : 0;
  } else if (name == "font-size") {
    s.font_size = to_px(parse_coord(value), 0, diagonal());
  } else if (name == "transform") {
    s.transform = syntax::then(syntax::parse_transform(value), s.transform);
  } else if (name == "stop-color") {
    const ColorValue c = parse_color_value(value);
    s.stop_color = {c.r, c.g, c.b};
  } else if (name == "paint-order") {
  } else if (name == "fill-opacity") {
    s.fill_opacity = clamp01(parse_number(value));
  } else if (name == "stroke-width") {
    s.stroke_width = to_px(parse_coord(value), 0, diagonal());
  } else if (name == "stop-opacity") {
    s.stop_opacity = clamp01(parse_number(value));
  } else if (name == "stroke-opacity") {
    s.stroke_opacity = clamp01(parse_number(value));
  } else if (name == "stroke-linecap") {
    s.line_cap = value == "round" ? 1 : value == "square" ? 2 : 0;
  } else if (name == "stroke-linejoin") {
    s.line_join = value == "round" ? 1 : value == "bevel" ? 2 : 0;
  } else if (name == "stroke-dasharray") {
    read_dashes(value);
  } else if (name == "stroke-dashoffset") {
  } else if (name == "stroke-miterlimit") {
    const double m = parse_number(value);
    s.miter_limit = m > 0 ? m : 0;
  } else {
    return false;
  }
  return true;
}

void SvgElementModel::apply_declarations(std::string_view text) {
  constexpr std::string_view kTrim = "\t\n\r :";
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t semi = text.find(';', from);
    if (semi == std::string_view::npos) semi = text.size();
    std::string_view piece = base::trim_white_space(text.substr(from, semi - from));
    from = semi + 1;
    if (piece.empty()) continue;
    const std::size_t colon = piece.find(':');
    std::string_view name = piece.substr(0, colon);
    std::string_view value =
        colon == std::string_view::npos ? std::string_view() : piece.substr(colon + 1);
    while (!name.empty() && kTrim.find(name.back()) != std::string_view::npos) name.remove_suffix(1);
    while (!value.empty() && kTrim.find(value.front()) != std::string_view::npos)
      value.remove_prefix(1);
    (void)parse_attribute(name, value);
  }
}

void SvgElementModel::add_style_sheet(std::string_view text) {
  if (!in_style || text.empty()) return;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    std::vector<std::string_view> names;
    bool opened = false;
    while (i < n) {
      while (i < n && is_sep(text[i])) ++i;
      if (i >= n) break;
      if (text[i] == '{') {
        opened = true;
        ++i;
        break;
      }
      const std::size_t start = i;
      while (i < n && !is_sep(text[i]) && text[i] != '{') ++i;
      const std::string_view token = text.substr(start, i - start);
      if (token.front() == '.' && names.size() < 32) names.push_back(token.substr(1));
    }
    if (!opened) return;
    std::size_t close = text.find('}', i);
    if (close == std::string_view::npos) close = n;
    const std::string_view declarations = text.substr(i, close - i);
    for (const std::string_view name : names) {
      rules_by_class_[std::string(name)].push_back(class_rules.size());
      class_rules.push_back({std::string(name), std::string(declarations)});
    }
    i = close + 1;
  }
}

// ---------------------------------------------------------------- shapes

void SvgElementModel::read_rect(const Attributes& attributes) {
  double x = 0, y = 0, w = 0, h = 0, rx = -1, ry = -1;
  for (const auto& a : attributes) {
    if (parse_attribute(a.name, a.value)) continue;
    if (a.name == "x") x = to_px(parse_coord(a.value), view_min_x, view_width);
    else if (a.name == "y") y = to_px(parse_coord(a.value), view_min_y, view_height);
    else if (a.name == "width") w = to_px(parse_coord(a.value), 0, view_width);
    else if (a.name == "height") h = to_px(parse_coord(a.value), 0, view_height);
    else if (a.name == "rx") rx = std::fabs(to_px(parse_coord(a.value), 0, view_width));
    else if (a.name == "ry") ry = std::fabs(to_px(parse_coord(a.value), 0, view_height));
  }
  if (rx < 0 && ry > 0) rx = ry;
  if (ry < 0 && rx > 0) ry = rx;
  rx = std::min(w / 2, std::max(rx, 0.0));
  ry = std::min(h / 2, std::max(ry, 0.0));
  if (w == 0 || h == 0) return;
  points.clear();
  if (rx < 0.00001 || ry < 0.0001) {
    move_to({x, y});
    line_to({x + w, y});
    line_to({x + w, y + h});
    line_to({x, y + h});
  } else {
    const double k = 1 - kKappa;
    move_to({x + rx, y});
    line_to({x + w - rx, y});
    cubic_to({x + w - rx * k, y}, {x + w, y + ry * k}, {x + w, y + ry});
    line_to({x + w, y + h - ry});
    cubic_to({x + w, y + h - ry * k}, {x + w - rx * k, y + h}, {x + w - rx, y + h});
    line_to({x + rx, y + h});
    cubic_to({x + rx * k, y + h}, {x, y + h - ry * k}, {x, y + h - ry});
    line_to({x, y + ry});
    cubic_to({x, y + ry * k}, {x + rx * k, y}, {x + rx, y});
  }
  add_subpath(true);
}

void SvgElementModel::ellipse_outline(double cx, double cy, double rx, double ry) {
  points.clear();
  const double k = kKappa;
  points = {{cx + rx, cy},          {cx + rx, cy + ry * k}, {cx + rx * k, cy + ry},
            {cx, cy + ry},          {cx - rx * k, cy + ry}, {cx - rx, cy + ry * k},
            {cx - rx, cy},          {cx - rx, cy - ry * k}, {cx - rx * k, cy - ry},
            {cx, cy - ry},          {cx + rx * k, cy - ry}, {cx + rx, cy - ry * k},
            {cx + rx, cy}};
  add_subpath(true);
}

void SvgElementModel::read_circle(const Attributes& attributes) {
  double cx = 0, cy = 0, r = 0;
  for (const auto& a : attributes) {
    if (parse_attribute(a.name, a.value)) continue;
    if (a.name == "cx") cx = to_px(parse_coord(a.value), view_min_x, view_width);
    else if (a.name == "cy") cy = to_px(parse_coord(a.value), view_min_y, view_height);
    else if (a.name == "r") r = std::fabs(to_px(parse_coord(a.value), 0, diagonal()));
  }
  if (r > 0) ellipse_outline(cx, cy, r, r);
}

void SvgElementModel::read_ellipse(const Attributes& attributes) {
  double cx = 0, cy = 0, rx = 0, ry = 0;
  for (const auto& a : attributes) {
    if (parse_attribute(a.name, a.value)) continue;
    if (a.name == "cx") cx = to_px(parse_coord(a.value), view_min_x, view_width);
    else if (a.name == "cy") cy = to_px(parse_coord(a.value), view_min_y, view_height);
    else if (a.name == "rx") rx = std::fabs(to_px(parse_coord(a.value), 0, view_width));
    else if (a.name == "ry") ry = std::fabs(to_px(parse_coord(a.value), 0, view_height));
  }
  if (rx > 0 && ry > 0) ellipse_outline(cx, cy, rx, ry);
}

void SvgElementModel::read_line(const Attributes& attributes) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  for (const auto& a : attributes) {
    if (parse_attribute(a.name, a.value)) continue;
    if (a.name == "x1") x1 = to_px(parse_coord(a.value), view_min_x, view_width);
    else if (a.name == "y1") y1 = to_px(parse_coord(a.value), view_min_y, view_height);
    else if (a.name == "x2") x2 = to_px(parse_coord(a.value), view_min_x, view_width);
    else if (a.name == "y2") y2 = to_px(parse_coord(a.value), view_min_y, view_height);
  }
  points.clear();
  move_to({x1, y1});
  line_to({x2, y2});
  add_subpath(false);
}

void SvgElementModel::read_poly(const Attributes& attributes, bool closed) {
  points.clear();
  for (const auto& a : attributes) {
    if (parse_attribute(a.name, a.value)) continue;
    if (a.name != "points") continue;
    const std::string_view t = a.value;
    std::size_t i = 0;
    double pending = 0;
    bool has_pending = false;
    bool first = points.empty();
    const auto take = [&](double v) {
      if (!has_pending) {
        pending = v;
        has_pending = true;
        return;
      }
      const Pt p{pending, v};
      has_pending = false;
      if (first) {
        move_to(p);
        first = false;
      } else {
        line_to(p);
      }
    };
    while (i < t.size()) {
      bool skipped = false;
      while (i < t.size() && is_sep(t[i])) {
        ++i;
        skipped = true;
      }
      if (i >= t.size()) {
        if (skipped) take(0);
        break;
      }
      const char c = t[i];
      if (c == '+' || c == '-' || c == '.' || is_digit(c)) {
        const Scanned s = scan_number(t, i);
        take(parse_number(s.token));
        i = s.end;
      } else {
        take(parse_number(t.substr(i, 1)));
        ++i;
      }
    }
  }
  add_subpath(closed);
}

// ---------------------------------------------------------------- path data

void SvgElementModel::read_path(const Attributes& attributes) {
  const std::string* d = nullptr;
  for (const auto& a : attributes) {
    if (a.name == "d") {
      d = &a.value;
      continue;
    }
    (void)parse_attribute(a.name, a.value);
  }
  if (d) parse_path_data(*d);
}

namespace {

int argument_count(char c) {
  switch (c) {
    case 'A': case 'a': return 7;
    case 'C': case 'c': return 6;
    case 'H': case 'h': case 'V': case 'v': return 1;
    case 'L': case 'l': case 'M': case 'm': case 'T': case 't': return 2;
    case 'Q': case 'q': case 'S': case 's': return 4;
    case 'Z': case 'z': return 0;
    default: return -1;
  }
}

double vector_angle(double ux, double uy, double vx, double vy) {
  const double r = (ux * vx + uy * vy) / (std::sqrt(ux * ux + uy * uy) * std::sqrt(vx * vx + vy * vy));
  const double c = std::isnan(r) ? 1 : std::clamp(r, -1.0, 1.0);
  const double a = std::acos(c);
  return ux * vy < uy * vx ? -a : a;
}

}  // namespace

void SvgElementModel::parse_path_data(std::string_view text) {
  points.clear();
  char cmd = 0;
  int wanted = 0;
  double args[7];
  int count = 0;
  Pt cp{0, 0}, cp2{0, 0};
  bool moved = false;
  const std::size_t n = text.size();
  std::size_t i = 0;

  const auto arc = [&](double rx, double ry, double rotation, double large_flag,
                       double sweep_flag, double x2, double y2) {
    const double x1 = cp.x, y1 = cp.y;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    const double phi = rotation / 180 * kPi;
    const bool large = std::fabs(large_flag) > 1e-6;
    const bool sweep = std::fabs(sweep_flag) > 1e-6;
    const double dx = x1 - x2, dy = y1 - y2;
    if (std::sqrt(dx * dx + dy * dy) < 1e-6 || rx < 1e-6 || ry < 1e-6) {
      line_to({x2, y2});
      return;
    }
    const double cs = std::cos(phi), sn = std::sin(phi);
    const double x1p = cs * dx / 2 + sn * dy / 2;
    const double y1p = -sn * dx / 2 + cs * dy / 2;
    const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
    if (lambda > 1) {
      rx *= std::sqrt(lambda);
      ry *= std::sqrt(lambda);
    }
    double sa = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    if (sa < 0) sa = 0;
    const double sb = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    double s = sb > 0 ? std::sqrt(sa / sb) : 0;
    if (large == sweep) s = -s;
    const double cxp = s * rx * y1p / ry;
    const double cyp = -s * ry * x1p / rx;
    const double cx = (x1 + x2) / 2 + cs * cxp - sn * cyp;
    const double cy = (y1 + y2) / 2 + sn * cxp + cs * cyp;
    const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
    const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
    const double theta1 = vector_angle(1, 0, ux, uy);
    double delta = vector_angle(ux, uy, vx, vy);
    if (!sweep && delta > 0) delta -= 6.283185307179586;
    if (sweep && delta < 0) delta += 6.283185307179586;
    double segments = std::floor(std::fabs(delta) / 1.5707963267948966) + 1;
    if (!(segments >= 1)) segments = 1;
    // A full turn is five pieces; a NaN angle must not make more.
    if (segments > 5) segments = 5;
    const int count_segments = static_cast<int>(segments);
    double h = delta / count_segments / 2;
    if (std::fabs(h) < 0.001) h = h / 2;
    else h = (1 - std::cos(h)) / std::sin(h);
    double kappa = std::fabs(4.0 / 3.0 * h);
    if (delta < 0) kappa = -kappa;
    Pt prev, prev_tan;
    for (int k = 0; k <= count_segments; ++k) {
      const double a = theta1 + delta * k / count_segments;
      const double ex = std::cos(a) * rx, ey = std::sin(a) * ry;
      const Pt p{cs * ex - sn * ey + cx, sn * ex + cs * ey + cy};
      const double tx = -std::sin(a) * rx * kappa, ty = std::cos(a) * ry * kappa;
      const Pt tan{cs * tx - sn * ty, sn * tx + cs * ty};
      if (k > 0) {
        cubic_to({prev.x + prev_tan.x, prev.y + prev_tan.y}, {p.x - tan.x, p.y - tan.y}, p);
      }
      prev = p;
      prev_tan = tan;
    }
  };

  const auto execute = [&] {
    const bool rel = cmd >= 'a' && cmd <= 'z';
    const double ox = rel ? cp.x : 0, oy = rel ? cp.y : 0;
    switch (cmd) {
      case 'M': case 'm': {
        const Pt p{args[0] + ox, args[1] + oy};
        move_to(p);
        cp = cp2 = p;
        moved = true;
        cmd = rel ? 'l' : 'L';
        break;
      }
      case 'L': case 'l': {
        const Pt p{args[0] + ox, args[1] + oy};
        line_to(p);
        cp = cp2 = p;
        break;
      }
      case 'H': case 'h': {
        const Pt p{args[0] + ox, cp.y};
        line_to(p);
        cp = cp2 = p;
        break;
      }
      case 'V': case 'v': {
        const Pt p{cp.x, args[0] + oy};
        line_to(p);
        cp = cp2 = p;
        break;
      }
      case 'C': case 'c': {
        const Pt c1{args[0] + ox, args[1] + oy}, c2{args[2] + ox, args[3] + oy},
            e{args[4] + ox, args[5] + oy};
        cubic_to(c1, c2, e);
        cp = e;
        cp2 = c2;
        break;
      }
      case 'S': case 's': {
        const Pt c2{args[0] + ox, args[1] + oy}, e{args[2] + ox, args[3] + oy};
        cubic_to({2 * cp.x - cp2.x, 2 * cp.y - cp2.y}, c2, e);
        cp = e;
        cp2 = c2;
        break;
      }
      case 'Q': case 'q': {
        const Pt c{args[0] + ox, args[1] + oy}, e{args[2] + ox, args[3] + oy};
        quad_to(cp, c, e);
        cp = e;
        cp2 = c;
        break;
      }
      case 'T': case 't': {
        const Pt c{2 * cp.x - cp2.x, 2 * cp.y - cp2.y}, e{args[0] + ox, args[1] + oy};
        quad_to(cp, c, e);
        cp = e;
        cp2 = c;
        break;
      }
      case 'A': case 'a': {
        const Pt e{args[5] + ox, args[6] + oy};
        arc(args[0], args[1], args[2], args[3], args[4], e.x, e.y);
        cp = cp2 = e;
        break;
      }
      default:
        break;
    }
  };

  while (i < n) {
    if (is_sep(text[i])) {
      ++i;
      continue;
    }
    const char c = text[i];
    bool coordinate = false;
    double value = 0;
    if ((cmd == 'A' || cmd == 'a') && (count == 3 || count == 4) && (c == '0' || c == '1')) {
      coordinate = true;
      value = c - '0';
      ++i;
    } else if (c == '+' || c == '-' || c == '.' || is_digit(c)) {
      const Scanned s = scan_number(text, i);
      std::size_t k = 0;
      if (k < s.token.size() && (s.token[k] == '+' || s.token[k] == '-')) ++k;
      coordinate = k < s.token.size() && (is_digit(s.token[k]) || s.token[k] == '.');
      if (coordinate) value = parse_number(s.token);
      i = coordinate ? s.end : i + 1;
    } else {
      ++i;
    }
    if (coordinate) {
      if (cmd == 0 || wanted == 0) continue;
      args[count++] = value;
      if (count == wanted) {
        execute();
        count = 0;
      }
      continue;
    }
    if (c == 'M' || c == 'm') {
      if (!points.empty()) add_subpath(false);
      points.clear();
      count = 0;
    } else if (!moved) {
      cmd = 0;
      continue;
    } else if (c == 'Z' || c == 'z') {
      if (!points.empty()) {
        cp = cp2 = points.front();
        add_subpath(true);
      }
      points.clear();
      move_to(cp);
      count = 0;
    }
    const int w = argument_count(c);
    if (w < 0) {
      cmd = 0;
      count = 0;
      continue;
    }
    cmd = c;
    wanted = w;
    count = 0;
  }
  if (!points.empty()) add_subpath(false);
}

// ---------------------------------------------------------------- gradients

void SvgElementModel::read_gradient(const Attributes& attributes, std::uint8_t kind) {
  SvgGradientDef def;
  def.kind = kind;
  std::optional<std::string_view> href, xlink_href;
  for (const auto& a : attributes) {
    if (a.name == "id") {
      def.id = a.value;
      continue;
    }
    if (parse_attribute(a.name, a.value)) continue;
    if (a.name == "x1") def.x1 = parse_coord(a.value);
    else if (a.name == "y1") def.y1 = parse_coord(a.value);
    else if (a.name == "x2") def.x2 = parse_coord(a.value);
    else if (a.name == "y2") def.y2 = parse_coord(a.value);
    else if (a.name == "cx") def.cx = parse_coord(a.value);
    else if (a.name == "cy") def.cy = parse_coord(a.value);
    else if (a.name == "r") def.r = parse_coord(a.value);
    else if (a.name == "xlink:href") xlink_href = a.value;
    else if (a.name == "href") href = a.value;
    else if (a.name == "gradientUnits") def.units = a.value == "objectBoundingBox" ? 1 : 0;
    else if (a.name == "gradientTransform") def.transform = syntax::parse_transform(a.value);
  }
  // The plain spelling of SVG 2 wins over the older one when both are given.
  if (const auto chosen = href ? href : xlink_href; chosen && !chosen->empty()) {
    def.href = std::string(chosen->substr(1));
  }
  const std::string id = def.id;
  gradients.push_back(std::move(def));
  if (!id.empty()) gradient_ids[id] = gradients.size() - 1;
}

void SvgElementModel::read_stop(const Attributes& attributes) {
  SvgStyle& s = styles[head];
  s.stop_color = {0, 0, 0};
  s.stop_opacity = 1;
  s.stop_offset = 0;
  for (const auto& a : attributes) (void)parse_attribute(a.name, a.value);
  if (gradients.empty()) return;
  const SvgStyle& now = styles[head];
  SvgGradientStop stop{now.stop_offset, now.stop_color.r, now.stop_color.g, now.stop_color.b,
                       alpha_byte(now.stop_opacity)};
  auto& stops = gradients.back().stops;
  const auto at = std::upper_bound(stops.begin(), stops.end(), stop.offset,
                                   [](double v, const SvgGradientStop& s2) { return v < s2.offset; });
  stops.insert(at, stop);
}

const SvgGradientDef* SvgElementModel::find_gradient(std::string_view id) const {
  if (id.empty()) return nullptr;
  const auto found = gradient_ids.find(id);
  if (found == gradient_ids.end()) return nullptr;
  return &gradients[found->second];
}

SvgPaint SvgElementModel::resolve_paint(std::uint8_t kind, const PaintBytes& colour,
                                        std::string_view gradient, const SvgNode& node,
                                        bool& missing) const {
  SvgPaint out;
  if (kind == 0) return out;
  if (kind == 1) {
    out.kind = SvgPaint::Kind::Color;
    out.r = colour.r;
    out.g = colour.g;
    out.b = colour.b;
    out.a = colour.a;
    return out;
  }
  const Transform& t = node.transform;
  const double det = t.a * t.d - t.c * t.b;
  if (!(std::fabs(det) > 1e-12)) {
    missing = true;
    return out;
  }
  const Transform inv{t.d / det,  -t.b / det, -t.c / det, t.a / det, (t.c * t.f - t.d * t.e) / det,
                      (t.b * t.e - t.a * t.f) / det};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Pt lo{nan, nan}, hi{nan, nan};
  for (const SvgSubpath& sub : node.subpaths) {
    if (sub.points.size() < 4) continue;
    for (std::size_t i = 0; i + 3 < sub.points.size(); i += 3) {
      const auto [a, b] = cubic_bounds(apply(inv, sub.points[i]), apply(inv, sub.points[i + 1]),
                                       apply(inv, sub.points[i + 2]), apply(inv, sub.points[i + 3]));
      widen(lo.x, hi.x, a.x);
      widen(lo.x, hi.x, b.x);
      widen(lo.y, hi.y, a.y);
      widen(lo.y, hi.y, b.y);
    }
  }
  if (std::isnan(lo.x)) lo.x = 0;
  if (std::isnan(lo.y)) lo.y = 0;
  if (std::isnan(hi.x)) hi.x = 0;
  if (std::isnan(hi.y)) hi.y = 0;
  const SvgGradientDef* def = find_gradient(gradient);
  if (!def) {
    missing = true;
    return out;
  }
  const SvgGradientDef* with_stops = def;
  for (int steps = 0; with_stops->stops.empty(); ++steps) {
    const SvgGradientDef* next = find_gradient(with_stops->href);
    if (!next || next == with_stops || next == def || steps >= 32) {
      missing = true;
      return out;
    }
    with_stops = next;
  }
  double ox, oy, w, h;
  if (def->units == 1) {
    ox = lo.x;
    oy = lo.y;
    w = hi.x - lo.x;
    h = hi.y - lo.y;
  } else {
    ox = view_min_x;
    oy = view_min_y;
    w = view_width;
    h = view_height;
  }
  const double diag = std::sqrt(w * w + h * h) / kSqrt2;
  const auto pos = [&](Coord c, double origin, double size) {
    if (def->units == 1 && c.unit == Unit::User) return origin + c.value * size;
    return to_px(c, origin, size);
  };
  Transform axis;
  if (def->kind == 0) {
    const double x1 = pos(def->x1, ox, w), y1 = pos(def->y1, oy, h);
    const double x2 = pos(def->x2, ox, w), y2 = pos(def->y2, oy, h);
    const double dx = x2 - x1, dy = y2 - y1;
    axis = {dy, -dx, dx, dy, x1, y1};
  } else {
    const double cx = pos(def->cx, ox, w), cy = pos(def->cy, oy, h);
    const double r = def->units == 1 && def->r.unit == Unit::User ? def->r.value * diag
                                                                   : to_px(def->r, 0, diag);
    axis = {r, 0, 0, r, cx, cy};
  }
  // A gradientTransform in bounding-box units acts in the box's unit square,
  // not in user space.
  Transform own = def->transform;
  if (def->units == 1 && !(def->transform == Transform{}) && std::fabs(w) > 1e-12 &&
      std::fabs(h) > 1e-12) {
    const Transform to_box{w, 0, 0, h, ox, oy};
    const Transform from_box{1 / w, 0, 0, 1 / h, -ox / w, -oy / h};
    own = syntax::then(syntax::then(from_box, def->transform), to_box);
  }
  Transform m = syntax::then(syntax::then(axis, own), node.transform);
  if (view) {
    m = syntax::then(m, Transform{1, 0, 0, 1, view->tx, view->ty});
    m = syntax::then(m, Transform{view->sx, 0, 0, view->sy, 0, 0});
  }
  out.kind = SvgPaint::Kind::Gradient;
  out.stops = with_stops->stops;
  out.transform = m;
  out.gradient_kind = def->kind;
  return out;
}

// ---------------------------------------------------------------- events

bool SvgElementModel::read_shape(std::string_view name, const Attributes& attributes) {
  if (name == "path") read_path(attributes);
  else if (name == "rect") read_rect(attributes);
  else if (name == "circle") read_circle(attributes);
  else if (name == "ellipse") read_ellipse(attributes);
  else if (name == "line") read_line(attributes);
  else if (name == "polyline") read_poly(attributes, false);
  else if (name == "polygon") read_poly(attributes, true);
  else return false;
  return true;
}

std::optional<std::size_t> SvgElementModel::start_element(std::string_view name,
                                                          const Attributes& attributes) {
  if (in_defs) {
    if (name == "style") in_style = true;
    else if (name == "linearGradient") read_gradient(attributes, 0);
    else if (name == "radialGradient") read_gradient(attributes, 1);
    else if (name == "stop") read_stop(attributes);
    record_element(kNoStyle);
    return std::nullopt;
  }
  if (name == "path" || name == "rect" || name == "circle" || name == "ellipse" ||
      name == "line" || name == "polyline" || name == "polygon") {
    push_style();
    (void)read_shape(name, attributes);
    std::optional<std::size_t> number;
    if (auto node = finish_node()) {
      nodes.push_back(std::move(*node));
      number = nodes.size() - 1;
    }
    pop_style();
    record_element(kNoStyle);
    return number;
  }
  if (name == "stop") {
    read_stop(attributes);
    record_element(kNoStyle);
    return std::nullopt;
  }
  if (name == "g") {
    push_style();
    for (const auto& a : attributes) (void)parse_attribute(a.name, a.value);
  } else if (name == "svg") {
    for (const auto& a : attributes) {
      if (parse_attribute(a.name, a.value)) continue;
      if (a.name == "width") {
        width = to_px(parse_coord(a.value), 0, 0);
      } else if (a.name == "height") {
        height = to_px(parse_coord(a.value), 0, 0);
      } else if (a.name == "viewBox") {
        const std::string_view v = a.value;
        double* slots[4] = {&view_min_x, &view_min_y, &view_width, &view_height};
        std::size_t i = 0;
        int read = 0;
        for (; read < 4; ++read) {
          while (i < v.size() && (is_sep(v[i]) || v[i] == '%')) ++i;
          if (i >= v.size()) break;
          const Scanned s = scan_number(v, i);
          *slots[read] = parse_number(s.token);
          i = std::max(s.end, i + 1);
        }
        if (read > 0 && read < 4) break;
      } else if (a.name == "preserveAspectRatio") {
        const std::string_view v = a.value;
        if (v.find("none") != std::string_view::npos) {
          align_kind = 0;
        } else {
          if (v.find("xMin") != std::string_view::npos) align_x = 0;
          else if (v.find("xMid") != std::string_view::npos) align_x = 1;
          else if (v.find("xMax") != std::string_view::npos) align_x = 2;
          // Written "xMinYMax": the y alignment's word has a capital Y.
          if (v.find("YMin") != std::string_view::npos) align_y = 0;
          else if (v.find("YMid") != std::string_view::npos) align_y = 1;
          else if (v.find("YMax") != std::string_view::npos) align_y = 2;
          align_kind = v.find("slice") != std::string_view::npos ? 2 : 1;
        }
      }
    }
  } else if (name == "linearGradient") {
    read_gradient(attributes, 0);
  } else if (name == "radialGradient") {
    read_gradient(attributes, 1);
  } else if (name == "style") {
    in_style = true;
  } else if (name == "defs") {
    in_defs = true;
  }
  record_element(snapshot_style());
  return std::nullopt;
}

void SvgElementModel::end_element(std::string_view name) {
  if (name == "style") in_style = false;
  else if (name == "defs") in_defs = false;
  else if (name == "g" && !in_defs) pop_style();
}

void SvgElementModel::compute_view_transform() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Pt lo{nan, nan}, hi{nan, nan};
  for (const SvgNode& node : nodes) {
    widen(lo.x, hi.x, node.bounds_min.x);
    widen(lo.x, hi.x, node.bounds_max.x);
    widen(lo.y, hi.y, node.bounds_min.y);
    widen(lo.y, hi.y, node.bounds_max.y);
  }
  if (std::isnan(lo.x)) lo.x = hi.x = 0;
  if (std::isnan(lo.y)) lo.y = hi.y = 0;
  if (view_width == 0) {
    if (width > 0) {
      view_width = width;
    } else {
      view_min_x = lo.x;
      view_width = hi.x - lo.x;
    }
  }
  if (view_height == 0) {
    if (height > 0) {
      view_height = height;
    } else {
      view_min_y = lo.y;
      view_height = hi.y - lo.y;
    }
  }
  if (width == 0) width = view_width;
  if (height == 0) height = view_height;
  double sx = view_width > 0 ? width / view_width : 0;
  double sy = view_height > 0 ? height / view_height : 0;
  double tx, ty;
  if (align_kind == 0) {
    tx = -view_min_x;
    ty = -view_min_y;
  } else {
    double s = align_kind == 1 ? std::min(sx, sy) : std::max(sx, sy);
    if (std::isnan(s)) s = sx;
    const auto offset = [&](std::uint8_t align, double size, double view_size) {
      if (align == 0) return 0.0;
      if (align == 1) return (size - view_size * s) / 2;
      return size - view_size * s;
    };
    tx = offset(align_x, width, view_width) / s - view_min_x;
    ty = offset(align_y, height, view_height) / s - view_min_y;
    sx = sy = s;
  }
  view = SvgViewTransform{tx, ty, sx, sy, (sx + sy) / 2};
}

std::optional<SvgNode> SvgElementModel::shape_with_style(std::string_view name,
                                                         const Attributes& attributes,
                                                         const SvgStyle& base,
                                                         const Transform& matrix) {
  const bool changed = style_changed;
  std::vector<Pt> saved_points = std::move(points);
  std::vector<SvgSubpath> saved_subpaths = std::move(subpaths);
  points.clear();
  subpaths.clear();
  push_style();
  SvgStyle& s = styles[head];
  s = base;
  s.transform = syntax::then(matrix, base.transform);
  std::optional<SvgNode> node;
  if (read_shape(name, attributes)) node = finish_node();
  pop_style();
  points = std::move(saved_points);
  subpaths = std::move(saved_subpaths);
  style_changed = changed;
  return node;
}

// ---------------------------------------------------------------- geometry

namespace {

double cross(Pt a, Pt b) { return a.x * b.y - a.y * b.x; }
Pt sub(Pt a, Pt b) { return {a.x - b.x, a.y - b.y}; }
double len(Pt a) { return std::sqrt(a.x * a.x + a.y * a.y); }

bool off_line(Pt c, Pt s, Pt d, double l) {
  if (l < 1e-6) return len(sub(c, s)) >= 0.001;
  return std::fabs(cross(sub(c, s), d)) / l >= 0.001;
}

mqli::Point fp(Pt p) { return {p.x, p.y}; }
Pt pt(mqli::Point p) { return {p.x, p.y}; }

}  // namespace

SvgNodeGeometry node_geometry(const SvgElementModel& model, const SvgNode& node, bool& missing) {
  const SvgViewTransform v = model.view.value_or(SvgViewTransform{});
  SvgNodeGeometry out;
  out.id = node.id;
  out.fill = model.resolve_paint(node.fill.kind, node.fill, node.fill_gradient, node, missing);
  out.stroke =
      model.resolve_paint(node.stroke.kind, node.stroke, node.stroke_gradient, node, missing);
  out.path.even_odd = node.fill_rule == 1;
  for (std::size_t k = node.subpaths.size(); k > 0; --k) {
    const SvgSubpath& sp = node.subpaths[k - 1];
    if (sp.points.empty()) continue;
    const auto place = [&](Pt p) { return Pt{(p.x + v.tx) * v.sx, (p.y + v.ty) * v.sy}; };
    mqli::MqliContour contour;
    contour.closed = sp.closed;
    auto& nodes = contour.nodes;
    nodes.reserve(sp.points.size() / 3 + 1);
    mqli::MqliPathNode first;
    first.anchor = fp(place(sp.points[0]));
    nodes.push_back(first);
    for (std::size_t i = 0; i + 3 < sp.points.size(); i += 3) {
      const Pt s = place(sp.points[i]), c1 = place(sp.points[i + 1]), c2 = place(sp.points[i + 2]),
               e = place(sp.points[i + 3]);
      const Pt d = sub(e, s);
      const double l = len(d);
      bool curve = off_line(c1, s, d, l);
      if (!curve) {
        curve = off_line(c2, s, d, l);
        if (!curve && l < 0.0001) continue;
      }
      mqli::MqliPathNode next;
      next.anchor = fp(e);
      if (curve) {
        mqli::MqliPathNode& prev = nodes.back();
        if (!(fp(c1) == prev.anchor)) prev.out_handle = fp(c1);
        else prev.out_handle.reset();
        if (!(c2 == e)) next.in_handle = fp(c2);
      }
      nodes.push_back(std::move(next));
    }
    if (sp.closed && nodes.size() >= 2) {
      const Pt a = pt(nodes.back().anchor), b = pt(nodes.front().anchor);
      if (len(sub(a, b)) < 0.0001) {
        nodes.front().in_handle = nodes.back().in_handle;
        nodes.pop_back();
      }
    }
    for (mqli::MqliPathNode& nd : nodes) {
      if (nd.in_handle && nd.out_handle) {
        const Pt a = pt(nd.anchor), in = pt(*nd.in_handle), o = pt(*nd.out_handle);
        nd.smooth = std::fabs(cross(sub(a, in), sub(o, a))) <
                    0.001 * std::max(len(sub(o, a)) * len(sub(a, in)), 1.0);
      }
    }
    if (!nodes.empty()) out.path.contours.push_back(std::move(contour));
  }
  out.dashes = node.dashes;
  for (double& d : out.dashes) d *= v.average;
  out.stroke_width = node.stroke_width * v.average;
  out.miter_limit = node.miter_limit;
  out.opacity = node.opacity;
  out.visible = node.visible;
  out.line_cap = node.line_cap;
  out.line_join = node.line_join;
  return out;
}

}  // namespace io::svg::nano
