#pragma once

// The Properties actions that change many objects at once, each one undo
// step committed through the session (nothing is recorded when no object
// changed): copy and paste of properties, swap and default fill and
// stroke, and the opacity of the selection.

#include <optional>
#include <span>
#include <vector>

#include "app/props/paint_edits.hpp"

namespace app::session {
class Session;
}

namespace app::props {

// The selected ids the document holds, without those below another
// selected id, in selection order.
[[nodiscard]] std::vector<NodeId> edit_targets(const model::Document& doc,
                                               std::span<const NodeId> selection);

// The copied properties of this thread (the application's: everything here
// runs on the main thread); none before the first copy.
[[nodiscard]] std::optional<CopiedProperties>& copied_properties();

// From the first paint target of the shown document's selection, else its
// first edit target; false when there is none. No undo step.
bool copy_properties(const session::Session& s);
// On the paint targets that are not locked themselves or inside a locked
// node; false when nothing was copied or nothing was recorded.
bool paste_properties(session::Session& s);
void swap_fill_and_stroke(session::Session& s);
void default_fill_and_stroke(session::Session& s);
// The edit targets' opacity in percent (clamped to 0 to 100 %). Always
// handled.
bool set_opacity_percent(session::Session& s, double percent);
// The same for the edit targets among `selection`.
bool set_opacity_percent(session::Session& s, double percent, std::span<const NodeId> selection);

}  // namespace app::props
