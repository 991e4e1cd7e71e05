#include "base/base64.hpp"

#include <array>

namespace base {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_values() {
  std::array<std::int8_t, 256> v{};
  v.fill(-1);
  for (int i = 0; i < 64; ++i)
    v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return v;
}
constexpr auto kValues = make_values();

}  // namespace

std::string message(Base64Error e) {
  switch (e) {
    case Base64Error::BadLength:
      return "The Base64 text's length is not a multiple of four.";
    case Base64Error::BadCharacter:
      return "The Base64 text contains a character outside its alphabet.";
    case Base64Error::BadPadding:
      return "The Base64 text's padding is malformed.";
    case Base64Error::NonZeroTrailing:
      return "The Base64 text is not in canonical form (its unused trailing bits are not zero).";
  }
  return "The Base64 text is malformed.";
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  const std::uint32_t n = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
  out += kAlphabet[n >> 18];
  out += kAlphabet[(n >> 12) & 63];
  out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
  out += '=';
  return out;
}

std::expected<std::vector<std::uint8_t>, Base64Error> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::unexpected(Base64Error::BadLength);
  // Padding may only be the last one or two characters of the last group.
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t data_len = text.size() - pad;
  for (std::size_t i = 0; i < data_len; ++i) {
    if (kValues[static_cast<unsigned char>(text[i])] >= 0) continue;
    if (text[i] != '=') return std::unexpected(Base64Error::BadCharacter);
    // A '=' inside the last group (e.g. "A===" or "AB=C") is bad padding; one
    // in an earlier group means data follows the end.
    return std::unexpected(Base64Error::BadPadding);
  }

  std::vector<std::uint8_t> out;
  out.reserve(data_len / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_len; ++i) {
    acc = (acc << 6) | static_cast<std::uint32_t>(kValues[static_cast<unsigned char>(text[i])]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // Two (one '=') or four (two '=') bits are left over; a canonical encoder
  // writes them as zeros, so any other spelling is refused.
  if (acc != 0) return std::unexpected(Base64Error::NonZeroTrailing);
  return out;
}

}  // namespace base
