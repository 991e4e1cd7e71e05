#pragma once

// Design tokens from a JavaScript or TypeScript config's theme object. The
// file is never run: a small tolerant parser reads the object literal after
// "theme:" into JSON values (variables and calls read as null), and the
// theme keys become tokens.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/tokens/mod.hpp"

namespace io::tokens::literal {

struct LiteralCursor {
  std::u32string text;
  std::size_t pos = 0;
};

[[nodiscard]] TokenSet read_tokens(std::string_view bytes);
// The object after the first "theme:" (an empty object when what follows
// is no object); none when the config has no such member.
[[nodiscard]] std::optional<nlohmann::json> parse_theme(std::string_view bytes);
// Advances past one value; always moves on, so it ends on every input.
[[nodiscard]] nlohmann::json parse_value(LiteralCursor& cursor);
void skip_blank(LiteralCursor& cursor);
[[nodiscard]] std::string read_identifier(LiteralCursor& cursor);
[[nodiscard]] std::string read_string(LiteralCursor& cursor);

void theme_to_tokens(const nlohmann::json& theme, TokenSet& set);
void colour_tokens(const nlohmann::json& object, std::string_view prefix, TokenSet& set);
void length_tokens(const nlohmann::json& theme, std::string_view key, TokenKind kind,
                   std::string_view group, TokenSet& set);

}  // namespace io::tokens::literal
