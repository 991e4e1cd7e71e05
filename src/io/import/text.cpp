#include "io/import/text.hpp"

#include <algorithm>
#include <cmath>

#include "base/utf8.hpp"
#include "io/figma/text_keys.hpp"

namespace io::import::text {

namespace {

std::string squeeze_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == ' ' || c == '-') continue;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out.push_back(c);
  }
  return out;
}

bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

}  // namespace

int weight_from_style(std::string_view style) {
  const std::string s = squeeze_lower(style);
  if (contains(s, "thin") || contains(s, "hairline")) return 100;
  if (contains(s, "extralight") || contains(s, "ultralight")) return 200;
  if (contains(s, "light")) return 300;
  if (contains(s, "book")) return 400;
  if (contains(s, "medium")) return 500;
  if (contains(s, "semibold") || contains(s, "demibold")) return 600;
  if (contains(s, "extrabold") || contains(s, "ultrabold")) return 800;
  if (contains(s, "bold")) return 700;
  if (contains(s, "black") || contains(s, "heavy")) return 900;
  return 400;
}

bool is_bold_style(std::string_view style) {
  return weight_from_style(style) >= 600;
}

bool is_italic_style(std::string_view style) {
  std::string s(style);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return contains(s, "italic") || contains(s, "oblique");
}

std::string style_from_weight(int weight, bool italic) {
  static constexpr std::string_view kNames[] = {
      "Thin", "ExtraLight", "Light", "Regular", "Medium", "SemiBold", "Bold", "ExtraBold", "Black"};
  std::size_t best = 0;
  long best_distance = std::labs(static_cast<long>(weight) - 100);
  for (std::size_t i = 1; i < std::size(kNames); ++i) {
    const long d = std::labs(static_cast<long>(weight) - static_cast<long>(100 * (i + 1)));
    if (d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  const std::string name(kNames[best]);
  if (!italic) return name;
  return name == "Regular" ? "Italic" : name + " Italic";
}

std::map<std::string, std::int32_t> parse_feature_settings(std::string_view css) {
  std::map<std::string, std::int32_t> out;
  const auto is_mark = [](char c) { return c == '"' || c == '\''; };
  for (std::size_t i = 0; i + 5 < css.size(); ++i) {
    if (!is_mark(css[i]) || !is_mark(css[i + 5])) continue;
    const std::string_view tag = css.substr(i + 1, 4);
    const bool plain = std::all_of(tag.begin(), tag.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
    });
    if (!plain) continue;
    std::size_t p = i + 6;
    while (p < css.size()) {
      std::size_t next = p;
      if (!base::is_white_space(base::decode_utf8(css, next))) break;
      p = next;
    }
    const std::string_view rest = css.substr(p);
    std::int32_t value = 1;
    if (rest.starts_with("on")) {
      value = 1;
    } else if (rest.starts_with("off")) {
      value = 0;
    } else if (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
      std::int64_t v = 0;
      bool fits = true;
      for (std::size_t k = 0; k < rest.size() && rest[k] >= '0' && rest[k] <= '9'; ++k) {
        v = v * 10 + (rest[k] - '0');
        if (v > 2147483647) {
          fits = false;
          v = 2147483648;  // stays out of range however many digits follow
        }
      }
      value = fits ? static_cast<std::int32_t>(v) : 0;
    }
    out[std::string(tag)] = value;
  }
  return out;
}

TextBox estimate_box(const mqli::MqliText& text) {
  const double size = std::max(text.character.size, 1.0);
  const double line_height = text.paragraph.leading ? *text.paragraph.leading : 1.2 * size;
  std::vector<double> advances;
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = text.string.find('\n', start);
    const std::string_view line =
        std::string_view(text.string)
            .substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    advances.push_back(static_cast<double>(base::count_chars(line)) * size * 0.5);
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  if (text.area) {
    const double w = text.area->width;
    double lines = 0;
    for (const double a : advances) lines += w > 0 ? std::max(1.0, std::ceil(a / w)) : 1.0;
    const double h = text.area->height > 0 ? text.area->height : line_height * lines;
    return {0, 0, w, h};
  }
  const double widest = *std::max_element(advances.begin(), advances.end());
  return {0, -0.8 * size, widest, line_height * static_cast<double>(advances.size())};
}

std::string join_names(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

void set_content(mqli::MqliText& text, std::string_view content) {
  mqli::MqliCharStyle style = text.character;
  for (const mqli::MqliRun& r : text.runs) {
    if (r.start <= 0 && std::int64_t{r.start} + r.length > 0) {
      style = r.style;
      break;
    }
  }
  text.string = std::string(content);
  const std::size_t length = mqli::utf16_length(text.string);
  text.runs.clear();
  if (length > 0 && !(style == text.character)) {
    text.runs.push_back(mqli::MqliRun{
        0, static_cast<std::int32_t>(std::min<std::size_t>(length, 2147483647)), std::move(style)});
  }
  const auto lines = 1 + std::count(text.string.begin(), text.string.end(), '\n');
  std::erase_if(text.paragraphs, [&](const auto& entry) { return entry.first >= lines; });
  text.normalize();
}

void set_text(mqli::MqliObject& object, std::string_view content) {
  object.text->kerns.clear();
  set_content(*object.text, content);
}

void add_override_run(const std::map<std::string, figma::kiwi::KiwiValue>& table,
                      std::int64_t start, std::int64_t end, std::string_view key,
                      const mqli::MqliCharStyle& base, std::vector<mqli::MqliRun>& runs) {
  if (start < 0 || key.empty() || key == "0") return;
  const auto it = table.find(std::string(key));
  if (it == table.end()) return;
  mqli::MqliCharStyle style = base;
  mqli::MqliParaStyle discarded;
  if (it->second.kind() == figma::kiwi::KiwiValue::Kind::Object)
    figma::apply_text_keys(std::get<figma::kiwi::KiwiObject>(it->second.payload), style, discarded);
  else
    figma::apply_text_keys({}, style, discarded);
  runs.push_back(mqli::MqliRun{
      static_cast<std::int32_t>(std::clamp<std::int64_t>(start, 0, INT32_MAX)),
      static_cast<std::int32_t>(std::clamp<std::int64_t>(end - start, INT32_MIN, INT32_MAX)),
      std::move(style)});
}

}  // namespace io::import::text

namespace io::mqli {

import::text::TextBox estimate_text_box(const MqliText& text){
    return import::text::estimate_box(text);
}

}  // namespace io::mqli
