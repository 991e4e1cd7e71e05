#pragma once

// Base64 with the standard alphabet and padding (RFC 4648 section 4).
// Decoding is strict: every input has exactly one accepted spelling.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

enum class Base64Error {
  BadLength,        // not a multiple of 4 characters
  BadCharacter,     // a byte outside the alphabet, or '=' in the middle
  BadPadding,       // more than two '=', or '=' followed by data
  NonZeroTrailing,  // the bits the padding leaves over are not zero
};

[[nodiscard]] std::string message(Base64Error e);

[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);
[[nodiscard]] inline std::string base64_encode(std::string_view bytes) {
  return base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

[[nodiscard]] std::expected<std::vector<std::uint8_t>, Base64Error> base64_decode(
    std::string_view text);

}  // namespace base
