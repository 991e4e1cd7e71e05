#pragma once

// What the path command bodies share: their targets, new nodes made from a
// source node, and inserts placed by the indexes of the snapshot.

#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "commands/cmds/pathops.hpp"
#include "geom/curve.hpp"
#include "model/document.hpp"
#include "model/node.hpp"
#include "model/tx/tx.hpp"

namespace commands::cmds::pathops::detail {

// The editable shapes at or below the selection, in the leaves' order.
std::vector<model::NodeId> editable_shape_targets(const model::Document& doc,
                                                  std::span<const model::NodeId> ids);

// The inverse of `t`, or the identity when `t` is (nearly) singular.
geom::Affine inverse_or_identity(const geom::Affine& t);

// A new record for `node` under a fresh id and uuid.
model::NodeEntry fresh_entry(model::Node node);

// New nodes to insert after sources of the snapshot. `emit` appends their
// Inserts so that every snapshot index stays right whatever the order the
// sources came in: places from the bottom of each child list up, and the
// nodes for one place in order.
class Inserts {
 public:
  void add(const model::Parent& parent, std::size_t index, model::NodeEntry entry);
  [[nodiscard]] bool empty() const { return items_.empty(); }
  void emit(model::tx::Tx& tx);

 private:
  struct Item {
    model::Parent parent;
    std::size_t index = 0;
    std::size_t order = 0;
    model::NodeEntry entry;
  };
  std::vector<Item> items_;
};

}  // namespace commands::cmds::pathops::detail
