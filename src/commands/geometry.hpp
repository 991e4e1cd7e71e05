#pragma once

// Answers about nodes of a document snapshot that commands, tools and
// panels share: a node's place among its siblings, a page's order, the
// transform above a node and the boxes a node covers. Pure; a missing node
// gives a neutral answer (identity, empty list, zero rectangle, none).

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "geom/curve.hpp"
#include "model/document.hpp"

namespace model::rich {
struct TextRun;
}

namespace commands {

// The node's parent and its 0-based index in the parent's child list.
[[nodiscard]] std::optional<std::pair<model::Parent, std::size_t>> node_position(
    const model::Document& doc, model::NodeId id);

// The page order: each top-level node, then its subtree depth first, each
// node before its children. Later ids are drawn above earlier ones.
[[nodiscard]] std::vector<model::NodeId> descendant_ids(const model::Document& doc,
                                                        model::PageId page);

// From the node's parent's coordinates to page coordinates (the node's own
// transform left out).
[[nodiscard]] geom::Affine parent_world_transform(const model::Document& doc, model::NodeId id);

// From the node's own coordinates to page coordinates.
[[nodiscard]] geom::Affine node_world_transform(const model::Document& doc, model::NodeId id);

// An offset (not a point) in page coordinates, in the node's parent's
// coordinates; unchanged when the parents' linear part is singular.
[[nodiscard]] geom::Vec2 page_offset_to_parent(const model::Document& doc, model::NodeId id,
                                               double dx, double dy);

// The node's box in its own coordinates, by kind; containers unite their
// children's boxes (at any depth, without recursion).
[[nodiscard]] geom::Rect node_bounds_in(const model::Document& doc, model::NodeId id);
// The box of node_bounds_in under the node's own transform.
[[nodiscard]] geom::Rect node_bounds_in_parent(const model::Document& doc, model::NodeId id);
// The box in page coordinates: the parent box, then its box under the
// parents' transform.
[[nodiscard]] geom::Rect node_world_bounds(const model::Document& doc, model::NodeId id);

// The height of area text laid out at `width`: the installed text measure,
// else an estimate from the base font size.
[[nodiscard]] double area_text_height(const model::rich::TextRun& run, double width);

// The box of `rect`'s corners under `t`; a NaN coordinate loses to a number.
[[nodiscard]] geom::Rect bounding_box_under(const geom::Rect& rect, const geom::Affine& t);

}  // namespace commands
