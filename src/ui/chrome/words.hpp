#pragma once

// The words the window chrome shows: the tools of each mode, the rows of
// the co-op menu and the status word of dictation. Fresh values each call.

#include <cstdint>
#include <optional>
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

// One row of a menu, a picker or a button row. In a menu, `section` marks a
// column heading (a label) or a separator (no label), `hint` is the key
// shortcut or "›" for a row that opens another menu, and `needs_selection`
// a command that needs something (such as a selection) before it runs. In a
// button row, `hint` is the tooltip and `icon` SVG path data in a 14 × 14
// box. `toggle` marks a row or button that switches something (a button
// sends its new state); `on` is a toggle that is on, or the current entry of
// a list; `disabled` shows but cannot be chosen.
struct ChoiceItem {
  std::string id;
  std::string label;
  std::string hint;
  std::string note;
  std::string icon;
  bool section = false;
  bool needs_selection = false;
  bool on = false;
  bool disabled = false;
  bool toggle = false;

  // The three texts copied, everything else empty or off.
  [[nodiscard]] static ChoiceItem make(std::string_view id, std::string_view label,
                                       std::string_view hint);
  friend bool operator==(const ChoiceItem&, const ChoiceItem&) = default;
};

// Rows numbered "0", "1", … with the labels and no hint, the row at
// `current` on.
[[nodiscard]] std::vector<ChoiceItem> indexed_choices(const std::vector<std::string>& labels,
                                                      std::optional<std::size_t> current);

// Modes: 0 Draw, 1 Design, 2 Motion, 3 Optimize; any other value is Draw.
[[nodiscard]] std::vector<ToolEntry> tools_for_mode(std::uint8_t mode);
[[nodiscard]] std::vector<ChoiceItem> coop_menu_rows(std::string_view agent_name, bool coop_on);
// `phase` 0 to 4 while running.
[[nodiscard]] std::string dictation_status(bool running, std::uint8_t phase);

}  // namespace ui::chrome
