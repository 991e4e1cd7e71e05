#pragma once

// The window theme: one style sheet for every window of the process, the
// shell's look followed by the rules that colour the chrome by the window's
// mode class ("mode-draw", "mode-design", "mode-motion", "mode-optimize").

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ui::shell::theme {

struct ModeColours {
  std::string_view css_class;
  std::string_view accent;  // "#RRGGBB"
};

inline constexpr std::array<ModeColours, 4> kModes{{
    {"mode-draw", "#FF9A5C"},
    {"mode-design", "#6E9BFF"},
    {"mode-motion", "#9B7DFF"},
    {"mode-optimize", "#5FD39A"},
}};

// "rgba(r,g,b,a)" from "#RRGGBB": a pair that is missing or not hexadecimal
// counts as 00; the alpha in its shortest decimal form, whatever the locale.
[[nodiscard]] std::string with_alpha(std::string_view colour, float alpha);
// The ten rules of each mode, in mode order.
[[nodiscard]] std::string mode_rules();
// The shell's own look.
[[nodiscard]] std::string_view shell_css();
// Installs the style sheet on the default display once per process; without
// a display it does nothing and never tries again. Whether this call added it.
bool install();

}  // namespace ui::shell::theme
