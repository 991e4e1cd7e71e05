#include "io/svg/syntax.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "base/utf8.hpp"

namespace io::svg::syntax {

namespace {

constexpr double kDegree = 0.017453292519943295;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == ',';
}
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

Transform then(const Transform& m, const Transform& n) {
  // n after m: n * m.
  return {n.a * m.a + n.c * m.b,       n.b * m.a + n.d * m.b,       n.a * m.c + n.c * m.d,
          n.b * m.c + n.d * m.d,       n.a * m.e + n.c * m.f + n.e, n.b * m.e + n.d * m.f + n.f};
}

std::optional<std::pair<double, std::size_t>> parse_number_at(std::string_view text,
                                                              std::size_t start) {
  const std::size_t n = text.size();
  std::size_t i = start;
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  bool dot = false;
  bool digits = false;
  while (i < n) {
    if (is_digit(text[i])) {
      digits = true;
    } else if (text[i] == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
    ++i;
  }
  if (!digits) return std::nullopt;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < n && is_digit(text[j])) {
      while (j < n && is_digit(text[j])) ++j;
      i = j;
    }
  }
  std::string_view token = text.substr(start, i - start);
  // from_chars takes no leading '+'.
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as zero, overflow as no number.
    std::size_t e = token.find_first_of("eE");
    if (e != std::string_view::npos && e + 1 < token.size() && token[e + 1] == '-') return {{0.0, i}};
    return std::nullopt;
  }
  if (ec != std::errc() || ptr != token.data() + token.size() || !std::isfinite(value))
    return std::nullopt;
  return {{value, i}};
}

double parse_length(std::string_view text, double fallback, double font_size,
                    double percent_base) {
  text = base::trim_white_space(text);
  const auto number = parse_number_at(text, 0);
  if (!number) return fallback;
  std::string unit(base::trim_white_space(text.substr(number->second)));
  for (char& c : unit)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  double factor = 1;
  if (unit == "%") factor = percent_base / 100;
  else if (unit == "pt") factor = 4.0 / 3.0;
  else if (unit == "pc") factor = 16;
  else if (unit == "mm") factor = 96 / 25.4;
  else if (unit == "cm") factor = 96 / 2.54;
  else if (unit == "in") factor = 96;
  else if (unit == "em") factor = font_size;
  else if (unit == "ex") factor = font_size * 0.5;
  else if (unit == "rem") factor = 16;
  return number->first * factor;
}

std::vector<double> parse_number_list(std::string_view text) {
  std::vector<double> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (is_separator(text[i])) {
      ++i;
      continue;
    }
    if (const auto number = parse_number_at(text, i)) {
      out.push_back(number->first);
      i = number->second;
    } else {
      ++i;
    }
  }
  return out;
}

Transform parse_transform(std::string_view text) {
  Transform m;
  std::size_t i = 0;
  const std::size_t n = text.size();
  for (;;) {
    while (i < n && is_separator(text[i])) ++i;
    if (i >= n) break;
    const std::size_t name_start = i;
    while (i < n && is_letter(text[i])) ++i;
    const std::string_view name = text.substr(name_start, i - name_start);
    const std::size_t open = text.find('(', i);
    if (open == std::string_view::npos || name.empty()) break;
    const std::size_t close = text.find(')', open + 1);
    if (close == std::string_view::npos) break;
    const std::vector<double> a = parse_number_list(text.substr(open + 1, close - open - 1));
    Transform t;
    if (name == "matrix" && a.size() >= 6) {
      t = {a[0], a[1], a[2], a[3], a[4], a[5]};
    } else if (name == "translate" && !a.empty()) {
      t.e = a[0];
      t.f = a.size() > 1 ? a[1] : 0;
    } else if (name == "scale" && !a.empty()) {
      t.a = a[0];
      t.d = a.size() > 1 ? a[1] : a[0];
    } else if (name == "rotate" && !a.empty()) {
      const double r = a[0] * kDegree;
      const double cs = std::cos(r), sn = std::sin(r);
      const double cx = a.size() > 1 ? a[1] : 0;
      const double cy = a.size() > 2 ? a[2] : 0;
      t = {cs, sn, -sn, cs, cx - cx * cs + cy * sn, cy - cx * sn - cy * cs};
    } else if (name == "skewX" && !a.empty()) {
      t.c = std::tan(a[0] * kDegree);
    } else if (name == "skewY" && !a.empty()) {
      t.b = std::tan(a[0] * kDegree);
    } else {
      break;
    }
    // The transform written first is the outermost.
    m = then(t, m);
    i = close + 1;
  }
  return m;
}

PreserveAspectRatio parse_preserve_aspect_ratio(std::string_view text) {
  PreserveAspectRatio out;
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  while (i < text.size() && pieces.size() < 3) {
    const std::size_t sp = text.find(' ', i);
    const std::size_t end = sp == std::string_view::npos ? text.size() : sp;
    if (end > i) pieces.push_back(text.substr(i, end - i));
    i = end + 1;
  }
  std::size_t k = 0;
  if (k < pieces.size() && pieces[k] == "defer") ++k;
  if (k >= pieces.size()) return out;
  const std::string_view first = pieces[k];
  if (first == "none") {
    out.none = true;
    return out;
  }
  if (first.size() == 8) {
    const auto align = [](std::string_view part) {
      if (part == "Min") return 0.0;
      if (part == "Max") return 1.0;
      return 0.5;
    };
    out.align_x = align(first.substr(1, 3));
    out.align_y = align(first.substr(5, 3));
  }
  if (k + 1 < pieces.size() && pieces[k + 1] == "slice") out.slice = true;
  return out;
}

}  // namespace io::svg::syntax
