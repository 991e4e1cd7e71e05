#include "io/svg/text.hpp"

#include <charconv>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "base/utf8.hpp"
#include "io/import/geom.hpp"
#include "io/import/text.hpp"
#include "io/mqli/util.hpp"
#include "io/svg/nano.hpp"
#include "io/svg/syntax.hpp"

namespace io::svg {

mqli::MqliPath parse_path_string(std::string_view text) {
  nano::SvgElementModel model;
  model.push_style();
  model.parse_path_data(text);
  std::optional<nano::SvgNode> node = model.finish_node();
  model.pop_style();
  if (!node) return {};
  bool ignored = false;
  return nano::node_geometry(model, *node, ignored).path;
}

}  // namespace io::svg

namespace io::svg::text {

namespace {

using xml::XmlTree;

std::optional<double> first_number(std::string_view value) {
  const std::vector<double> numbers = syntax::parse_number_list(value);
  if (numbers.empty()) return std::nullopt;
  return numbers.front();
}

// One character of the text with the element whose text node gave it.
struct Unit {
  char32_t c;
  std::size_t element;
};

bool blank(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (!base::is_white_space(base::decode_utf8(s, i))) return false;
  }
  return true;
}

// Every field char_style sets, exactly: equal keys, equal styles.
std::string style_key(const mqli::MqliCharStyle& s) {
  std::string key = s.family;
  key.push_back('\0');
  key += s.style;
  key.push_back('\0');
  for (const double v : {s.size, s.trackingEm, s.baselineShift}) {
    const double z = v + 0.0;  // -0 and 0 are one value
    key.append(reinterpret_cast<const char*>(&z), sizeof z);
  }
  key.push_back(static_cast<char>(s.case_));
  key.push_back(static_cast<char>(s.underline));
  key.push_back(static_cast<char>(s.strikethrough));
  if (s.fill) {
    key.push_back(1);
    for (const std::uint8_t c : {s.fill->r, s.fill->g, s.fill->b, s.fill->a}) {
      key.push_back(static_cast<char>(c));
    }
  }
  for (const auto& [tag, value] : s.features) {
    key.push_back('\0');
    key += tag;
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  return key;
}

int weight_of(std::string_view value) {
  value = base::trim_white_space(value);
  if (value == "lighter") return 300;
  if (value == "bold" || value == "bolder") return 700;
  if (value.starts_with('+')) value.remove_prefix(1);
  std::int32_t w = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), w);
  if (ec != std::errc{} || end != value.data() + value.size() || w <= 0) return 400;
  return w;
}

}  // namespace

mqli::MqliCharStyle char_style(const XmlTree& tree, std::size_t element, std::size_t text_element) {
  mqli::MqliCharStyle s;
  std::string_view family = xml::inherited_property(tree, element, "font-family");
  family = base::trim_white_space(family.substr(0, family.find(',')));
  if (family.size() >= 2 && (family.front() == '"' || family.front() == '\'')) {
    family = base::trim_white_space(family.substr(1, family.size() - 2));
  }
  if (family == "serif") {
    s.family = "Serif";
  } else if (family == "sans-serif") {
    s.family = "Sans Serif";
  } else if (family == "monospace") {
    s.family = "Monospace";
  } else if (!family.empty()) {
    s.family = std::string(family);
  }
  double size = syntax::parse_length(xml::inherited_property(tree, element, "font-size"), 16, 16, 16);
  if (!(size > 0) || !std::isfinite(size)) size = 16;
  s.size = size;
  const int weight = weight_of(xml::inherited_property(tree, element, "font-weight"));
  const std::string_view font_style = xml::inherited_property(tree, element, "font-style");
  const bool italic = font_style == "italic" || font_style == "oblique";
  if (weight != 400 || italic) s.style = import::text::style_from_weight(weight, italic);
  const double spacing =
      syntax::parse_length(xml::inherited_property(tree, element, "letter-spacing"), 0, size, 0);
  if (std::isfinite(spacing)) s.trackingEm = std::round(spacing / size * 1'000'000) / 1000;
  if (xml::inherited_property(tree, element, "font-variant") == "small-caps") {
    s.case_ = mqli::LetterCase::SmallCaps;
  } else if (xml::inherited_property(tree, element, "text-transform") == "uppercase") {
    s.case_ = mqli::LetterCase::AllCaps;
  }
  const std::string_view decoration = xml::inherited_property(tree, element, "text-decoration");
  s.underline = decoration.find("underline") != std::string_view::npos;
  s.strikethrough = decoration.find("line-through") != std::string_view::npos;
  const std::string_view features = xml::inherited_property(tree, element, "font-feature-settings");
  if (!features.empty()) s.features = import::text::parse_feature_settings(features);
  // Each level's own shift adds up, from the element to the text element.
  std::optional<std::size_t> at = element;
  for (std::size_t steps = 0; at && steps <= tree.nodes.size(); ++steps) {
    const double shift =
        syntax::parse_length(xml::property(tree, *at, "baseline-shift"), 0, size, 0);
    if (std::isfinite(shift)) s.baselineShift += shift;
    if (*at == text_element) break;
    at = tree.nodes[*at].parent;
  }
  s.fill = mqli::util::parse_css_colour(xml::inherited_property(tree, element, "fill"));
  return s;
}

std::optional<SvgText> import_text(const XmlTree& tree, std::size_t element) {
  const bool preserve = xml::inherited_property(tree, element, "xml:space") == "preserve";
  std::optional<double> x = first_number(xml::attribute(tree, element, "x"));
  double current_y = first_number(xml::attribute(tree, element, "y")).value_or(0);
  const bool text_had_x = x.has_value();
  SvgText out;
  std::vector<std::vector<Unit>> lines(1);
  std::vector<double> line_y;
  bool started = false;
  std::optional<std::size_t> first_guess;
  bool has_element_children = false;
  for (const std::size_t child : tree.nodes[element].children) {
    if (tree.nodes[child].name != "#text") has_element_children = true;
  }
  // Depth first in document order, with an explicit stack.
  std::vector<std::size_t> stack;
  const auto& kids = tree.nodes[element].children;
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  while (!stack.empty()) {
    const std::size_t n = stack.back();
    stack.pop_back();
    const xml::XmlElement& node = tree.nodes[n];
    bool enter = false;
    if (node.name == "#text") {
      const std::size_t owner = node.parent.value_or(element);
      if (owner == element && has_element_children && blank(node.text)) continue;
      if (!started) {
        line_y.push_back(current_y);
        started = true;
      }
      if (!first_guess && !blank(node.text)) first_guess = owner;
      for (std::size_t i = 0; i < node.text.size();) {
        lines.back().push_back({base::decode_utf8(node.text, i), owner});
      }
      continue;
    }
    if (node.name == "a") {
      enter = true;
    } else if (node.name == "textPath") {
      std::string_view href = xml::attribute(tree, n, "href");
      if (href.empty()) href = xml::attribute(tree, n, "xlink:href");
      if (!href.empty()) {
        out.path_reference = std::string(href);
        const std::string_view offset = xml::attribute(tree, n, "startOffset");
        out.start_offset = first_number(offset).value_or(0);
        out.start_offset_percent = base::trim_white_space(offset).ends_with('%');
      }
      enter = true;
    } else if (node.name == "tspan") {
      const auto y = first_number(xml::attribute(tree, n, "y"));
      const auto dy = first_number(xml::attribute(tree, n, "dy"));
      current_y = y ? *y + dy.value_or(0) : current_y + dy.value_or(0);
      if (!started) {
        line_y.push_back(current_y);
        started = true;
        if (!text_had_x) {
          if (const auto tx = first_number(xml::attribute(tree, n, "x"))) x = tx;
        }
      } else if (y || (dy && *dy != 0)) {
        lines.emplace_back();
        line_y.push_back(current_y);
      }
      enter = true;
    }
    if (enter) {
      for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back(*it);
    }
  }
  // Clean each line; join with line feeds.
  std::vector<Unit> units;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    std::vector<Unit> cleaned;
    for (Unit u : lines[li]) {
      if (u.c == '\t' || u.c == '\n' || u.c == '\r') u.c = ' ';
      if (!preserve && u.c == ' ' && (cleaned.empty() || cleaned.back().c == ' ')) continue;
      cleaned.push_back(u);
    }
    if (!preserve && !cleaned.empty() && cleaned.back().c == ' ') cleaned.pop_back();
    if (li > 0) units.push_back({U'\n', units.empty() ? element : units.back().element});
    units.insert(units.end(), cleaned.begin(), cleaned.end());
  }
  std::string string;
  for (const Unit& u : units) base::append_utf8(string, u.c);
  if (blank(string)) return std::nullopt;

  // Styles per element, each computed once; the base is the most used.
  std::unordered_map<std::size_t, std::size_t> style_of_element;
  std::unordered_map<std::string, std::size_t> style_index;
  std::vector<mqli::MqliCharStyle> styles;
  std::vector<std::size_t> counts;
  std::vector<std::size_t> unit_style(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    auto [it, fresh] = style_of_element.try_emplace(units[i].element, 0);
    if (fresh) {
      const mqli::MqliCharStyle s = char_style(tree, units[i].element, element);
      // Equal styles share one entry, found by a key of every field.
      auto [at, added] = style_index.try_emplace(style_key(s), styles.size());
      if (added) {
        styles.push_back(s);
        counts.push_back(0);
      }
      it->second = at->second;
    }
    unit_style[i] = it->second;
    ++counts[it->second];
  }
  std::size_t base_index = 0;
  for (std::size_t k = 1; k < counts.size(); ++k) {
    if (counts[k] > counts[base_index]) base_index = k;
  }
  mqli::MqliText& t = out.text;
  t.string = string;
  t.character = styles.empty() ? mqli::MqliCharStyle{} : styles[base_index];
  out.paragraph_element = first_guess.value_or(element);
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (unit_style[i] == base_index && !base::is_white_space(units[i].c)) {
      out.paragraph_element = units[i].element;
      break;
    }
  }
  // Runs in UTF-16 units.
  std::int32_t position = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::int32_t width = units[i].c >= 0x10000 ? 2 : 1;
    mqli::MqliCharStyle s = styles[unit_style[i]];
    // A fill equal to the base's is not repeated in the run, and then does
    // not make the run differ either.
    mqli::MqliCharStyle b = t.character;
    if (s.fill == b.fill) {
      s.fill.reset();
      b.fill.reset();
    }
    const bool same_as_base = s == b;
    if (!same_as_base) {
      if (!t.runs.empty() && t.runs.back().start + t.runs.back().length == position &&
          t.runs.back().style == s) {
        t.runs.back().length += width;
      } else {
        t.runs.push_back({position, width, s});
      }
    }
    position += width;
  }
  const std::size_t p = out.paragraph_element;
  t.kerningOff = xml::inherited_property(tree, p, "font-kerning") == "none" ||
                 xml::inherited_property(tree, p, "kerning") == "0";
  const std::string_view anchor = xml::inherited_property(tree, p, "text-anchor");
  t.paragraph.alignment = anchor == "end"      ? mqli::TextAlign::Right
                          : anchor == "middle" ? mqli::TextAlign::Center
                                               : mqli::TextAlign::Left;
  if (line_y.size() >= 2 && line_y[0] < line_y[1]) {
    const double spacing = std::round((line_y[1] - line_y[0]) * 10000) / 10000;
    if (std::abs(spacing - 1.2 * t.character.size) > 0.001) t.paragraph.leading = spacing;
  }
  out.x = x.value_or(0);
  out.y = line_y.empty() ? current_y : line_y.front();
  return out;
}

std::optional<mqli::MqliTextOnPath> place_on_path(const mqli::MqliPath& path, const SvgText& text) {
  bool any = false;
  for (const auto& c : path.contours) any = any || !c.nodes.empty();
  if (!any) return std::nullopt;
  double start = 0;
  if (text.start_offset_percent) {
    start = text.start_offset / 100;
  } else {
    const double length = import::geom::path_length(path);
    if (length > 1e-6) start = text.start_offset / length;
  }
  mqli::MqliTextOnPath on;
  on.path = path;
  on.start = std::isfinite(start) ? std::clamp(start, 0.0, 1.0) : 0;
  return on;
}

mqli::MqliObject build_text_object(const SvgText& text, const mqli::Matrix& m) {
  mqli::MqliObject o = import::doc::new_object(mqli::MqliObjectKind::Text);
  *o.text = text.text;
  const mqli::Point origin = m.apply({text.x, text.y});
  o.transform = {m.a, m.b, m.c, m.d, origin.x, origin.y};
  *o.fill = mqli::MqliPaint::solid(mqli::MqliColor::opaque_black());
  o.stroke->paint = mqli::MqliPaint{};
  return o;
}

import::doc::Rect text_box(const SvgText& text) {
  const auto b = import::text::estimate_box(text.text);
  if (!(b.width > 0) || !(b.height > 0)) {
    const double s = text.text.character.size;
    return {text.x, text.y - s, s, s};
  }
  return {text.x + b.x, text.y + b.y, b.width, b.height};
}

double mean_scale(const mqli::Matrix& m) {
  return (std::hypot(m.a, m.c) + std::hypot(m.b, m.d)) / 2;
}

}  // namespace io::svg::text
