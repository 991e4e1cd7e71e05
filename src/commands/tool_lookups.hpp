#pragma once

// Small questions the canvas tools and the path commands ask of a document
// snapshot: where new drawing goes, whether a node may be edited, and which
// leaves lie below a selection.

#include <optional>
#include <span>
#include <vector>

#include "model/document.hpp"

namespace commands::tools {

// The topmost layer on the page that is visible and unlocked; none when the
// page has none or is missing.
[[nodiscard]] std::optional<model::NodeId> active_layer(const model::Document& doc,
                                                        model::PageId page);
// The node or one of its ancestors is locked (false for an unknown node).
[[nodiscard]] bool is_locked_in_tree(const model::Document& doc, model::NodeId id);
// The node, with every ancestor up to the page, is visible and unlocked;
// false when the node or a link above it is missing.
[[nodiscard]] bool is_editable_chain(const model::Document& doc, model::NodeId id);
// A free path, rectangle or ellipse whose chain is editable.
[[nodiscard]] bool is_editable_path(const model::Document& doc, model::NodeId id);
// The non-container nodes at or below the given ones, each once, in the
// order first met.
[[nodiscard]] std::vector<model::NodeId> editable_leaves(const model::Document& doc,
                                                         std::span<const model::NodeId> ids);
// Of those, the ones is_editable_path accepts: the shapes whose anchors
// and strokes the editing tools change.
[[nodiscard]] std::vector<model::NodeId> editable_shapes(const model::Document& doc,
                                                         std::span<const model::NodeId> ids);

// The shapes at or below the given ones: paths, rectangles, ellipses, texts
// and pictures, each once, in the order first met.
[[nodiscard]] std::vector<model::NodeId> selection_shapes(const model::Document& doc,
                                                          std::span<const model::NodeId> ids);

}  // namespace commands::tools
