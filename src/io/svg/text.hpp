#pragma once

// SVG `text` elements to file-model text: the string with its lines, the
// base character style and the runs that differ, alignment, kerning and
// line height, the anchor point and an optional path to follow.

#include <cstddef>
#include <optional>
#include <string>

#include "io/import/doc.hpp"
#include "io/mqli/model.hpp"
#include "io/svg/xml.hpp"

namespace io::svg {

// One path-data text as a file-model path in document units; empty when it
// draws nothing.
[[nodiscard]] mqli::MqliPath parse_path_string(std::string_view text);

}  // namespace io::svg

namespace io::svg::text {

struct SvgText {
  mqli::MqliText text;
  double x = 0;
  double y = 0;
  std::size_t paragraph_element = 0;
  std::string path_reference;
  double start_offset = 0;
  bool start_offset_percent = false;
};

// Nothing when the element's text is blank.
[[nodiscard]] std::optional<SvgText> import_text(const xml::XmlTree& tree, std::size_t element);
[[nodiscard]] mqli::MqliCharStyle char_style(const xml::XmlTree& tree, std::size_t element,
                                             std::size_t text_element);
[[nodiscard]] std::optional<mqli::MqliTextOnPath> place_on_path(const mqli::MqliPath& path,
                                                                const SvgText& text);
// Kind text, the text part, placed at (x, y) through the matrix; black fill, no stroke.
[[nodiscard]] mqli::MqliObject build_text_object(const SvgText& text, const mqli::Matrix& matrix);
// The estimated box placed at the text's (x, y), in the element's space.
[[nodiscard]] import::doc::Rect text_box(const SvgText& text);
[[nodiscard]] double mean_scale(const mqli::Matrix& m);

}  // namespace io::svg::text
