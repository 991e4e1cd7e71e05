#pragma once

// Operations on the anchors and subpaths of a VectorPath for the pen and
// direct-selection tools and the path commands: hit testing anchors and
// handles, the nearest point on a segment, inserting and deleting nodes,
// reversing, cutting and joining subpaths. Indices are plain positions:
// segment i of a subpath runs from node i to node (i + 1) mod n.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "geom/curve.hpp"
#include "geom/path.hpp"

namespace geom::edit {

using path::Subpath;
using path::VectorPath;

struct NodeRef {
  std::size_t subpath = 0;
  std::size_t node = 0;
  friend bool operator==(const NodeRef&, const NodeRef&) = default;
};

enum class NodePart : std::uint8_t { Anchor = 0, In = 1, Out = 2 };

struct NodeHit {
  NodeRef node;
  NodePart part = NodePart::Anchor;
  friend bool operator==(const NodeHit&, const NodeHit&) = default;
};

struct SegmentHit {
  std::size_t subpath = 0;
  std::size_t segment = 0;
  double t = 0.0;  // parameter on the segment's cubic, in [0, 1]
  double distance = 0.0;
};

// The anchor (or, when `handles` is set, the handle) nearest to `p` within
// `radius`. Ties go to the later candidate, so a handle lying on another
// node's anchor wins over it.
std::optional<NodeHit> hit_node(const VectorPath& path, Point p, double radius, bool handles);

// The point of the outline nearest to `p`, if within `max_distance`. Only
// subpaths of two or more nodes take part; on equal distances the earlier
// segment wins.
std::optional<SegmentHit> nearest_segment_point(const VectorPath& path, Point p,
                                                double max_distance);

// Splits segment `segment` of subpath `subpath` at `t`; the new node sits at
// index segment + 1. A straight segment gets a corner node and keeps its
// neighbours; a curve is split by de Casteljau into a smooth node. The
// indices must exist (as nearest_segment_point returns them).
NodeRef insert_node(VectorPath& path, std::size_t subpath, std::size_t segment, double t);

// Removes the node when the subpath keeps at least two nodes; false (and no
// change) otherwise or for indices that do not exist.
bool delete_node(VectorPath& path, std::size_t subpath, std::size_t node);

std::vector<NodeRef> all_node_refs(const VectorPath& path);

// The subpaths whose ends can be joined: open, with at least two nodes.
std::vector<std::size_t> open_subpath_indices(const VectorPath& path);

// Nodes in reverse order with their handles swapped.
Subpath reversed_subpath(const Subpath& subpath);

// A copy with the listed subpaths reversed; indices that do not exist are
// ignored.
VectorPath reverse_subpaths(const VectorPath& path, std::span<const std::size_t> indices);

// The end of `first` meets the start of `second` (each taken reversed when
// its flag is false). Ends closer than 0.01 merge into one node; farther
// ones are linked by a straight segment. Both must have nodes.
Subpath join_subpaths(const Subpath& first, bool first_keeps_direction, const Subpath& second,
                      bool second_keeps_direction);

// Joins an end of subpath i with an end of subpath j (each flag: whether the
// chosen end is the subpath's start). The same subpath twice closes it.
// Otherwise the joined subpath replaces i and j is removed. The indices
// must exist.
void join_endpoints(VectorPath& path, std::size_t i, bool i_end_is_start, std::size_t j,
                    bool j_end_is_start);

struct SplitResult {
  VectorPath path;
  // For an open subpath, the part after the cut (not inserted into `path`).
  std::optional<Subpath> tail;
};

// Cuts the path at a node: a closed subpath opens there, an open one is
// split in two. None when the node does not exist or is an end of an open
// subpath.
std::optional<SplitResult> split_at_node(const VectorPath& path, std::size_t subpath,
                                         std::size_t node);

}  // namespace geom::edit
