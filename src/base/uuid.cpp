#include "base/uuid.hpp"

#include <uuid/uuid.h>

#include <algorithm>

namespace base {

static_assert(sizeof(uuid_t) == 16);

bool Uuid::is_nil() const {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

Uuid uuid_v4() {
  Uuid id;
  uuid_generate_random(id.bytes.data());
  return id;
}

Uuid uuid_v5(const Uuid& ns, std::string_view name) {
  Uuid id;
  uuid_generate_sha1(id.bytes.data(), ns.bytes.data(), name.data(), name.size());
  return id;
}

std::string to_string(const Uuid& id) {
  char text[37];
  uuid_unparse_lower(id.bytes.data(), text);
  return std::string(text, 36);
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Uuid> parse_uuid_canonical(std::string_view text) {
  // uuid_parse accepts trailing bytes after the 36 characters; ours does not.
  if (text.size() != 36) return std::nullopt;
  Uuid id;
  std::size_t out = 0;
  for (std::size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = hex_value(text[i]);
    const int lo = hex_value(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    id.bytes[out++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return id;
}

}  // namespace base
