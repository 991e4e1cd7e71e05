#pragma once

// How many nodes of the kinds that the per-transaction checks look for (the
// instance sync, the auto-layout pass) a document holds, so that a document
// without any answers at once instead of a walk over every node.

#include <cstddef>
#include <memory>
#include <vector>

#include "model/document.hpp"

namespace model {

struct NodeCensus {
  std::size_t instances = 0;      // nodes of the instance kind
  std::size_t layout_frames = 0;  // frames with an auto layout
  friend bool operator==(const NodeCensus&, const NodeCensus&) = default;
};

// The census of `doc`, kept with the document (Document::census_cache) and
// carried into the documents made from it: a document that was counted
// answers in O(1); one made from a counted document by a transaction diffs
// the two node maps, which skips every shared part, so it costs the change
// (O(changed · log n)); a document never counted costs one walk. The kept
// record holds on to the node map it counted until the next count.
[[nodiscard]] NodeCensus census_of(const Document& doc);

// The ids of the frames with an auto layout, ascending; kept with the
// census and brought up to date the same way, so that finding them costs
// the change, not a walk over every node.
[[nodiscard]] std::shared_ptr<const std::vector<NodeId>> layout_frame_ids(const Document& doc);
// The ids of the nodes that carry motion, ascending; kept the same way.
[[nodiscard]] std::shared_ptr<const std::vector<NodeId>> animated_node_ids(const Document& doc);
// The ids of the main components, ascending; kept the same way.
[[nodiscard]] std::shared_ptr<const std::vector<NodeId>> component_node_ids(const Document& doc);
// The ids of the paint layers, ascending; kept the same way.
[[nodiscard]] std::shared_ptr<const std::vector<NodeId>> paint_layer_ids(const Document& doc);

}  // namespace model
