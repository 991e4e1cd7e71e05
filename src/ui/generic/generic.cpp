#include "ui/generic/generic.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>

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

std::string number_text(double value) {
  if (!std::isfinite(value)) return fmt::format("{}", value);
  // Fixed notation of the exact binary value: the rounding is correct.
  std::array<char, 400> buffer{};
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 2);
  std::string text(buffer.data(), ec == std::errc() ? end : buffer.data());
  while (!text.empty() && text.back() == '0') text.pop_back();
  while (!text.empty() && text.back() == '.') text.pop_back();
  if (text == "-0" || text.empty()) return "0";
  return text;
}

void show_number_text(GtkSpinButton* spin) {
  g_signal_connect(spin, "output", G_CALLBACK(+[](GtkSpinButton* button, gpointer) -> gboolean {
                     const std::string text = number_text(gtk_spin_button_get_value(button));
                     gtk_editable_set_text(GTK_EDITABLE(button), text.c_str());
                     return TRUE;
                   }),
                   nullptr);
}

}  // namespace ui::generic
