#pragma once

// The colours of a selection: the Properties panel's swatches and Recolor.
// The visitors themselves are Paint::for_each_colour and
// Node::for_each_colour; colours compare with Rgba::same_8bit.

#include <span>
#include <vector>

#include "model/document.hpp"
#include "model/paint.hpp"

namespace model {

// The given objects and all their descendants (each object first, then its
// descendants depth first), each id once, in first-seen order; ids of no
// object contribute nothing.
[[nodiscard]] std::vector<NodeId> subtree_ids_of(const Document& doc, std::span<const NodeId> ids);

// The distinct colours (by Rgba::same_8bit, the first seen kept) of the
// objects and their descendants, in first-seen order. Reads copies: the
// document is never changed.
[[nodiscard]] std::vector<Rgba> selection_colours(const Document& doc, std::span<const NodeId> ids);

}  // namespace model
