#pragma once

// The layout model that SVG written for this program carries in
// `data-mql-*` attributes: which groups are frames, their auto layout, and
// how an element sits in an auto-layout parent. Every reading is lenient:
// what is absent or unreadable leaves its value unset, and nothing is noted.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "io/mqli/model.hpp"
#include "io/svg/xml.hpp"

namespace io::svg::xml {

struct SvgFrameLayout {
  bool frame = false;
  std::optional<mqli::MqliAutoLayout> auto_layout;  // only for a frame
};

[[nodiscard]] SvgFrameLayout frame_layout(const XmlTree& tree, std::size_t element);
// Changes only the values its attributes give.
void child_layout(const XmlTree& tree, std::size_t element, mqli::MqliLayout& layout);
// A sizing code, with the number when the text was a length.
[[nodiscard]] std::optional<std::pair<mqli::Sizing, std::optional<double>>> sizing_attribute(
    const XmlTree& tree, std::size_t element, std::string_view name);
[[nodiscard]] bool flag_attribute(const XmlTree& tree, std::size_t element, std::string_view name);
[[nodiscard]] std::optional<double> positive_length_attribute(const XmlTree& tree,
                                                              std::size_t element,
                                                              std::string_view name);
[[nodiscard]] std::optional<mqli::Constraint> pin_keyword(std::string_view token, bool vertical);
// 0 start, 1 center (center, middle), 2 end (end, right, bottom).
[[nodiscard]] mqli::LayoutAlign parse_alignment(const XmlTree& tree, std::size_t element,
                                                std::string_view name);
// Whether the element has an attribute of exactly that name, whatever its value.
[[nodiscard]] bool has_attribute(const XmlTree& tree, std::size_t element, std::string_view name);

}  // namespace io::svg::xml
