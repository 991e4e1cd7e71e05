#pragma once

// The instance follow-ups every recorded edit carries: what the instances an
// edit reaches do in answer, in the same undo step as the edit.

#include <optional>

#include "model/document.hpp"
#include "model/history/history.hpp"
#include "model/tx/tx.hpp"

namespace model::components {

// The operations that bring the instances `tx` reaches on `before` in step
// with their main components; none when `tx` already leaves them in step.
[[nodiscard]] std::optional<tx::Tx> follow_ups(const Document& before, const tx::Tx& tx);
// `tx` with its follow-ups appended.
void append_follow_ups(const Document& before, tx::Tx& tx);
// Replays the open live preview with the follow-ups of what it changed, so
// that committing it records the gesture and its answer as one step. Should
// the replay be refused, the preview stays as it was shown.
void add_follow_ups_to_preview(history::EditHistory& history);

}  // namespace model::components
