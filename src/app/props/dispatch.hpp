#pragma once

// The Properties panel's edits: one key and one value in, at most one undo
// step of the selection (or a change of the panel's own settings) out.
// Every step is committed through the session.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/props/folds.hpp"
#include "app/props_host/settings.hpp"
#include "ui/props/props_model.hpp"

namespace app::session {
class Session;
}

namespace app::props {

using ui::properties::BoolValue;
using ui::properties::IndexValue;
using ui::properties::NumberValue;
using ui::properties::PropValue;
using ui::properties::TextValue;

// The value as a number: a text read as a typed number against 0; none for
// a truth value, for text that does not read, and for anything not finite.
[[nodiscard]] std::optional<double> value_as_number(const PropValue& v);
[[nodiscard]] std::string value_as_text(const PropValue& v);

// A typed field edit: the key without ".step", what it does and by how
// much. A ".step" key takes a number as a step; otherwise a number sets,
// "+5", "*2", "×2", "/4" change the current value and other text is read as
// an expression against `current`. None for what does not read or is not
// finite.
struct FieldEdit {
  std::string field;
  NumberEdit edit;
};
[[nodiscard]] std::optional<FieldEdit> number_edit(std::string_view key, const PropValue& v,
                                                   double current);

// A number as a whole count: truncated, negative and not-a-number 0,
// saturating at the largest 64-bit count.
[[nodiscard]] std::uint64_t saturating_count(double x);

// Applies one panel edit. True when the key is one the panel sends (also
// when the value was unusable or nothing changed); false for an unknown
// key, a corner index past the fourth corner, and keys whose edits this
// build does not make yet. Panel settings change in `state`; the caller
// keeps them.
bool apply_edit(session::Session& s, props_host::PropsSettings& state, std::string_view key,
                const PropValue& value);
// The same edit made on `selection` instead of the session's: a drag that
// began on other objects ends on those.
bool apply_edit(session::Session& s, props_host::PropsSettings& state,
                std::span<const NodeId> selection, std::string_view key, const PropValue& value);

}  // namespace app::props
