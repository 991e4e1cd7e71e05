#include "model/layout_order.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "model/census.hpp"
#include "model/node.hpp"
#include "model/tx/apply.hpp"

namespace model {

std::vector<NodeId> auto_layout_frames(const Document& doc) {
  std::vector<std::pair<std::size_t, NodeId>> found;  // (depth, id)
  if (census_of(doc).layout_frames == 0) return {};
  const auto frames = layout_frame_ids(doc);
  // Depths found so far, of frames and of the nodes above them, so that
  // every node's chain is walked once however many frames share it.
  std::unordered_map<std::uint64_t, std::size_t> depths;
  std::vector<NodeId> path;
  for (const NodeId id : *frames) {
    // Up to the first node of known depth, or one on a page (depth 0), or
    // a broken link (counted as depth 0, as the chain ends there).
    if (const auto known = depths.find(id.value); known != depths.end()) {
      found.emplace_back(known->second, id);
      continue;
    }
    path.clear();
    std::size_t base = 0;  // the depth of path.back()
    NodeId at = id;
    for (std::size_t steps = 0; steps <= doc.nodes.size(); ++steps) {
      path.push_back(at);
      const auto parent = doc.node(at)->parent.node_id();
      if (!parent) break;
      if (const auto known = depths.find(parent->value); known != depths.end()) {
        base = known->second + 1;
        break;
      }
      if (!doc.node(*parent)) {
        base = 1;  // a parent missing from the document still counts
        break;
      }
      at = *parent;
    }
    // path runs from the frame upwards; its last node has depth `base`.
    for (std::size_t i = path.size(); i-- > 0;) {
      depths.emplace(path[i].value, base + (path.size() - 1 - i));
    }
    found.emplace_back(depths.at(id.value), id);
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
