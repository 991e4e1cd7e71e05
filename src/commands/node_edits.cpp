#include "commands/node_edits.hpp"

#include <memory>
#include <utility>

#include "commands/frame.hpp"
#include "model/node.hpp"

namespace commands {
namespace {

template <class Change>
model::tx::Tx push_changed(model::tx::Tx tx, const CommandContext& ctx, model::NodeId id,
                           Change change) {
  const model::NodeEntry* entry = ctx.document.node(id);
  if (entry == nullptr) return tx;
  model::Node node = *entry->node;
  change(node);
  tx.push(model::tx::TxOp::SetNode{std::make_shared<const model::Node>(std::move(node)), id});
  return tx;
}

}  // namespace

model::tx::Tx push_transform_node(model::tx::Tx tx, const CommandContext& ctx, model::NodeId id,
                                  const geom::Affine& transform) {
  return push_changed(std::move(tx), ctx, id, [&](model::Node& n) { n.transform = transform; });
}

model::tx::Tx push_name_node(model::tx::Tx tx, const CommandContext& ctx, model::NodeId id,
                             std::string_view name) {
  return push_changed(std::move(tx), ctx, id,
                      [&](model::Node& n) { n.name = model::SharedText(name); });
}

model::tx::Tx push_visible_node(model::tx::Tx tx, const CommandContext& ctx, model::NodeId id,
                                bool visible) {
  return push_changed(std::move(tx), ctx, id, [&](model::Node& n) { n.visible = visible; });
}

model::tx::Tx push_locked_node(model::tx::Tx tx, const CommandContext& ctx, model::NodeId id,
                               bool locked) {
  return push_changed(std::move(tx), ctx, id, [&](model::Node& n) { n.locked = locked; });
}

}  // namespace commands
