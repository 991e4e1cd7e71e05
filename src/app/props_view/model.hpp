#pragma once

// What the Properties panel shows for the selection, as plain values built
// from the document on the GTK thread: a title and titled sections of rows.
// The panel draws it and sends each edit back under the key the row
// carries; the model holds no reference into the document.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/props_host/settings.hpp"
#include "ui/props/props_model.hpp"

namespace app::session {
class Session;
}
namespace model {
class Document;
namespace paint {
struct Paint;
}
}  // namespace model

namespace app::props_view {

using PanelState = props_host::PropsSettings;

using ui::properties::ChoiceItem;
using ui::properties::PropNumber;
using ui::properties::ColourField;
using ui::properties::ColourPairRow;
using ui::properties::ColourRow;
using ui::properties::SliderRow;
using ui::properties::ChoiceRow;
using ui::properties::SegmentedRow;
using ui::properties::TokenChipRow;
using ui::properties::TextFieldRow;
using ui::properties::ToggleRow;
using ui::properties::ColourSwatch;
using ui::properties::SwatchesRow;
using ui::properties::InfoRow;
using ui::properties::NumbersRow;
using ui::properties::ButtonsRow;
using ui::properties::GridRow;
using ui::properties::PaintLayerItem;
using ui::properties::PaintRow;
using ui::properties::LinkRow;
using ui::properties::CaptionRow;
using ui::properties::FontFamilyRow;
using ui::properties::DropDownRow;
using ui::properties::CaseRow;
using ui::properties::PropsSection;
using ui::properties::PropsModel;
using ui::properties::PropRow;

// --- Row builders -------------------------------------------------------------

[[nodiscard]] PropNumber number_field(std::string_view label, std::string_view unit,
                                      std::optional<double> value, std::string_view key,
                                      std::string_view name);
// A push button.
[[nodiscard]] ChoiceItem button(std::string_view key, std::string_view label,
                                std::string_view hint, std::string_view icon, bool enabled);
[[nodiscard]] ChoiceRow choice_row(std::string_view label, std::vector<std::string> options,
                                   std::uint32_t selected, std::string_view key);
// Disagreeing objects get "Mixed" as a first option, selected, and the key
// ".mixed" appended: the edit takes one off the chosen index.
[[nodiscard]] ChoiceRow choice_row_or_mixed(std::string_view label,
                                            std::vector<std::string> options, bool all_equal,
                                            std::uint32_t selected, std::string_view key);
// "Add fill" or "Add stroke".
[[nodiscard]] ButtonsRow add_layer_row(std::string_view kind);
[[nodiscard]] PaintLayerItem paint_layer_item(std::string_view key_prefix, std::uint32_t index,
                                              const model::paint::Paint& paint, bool several,
                                              bool selected);

// Six upper-case hex digits, each channel limited to 0..1 first.
[[nodiscard]] std::string colour_hex(double red, double green, double blue);

// --- Models -------------------------------------------------------------------

// The model with nothing selected: the document's board, pages, objects
// and file.
[[nodiscard]] PropsModel document_model(const session::Session& s, const model::Document& doc);
// The model of the session's selection in the shown document.
[[nodiscard]] PropsModel build_model(const session::Session& s, const PanelState& state);

// The row's edit keys (none for rows that edit nothing), for callers that
// route them.
[[nodiscard]] std::vector<std::string> row_keys(const PropRow& row);

}  // namespace app::props_view
