#pragma once

// CSS values of design tokens (colours, lengths, durations, easings, var()
// references, font families and weights), the reader of custom properties
// in theme blocks and :root rules with their dark values, and the writer
// that edits such a file in place.

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/tokens/mod.hpp"

namespace io::tokens::css {

// Custom-property name (with "--") to its raw value text.
using Variables = std::map<std::string, std::string, std::less<>>;

[[nodiscard]] std::optional<Rgba8> parse_colour(std::string_view text);
[[nodiscard]] Rgba8 oklab_to_rgba(double l, double a, double b, double alpha);
[[nodiscard]] std::string colour_text(Rgba8 c);
[[nodiscard]] double colour_component(const std::vector<std::string_view>& parts, std::size_t index,
                                      double scale);
[[nodiscard]] std::optional<double> parse_length_px(std::string_view text);
[[nodiscard]] std::optional<double> parse_duration_ms(std::string_view text);
[[nodiscard]] std::optional<std::array<double, 4>> parse_cubic_bezier(std::string_view text);
[[nodiscard]] std::string cubic_bezier_text(const std::array<double, 4>& v);
// Follows at most nine references; a missing name gives its fallback as
// written, or the empty text.
[[nodiscard]] std::string resolve_var(std::string_view text, const Variables& vars, int depth = 0);
[[nodiscard]] std::string first_font_family(std::string_view text);
[[nodiscard]] int font_weight_value(std::string_view text);
// Whole-text match of the easing keywords and functions that tokens carry.
[[nodiscard]] bool is_easing_text(std::string_view trimmed);

// ---------------------------------------------------------------- scanning

struct CssDeclaration {
  std::string name;   // with "--"
  std::string value;  // trimmed
  std::string label;  // "theme", "dark", "root" or "other"
  std::size_t value_start = 0;
  std::size_t value_end = 0;
};

struct CssBlock {
  std::string selector;
  std::string label;
  std::size_t open = 0;   // offset of "{"
  std::size_t close = 0;  // offset of "}"
};

struct CssScan {
  std::vector<CssDeclaration> declarations;  // text order
  std::vector<CssBlock> blocks;              // in the order they close
};

// Strings and comments are skipped, unclosed ones run to the end; the cost
// is linear in the text whatever its nesting.
[[nodiscard]] CssScan scan_css(std::string_view text);
[[nodiscard]] std::string block_label(const std::vector<std::string>& open_selectors);

// ---------------------------------------------------------------- reading

[[nodiscard]] TokenSet read_tailwind_theme(std::string_view bytes);
[[nodiscard]] TokenSet read_custom_properties(std::string_view bytes);
[[nodiscard]] TokenSet read_tokens(std::string_view text, std::string_view wanted_label);
[[nodiscard]] std::optional<TokenEntry> classify_variable(std::string_view name,
                                                          std::string_view value,
                                                          std::vector<std::string>& notes);
[[nodiscard]] std::string token_name_for_variable(std::string_view head, std::string_view tail,
                                                  std::string_view rest, TokenKind kind);
struct HeadTail {
  std::string_view head;
  std::string_view tail;
};
[[nodiscard]] HeadTail split_first_dash(std::string_view text);
[[nodiscard]] std::string_view kind_word(TokenKind kind);
[[nodiscard]] bool is_group_word(TokenKind kind, std::string_view lower);

// ---------------------------------------------------------------- writing

struct CssLine {
  std::string name;
  std::string value;
};

[[nodiscard]] std::string write_tailwind_theme(const std::vector<TokenEntry>& tokens,
                                               std::string_view existing);
[[nodiscard]] std::string write_custom_properties(const std::vector<TokenEntry>& tokens,
                                                  std::string_view existing,
                                                  const std::vector<std::string>& modes);
[[nodiscard]] std::string write_tokens(const std::vector<TokenEntry>& tokens, std::string_view text,
                                       std::string_view main_label,
                                       std::optional<std::string_view> dark_mode);
[[nodiscard]] std::vector<CssLine> token_declarations(const TokenEntry& token,
                                                      const ModeValue& value, bool tailwind,
                                                      const Variables& existing);
[[nodiscard]] std::string variable_name_for_token(const TokenEntry& token);
[[nodiscard]] std::string slug(std::string_view text);
[[nodiscard]] std::string length_text(std::optional<std::string_view> existing, double px);
[[nodiscard]] std::string prefer_existing_name(const Variables& existing, std::string_view name,
                                               TokenKind kind);

// Why `text` can't stand as a custom property's name or value: it would end
// the declaration or its block, open a comment or break the line. Empty
// when it can.
[[nodiscard]] std::string unsafe_css_reason(std::string_view text);

}  // namespace io::tokens::css
