#pragma once

// Where the frames of a document stand on their pages, so that finding the
// frames under a point, or every frame of a page, costs the frames and not
// the page's objects. The index of one document is made from the index of
// an earlier version by the node maps' diff, so after an edit it costs the
// change.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/persist/map.hpp"
#include "geom/curve.hpp"
#include "model/document.hpp"

namespace model {

// One frame on a page.
struct FramePlace {
  NodeId id;
  PageId page;
  NodeId top;                   // the top-level node it lies in (itself at top level)
  geom::Affine world;           // its own coordinates to the page's, multiplied from the top
  geom::Rect box;               // its outline's box on the page (corner shape included)
  std::shared_ptr<const Node> node;  // the frame as it is; compared by identity
  bool shown = true;            // it and every node above it visible

  // Tree fields equal and the node the same record.
  friend bool operator==(const FramePlace& a, const FramePlace& b);
};

struct FrameIndexRecord;  // model/frame_index.cpp

class FrameIndex {
 public:
  using Places = persist::Map<NodeId, FramePlace>;

  explicit FrameIndex(std::shared_ptr<const FrameIndexRecord> record);

  // Every frame of the document by id. Two indexes whose places are
  // Places::same hold the same frames with the same boxes and nodes.
  [[nodiscard]] const Places& places() const;
  // Rises whenever the order of frames among themselves may have changed
  // (a reorder, a move, a frame inserted or removed), so that a reader who
  // kept an ordered list knows when to make it again.
  [[nodiscard]] std::uint64_t order_serial() const;
  // The frames of `page` whose box, widened by `tolerance` on each side,
  // holds the point; ascending ids. O(frames in the document).
  [[nodiscard]] std::vector<const FramePlace*> at(PageId page, geom::Point p,
                                                  double tolerance) const;
  // The frames of `page` in page order (each top-level node, then its
  // subtree in child order). Costs the page's top-level list and the child
  // lists of the nodes that hold frames, never the other subtrees.
  [[nodiscard]] std::vector<const FramePlace*> in_page_order(const Document& doc,
                                                             PageId page) const;

 private:
  std::shared_ptr<const FrameIndexRecord> record_;
};

// The index of `doc`. A few recent indexes are kept per process: asking for
// a version of a document whose index (or whose nearby version's index) was
// made costs the difference; a document never seen costs one walk over its
// nodes. Safe from any thread.
[[nodiscard]] FrameIndex frame_index(const Document& doc);
// The index made by a walk over every node, kept nowhere: what frame_index
// must agree with.
[[nodiscard]] FrameIndex frame_index_walked(const Document& doc);

// True when `a` comes before `b` in page order (each node before its
// children, siblings in child order). Nodes on no page, or on different
// pages, compare by id. O(depth · log² n).
[[nodiscard]] bool before_in_page_order(const Document& doc, NodeId a, NodeId b);
// The node's index among its siblings at each level from its page down:
// paths of one page compare lexicographically as page order does. Empty
// for a node the document does not hold. O(depth · log n).
[[nodiscard]] std::vector<std::size_t> page_order_path(const Document& doc, NodeId id);

}  // namespace model
