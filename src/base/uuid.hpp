#pragma once

// UUIDs: random (version 4) and name-based (version 5, SHA-1), with the
// canonical text form. Parts that read UUID text in other forms keep their own
// parsers; parse_uuid_canonical is only the common strict form.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  auto operator<=>(const Uuid&) const = default;
  [[nodiscard]] bool is_nil() const;
  // 4 bits from the time_hi_and_version field (4 for random, 5 for name-based).
  [[nodiscard]] int version() const { return bytes[6] >> 4; }
};

// Namespace ids for name-based UUIDs.
inline constexpr Uuid kNamespaceDns{{0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4,
                                     0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}};
inline constexpr Uuid kNamespaceUrl{{0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4,
                                     0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}};
inline constexpr Uuid kNamespaceOid{{0x6b, 0xa7, 0xb8, 0x12, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4,
                                     0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}};
inline constexpr Uuid kNamespaceX500{{0x6b, 0xa7, 0xb8, 0x14, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4,
                                      0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}};

// Random UUID (version 4, variant 10), from a key stream per thread seeded
// by the kernel once (and again in a forked child).
[[nodiscard]] Uuid uuid_v4();

// Name-based UUID (version 5, SHA-1 of namespace bytes then name bytes).
[[nodiscard]] Uuid uuid_v5(const Uuid& ns, std::string_view name);

// Canonical text: 36 characters, lower case, hyphenated 8-4-4-4-12.
[[nodiscard]] std::string to_string(const Uuid& id);

// Exactly the 36-character hyphenated form; hex digits in either case.
[[nodiscard]] std::optional<Uuid> parse_uuid_canonical(std::string_view text);

}  // namespace base
