#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/siphash.hpp"

namespace text::detail {

// Writes key fields in the engine's fixed encoding: integers little-endian,
// floats as their bit patterns, texts followed by 0xFF.
class KeyWriter {
 public:
  void u64(std::uint64_t v) { le(v, 8); }
  void u32(std::uint32_t v) { le(v, 4); }
  void byte(std::uint8_t v) { h_.write(&v, 1); }
  void flag(bool v) { byte(v ? 1 : 0); }
  void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  void bytes(std::string_view s) { h_.write(s.data(), s.size()); }
  void text(std::string_view s) {
    bytes(s);
    byte(0xFF);
  }
  [[nodiscard]] std::uint64_t finish() const { return h_.finish(); }

 private:
  void le(std::uint64_t v, int n) {
    unsigned char b[8];
    for (int i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    h_.write(b, static_cast<std::size_t>(n));
  }
  base::SipHasher13 h_;
};

}  // namespace text::detail
