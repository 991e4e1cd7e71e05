#pragma once

// Where dragged layers-panel rows may go and the move that puts them there:
// layers only among layers at the top of a page, everything else only
// inside layers and containers, never into itself. Plans are plain reads of
// a document; the move is one undo step through the session.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/document.hpp"

namespace app::session {
class Session;
}

namespace app::window::layer_moves {

struct DropTarget {
  model::Parent parent;
  std::uint64_t index = 0;  // among the parent's children without the moved ones, bottom first
  friend bool operator==(const DropTarget&, const DropTarget&) = default;
};

// Where `nodes` dropped on `target` (none: the empty space below the rows)
// go; `fraction` is where the pointer lies in the row, 0 at its top edge.
[[nodiscard]] std::expected<DropTarget, std::string> plan_row_drop(
    const model::Document& doc, model::PageId page, std::span<const model::NodeId> nodes,
    std::optional<model::NodeId> target, double fraction);

enum class Moved : std::uint8_t { Changed, Unchanged };

// Moves `nodes` side by side to `target.index` of `target.parent`, in their
// document order, as one step ("Move Object", "Move Objects", "Move Layer"
// or "Move Layers") that selects them. A move to where they already are
// records nothing.
std::expected<Moved, std::string> move_nodes(session::Session& s,
                                             std::span<const model::NodeId> nodes,
                                             const DropTarget& target);

// Moves `node` beside `target` among the target's siblings: just below it
// in stacking order when `below`, else just above. Layers stay among
// layers and art inside layers.
std::expected<Moved, std::string> move_next_to(session::Session& s, model::NodeId node,
                                               model::NodeId target, bool below);

}  // namespace app::window::layer_moves
