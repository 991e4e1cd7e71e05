#include "commands/tool_lookups.hpp"

#include <unordered_set>

#include "model/node.hpp"

namespace commands::tools {

using model::Document;
using model::NodeEntry;
using model::NodeId;
using Tag = model::NodeKind::Tag;

std::optional<NodeId> active_layer(const Document& doc, model::PageId page) {
  const model::Page* p = doc.page(page);
  if (p == nullptr) return std::nullopt;
  for (std::size_t i = p->children.size(); i-- > 0;) {
    const NodeEntry* entry = doc.node(p->children[i]);
    if (entry == nullptr) continue;
    const model::Node& node = *entry->node;
    if (node.is_layer() && node.visible && !node.locked) return entry->id;
  }
  return std::nullopt;
}

bool is_locked_in_tree(const Document& doc, NodeId id) {
  const NodeEntry* entry = doc.node(id);
  while (entry != nullptr) {
    if (entry->node->locked) return true;
    const auto up = entry->parent.node_id();
    if (!up) return false;
    entry = doc.node(*up);
  }
  return false;
}

bool is_editable_chain(const Document& doc, NodeId id) {
  const NodeEntry* entry = doc.node(id);
  while (entry != nullptr) {
    if (!entry->node->visible || entry->node->locked) return false;
    const auto up = entry->parent.node_id();
    if (!up) return true;
    entry = doc.node(*up);
  }
  return false;
}

bool is_editable_path(const Document& doc, NodeId id) {
  const NodeEntry* entry = doc.node(id);
  if (entry == nullptr) return false;
  const Tag tag = entry->node->kind.tag();
  if (tag != Tag::Path && tag != Tag::Rect && tag != Tag::Ellipse) return false;
  return is_editable_chain(doc, id);
}

std::vector<NodeId> editable_leaves(const Document& doc, std::span<const NodeId> ids) {
  std::vector<NodeId> out;
  std::unordered_set<NodeId> seen;
  std::vector<NodeId> stack;
  for (const NodeId root : ids) {
    stack.push_back(root);
    while (!stack.empty()) {
      const NodeId id = stack.back();
      stack.pop_back();
      // A node met before had its whole subtree walked then.
      if (!seen.insert(id).second) continue;
      const NodeEntry* entry = doc.node(id);
      if (entry == nullptr) continue;
      if (!entry->node->kind.is_container()) out.push_back(id);
      for (std::size_t i = entry->children.size(); i-- > 0;) stack.push_back(entry->children[i]);
    }
  }
  return out;
}

std::vector<NodeId> selection_shapes(const Document& doc, std::span<const NodeId> ids) {
  std::vector<NodeId> out = editable_leaves(doc, ids);
  std::erase_if(out, [&](NodeId id) {
    const Tag tag = doc.node(id)->node->kind.tag();
    return tag != Tag::Path && tag != Tag::Rect && tag != Tag::Ellipse && tag != Tag::Text &&
           tag != Tag::Image;
  });
  return out;
}

std::vector<NodeId> editable_shapes(const Document& doc, std::span<const NodeId> ids) {
  std::vector<NodeId> out;
  for (const NodeId id : editable_leaves(doc, ids)) {
    if (is_editable_path(doc, id)) out.push_back(id);
  }
  return out;
}

}  // namespace commands::tools
