#include "app/window/layer_moves.hpp"

#include <algorithm>
#include <unordered_set>

#include "app/session/session.hpp"
#include "model/history/history.hpp"
#include "model/node.hpp"
#include "model/tx/apply.hpp"
#include "model/tx/tx.hpp"

namespace app::window::layer_moves {

using model::Document;
using model::NodeId;
using model::Parent;
using Tag = model::NodeKind::Tag;

namespace {

bool is_layer(const Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  return entry != nullptr && entry->node->is_layer();
}

// `a` is `b` or one of its ancestors.
bool holds(const Document& doc, NodeId a, NodeId b) {
  for (const model::NodeEntry* e = doc.node(b); e != nullptr;) {
    if (e->id == a) return true;
    auto up = e->parent.node_id();
    e = up ? doc.node(*up) : nullptr;
  }
  return false;
}

// The position of `id` among its siblings with `moved` left out.
std::optional<std::uint64_t> position_without(const Document& doc, NodeId id,
                                              const std::unordered_set<NodeId>& moved) {
  const model::NodeEntry* entry = doc.node(id);
  if (entry == nullptr) return std::nullopt;
  const model::ChildList* siblings = doc.children(entry->parent);
  if (siblings == nullptr) return std::nullopt;
  const auto at = siblings->position_of(id);
  if (!at) return std::nullopt;
  std::uint64_t below = 0;
  for (NodeId m : moved) {
    if (m == id) continue;
    if (auto p = siblings->position_of(m); p && *p < *at) ++below;
  }
  return *at - below;
}

// Beside the target: above it in stacking order from the upper half.
std::expected<DropTarget, std::string> beside(const Document& doc, NodeId target, double fraction,
                                              const std::unordered_set<NodeId>& moved) {
  const auto at = position_without(doc, target, moved);
  if (!at) return std::unexpected("No such row");
  return DropTarget{doc.node(target)->parent, *at + (fraction < 0.5 ? 1 : 0)};
}

// Tree path from the page down: the order rows stand in the document.
std::vector<std::uint64_t> tree_path(const Document& doc, NodeId id) {
  std::vector<std::uint64_t> path;
  for (const model::NodeEntry* e = doc.node(id); e != nullptr;) {
    const model::ChildList* siblings = doc.children(e->parent);
    const auto at = siblings ? siblings->position_of(e->id) : std::nullopt;
    path.push_back(at.value_or(0));
    auto up = e->parent.node_id();
    e = up ? doc.node(*up) : nullptr;
  }
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace

std::expected<DropTarget, std::string> plan_row_drop(const Document& doc, model::PageId page,
                                                     std::span<const NodeId> nodes,
                                                     std::optional<NodeId> target,
                                                     double fraction) {
  if (nodes.empty()) return std::unexpected("Nothing to move");
  std::size_t layers = 0;
  for (NodeId n : nodes) layers += is_layer(doc, n) ? 1 : 0;
  if (layers != 0 && layers != nodes.size()) return std::unexpected("Layers and art move apart");
  const std::unordered_set<NodeId> moved(nodes.begin(), nodes.end());
  if (layers != 0) {
    if (!target) return DropTarget{Parent::page(page), 0};
    if (moved.contains(*target)) return std::unexpected("A layer cannot go onto itself");
    if (!is_layer(doc, *target)) return std::unexpected("Layers go among layers");
    return beside(doc, *target, fraction, moved);
  }
  if (!target) return std::unexpected("Art goes inside a layer");
  for (NodeId n : nodes) {
    if (holds(doc, n, *target)) return std::unexpected("An object cannot go inside itself");
  }
  const model::NodeEntry* entry = doc.node(*target);
  if (entry == nullptr) return std::unexpected("No such row");
  const Tag tag = entry->node->kind.tag();
  const bool container = tag == Tag::Group || tag == Tag::Frame;
  if (entry->node->is_layer() || (container && fraction >= 0.25 && fraction <= 0.75)) {
    std::uint64_t count = 0;
    for (NodeId child : entry->children) count += moved.contains(child) ? 0 : 1;
    return DropTarget{Parent::node(*target), count};
  }
  auto place = beside(doc, *target, fraction, moved);
  if (!place) return place;
  const auto parent = place->parent.node_id();
  if (!parent) return std::unexpected("Art goes inside a layer");
  for (NodeId n : nodes) {
    if (holds(doc, n, *parent)) return std::unexpected("An object cannot go inside itself");
  }
  return place;
}

std::expected<Moved, std::string> move_nodes(session::Session& s, std::span<const NodeId> nodes,
                                             const DropTarget& target) {
  Document work = s.committed();
  struct Item {
    std::vector<std::uint64_t> path;
    NodeId id;
  };
  std::vector<Item> items;
  for (NodeId n : nodes) {
    if (work.node(n) != nullptr) items.push_back({tree_path(work, n), n});
  }
  if (items.empty()) return std::unexpected("That object is gone");
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return a.path != b.path ? a.path < b.path : a.id.value < b.id.value;
  });
  items.erase(std::unique(items.begin(), items.end(),
                          [](const Item& a, const Item& b) { return a.id == b.id; }),
              items.end());
  if (const auto parent = target.parent.node_id()) {
    for (const Item& item : items) {
      if (holds(work, item.id, *parent)) return std::unexpected("An object cannot go inside itself");
    }
  }
  if (work.children(target.parent) == nullptr) return std::unexpected("No such place");
  bool all_layers = true;
  for (const Item& item : items) all_layers = all_layers && is_layer(work, item.id);
  const bool many = items.size() > 1;
  model::tx::Tx tx = model::tx::Tx::make(all_layers ? (many ? "Move Layers" : "Move Layer")
                                                    : (many ? "Move Objects" : "Move Object"));
  std::unordered_set<NodeId> pending;
  for (const Item& item : items) pending.insert(item.id);
  std::vector<NodeId> order;
  bool changed = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const NodeId id = items[i].id;
    pending.erase(id);
    const model::ChildList& kids = *work.children(target.parent);
    const std::optional<std::size_t> self = kids.position_of(id);
    // Positions of the nodes still to move, in the list once `id` is out.
    std::vector<std::uint64_t> waiting;
    for (NodeId p : pending) {
      if (auto at = kids.position_of(p)) waiting.push_back(*at - (self && *self < *at ? 1 : 0));
    }
    std::sort(waiting.begin(), waiting.end());
    std::uint64_t index = target.index + i;
    for (std::uint64_t w : waiting) {
      if (w <= index) ++index;
    }
    const std::uint64_t room = kids.size() - (self ? 1 : 0);
    index = std::min(index, room);
    order.push_back(id);
    if (self && *self == index && work.node(id)->parent == target.parent) continue;
    model::tx::Tx step = model::tx::Tx::make("Move");
    step.push(model::tx::TxOp::Move{target.parent, id, index});
    auto applied = model::tx::apply(work, step);
    if (!applied) return std::unexpected(message(applied.error()));
    work = std::move(applied->document);
    tx.push(std::move(step.ops.front()));
    changed = true;
  }
  if (!changed) return Moved::Unchanged;
  if (auto done = s.commit(std::move(tx), "layer.move", std::move(order)); !done) {
    return std::unexpected(message(done.error()));
  }
  return Moved::Changed;
}

std::expected<Moved, std::string> move_next_to(session::Session& s, NodeId node, NodeId target,
                                               bool below) {
  const Document& doc = s.committed();
  const model::NodeEntry* entry = doc.node(node);
  if (entry == nullptr) return std::unexpected("That object is gone");
  const model::NodeEntry* next_to = doc.node(target);
  if (next_to == nullptr || doc.children(next_to->parent) == nullptr) {
    return std::unexpected("no target");
  }
  const Parent parent = next_to->parent;
  if (const auto up = parent.node_id()) {
    if (holds(doc, node, *up)) return std::unexpected("An object cannot go inside itself");
    if (entry->node->is_layer()) return std::unexpected("Layers do not go inside one another");
  } else if (!entry->node->is_layer()) {
    return std::unexpected("Art goes inside a layer");
  }
  const auto at = position_without(doc, target, {node});
  if (!at) return std::unexpected("no target");
  const NodeId one[] = {node};
  return move_nodes(s, one, DropTarget{parent, *at + (below ? 0 : 1)});
}

}  // namespace app::window::layer_moves
