#pragma once

// Where dragged objects land when the pointer lets go: into the frame under
// the pointer (at the place an auto layout shows), out of every frame onto
// the canvas, or nowhere new. A drop only changes where objects hang in the
// tree; each keeps its place on the page.

#include <cstddef>
#include <optional>
#include <span>

#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace commands {

// The reparenting of the dragged objects (in drag order) for a drop at the
// page point, as one "Drop" transaction without owner; it may hold no
// operation. Objects in groups, locked objects and layers stay where they
// are. Costs the dragged objects and the target's children once each.
[[nodiscard]] model::tx::Tx drop_nodes(const model::Document& doc, model::PageId page,
                                       std::span<const model::NodeId> dragged, double x, double y);

// The child index (counted without the excluded ids) an object dropped at
// the point takes in an auto-layout frame: the children whose page-box
// centre lies before the point along the layout's axis, up to the first
// that does not. None when the node is not a frame with auto layout.
[[nodiscard]] std::optional<std::size_t> layout_insert_index(
    const model::Document& doc, model::NodeId frame, std::span<const model::NodeId> excluded,
    double x, double y);

// Where new or dropped objects go at the page point: the frame under it,
// else the layer new drawings go into.
[[nodiscard]] std::optional<model::NodeId> drop_target_at(const model::Document& doc,
                                                          model::PageId page, double x, double y);

}  // namespace commands
