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

namespace io::tokens {

enum class TokenKind : std::uint8_t { Color, Typography, Spacing, Radius, Shadow, Duration, Easing };

struct Rgba8 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
  friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

// Members other tools keep with a value; carried, compared and copied.
using JsonMap = std::map<std::string, nlohmann::json, std::less<>>;

struct TypographyValue {
  std::string family;
  double size = 16.0;
  std::int32_t weight = 400;
  std::optional<double> line_height;
  double letter_spacing = 0.0;  // thousandths of an em
  JsonMap source;
};

struct ShadowValue {
  double x = 0.0;
  double y = 0.0;
  double blur = 0.0;
  double spread = 0.0;
  JsonMap source;
  Rgba8 color{0, 0, 0, 64};
  bool inset = false;
};

// Colour, number (px or ms by kind), typography, shadow, text (easings).
using TokenValue = std::variant<Rgba8, double, TypographyValue, ShadowValue, std::string>;

struct ModeValue {
  TokenValue value;
  JsonMap extras;
};

// Numbers compare as numbers (a NaN equals nothing), maps member by member
// with JSON number kinds kept apart.
[[nodiscard]] bool equal(const TokenValue& a, const TokenValue& b);
[[nodiscard]] bool equal(const ModeValue& a, const ModeValue& b);

struct TokenEntry {
  ModeValue value;
  std::string id;  // lower-case hyphenated version-4 UUID
  std::string name;
  std::string description;
  std::map<std::string, ModeValue, std::less<>> modes;
  JsonMap extensions;
  TokenKind kind = TokenKind::Color;

  [[nodiscard]] static TokenEntry make(std::string_view name, TokenKind kind, TokenValue value);
  [[nodiscard]] static TokenEntry color(std::string_view name, Rgba8 c);
  [[nodiscard]] static TokenEntry number(TokenKind kind, std::string_view name, double v);
};

struct TokenSet {
  std::vector<TokenEntry> tokens;
  std::vector<std::string> modes;  // each once, in order of first appearance
  std::vector<std::string> notes;  // what was not read
};

// Which reader a discovered file goes to; unknown bytes read as W3c.
enum class TokenFileKind : std::uint8_t { W3c = 0, TailwindCss = 1, ConfigLiteral = 2, RootCss = 3 };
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
