#pragma once

// SipHash-2-4 and a hasher keyed once per process at random, for hash maps
// whose keys come from files or peers: nobody outside can aim keys at one
// bucket without knowing the key.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace base {

using SipKey = std::array<std::uint8_t, 16>;

// The 64-bit SipHash-2-4 of `data` under `key`. O(size).
[[nodiscard]] std::uint64_t siphash24(const SipKey& key, std::span<const std::uint8_t> data);

// The process's random key, drawn on first use.
[[nodiscard]] const SipKey& process_sip_key();

// For std::unordered_map and friends; looks up string_view keys too.
struct KeyedHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return static_cast<std::size_t>(siphash24(
        process_sip_key(),
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
  }
  std::size_t operator()(const std::string& text) const { return (*this)(std::string_view(text)); }
  template <std::size_t N>
  std::size_t operator()(const std::array<std::uint8_t, N>& bytes) const {
    return static_cast<std::size_t>(siphash24(process_sip_key(), bytes));
  }
};

}  // namespace base
