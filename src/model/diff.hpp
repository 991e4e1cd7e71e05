#pragma once

// The result of Document::diff, the comparison of two document snapshots.
// Versions share every untouched part, so the comparison costs time in
// proportion to what changed (O(changed keys · map height), plus the pages
// when the page list changed), not to the document's size. "Added" means
// present in the newer document only. A DocDiff holds ids, never references
// into either document.

#include <cstdint>
#include <vector>

#include "model/document.hpp"
#include "model/ids.hpp"

namespace model {

enum class DiffKind : std::uint8_t {
  Added = 0,    // in the newer document only
  Removed = 1,  // in the older document only
  Changed = 2,  // in both, different
};

struct NodeChange {
  NodeId id;
  DiffKind kind = DiffKind::Changed;
  bool content_changed = false;   // the node's content differs; true when added or removed
  bool children_changed = false;  // its parent link or child list differs; likewise
  friend bool operator==(const NodeChange&, const NodeChange&) = default;
};

// A page, token, style or variable id with what happened to it.
struct KeyChange {
  std::uint64_t id = 0;
  DiffKind kind = DiffKind::Changed;
  friend bool operator==(const KeyChange&, const KeyChange&) = default;
};

struct DocDiff {
  std::vector<NodeChange> nodes;  // ascending id
  // Removed and changed pages in the older order, then added pages in the
  // newer order. A page that only moved is not listed.
  std::vector<KeyChange> pages;
  std::vector<KeyChange> tokens;          // ascending id
  std::vector<KeyChange> text_styles;     // ascending id
  std::vector<KeyChange> mode_variables;  // ascending id
  bool modes_changed = false;             // current mode name or mode list
  bool document_changed = false;          // name, lock, attributes or images

  // Nothing found: no list entry and neither flag.
  [[nodiscard]] bool empty() const;

  friend bool operator==(const DocDiff&, const DocDiff&) = default;
};

}  // namespace model
