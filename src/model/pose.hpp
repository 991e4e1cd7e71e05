#pragma once

// Where an object is: its transform into page space. The posed node and an
// object's centre are Node::posed_at and Node::local_centre (node.hpp).

#include "geom/curve.hpp"
#include "model/document.hpp"

namespace model {

// The transform from the node's own coordinates to page coordinates: its own
// transform first, then each ancestor's outwards. The identity for an
// unknown node. O(depth · log n).
[[nodiscard]] geom::Affine world_transform(const Document& doc, NodeId id);

// `doc` with every animated object of `page` set to its state at `time` ms
// (Node::posed_at); never recorded anywhere. `doc` itself when nothing on the
// page is animated or the page is unknown. Costs the animated objects of the
// document (model::animated_node_ids), not the page's others.
[[nodiscard]] Document pose_document(const Document& doc, PageId page, double time);

}  // namespace model
