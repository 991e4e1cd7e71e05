#pragma once

// The order in which frames with an auto layout are laid out (deepest first,
// so an inner frame has its final size before its container arranges it),
// and a pass that runs a layout function over a whole document in that
// order.

#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace model {

// The frames with an auto layout, deepest first; equal depths by ascending
// id. O(1) for a document without any; else from the census's index of
// frames, each chain of parents above them walked once.
[[nodiscard]] std::vector<NodeId> auto_layout_frames(const Document& doc);

// Lays out one frame of the working document: the transaction that moves
// and sizes its children, or none when nothing changes. The caller's own
// context travels in the function object.
using LayoutFn = std::function<std::optional<tx::Tx>(const Document& working, NodeId frame)>;

// Runs `layout` for each frame of auto_layout_frames(doc), computed once up
// front, applying each returned transaction to a working copy. The first
// transaction that does not apply ends the pass with its error.
[[nodiscard]] std::expected<Document, TxError> run_layout_pass(const Document& doc,
                                                               const LayoutFn& layout);

}  // namespace model
