#include "model/layout_order.hpp"

#include <algorithm>
#include <utility>

#include "model/census.hpp"
#include "model/node.hpp"
#include "model/tx/apply.hpp"

namespace model {

std::vector<NodeId> auto_layout_frames(const Document& doc) {
  std::vector<std::pair<std::size_t, NodeId>> found;  // (depth, id)
  if (census_of(doc).layout_frames == 0) return {};
  for (const auto& [id, entry] : doc.nodes) {
    const auto* frame = entry->node->kind.get<NodeKind::Frame>();
    if (!frame || !frame->layout) continue;
    std::size_t depth = 0;
    const NodeEntry* at = entry.get();
    while (depth <= doc.nodes.size()) {
      const auto parent = at->parent.node_id();
      if (!parent) break;
      ++depth;
      at = doc.node(*parent);
      if (!at) break;
    }
    found.emplace_back(depth, id);
  }
  // Ids arrive ascending, so a stable sort by depth keeps them ascending
  // within a depth.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<NodeId> order;
  order.reserve(found.size());
  for (const auto& [depth, id] : found) order.push_back(id);
  return order;
}

std::expected<Document, TxError> run_layout_pass(const Document& doc, const LayoutFn& layout) {
  Document working = doc;
  for (const NodeId frame : auto_layout_frames(doc)) {
    std::optional<tx::Tx> step = layout(working, frame);
    if (!step) continue;
    auto applied = tx::apply(working, *step);
    if (!applied) return std::unexpected(std::move(applied.error()));
    working = std::move(applied->document);
  }
  return working;
}

}  // namespace model
