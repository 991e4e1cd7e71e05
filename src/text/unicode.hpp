#pragma once

// The few Unicode facts the text engine needs beyond segmentation: the
// Alphabetic property and full, locale-independent lower-casing.

#include <string>
#include <string_view>

namespace text::unicode {

// The Unicode Alphabetic property (ASCII letters included).
[[nodiscard]] bool is_alphabetic(char32_t c);

// Full Unicode lower-casing without any language's tailoring. Invalid UTF-8
// reads as U+FFFD.
[[nodiscard]] std::string to_lower(std::string_view text);

}  // namespace text::unicode
