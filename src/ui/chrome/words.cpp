#include "ui/chrome/words.hpp"

#include <array>

namespace ui::chrome {
namespace {

constexpr std::string_view kSelectIcon =
    "M4 2.5 L4 14.5 L7.2 11.4 L9.4 16 L11.4 15.1 L9.2 10.5 L13.6 10.5 Z";

struct Row {
  std::string_view id;
  std::string_view label;
  std::string_view icon;
};

constexpr std::array<Row, 6> kDraw{{
    {"select", "Select (V)", kSelectIcon},
    {"direct_select", "Direct Selection (A)",
     "M4 2.5 L4 14.5 L7.2 11.4 L9.4 16 L11.4 15.1 L9.2 10.5 L13.6 10.5 Z M3 2 H5 M3 3 H5"},
    {"brush", "Brush",
     "M14.5 3.5 L8 10 M8 10 C 6 10, 4.5 11.5, 4.5 13.2 C 4.5 14.4, 3.8 15, 3 15.2 "
     "C 6 15.8, 9 14.6, 9 12 Z"},
    {"pencil", "Pencil", "M12.5 2.8 L15.2 5.5 L6.2 14.5 L2.8 15.2 L3.5 11.8 Z M10.8 4.5 L13.5 7.2"},
    {"pen", "Pen", "M9 2.5 L13.5 9 L9 15.5 L4.5 9 Z M9 2.5 V8 M9 10.2 a1.2 1.2 0 1 0 0.01 0"},
    {"eraser", "Eraser", "M10.5 3 L15 7.5 L8.5 14 H5 L3 12 Z M7 6.5 L11.5 11 M5 14 H15"},
}};

constexpr std::array<Row, 5> kDesign{{
    {"select", "Select", kSelectIcon},
    {"frame", "Frame", "M5.5 2.5 V15.5 M12.5 2.5 V15.5 M2.5 5.5 H15.5 M2.5 12.5 H15.5"},
    {"text", "Text", "M3.5 4 V3 H14.5 V4 M9 3 V15 M7 15 H11"},
    {"browser", "Browser View",
     "M3 4 H15 a1 1 0 0 1 1 1 V13 a1 1 0 0 1 -1 1 H3 a1 1 0 0 1 -1 -1 V5 a1 1 0 0 1 1 -1 Z M2 7 "
     "H16"},
    {"hand", "Hand",
     "M6 9 V4.5 a1 1 0 0 1 2 0 V8.5 V3.5 a1 1 0 0 1 2 0 V8.5 V4.5 a1 1 0 0 1 2 0 V9 V6.5 a1 1 0 0 "
     "1 2 0 V11 C 14 14, 12 16, 9.5 16 C 7 16, 5.5 14.5, 4 12 L3 10.2 a1 1 0 0 1 1.8 -1 L6 11"},
}};

constexpr std::array<Row, 4> kMotion{{
    {"select", "Select", kSelectIcon},
    {"keyframe", "Add keyframe at the playhead", "M9 3 L15 9 L9 15 L3 9 Z"},
    {"easing", "Easing", "M3 15 C 8 15, 10 3, 15 3"},
    {"path", "Motion path", "M3 14 C 6 4, 12 14, 15 4 M3 14 a1 1 0 1 0 0.01 0"},
}};

constexpr std::array<Row, 4> kOptimize{{
    {"inspect", "Inspect", "M8 3 a5 5 0 1 0 0.01 0 M11.6 11.6 L15.5 15.5"},
    {"headings", "Headings", "M4 3.5 V14.5 M11 3.5 V14.5 M4 9 H11 M14 8 L15 7 V14.5"},
    {"alt", "Alt text",
     "M3 4 H15 V14 H3 Z M3 12 L7 8.5 L10 11 L12 9.5 L15 12 M11.5 6.5 a0.8 0.8 0 1 0 0.01 0"},
    {"preview", "Preview in search",
     "M2 9 C 4 5, 14 5, 16 9 C 14 13, 4 13, 2 9 Z M9 7 a2 2 0 1 0 0.01 0"},
}};

template <std::size_t N>
std::vector<ToolEntry> entries(const std::array<Row, N>& rows) {
  std::vector<ToolEntry> out;
  out.reserve(N);
  for (const Row& r : rows)
    out.push_back({std::string(r.id), std::string(r.label), std::string(r.icon)});
  return out;
}

}  // namespace

std::vector<ToolEntry> tools_for_mode(std::uint8_t mode) {
  switch (mode) {
    case 1:
      return entries(kDesign);
    case 2:
      return entries(kMotion);
    case 3:
      return entries(kOptimize);
    default:
      return entries(kDraw);
  }
}

ChoiceItem ChoiceItem::make(std::string_view id, std::string_view label, std::string_view hint) {
  ChoiceItem item;
  item.id = std::string(id);
  item.label = std::string(label);
  item.hint = std::string(hint);
  return item;
}

std::vector<ChoiceItem> indexed_choices(const std::vector<std::string>& labels,
                                        std::optional<std::size_t> current) {
  std::vector<ChoiceItem> rows;
  rows.reserve(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    rows.push_back(ChoiceItem::make(std::to_string(i), labels[i], ""));
    rows.back().on = current == i;
  }
  return rows;
}

std::vector<ChoiceItem> coop_menu_rows(std::string_view agent_name, bool coop_on) {
  std::vector<ChoiceItem> rows;
  rows.push_back(ChoiceItem::make("coop.agent", "Agent: " + std::string(agent_name), ""));
  rows.back().note = "Your default agent in Tarnhol";
  rows.push_back(ChoiceItem::make("coop.person", "Person: invite someone", ""));
  rows.back().note = "Coming later";
  rows.back().disabled = true;
  ChoiceItem separator;
  separator.section = true;
  rows.push_back(std::move(separator));
  if (coop_on) {
    rows.push_back(ChoiceItem::make("coop.off", "Turn Co-op off", "Ctrl Shift C"));
  } else {
    rows.push_back(ChoiceItem::make("coop.agent", "Turn Co-op on", "Ctrl Shift C"));
  }
  return rows;
}

std::string dictation_status(bool running, std::uint8_t phase) {
  if (!running) return "Off";
  switch (phase) {
    case 0:
      return "Mic closed";
    case 1:
      return "Listening";
    case 2:
      return "Hearing you";
    case 3:
      return "Writing it down";
    case 4:
      return "No microphone";
    default:
      return "Off";
  }
}

}  // namespace ui::chrome
