#pragma once

// Typed values: what a typed slot of a command line holds, the readers that
// turn slot words and number-field texts into numbers with units, colours
// and token references, and the writers of numbers. Pure functions; a text
// that does not read gives no value and the caller decides what follows.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "commands/pattern.hpp"

namespace commands::value {

// How a typed number relates to the value it changes.
enum class RelOp : std::uint8_t { Set = 0, Add = 1, Subtract = 2, Multiply = 3, Divide = 4 };

// "set", "add", "subtract", "multiply", "divide".
[[nodiscard]] std::string_view rel_op_word(RelOp op);

struct LengthAmount {
  enum class Kind : std::uint8_t { Points, Percent };
  Kind kind = Kind::Points;
  double value = 0.0;  // document units, or the percentage as written
  friend bool operator==(const LengthAmount&, const LengthAmount&) = default;
};

using Rgba = std::array<float, 4>;  // red, green, blue, alpha; 0 to 1

struct ColourValue {
  struct TokenRef {
    std::string text;  // as typed
    friend bool operator==(const TokenRef&, const TokenRef&) = default;
  };
  std::variant<Rgba, TokenRef> value;
  friend bool operator==(const ColourValue&, const ColourValue&) = default;
};

enum class Direction : std::uint8_t { Up = 0, Down = 1, Left = 2, Right = 3 };

struct EasingArg {
  struct Keyword {
    std::string text;  // lower-cased
    friend bool operator==(const Keyword&, const Keyword&) = default;
  };
  struct CubicBezier {
    std::array<double, 4> points{};
    friend bool operator==(const CubicBezier&, const CubicBezier&) = default;
  };
  struct Spring {
    double stiffness = 0.0;
    double damping = 0.0;
    friend bool operator==(const Spring&, const Spring&) = default;
  };
  std::variant<Keyword, CubicBezier, Spring> value;
  friend bool operator==(const EasingArg&, const EasingArg&) = default;
};

// One variant per slot kind, in the order of the kinds.
struct ArgValue {
  struct Number {
    double value = 0.0;
    RelOp op = RelOp::Set;
    friend bool operator==(const Number&, const Number&) = default;
  };
  struct Length {
    LengthAmount amount;
    RelOp op = RelOp::Set;
    friend bool operator==(const Length&, const Length&) = default;
  };
  struct Angle {
    double degrees = 0.0;
    RelOp op = RelOp::Set;
    friend bool operator==(const Angle&, const Angle&) = default;
  };
  struct Percent {
    double value = 0.0;
    RelOp op = RelOp::Set;
    friend bool operator==(const Percent&, const Percent&) = default;
  };
  struct Duration {
    double ms = 0.0;
    RelOp op = RelOp::Set;
    friend bool operator==(const Duration&, const Duration&) = default;
  };
  struct Colour {
    ColourValue colour;
    friend bool operator==(const Colour&, const Colour&) = default;
  };
  struct Token {
    std::string text;
    friend bool operator==(const Token&, const Token&) = default;
  };
  struct Name {
    std::string text;
    friend bool operator==(const Name&, const Name&) = default;
  };
  struct Node {
    std::string text;
    friend bool operator==(const Node&, const Node&) = default;
  };
  struct Dir {
    Direction dir = Direction::Up;
    friend bool operator==(const Dir&, const Dir&) = default;
  };
  struct Easing {
    EasingArg easing;
    friend bool operator==(const Easing&, const Easing&) = default;
  };
  struct Choice {
    std::string text;  // spelled as in the pattern
    friend bool operator==(const Choice&, const Choice&) = default;
  };
  struct Desc {
    std::vector<std::string> words;
    friend bool operator==(const Desc&, const Desc&) = default;
  };

  std::variant<Number, Length, Angle, Percent, Duration, Colour, Token, Name, Node, Dir, Easing,
               Choice, Desc>
      value;

  // The text of a chosen word, name, token, node or description (its words
  // joined by blanks); none for the other kinds.
  [[nodiscard]] std::optional<std::string> text() const;

  friend bool operator==(const ArgValue&, const ArgValue&) = default;
};

// A typed argument: the slot's name and what was typed into it.
struct CommandArg {
  std::string name;
  ArgValue value;
  friend bool operator==(const CommandArg&, const CommandArg&) = default;
};

// --- Words ------------------------------------------------------------------

// Every maximal run of letters, digits (in the Unicode sense) and U+0027.
[[nodiscard]] std::vector<std::string> words(std::string_view text);
// The characters without U+0020 (other white space stays).
[[nodiscard]] std::string chars_without_spaces(std::string_view text);

// --- Slot words ---------------------------------------------------------------

// Prefix and unary signs or parentheses nested deeper than this give no value:
// slot words and field texts come from people and agents.
inline constexpr int kMaxNesting = 256;

// A numeric slot word (kinds number, length, angle, percent, duration): an
// expression with units, a leading relative operator and, for lengths and
// percentages, a final "%". `default_unit` scales a length written without
// any unit. No white space anywhere.
[[nodiscard]] std::optional<ArgValue> parse_slot_number(std::string_view text,
                                                        pattern::SlotKind kind,
                                                        double default_unit);
// A colour slot word: "#" and a hex colour, else a CSS colour name, else a
// token reference ("--brand", "color.brand").
[[nodiscard]] std::optional<ColourValue> parse_colour_word(std::string_view text);
// A token slot word: a CSS variable, a token path or a token identifier.
[[nodiscard]] std::optional<std::string> parse_token_word(std::string_view text);

[[nodiscard]] std::optional<Rgba> parse_hex_colour(std::string_view text);
// "transparent" and the 148 CSS colour names, ASCII case ignored.
[[nodiscard]] std::optional<Rgba> named_colour(std::string_view text);
[[nodiscard]] bool is_css_var(std::string_view text);
[[nodiscard]] bool is_token_path(std::string_view text);
[[nodiscard]] bool is_token_ident(std::string_view text);
// Document units per unit: pt, px, mm, cm, in, pc (any case).
[[nodiscard]] std::optional<double> length_unit(std::string_view unit);

// --- Number fields ----------------------------------------------------------

// "+5", "×2", "/4" (not "-5": that is a negative number): the operator and
// its operand, for callers that apply a change per object.
[[nodiscard]] std::optional<std::pair<RelOp, double>> parse_relative_entry(std::string_view text,
                                                                           bool units_allowed);
// What a number field holds after the user typed `text` over `current`:
// arithmetic with units, "%" of the current value and relative operators.
[[nodiscard]] std::optional<double> parse_number_entry(std::string_view text, bool units_allowed,
                                                       double current);

// --- Writing numbers ------------------------------------------------------------

// An integer when within 0.005 of one, else two decimals.
[[nodiscard]] std::string format_number(double x);
// Text that reads back as the same double, never with an exponent.
[[nodiscard]] std::string format_exact(double x);

}  // namespace commands::value
