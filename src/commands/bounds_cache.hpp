#pragma once

// Node boxes remembered across the steps of one layout or resize run, so
// that fitting a chain of nested groups measures each level once instead of
// walking the whole chain below it at every level. A recorded change drops
// the node's box and its ancestors'.

#include <cstdint>
#include <unordered_map>

#include "geom/curve.hpp"
#include "model/document.hpp"

namespace commands {

class BoundsCache {
 public:
  // As node_bounds_in: the node's box in its own coordinates.
  [[nodiscard]] geom::Rect own(const model::Document& doc, model::NodeId id);
  // As node_bounds_in_parent.
  [[nodiscard]] geom::Rect in_parent(const model::Document& doc, model::NodeId id);
  // Forgets the node's box and its ancestors' (stops at the first one not
  // remembered: a remembered box always has its descendants' remembered).
  void changed(const model::Document& doc, model::NodeId id);

 private:
  std::unordered_map<std::uint64_t, geom::Rect> own_;
};

}  // namespace commands
