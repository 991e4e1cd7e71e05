#pragma once

// What the Properties panel shows, as plain values: a title and titled
// sections of rows, each editable row carrying the key its edit is sent
// back under, and the values edits send. The application builds the
// model; the panel draws it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ui/chrome/words.hpp"

namespace ui::properties {

using chrome::ChoiceItem;

// One number field of a `Numbers` row. No value: the objects disagree.
struct PropNumber {
  std::string label;
  std::string unit;
  std::optional<double> value;
  std::string key;
  std::string name;  // the widget name focus comes back to after a rebuild
  friend bool operator==(const PropNumber&, const PropNumber&) = default;
};

struct ColourField {
  std::string label;
  std::string hex;
  double alpha = 1.0;
  friend bool operator==(const ColourField&, const ColourField&) = default;
};
struct ColourPairRow {
  ColourField first;
  ColourField second;
  friend bool operator==(const ColourPairRow&, const ColourPairRow&) = default;
};
struct ColourRow {
  std::string label;
  std::string hex;
  std::string note;
  double alpha = 1.0;
  friend bool operator==(const ColourRow&, const ColourRow&) = default;
};
struct SliderRow {
  std::string label;
  std::string unit;
  std::string key;
  double min = 0.0;
  double max = 100.0;
  double value = 0.0;
  friend bool operator==(const SliderRow&, const SliderRow&) = default;
};
struct ChoiceRow {
  std::string label;
  std::vector<std::string> options;
  std::uint32_t selected = 0;
  std::string key;
  friend bool operator==(const ChoiceRow&, const ChoiceRow&) = default;
};
struct SegmentedRow {
  std::string label;
  std::vector<std::string> options;
  std::uint32_t selected = 0;
  std::string key;
  friend bool operator==(const SegmentedRow&, const SegmentedRow&) = default;
};
struct TokenChipRow {
  std::string token;
  std::string hex;
  float red = 0, green = 0, blue = 0;
  friend bool operator==(const TokenChipRow&, const TokenChipRow&) = default;
};
struct TextFieldRow {
  std::string label;
  std::string value;
  std::string key;
  friend bool operator==(const TextFieldRow&, const TextFieldRow&) = default;
};
struct ToggleRow {
  std::string label;
  std::string key;
  bool on = false;
  friend bool operator==(const ToggleRow&, const ToggleRow&) = default;
};
struct ColourSwatch {
  std::string hex;
  std::string word;  // "recolour"
  std::string key;   // "colors.pick:" and the hex digits
  friend bool operator==(const ColourSwatch&, const ColourSwatch&) = default;
};
struct SwatchesRow {
  std::vector<ColourSwatch> swatches;
  friend bool operator==(const SwatchesRow&, const SwatchesRow&) = default;
};
struct InfoRow {
  std::string label;
  std::string value;
  friend bool operator==(const InfoRow&, const InfoRow&) = default;
};
struct NumbersRow {
  std::vector<PropNumber> fields;  // one to four
  friend bool operator==(const NumbersRow&, const NumbersRow&) = default;
};
struct ButtonsRow {
  std::vector<ChoiceItem> buttons;  // id: the key sent
  friend bool operator==(const ButtonsRow&, const ButtonsRow&) = default;
};
struct GridRow {
  std::string key;
  std::uint8_t index = 0;  // row × 3 + column
  friend bool operator==(const GridRow&, const GridRow&) = default;
};
// One fill or stroke layer.
struct PaintLayerItem {
  std::optional<std::uint32_t> kind;  // the paint's kind + 1
  std::string key_prefix;             // "fill" or "stroke"
  std::optional<std::string> hex;
  bool has_colour = false;
  float red = 0, green = 0, blue = 0;  // as stored, not limited
  std::uint32_t index = 0;
  double opacity = 100.0;
  bool visible = true;
  bool several = false;
  bool selected = true;
  friend bool operator==(const PaintLayerItem&, const PaintLayerItem&) = default;
};
struct PaintRow {
  PaintLayerItem item;
  friend bool operator==(const PaintRow&, const PaintRow&) = default;
};
struct LinkRow {
  std::string label;
  std::string action;
  friend bool operator==(const LinkRow&, const LinkRow&) = default;
};
struct CaptionRow {
  std::string text;
  friend bool operator==(const CaptionRow&, const CaptionRow&) = default;
};
struct FontFamilyRow {
  std::vector<std::string> recent;
  std::vector<std::string> missing;
  std::string key;
  std::optional<std::string> family;  // none: the texts disagree
  bool family_missing = false;
  friend bool operator==(const FontFamilyRow&, const FontFamilyRow&) = default;
};
struct DropDownRow {
  std::string label;
  std::string value;
  std::vector<ChoiceItem> options;
  std::string key;
  std::string name;
  friend bool operator==(const DropDownRow&, const DropDownRow&) = default;
};
struct CaseRow {
  std::optional<std::uint32_t> selected;
  std::string label;
  std::vector<std::pair<std::string, std::string>> options;  // short text, label
  std::string key;
  friend bool operator==(const CaseRow&, const CaseRow&) = default;
};

using PropRow = std::variant<ColourPairRow, ColourRow, SliderRow, ChoiceRow, SegmentedRow,
                             TokenChipRow, TextFieldRow, ToggleRow, SwatchesRow, InfoRow,
                             NumbersRow, ButtonsRow, GridRow, PaintRow, LinkRow, CaptionRow,
                             FontFamilyRow, DropDownRow, CaseRow>;

struct PropsSection {
  std::string title;  // upper case
  std::vector<PropRow> rows;
  friend bool operator==(const PropsSection&, const PropsSection&) = default;
};

struct PropsModel {
  std::string title;
  std::vector<PropsSection> sections;
  friend bool operator==(const PropsModel&, const PropsModel&) = default;
};

// The value of one edit.
struct NumberValue {
  double value = 0.0;
  friend bool operator==(const NumberValue&, const NumberValue&) = default;
};
struct TextValue {
  std::string text;
  friend bool operator==(const TextValue&, const TextValue&) = default;
};
struct BoolValue {
  bool on = false;
  friend bool operator==(const BoolValue&, const BoolValue&) = default;
};
struct IndexValue {
  std::uint64_t index = 0;
  friend bool operator==(const IndexValue&, const IndexValue&) = default;
};
using PropValue = std::variant<NumberValue, TextValue, BoolValue, IndexValue>;

}  // namespace ui::properties
