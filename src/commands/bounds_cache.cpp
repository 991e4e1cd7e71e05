#include "commands/bounds_cache.hpp"

#include <cmath>
#include <vector>

#include "commands/geometry.hpp"
#include "model/node.hpp"

namespace commands {
namespace {

bool unites_children(const model::Node& node) {
  using Tag = model::NodeKind::Tag;
  const Tag tag = node.kind.tag();
  return tag == Tag::Group || tag == Tag::Instance || tag == Tag::PaintLayer;
}

// As the geometry's own union: a NaN in `add` leaves the coordinate.
geom::Rect unite(bool started, const geom::Rect& acc, const geom::Rect& add) {
  if (!started) return add;
  return {std::fmin(acc.x0, add.x0), std::fmin(acc.y0, add.y0), std::fmax(acc.x1, add.x1),
          std::fmax(acc.y1, add.y1)};
}

}  // namespace

geom::Rect BoundsCache::own(const model::Document& doc, model::NodeId id) {
  if (const auto hit = own_.find(id.value); hit != own_.end()) return hit->second;
  const model::NodeEntry* root = doc.node(id);
  if (root == nullptr) return {};
  if (!unites_children(*root->node)) return own_[id.value] = node_bounds_in(doc, id);

  // Post-order on our own stack, reusing every box already known.
  struct Level {
    const model::NodeEntry* entry;
    std::size_t next = 0;
    geom::Rect acc{};
    bool started = false;
  };
  std::vector<Level> stack{{root}};
  geom::Rect result{};
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next < top.entry->children.size()) {
      const model::NodeId child_id = top.entry->children[top.next++];
      const model::NodeEntry* child = doc.node(child_id);
      geom::Rect box{};
      if (child != nullptr) {
        if (const auto hit = own_.find(child_id.value); hit != own_.end()) {
          box = bounding_box_under(hit->second, child->node->transform);
        } else if (unites_children(*child->node)) {
          stack.push_back({child});
          continue;
        } else {
          const geom::Rect leaf = own_[child_id.value] = node_bounds_in(doc, child_id);
          box = bounding_box_under(leaf, child->node->transform);
        }
      }
      top.acc = unite(top.started, top.acc, box);
      top.started = true;
      continue;
    }
    const geom::Rect done = top.acc;
    const model::NodeEntry* entry = top.entry;
    own_[entry->id.value] = done;
    stack.pop_back();
    if (stack.empty()) {
      result = done;
    } else {
      Level& parent = stack.back();
      parent.acc = unite(parent.started, parent.acc,
                         bounding_box_under(done, entry->node->transform));
      parent.started = true;
    }
  }
  return result;
}

geom::Rect BoundsCache::in_parent(const model::Document& doc, model::NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  if (entry == nullptr) return {};
  return bounding_box_under(own(doc, id), entry->node->transform);
}

void BoundsCache::changed(const model::Document& doc, model::NodeId id) {
  std::optional<model::NodeId> at = id;
  for (std::size_t steps = 0; at && steps <= doc.nodes.size(); ++steps) {
    if (own_.erase(at->value) == 0 && *at != id) break;
    const model::NodeEntry* entry = doc.node(*at);
    at = entry ? entry->parent.node_id() : std::nullopt;
  }
}

}  // namespace commands
