#include "model/components/follow_ups.hpp"

#include <span>
#include <utility>
#include <vector>

#include "model/components/sync.hpp"
#include "model/tx/apply.hpp"

namespace model::components {

namespace {

// The nodes a sync transaction reaches: the instances and copies it sets,
// removes or fills.
std::vector<NodeId> sync_reach(const tx::Tx& sync) {
  std::vector<NodeId> out;
  for (const tx::TxOp& op : sync.ops) {
    if (const auto* set = op.get<tx::TxOp::SetNode>()) {
      out.push_back(set->id);
    } else if (const auto* remove = op.get<tx::TxOp::Remove>()) {
      out.push_back(remove->id);
    } else if (const auto* insert = op.get<tx::TxOp::Insert>()) {
      if (const auto parent = insert->parent.node_id()) out.push_back(*parent);
    } else if (const auto* move = op.get<tx::TxOp::Move>()) {
      out.push_back(move->id);
    }
  }
  return out;
}

}  // namespace

// Some commands sync their own edits; syncing those again against `before`
// would read the copies they made as the user's overrides, so a transaction
// that already leaves its instances in step gets none.
std::optional<tx::Tx> follow_ups(const Document& before, const tx::Tx& tx) {
  auto sync = sync_for_tx(before, tx);
  if (!sync) return std::nullopt;
  auto applied = tx::apply(before, tx);
  if (!applied) return sync;
  const std::vector<NodeId> reach = sync_reach(*sync);
  if (!sync_instances(applied->document, std::span<const NodeId>(reach), applied->document)) {
    return std::nullopt;
  }
  return sync;
}

void append_follow_ups(const Document& before, tx::Tx& tx) {
  if (auto sync = follow_ups(before, tx)) tx = std::move(tx).append_tx(std::move(*sync));
}

void add_follow_ups_to_preview(history::EditHistory& history) {
  const history::LivePreview* open = history.live_preview();
  if (open == nullptr) return;
  auto sync = follow_ups(open->start, open->forward);
  if (!sync) return;
  tx::Tx whole = tx::Tx(open->forward).append_tx(std::move(*sync));
  whole.label = open->label;
  whole.owner = open->owner;
  history::EditMeta meta = open->meta;
  (void)history.preview(std::move(whole), std::move(meta));
}

}  // namespace model::components
