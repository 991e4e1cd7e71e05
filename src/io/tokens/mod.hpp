#pragma once

// The token model shared by the design-token file codecs: what every reader
// (token JSON, CSS custom properties and theme blocks, config literals)
// fills and every writer takes, the merge of one reader's tokens into a
// growing list, and the value texts they all use.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "io/mqli/model.hpp"

namespace io::tokens {

// The token records are the .mqli file model's own, so that a token read
// from code, a library or a document is one value throughout.
using TokenKind = io::mqli::TokenKind;
using Rgba8 = io::mqli::MqliColor;
using TypographyValue = io::mqli::MqliTypeStyle;  // tracking: thousandths of an em
using ShadowValue = io::mqli::MqliShadow;
using ModeValue = io::mqli::MqliTokenValue;
using TokenValue = decltype(ModeValue::form);
using TokenEntry = io::mqli::MqliToken;
using JsonMap = io::mqli::Extras;

// Numbers compare as numbers (a NaN equals nothing), members of the kept
// extras by value with JSON number kinds kept apart.
[[nodiscard]] bool equal(const TokenValue& a, const TokenValue& b);
[[nodiscard]] bool equal(const ModeValue& a, const ModeValue& b);

// A token with a fresh id, no description, modes or extras.
[[nodiscard]] TokenEntry make_token(std::string_view name, TokenKind kind, TokenValue value);
[[nodiscard]] TokenEntry color_token(std::string_view name, Rgba8 c);
[[nodiscard]] TokenEntry number_token(TokenKind kind, std::string_view name, double v);

struct TokenSet {
  std::vector<TokenEntry> tokens;
  std::vector<std::string> modes;  // each once, in order of first appearance
  std::vector<std::string> notes;  // what was not read
};

// Which reader a discovered file goes to; unknown bytes read as W3c.
enum class TokenFileKind : std::uint8_t {
  W3c = 0,
  TailwindCss = 1,
  ConfigLiteral = 2,
  RootCss = 3
};
[[nodiscard]] TokenFileKind token_file_kind(std::uint8_t byte);

// Unique within the process without a lock, unpredictable from outside.
[[nodiscard]] std::string new_token_id();

// Each incoming entry replaces the value, modes and (when it has one) the
// description of the first entry of the same name and kind, or is appended
// (under a fresh id when its id is empty or taken). Returns how many entries
// were appended or changed. O(list + incoming) with hashed name and id
// lookups.
std::size_t merge_tokens(std::vector<TokenEntry>& list, const std::vector<TokenEntry>& incoming);

[[nodiscard]] TypographyValue typography_of(const ModeValue& v);
// The value text for `mode` (empty: the base value), as the token lists show it.
[[nodiscard]] std::string token_value_text(const TokenEntry& token, std::string_view mode);
[[nodiscard]] std::string shadow_text(const ShadowValue& s);
// Six significant digits, plain between 1e-4 and 1e6, else exponent form.
[[nodiscard]] std::string format_number(double x);
[[nodiscard]] std::string trim_fraction_zeros(std::string_view text);
// x rounded to three decimals, halves away from zero.
[[nodiscard]] double round3(double x);
// The first shadow of a CSS box-shadow text; none for "none", empty text or
// fewer than two lengths.
[[nodiscard]] std::optional<ShadowValue> parse_shadow(std::string_view text);
// The default shadow a token of another variant stands for.
[[nodiscard]] ShadowValue default_shadow();

// Texts of the token codecs.
[[nodiscard]] std::string to_lower_ascii(std::string_view s);
[[nodiscard]] std::string lower_text(std::string_view s);  // simple Unicode lower-casing

}  // namespace io::tokens
