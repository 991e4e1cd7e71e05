#include "commands/tools/direct_select.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>
#include <utility>

#include "commands/editable_path.hpp"
#include "commands/geometry.hpp"
#include "commands/tool_lookups.hpp"
#include "commands/tools/page_math.hpp"

namespace commands::tools::direct {

namespace {

using geom::Point;
using geom::path::VectorPath;
using model::Document;
using model::NodeId;

std::optional<VectorPath> path_of(const Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  if (entry == nullptr) return std::nullopt;
  return tools::editable_path(*entry->node);
}

geom::path::PathNode* anchor_at(VectorPath& path, std::size_t subpath, std::size_t index) {
  if (subpath >= path.subpaths.size()) return nullptr;
  auto& nodes = path.subpaths[subpath].nodes;
  return index < nodes.size() ? &nodes[index] : nullptr;
}

// (subpath, index) pairs of each node, nodes in ascending id.
std::map<NodeId, std::vector<std::pair<std::size_t, std::size_t>>> by_node(
    std::span<const PointRef> refs) {
  std::map<NodeId, std::vector<std::pair<std::size_t, std::size_t>>> out;
  for (const PointRef& r : refs) out[r.node].emplace_back(r.contour, r.anchor);
  return out;
}

}  // namespace

std::size_t PointRefHash::operator()(const PointRef& r) const {
  std::size_t h = std::hash<std::uint64_t>{}(r.node.value);
  h = h * 1000003u ^ std::hash<std::size_t>{}(r.contour);
  return h * 1000003u ^ std::hash<std::size_t>{}(r.anchor);
}

bool PointList::push_back(const PointRef& r) {
  if (!index_.insert(r).second) return false;
  items_.push_back(r);
  return true;
}

void PointList::erase(const PointRef& r) {
  if (index_.erase(r) == 0) return;
  items_.erase(std::find(items_.begin(), items_.end(), r));
}

void PointList::clear() {
  items_.clear();
  index_.clear();
}

void PointList::assign(std::span<const PointRef> refs) {
  clear();
  for (const PointRef& r : refs) push_back(r);
}

std::vector<NodeId> editable_selection(const Document& doc, std::span<const NodeId> selection) {
  std::vector<NodeId> out;
  for (const NodeId id : editable_leaves(doc, selection)) {
    if (is_editable_path(doc, id)) out.push_back(id);
  }
  return out;
}

std::optional<PointHit> hit_test(const Document& doc, std::span<const NodeId> selection,
                                 const PointList& selected, Point p, double zoom) {
  double best = 6.0 / zoom;
  const double handle_bonus = 0.5 / zoom;
  std::optional<PointHit> hit;
  for (const NodeId id : editable_selection(doc, selection)) {
    const std::optional<VectorPath> path = path_of(doc, id);
    if (!path) continue;
    const geom::Affine m = node_world_transform(doc, id);
    for (std::size_t s = 0; s < path->subpaths.size(); ++s) {
      const auto& nodes = path->subpaths[s].nodes;
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        const geom::path::PathNode& n = nodes[i];
        const double d = geom::distance(p, m.apply(n.anchor));
        if (d <= best) {
          best = d;
          hit = PointHit{id, s, i, HandlePart::Anchor};
        }
        if (selected.empty() || !selected.contains(PointRef{s, i, id})) continue;
        const std::pair<Point, HandlePart> handles[] = {{n.in, HandlePart::In},
                                                        {n.out, HandlePart::Out}};
        for (const auto& [h, part] : handles) {
          if (h == n.anchor) continue;
          const double dh = geom::distance(p, m.apply(h)) - handle_bonus;
          if (dh <= best) {
            best = dh;
            hit = PointHit{id, s, i, part};
          }
        }
      }
    }
  }
  return hit;
}

std::vector<PointRef> node_refs(const Document& doc, NodeId node) {
  std::vector<PointRef> out;
  const std::optional<VectorPath> path = path_of(doc, node);
  if (!path) return out;
  out.reserve(path->node_count());
  for (std::size_t s = 0; s < path->subpaths.size(); ++s) {
    for (std::size_t i = 0; i < path->subpaths[s].nodes.size(); ++i) out.push_back({s, i, node});
  }
  return out;
}

model::tx::Tx move_points_tx(const Document& doc, std::span<const PointRef> refs, geom::Vec2 d,
                             std::optional<model::SharedText> owner) {
  model::tx::Tx tx = model::tx::Tx::make("Move Points").with_owner(owner);
  for (const auto& [id, pairs] : by_node(refs)) {
    std::optional<VectorPath> path = path_of(doc, id);
    if (!path) continue;
    const geom::Affine inv = inverse_or_identity(node_world_transform(doc, id));
    // An offset, not a point: the translation part falls away.
    const geom::Vec2 e = inv.apply(d) - inv.apply({0.0, 0.0});
    // A ref listed twice still moves its anchor once.
    std::unordered_set<std::uint64_t> done;
    for (const auto& [s, i] : pairs) {
      geom::path::PathNode* n = anchor_at(*path, s, i);
      if (n == nullptr) continue;
      if (!done.insert((static_cast<std::uint64_t>(s) << 32) ^ i).second) continue;
      n->anchor += e;
      n->in += e;
      n->out += e;
    }
    tx = std::move(tx).append_tx(set_path_transaction(doc, id, *path, "Move Points", owner));
  }
  return tx;
}

bool set_node_part(VectorPath& path, std::size_t subpath, std::size_t index, HandlePart part,
                   Point h, bool alt) {
  geom::path::PathNode* n = anchor_at(path, subpath, index);
  if (n == nullptr || part == HandlePart::Anchor) return false;
  Point& moved = part == HandlePart::In ? n->in : n->out;
  Point& other = part == HandlePart::In ? n->out : n->in;
  moved = h;
  if (alt) {
    n->smooth = false;
    return true;
  }
  const Point a = n->anchor;
  const double reach = geom::distance(a, h);
  if (n->smooth && !(other == a) && reach > 1e-9) {
    other = a + (a - h) * (geom::distance(other, a) / reach);
  }
  return true;
}

std::optional<model::tx::Tx> delete_points_tx(const Document& doc,
                                              std::span<const PointRef> refs,
                                              std::optional<model::SharedText> owner) {
  model::tx::Tx tx = model::tx::Tx::make("Delete Anchor Point").with_owner(owner);
  bool removed_any = false;
  for (auto& [id, pairs] : by_node(refs)) {
    std::optional<VectorPath> path = path_of(doc, id);
    if (!path) continue;
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::vector<bool> touched(path->subpaths.size(), false);
    bool removed = false;
    // From the last pair back, so earlier indices stay valid.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
      const auto [s, i] = *it;
      if (s >= path->subpaths.size()) continue;
      auto& nodes = path->subpaths[s].nodes;
      if (i >= nodes.size()) continue;
      nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(i));
      touched[s] = true;
      removed = true;
    }
    if (!removed) continue;
    removed_any = true;
    VectorPath kept{{}, path->fill_rule};
    for (std::size_t s = 0; s < path->subpaths.size(); ++s) {
      if (touched[s] && path->subpaths[s].nodes.size() < 2) continue;
      kept.subpaths.push_back(std::move(path->subpaths[s]));
    }
    if (kept.subpaths.empty()) {
      tx.push(model::tx::TxOp::Remove{id});
    } else {
      tx = std::move(tx).append_tx(
          set_path_transaction(doc, id, kept, "Delete Anchor Point", owner));
    }
  }
  if (!removed_any) return std::nullopt;
  return tx;
}

void marquee_select(const Document& doc, model::PageId page, const geom::Rect& r,
                    std::vector<NodeId>& nodes, PointList& points) {
  std::unordered_set<NodeId> listed_nodes(nodes.begin(), nodes.end());
  const std::vector<NodeId> ids = descendant_ids(doc, page);
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    const NodeId id = *it;
    if (!is_editable_path(doc, id)) continue;
    if (!node_world_bounds(doc, id).intersects(r)) continue;
    const std::optional<VectorPath> path = path_of(doc, id);
    if (!path) continue;
    const geom::Affine m = node_world_transform(doc, id);
    bool any = false;
    for (std::size_t s = 0; s < path->subpaths.size(); ++s) {
      const auto& ns = path->subpaths[s].nodes;
      for (std::size_t i = 0; i < ns.size(); ++i) {
        const Point q = m.apply(ns[i].anchor);
        if (!(q.x >= r.x0 && q.x < r.x1 && q.y >= r.y0 && q.y < r.y1)) continue;
        any = true;
        const PointRef ref{s, i, id};
        points.push_back(ref);
      }
    }
    if (any && listed_nodes.insert(id).second) nodes.push_back(id);
  }
}

std::optional<geom::Rect> marquee_rect(const DirectSelectState& state) {
  const auto* m = std::get_if<Marquee>(&state.drag);
  if (m == nullptr || !m->moved) return std::nullopt;
  return geom::Rect::from_points(m->press, m->current);
}

bool is_point_selected(const DirectSelectState& state, const PointRef& ref) {
  return state.selected_points.contains(ref);
}

}  // namespace commands::tools::direct
