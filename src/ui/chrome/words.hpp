#pragma once

// The words the window chrome shows: the tools of each mode, the rows of
// the co-op menu and the status word of dictation. Fresh values each call.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ui::chrome {

struct ToolEntry {
  std::string id;
  std::string label;
  std::string icon;  // SVG path data in an 18 × 18 box
  friend bool operator==(const ToolEntry&, const ToolEntry&) = default;
};

// A row of a choice menu; `separator` marks a divider row, `disabled` a row
// that shows but cannot be chosen, `needs_selection` a command that needs
// something (such as a selection) before it runs.
struct ChoiceItem {
  std::string id;
  std::string label;
  std::string hint;
  std::string detail;
  std::uint8_t separator = 0;
  std::uint8_t disabled = 0;
  std::uint8_t needs_selection = 0;
  friend bool operator==(const ChoiceItem&, const ChoiceItem&) = default;
};

// Modes: 0 Draw, 1 Design, 2 Motion, 3 Optimize; any other value is Draw.
[[nodiscard]] std::vector<ToolEntry> tools_for_mode(std::uint8_t mode);
[[nodiscard]] std::vector<ChoiceItem> coop_menu_rows(std::string_view agent_name, bool coop_on);
// `phase` 0 to 4 while running.
[[nodiscard]] std::string dictation_status(bool running, std::uint8_t phase);

}  // namespace ui::chrome
