#pragma once

// What the token codecs' tests share.

#include <string_view>

#include "io/tokens/mod.hpp"

namespace io::tokens::testing {

// The first token of that name, or null.
inline const TokenEntry* find(const TokenSet& set, std::string_view name) {
  for (const auto& t : set.tokens) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

}  // namespace io::tokens::testing
