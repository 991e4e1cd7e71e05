#pragma once

// Design tokens: named values of the document (a colour, a typography
// setting, a spacing or radius number, a shadow, a text) that styles and
// objects follow instead of holding a value of their own. A token can take
// its own value in each token mode; elsewhere its default value holds.
//
// The document holds tokens as shared records under their ids; a token
// never changes once shared (SetToken stores a new record).

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "model/attr_map.hpp"
#include "model/ids.hpp"
#include "model/paint.hpp"

namespace model {

// The variant index is the stored tag: 0 colour, 1 number, 2 typography,
// 3 shadow, 4 text. Floats compare by value everywhere, so a value holding
// a NaN equals nothing, not even itself.
struct TokenValue {
  struct Typography {
    std::optional<double> line_height;
    SharedText family;
    double size = 0.0;
    double tracking = 0.0;
    std::uint16_t weight = 400;
    friend bool operator==(const Typography&, const Typography&) = default;
  };
  struct Shadow {
    paint::Rgba color;
    double x = 0.0;
    double y = 0.0;
    double blur = 0.0;
    double spread = 0.0;
    std::uint8_t inset = 0;
    friend bool operator==(const Shadow&, const Shadow&) = default;
  };

  std::variant<paint::Rgba, double, Typography, Shadow, SharedText> value;

  [[nodiscard]] static TokenValue colour(paint::Rgba c) { return TokenValue{c}; }
  [[nodiscard]] static TokenValue number(double v) { return TokenValue{v}; }
  [[nodiscard]] static TokenValue typography(Typography t) { return TokenValue{std::move(t)}; }
  [[nodiscard]] static TokenValue shadow(Shadow s) { return TokenValue{s}; }
  [[nodiscard]] static TokenValue text(std::string_view t) { return TokenValue{SharedText(t)}; }

  [[nodiscard]] std::size_t tag() const { return value.index(); }
  [[nodiscard]] const paint::Rgba* as_colour() const { return std::get_if<paint::Rgba>(&value); }
  [[nodiscard]] const double* as_number() const { return std::get_if<double>(&value); }
  [[nodiscard]] const Typography* as_typography() const { return std::get_if<Typography>(&value); }
  [[nodiscard]] const Shadow* as_shadow() const { return std::get_if<Shadow>(&value); }
  [[nodiscard]] const SharedText* as_text() const { return std::get_if<SharedText>(&value); }

  friend bool operator==(const TokenValue&, const TokenValue&) = default;
};

struct DesignToken {
  // Mode name (ordered by bytes) to the token's value in that mode.
  using ModeValues = std::map<SharedText, TokenValue, std::less<>>;

  // The kinds the token commands know; other kinds are carried unchanged.
  static constexpr std::uint8_t kColour = 0;
  static constexpr std::uint8_t kType = 1;
  static constexpr std::uint8_t kSpacing = 2;
  static constexpr std::uint8_t kRadius = 3;

  // A token with this id and every other field empty; make() draws a fresh
  // id and uuid.
  explicit DesignToken(std::uint64_t token_id = 0) : id(token_id) {}

  // From the process-wide id counter; the token's key in the document.
  std::uint64_t id = 0;
  // The value in every mode without an entry of its own.
  TokenValue default_value;
  SharedText uuid;  // 36-character lower-case hyphenated text; identity in files
  SharedText name;
  SharedText description;
  AttrMap attrs = AttrMap::shared_empty();
  ModeValues mode_values;
  std::uint8_t kind = kColour;

  // A fresh id from the counter, a fresh random uuid, the name, an empty
  // description, no attributes and no mode values. The pairing of kind and
  // value is not checked.
  [[nodiscard]] static DesignToken make(std::string_view name, std::uint8_t kind, TokenValue value);
  // A colour token (kind 0) of the colour.
  [[nodiscard]] static DesignToken colour(std::string_view name, paint::Rgba color);

  // The value for exactly this mode name (bytes, no folding), else the
  // default value. O(log modes).
  [[nodiscard]] const TokenValue& value(std::string_view mode) const;

  // Every field; texts by bytes, numbers by value, attributes by
  // AttrMap::eq, mode values walked together in name order.
  friend bool operator==(const DesignToken&, const DesignToken&) = default;
};

}  // namespace model
