#include "io/svg/layout.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "base/utf8.hpp"

namespace io::svg::xml {

namespace {

// The keywords compared against are ASCII, and no other character lower-
// cases into ASCII, so ASCII lower-casing decides the same.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<double> decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

std::optional<double> positive_length(std::string_view text) {
  text = base::trim_white_space(text);
  while (text.ends_with("px")) text.remove_suffix(2);
  while (text.ends_with("pt")) text.remove_suffix(2);
  const auto v = decimal(text);
  if (!v || !std::isfinite(*v) || *v <= 0) return std::nullopt;
  return v;
}

// Pieces between Unicode white space; empty pieces dropped.
std::vector<std::string_view> split_white(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t before = at;
    const char32_t c = base::decode_utf8(text, at);
    if (base::is_white_space(c)) {
      if (before > start) out.push_back(text.substr(start, before - start));
      start = at;
    }
  }
  if (text.size() > start) out.push_back(text.substr(start));
  return out;
}

}  // namespace

bool has_attribute(const XmlTree& tree, std::size_t element, std::string_view name) {
  for (const XmlAttribute& a : tree.nodes[element].attributes) {
    if (a.name == name) return true;
  }
  return false;
}

bool flag_attribute(const XmlTree& tree, std::size_t element, std::string_view name) {
  if (!has_attribute(tree, element, name)) return false;
  const std::string_view v = attribute(tree, element, name);
  return !(v == "0" || v == "no" || v == "false");
}

std::optional<double> positive_length_attribute(const XmlTree& tree, std::size_t element,
                                                std::string_view name) {
  return positive_length(attribute(tree, element, name));
}

std::optional<std::pair<mqli::Sizing, std::optional<double>>> sizing_attribute(
    const XmlTree& tree, std::size_t element, std::string_view name) {
  const std::string v = lowered(attribute(tree, element, name));
  if (v.empty()) return std::nullopt;
  if (v == "hug") return std::pair{mqli::Sizing::Hug, std::optional<double>{}};
  if (v == "fill") return std::pair{mqli::Sizing::Fill, std::optional<double>{}};
  if (v == "fixed") return std::pair{mqli::Sizing::Fixed, std::optional<double>{}};
  if (const auto length = positive_length(v)) return std::pair{mqli::Sizing::Fixed, length};
  return std::nullopt;
}

std::optional<mqli::Constraint> pin_keyword(std::string_view token, bool vertical) {
  using mqli::Constraint;
  if (token == (vertical ? "top" : "left") || token == "start") return Constraint::Start;
  if (token == (vertical ? "bottom" : "right") || token == "end") return Constraint::End;
  if (token == (vertical ? "top-bottom" : "left-right") || token == "both" || token == "stretch") {
    return Constraint::Both;
  }
  if (token == "center" || token == "centre") return Constraint::Center;
  if (token == "scale") return Constraint::Scale;
  return std::nullopt;
}

mqli::LayoutAlign parse_alignment(const XmlTree& tree, std::size_t element,
                                  std::string_view name) {
  const std::string v = lowered(attribute(tree, element, name));
  if (v == "center" || v == "middle") return mqli::LayoutAlign::Center;
  if (v == "end" || v == "right" || v == "bottom") return mqli::LayoutAlign::End;
  return mqli::LayoutAlign::Start;
}

void child_layout(const XmlTree& tree, std::size_t element, mqli::MqliLayout& layout) {
  if (const auto w = sizing_attribute(tree, element, "data-mql-width")) layout.width = w->first;
  if (const auto h = sizing_attribute(tree, element, "data-mql-height")) layout.height = h->first;
  const std::string pin = lowered(attribute(tree, element, "data-mql-pin"));
  const std::vector<std::string_view> pieces = split_white(pin);
  if (!pieces.empty()) {
    if (const auto c = pin_keyword(pieces[0], false)) layout.constraint_h = *c;
  }
  if (pieces.size() > 1) {
    if (const auto c = pin_keyword(pieces[1], true)) layout.constraint_v = *c;
  }
  if (flag_attribute(tree, element, "data-mql-absolute")) layout.absolute = true;
  if (const auto v = positive_length_attribute(tree, element, "data-mql-min-width")) {
    layout.min_width = v;
  }
  if (const auto v = positive_length_attribute(tree, element, "data-mql-max-width")) {
    layout.max_width = v;
  }
}

SvgFrameLayout frame_layout(const XmlTree& tree, std::size_t element) {
  const std::string kind = lowered(attribute(tree, element, "data-mql-layout"));
  SvgFrameLayout out;
  mqli::MqliAutoLayout al;
  if (kind == "row" || kind == "horizontal") {
    al.direction = mqli::LayoutDirection::Horizontal;
  } else if (kind == "column" || kind == "vertical") {
    al.direction = mqli::LayoutDirection::Vertical;
  } else {
    out.frame = kind == "none" || kind == "frame" || has_attribute(tree, element, "data-mql-frame");
    return out;
  }
  out.frame = true;
  const auto gap = decimal(attribute(tree, element, "data-mql-gap"));
  al.gap = gap && std::isfinite(*gap) && *gap > 0 ? *gap : 0;
  al.counter_gap = al.gap;
  std::vector<double> numbers;
  {
    const std::string_view text = attribute(tree, element, "data-mql-padding");
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      const bool cut = i == text.size() || text[i] == ',' || text[i] == ' ' || text[i] == '\t' ||
                       text[i] == '\n' || text[i] == '\r' || text[i] == '\f';
      if (!cut) continue;
      if (i > start) {
        const auto v = decimal(text.substr(start, i - start));
        if (v && std::isfinite(*v)) numbers.push_back(*v);
      }
      start = i + 1;
    }
  }
  double top = 0, right = 0, bottom = 0, left = 0;
  switch (numbers.size()) {
    case 0: break;
    case 1: top = right = bottom = left = numbers[0]; break;
    case 2:
      top = bottom = numbers[0];
      right = left = numbers[1];
      break;
    case 3:
      top = numbers[0];
      right = left = numbers[1];
      bottom = numbers[2];
      break;
    default:
      top = numbers[0];
      right = numbers[1];
      bottom = numbers[2];
      left = numbers[3];
      break;
  }
  al.padding = {left, top, right, bottom};
  al.space_between = lowered(attribute(tree, element, "data-mql-justify")) == "space-between";
  al.primary = parse_alignment(tree, element, "data-mql-justify");
  al.counter = parse_alignment(tree, element, "data-mql-align");
  if (al.direction == mqli::LayoutDirection::Horizontal) {
    al.wrap = flag_attribute(tree, element, "data-mql-wrap");
    al.stack_below = positive_length_attribute(tree, element, "data-mql-stack-below");
  } else {
    al.wrap = false;
    al.stack_below = std::nullopt;
  }
  out.auto_layout = al;
  return out;
}

}  // namespace io::svg::xml
