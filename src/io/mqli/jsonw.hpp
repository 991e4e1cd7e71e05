#pragma once

// The .mqli writer's JSON text: deterministic, because object keys go out in
// one fixed order (UTF-16 code units) and every number has one written form.

#include <cstddef>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace io::mqli::jsonw {

// Appends the compact text of `value` (no white space, no trailing newline).
void write_value(const nlohmann::json& value, std::string& out);

// As write_value for an object, but `write_member(key, out)` is asked first
// for each member's value and writes it when it returns true: a caller can
// so write a long list one element at a time, never holding all of it as
// JSON.
void write_object_with(const nlohmann::json& object,
                       const std::function<bool(std::string_view key, std::string& out)>& write_member,
                       std::string& out);

// Appends `text` as a quoted JSON string. Invalid UTF-8 is written as U+FFFD,
// so that whatever was written can be read again.
void write_string(std::string_view text, std::string& out);

// Appends the indented text of `value`, four spaces a level, taking `depth`
// as the nesting level of the value itself.
void write_value_indented(const nlohmann::json& value, std::string& out, std::size_t depth);

// Appends the written form of one float: null when not finite, the digits of
// a whole value below 2^53, else the shorter of the plain and the exponent
// form of the shortest round-trip digits (plain on a tie).
void write_float(double value, std::string& out);

// The shortest decimal digits that read back as `magnitude` (finite, above
// 0): digits d1 d2 ... dn without leading or trailing zeros and the exponent
// E, so that the value is d1.d2...dn x 10^E.
struct ShortestDigits {
  char digits[24];
  std::size_t count = 0;
  int exponent = 0;
};
[[nodiscard]] ShortestDigits shortest_digits(double magnitude);

// Compares two keys as sequences of UTF-16 code units.
[[nodiscard]] bool utf16_less(std::string_view a, std::string_view b);

}  // namespace io::mqli::jsonw
