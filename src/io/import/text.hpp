#pragma once

// Text operations shared by the importers, the SVG writer and the exporter
// when they build or read file-model text.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "io/figma/kiwi_value.hpp"
#include "io/mqli/model.hpp"

namespace io::import::text {

// CSS weight (100 to 900) a face style name implies; 400 when it names none.
[[nodiscard]] int weight_from_style(std::string_view style);
[[nodiscard]] bool is_bold_style(std::string_view style);
[[nodiscard]] bool is_italic_style(std::string_view style);
// The face name of the nearest standard weight ("SemiBold Italic"; regular
// italic is "Italic"). Halfway weights take the lower one.
[[nodiscard]] std::string style_from_weight(int weight, bool italic);

// Tag to value from a CSS font-feature-settings value; never fails.
[[nodiscard]] std::map<std::string, std::int32_t> parse_feature_settings(std::string_view css);

struct TextBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const TextBox&) const = default;
};

// A cheap estimate of the box a text occupies, without fonts: half the size
// per character, 1.2 times the size per line unless the leading is fixed.
[[nodiscard]] TextBox estimate_box(const mqli::MqliText& text);

[[nodiscard]] std::string join_names(const std::set<std::string>& names);

// Replaces the string; the style at its first character covers the new text.
void set_content(mqli::MqliText& text, std::string_view content);

// As set_content on a text object, also dropping its manual kerning.
void set_text(mqli::MqliObject& object, std::string_view content);

// Appends a run for [start, end) styled by the override entry under `key`:
// the base style with the entry's text keys applied. Nothing for a negative
// start, an empty key, the base key "0" or a key the table lacks.
void add_override_run(const std::map<std::string, figma::kiwi::KiwiValue>& table,
                      std::int64_t start, std::int64_t end, std::string_view key,
                      const mqli::MqliCharStyle& base, std::vector<mqli::MqliRun>& runs);

}  // namespace io::import::text

namespace io::mqli {

// The same estimate, under the name the import framework uses.
[[nodiscard]] import::text::TextBox estimate_text_box(const MqliText& text);

}  // namespace io::mqli
