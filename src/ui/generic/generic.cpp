#include "ui/generic/generic.hpp"

#include <fmt/format.h>

namespace ui::generic {

std::optional<std::string> missing_fonts_text(std::span<const std::string> names) {
  if (names.empty()) return std::nullopt;
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  if (names.size() == 1) {
    return fmt::format(
        "One font is missing: {}. Its text shows in a close installed font. To pick another, "
        "select the text and use the Font field in Properties, Text section.",
        joined);
  }
  return fmt::format(
      "{} fonts are missing: {}. Their text shows in close installed fonts. To pick others, "
      "select the text and use the Font field in Properties, Text section.",
      names.size(), joined);
}

}  // namespace ui::generic
