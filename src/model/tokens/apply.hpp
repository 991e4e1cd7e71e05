#pragma once

// How a design token's value reaches a node where a plain field copy is not
// enough: a typography value restyles a text, a number sets stroke widths,
// and a number used as a gap lines a group's children up along one axis.
// Nothing here changes a document: apply_to_node edits the caller's node
// copy and gap_layout only returns new transforms.

#include <string_view>
#include <utility>
#include <vector>

#include "geom/curve.hpp"
#include "model/design_token.hpp"
#include "model/document.hpp"
#include "model/node.hpp"

namespace model::tokens {

// "type" with a typography value on a text: family, size, tracking, the
// face for the value's weight (slant kept) and the leading. "stroke" with a
// number on a node that has strokes: every stroke's width. True when the
// node was set; false (node untouched) for anything else.
bool apply_to_node(Node& node, std::string_view property, const TokenValue& value);

// New transforms for the children of `group` that move when they are lined
// up with `gap` between their estimated boxes, along the axis in which
// their left (or top) edges spread most. The first child in that order
// stays. Empty with fewer than two measurable children.
[[nodiscard]] std::vector<std::pair<NodeId, geom::Affine>> gap_layout(const Document& doc,
                                                                      NodeId group, double gap);

}  // namespace model::tokens
