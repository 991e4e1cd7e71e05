#include "app/canvas_host/edit.hpp"

#include <unordered_set>

#include "commands/cmds/subtree.hpp"
#include "commands/drops.hpp"
#include "commands/geometry.hpp"
#include "commands/transform_edit.hpp"
#include "model/frame_index.hpp"
#include "model/node.hpp"
#include "model/tx/apply.hpp"

namespace app::canvas_host::edit {

using model::NodeId;

namespace {

constexpr double kEdgeTolerance = 1e-6;

bool in_parent_frame(const model::Document& doc, NodeId id) {
  const model::NodeEntry* e = doc.node(id);
  if (e == nullptr) return false;
  const auto parent = e->parent.node_id();
  if (!parent) return false;
  const model::NodeEntry* p = doc.node(*parent);
  return p != nullptr && p->node->kind.tag() == model::NodeKind::Tag::Frame;
}

}  // namespace

std::vector<NodeId> outermost(const model::Document& doc, std::span<const NodeId> ids) {
  const std::unordered_set<NodeId> listed(ids.begin(), ids.end());
  std::unordered_set<NodeId> seen;
  std::vector<NodeId> out;
  for (NodeId id : ids) {
    if (!seen.insert(id).second) continue;
    bool inside = false;
    // Walks up the parent links only: the depth of the tree, no recursion.
    for (const model::NodeEntry* e = doc.node(id); e != nullptr;) {
      const auto parent = e->parent.node_id();
      if (!parent) break;
      if (listed.contains(*parent)) {
        inside = true;
        break;
      }
      e = doc.node(*parent);
    }
    if (!inside) out.push_back(id);
  }
  return out;
}

std::vector<CopyEntry> prepare_copies(const commands::CommandContext& ctx,
                                      std::span<const NodeId> ids) {
  const model::Document& doc = ctx.document;
  std::vector<CopyEntry> out;
  for (NodeId id : outermost(doc, ids)) {
    const model::NodeEntry* e = doc.node(id);
    if (e == nullptr) return {};
    const model::ChildList* siblings = doc.children(e->parent);
    if (siblings == nullptr) return {};
    const auto at = siblings->position_of(id);
    if (!at) return {};
    out.push_back(CopyEntry{e->parent, id, *at + 1,
                            commands::cmds::copy_subtree(ctx, id, commands::cmds::KeepName{})});
  }
  return out;
}

model::tx::Tx copy_transaction(const model::Document& doc, std::span<const CopyEntry> copies,
                               const geom::Affine& t, std::string_view label) {
  model::tx::Tx tx = model::tx::Tx::make(label);
  // Inserting shifts later siblings of one parent: insert from the last.
  for (auto it = copies.rbegin(); it != copies.rend(); ++it) {
    const CopyEntry& c = *it;
    if (c.subtree.empty()) continue;
    const geom::Affine world = commands::node_world_transform(doc, c.source);
    const model::NodeEntry* src = doc.node(c.source);
    const geom::Affine own = src ? src->node->transform : geom::Affine::identity();
    const auto world_inv = world.inverse();
    std::vector<model::NodeEntry> entries = c.subtree;
    if (world_inv) {
      auto root = std::make_shared<model::Node>(*entries.front().node);
      root->transform = own * *world_inv * t * world;
      entries.front().node = std::move(root);
    }
    tx = std::move(tx).with(model::tx::TxOp::Insert{c.parent, std::move(entries), c.index});
  }
  return tx;
}

std::vector<NodeId> copy_ids(std::span<const CopyEntry> copies) {
  std::vector<NodeId> out;
  out.reserve(copies.size());
  for (const CopyEntry& c : copies) {
    if (!c.subtree.empty()) out.push_back(c.subtree.front().id);
  }
  return out;
}

model::tx::Tx transform_transaction(const model::Document& doc, std::span<const NodeId> ids,
                                    const geom::Affine& m) {
  const std::vector<NodeId> outer = outermost(doc, ids);
  model::tx::Tx tx = commands::transform_nodes(doc, outer, m, "Transform", std::nullopt);
  return commands::after_transform(doc, std::move(tx), outer);
}

model::tx::Tx move_transaction(const model::Document& doc, model::PageId page,
                               std::span<const NodeId> ids, const geom::Affine& m, double x,
                               double y) {
  model::tx::Tx tx = transform_transaction(doc, ids, m);
  const std::vector<NodeId> outer = outermost(doc, ids);
  bool drop = false;
  for (NodeId id : outer) drop = drop || in_parent_frame(doc, id);
  if (!drop) {
    for (const model::FramePlace* f : model::frame_index(doc).at(page, {x, y}, kEdgeTolerance)) {
      bool own = false;
      for (NodeId id : outer) own = own || doc.is_ancestor_or_self(id, f->id);
      if (!own) {
        drop = true;
        break;
      }
    }
  }
  if (!drop) return tx;
  auto moved = model::tx::apply(doc, tx);
  if (!moved) return tx;
  model::tx::Tx dropped = commands::drop_nodes(moved->document, page, outer, x, y);
  for (model::tx::TxOp& op : dropped.ops) tx = std::move(tx).with(std::move(op));
  return tx;
}

model::tx::Tx text_transaction(const model::Document& doc, NodeId node,
                               std::span<const ui::text_edit::TextEdit> edits,
                               std::string_view text) {
  model::tx::Tx tx = model::tx::Tx::make("Edit text");
  const model::NodeEntry* e = doc.node(node);
  if (e == nullptr) return tx;
  const auto* t = e->node->kind.get<model::NodeKind::Text>();
  if (t == nullptr) return tx;
  auto changed = std::make_shared<model::Node>(*e->node);
  auto* run = &changed->kind.get_mut<model::NodeKind::Text>()->run;
  for (const ui::text_edit::TextEdit& e : edits) {
    const std::string_view now = run->text.view();
    if (e.start > e.end || e.end > now.size()) continue;
    if (now.substr(e.start, e.end - e.start) != e.removed) continue;
    // An empty range inside a character is no place to insert.
    if (e.start < now.size() && (static_cast<unsigned char>(now[e.start]) & 0xC0) == 0x80)
      continue;
    run->replace_range(e.start, e.end, e.inserted);
  }
  if (run->text.view() != text) run->replace_range(0, run->text.size(), text);
  return std::move(tx).with(model::tx::TxOp::SetNode{std::move(changed), node});
}

}  // namespace app::canvas_host::edit
