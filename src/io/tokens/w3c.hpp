#pragma once

// Design-token JSON files: the value forms of one token in both directions,
// the reader (groups with inherited types, aliases, per-mode values under
// our key in "$extensions") and the writer that merges tokens into a file
// other tools also edit, keeping every member it does not set.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/tokens/mod.hpp"

namespace io::tokens::w3c {

// Our member of "$extensions".
inline constexpr std::string_view kNamespaceKey = "app.marqueline";
// Files nested deeper are not read.
inline constexpr std::size_t kMaxDepth = 128;

[[nodiscard]] std::optional<ModeValue> read_value(TokenKind kind, const nlohmann::json& value);
[[nodiscard]] std::optional<Rgba8> read_color(const nlohmann::json& value);
[[nodiscard]] std::optional<double> read_dimension(const nlohmann::json& value);
[[nodiscard]] nlohmann::json write_value(TokenKind kind, const TokenValue& value,
                                         bool string_style);
// A length in pixels to three decimals: "12.346px" as text, else
// {"unit": "px", "value": 12.346}.
[[nodiscard]] nlohmann::json dimension_value(bool text_form, double px);

struct RawToken {
  std::string type;
  nlohmann::json value;
  std::optional<nlohmann::json> modes;  // an object
};
using FlatTokens = std::map<std::string, RawToken, std::less<>>;

[[nodiscard]] TokenSet read_tokens(std::string_view text);
void flatten_tokens(const nlohmann::json& object, std::string_view prefix,
                    std::string_view inherited_type, FlatTokens& flat);
// Follows at most nine {a.b} references; `type_slot`, when given and empty,
// takes over the target's type.
[[nodiscard]] nlohmann::json resolve_alias(const nlohmann::json& value, int depth,
                                           std::string* type_slot, const FlatTokens& flat);

[[nodiscard]] std::string write_tokens(const std::vector<TokenEntry>& tokens,
                                       std::string_view existing);
[[nodiscard]] bool uses_string_values(const nlohmann::json& object);
void insert_at_path(nlohmann::json& object, const std::vector<std::string>& pieces,
                    const nlohmann::json& token_object);

}  // namespace io::tokens::w3c
