#pragma once

// Trimming of Unicode White_Space at both ends of a UTF-8 text, for names and
// numbers that people type and agents send.

#include <cstddef>
#include <string_view>

#include "base/utf8.hpp"

namespace model {

// `s` without the White_Space characters at its ends. Invalid bytes count as
// ordinary characters. O(n).
[[nodiscard]] inline std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool seen = false;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8(s, pos);
    if (base::is_white_space(c)) continue;
    if (!seen) begin = at;
    seen = true;
    end = pos;
  }
  return seen ? s.substr(begin, end - begin) : std::string_view();
}

}  // namespace model
