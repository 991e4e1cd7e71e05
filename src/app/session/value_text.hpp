#pragma once

// The texts change summaries print for property values, and the agent's
// display name.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace app {

struct ColourValue {
  float r = 0, g = 0, b = 0, a = 1;
};
struct FontValue {
  std::string family;
  double size = 0;
  std::uint16_t weight = 400;
};
struct NumbersAndColour {
  double x = 0, y = 0, z = 0;
  ColourValue colour;
};
using PropertyValue = std::variant<ColourValue, double, FontValue, NumbersAndColour, std::string>;

// A whole number when within 1e-9 of one, else two decimals.
[[nodiscard]] std::string number_text(double value);
// "#rrggbb", or "#rrggbbaa" when alpha is below 0.999.
[[nodiscard]] std::string colour_text(const ColourValue& colour);
[[nodiscard]] std::string value_text(const PropertyValue& value);
// Trimmed, first character upper-cased; "Agent" when blank.
[[nodiscard]] std::string agent_display_text(std::string_view name);

}  // namespace app
