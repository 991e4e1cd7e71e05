#include "app/session/value_text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace app {

std::string number_text(double value) {
  const double r = std::round(value);  // halves away from zero
  if (std::abs(value - r) < 1e-9) {
    std::int64_t whole = 0;
    if (std::isnan(r)) {
      whole = 0;
    } else if (r >= 9.2233720368547758e18) {
      whole = std::numeric_limits<std::int64_t>::max();
    } else if (r <= -9.2233720368547758e18) {
      whole = std::numeric_limits<std::int64_t>::min();
    } else {
      whole = static_cast<std::int64_t>(r);
    }
    return fmt::format("{}", whole);
  }
  if (std::isnan(value)) return "0";
  return fmt::format("{:.2f}", value);
}

std::string colour_text(const ColourValue& c) {
  const auto byte = [](float v) {
    const double scaled = std::round(static_cast<double>(v) * 255.0);
    return static_cast<unsigned>(std::clamp(std::isnan(scaled) ? 0.0 : scaled, 0.0, 255.0));
  };
  if (c.a < 0.999f) {
    return fmt::format("#{:02x}{:02x}{:02x}{:02x}", byte(c.r), byte(c.g), byte(c.b), byte(c.a));
  }
  return fmt::format("#{:02x}{:02x}{:02x}", byte(c.r), byte(c.g), byte(c.b));
}

std::string value_text(const PropertyValue& value) {
  struct Visit {
    std::string operator()(const ColourValue& c) const { return colour_text(c); }
    std::string operator()(double n) const { return number_text(n); }
    std::string operator()(const FontValue& f) const {
      return fmt::format("{} {} {}", f.family, number_text(f.size), f.weight);
    }
    std::string operator()(const NumbersAndColour& v) const {
      return fmt::format("{} {} {} {}", number_text(v.x), number_text(v.y), number_text(v.z),
                         colour_text(v.colour));
    }
    std::string operator()(const std::string& s) const { return s; }
  };
  return std::visit(Visit{}, value);
}

std::string agent_display_text(std::string_view name) {
  const std::string valid = base::to_valid_utf8(name);
  std::size_t begin = 0;
  std::size_t end = valid.size();
  // Trim Unicode white space at both ends.
  while (begin < end) {
    std::size_t pos = begin;
    const char32_t c = base::decode_utf8(valid, pos);
    if (!base::is_white_space(c)) break;
    begin = pos;
  }
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(valid[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    const char32_t c = base::decode_utf8(valid, pos);
    if (!base::is_white_space(c)) break;
    end = start;
  }
  if (begin == end) return "Agent";
  std::size_t after_first = begin;
  (void)base::decode_utf8(valid, after_first);
  // The full upper-case mapping: one character may become several (ß, ŉ).
  const std::string_view first(valid.data() + begin, after_first - begin);
  UChar in[4];
  int32_t in_len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(in, 4, &in_len, first.data(), static_cast<int32_t>(first.size()), &status);
  UChar upper[16];
  const int32_t upper_len = U_SUCCESS(status) ? u_strToUpper(upper, 16, in, in_len, "", &status) : 0;
  char out[64];
  int32_t out_len = 0;
  if (U_SUCCESS(status)) u_strToUTF8(out, 64, &out_len, upper, upper_len, &status);
  std::string result = U_SUCCESS(status) ? std::string(out, static_cast<std::size_t>(out_len))
                                         : std::string(first);
  result.append(valid, after_first, end - after_first);
  return result;
}

}  // namespace app
