#pragma once

// The side panel's rows and sections as plain values: what a section
// renderer draws. An editable row carries the key its edit is sent back
// under.

#include <string>
#include <variant>
#include <vector>

namespace ui::props {

struct PairRow {
  std::string first_label;
  std::string first_key;
  std::string second_label;
  std::string second_key;
  double first_value = 0.0;
  double second_value = 0.0;
  friend bool operator==(const PairRow&, const PairRow&) = default;
};

struct NumberRow {
  std::string label;
  std::string unit;
  std::string key;
  double value = 0.0;
  friend bool operator==(const NumberRow&, const NumberRow&) = default;
};

// A selector button opening the list of options.
struct ChoiceRow {
  std::string label;
  std::vector<std::string> options;
  std::string key;
  std::size_t selected = 0;
  friend bool operator==(const ChoiceRow&, const ChoiceRow&) = default;
};

// One segment button per option.
struct SegmentedRow {
  std::string label;
  std::vector<std::string> options;
  std::string key;
  std::size_t selected = 0;
  friend bool operator==(const SegmentedRow&, const SegmentedRow&) = default;
};

struct ToggleRow {
  std::string label;
  std::string key;
  bool value = false;
  friend bool operator==(const ToggleRow&, const ToggleRow&) = default;
};

// Activating an entry runs its action key.
struct KeyListEntry {
  std::string label;
  std::string value;
  std::string action;
  friend bool operator==(const KeyListEntry&, const KeyListEntry&) = default;
};
struct KeyListRow {
  std::vector<KeyListEntry> entries;
  friend bool operator==(const KeyListRow&, const KeyListRow&) = default;
};

using PanelRow = std::variant<PairRow, NumberRow, ChoiceRow, SegmentedRow, ToggleRow, KeyListRow>;

struct PanelSection {
  std::string heading;
  std::vector<PanelRow> rows;
  friend bool operator==(const PanelSection&, const PanelSection&) = default;
};

}  // namespace ui::props
