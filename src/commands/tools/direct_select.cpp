#include "commands/tools/direct_select.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>
#include <utility>

#include "commands/editable_path.hpp"
#include "commands/geometry.hpp"
#include "commands/select_ops.hpp"
#include "commands/tool_lookups.hpp"
#include "commands/tools/page_math.hpp"
#include "commands/tools/tool_host.hpp"

namespace commands::tools::direct {

namespace {

using geom::Point;
using geom::path::VectorPath;
using model::Document;
using model::NodeId;

std::optional<VectorPath> path_of(const Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  if (entry == nullptr) return std::nullopt;
  return commands::editable_path(*entry->node);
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
  return editable_shapes(doc, selection);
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

std::optional<model::tx::Tx> delete_points_tx(const Document& doc, std::span<const PointRef> refs,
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

// --- Handlers ------------------------------------------------------------------

namespace {

bool past_threshold(const Pointer& p, Point press) {
  return p.zoom * geom::distance(p.at, press) >= 3.0;
}

bool is_shape(const Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  if (entry == nullptr) return false;
  const auto tag = entry->node->kind.tag();
  using Tag = model::NodeKind::Tag;
  return tag == Tag::Path || tag == Tag::Rect || tag == Tag::Ellipse;
}

Point handle_position(const Document& doc, const PointHit& hit) {
  std::optional<VectorPath> path = path_of(doc, hit.node);
  if (!path) return {};
  const geom::path::PathNode* n = anchor_at(*path, hit.subpath, hit.index);
  if (n == nullptr) return {};
  return hit.part == HandlePart::In ? n->in : n->out;
}

}  // namespace

bool press(DirectSelectState& state, ToolHost& host, const Pointer& p) {
  const Document doc = host.document();
  const std::vector<NodeId> selection = host.selection();
  if (const auto hit = hit_test(doc, selection, state.selected_points, p.at, p.zoom)) {
    if (hit->part == HandlePart::Anchor) {
      const PointRef ref{hit->subpath, hit->index, hit->node};
      if (state.selected_points.contains(ref)) {
        if (p.mods.shift) {
          state.selected_points.erase(ref);
          return true;
        }
      } else if (p.mods.shift) {
        state.selected_points.push_back(ref);
      } else {
        state.selected_points.assign(std::span(&ref, 1));
      }
      state.drag = MovePoints{host.base_document(), p.at, false, false};
      return true;
    }
    Document base = host.base_document();
    const Point origin = handle_position(base, *hit);
    state.drag = HandleDrag{std::move(base), hit->node, hit->subpath, hit->index,
                            hit->part,       p.at,      origin,       false};
    return true;
  }

  const model::PageId page = host.current_page();
  const std::vector<NodeId> under =
      select_ops::objects_at_point(doc, page, p.at.x, p.at.y, p.zoom, p.near.get());
  if (!under.empty() && is_shape(doc, under.front())) {
    const NodeId o = under.front();
    const std::vector<PointRef> refs = node_refs(doc, o);
    const std::vector<NodeId> shapes = editable_leaves(doc, selection);
    const bool among = std::find(shapes.begin(), shapes.end(), o) != shapes.end();
    if (p.mods.shift) {
      if (std::find(selection.begin(), selection.end(), o) == selection.end()) {
        std::vector<NodeId> more = selection;
        more.push_back(o);
        host.select(std::move(more));
      }
      for (const PointRef& r : refs) state.selected_points.push_back(r);
    } else {
      if (!among) host.select({o});
      state.selected_points.assign(refs);
    }
    state.drag = MovePoints{host.base_document(), p.at, false, !p.mods.shift};
    return true;
  }
  Marquee marquee{{}, {}, p.at, p.at, false};
  if (!under.empty() || p.mods.shift) {
    marquee.nodes = selection;
    marquee.points = state.selected_points;
  } else {
    state.selected_points.clear();
    host.select({});
  }
  state.drag = std::move(marquee);
  return true;
}

void drag(DirectSelectState& state, ToolHost& host, const Pointer& p) {
  if (auto* m = std::get_if<Marquee>(&state.drag)) {
    m->current = p.at;
    if (!m->moved && past_threshold(p, m->press)) m->moved = true;
    return;
  }
  if (auto* m = std::get_if<MovePoints>(&state.drag)) {
    if (!m->moved && !past_threshold(p, m->press)) return;
    m->moved = true;
    geom::Vec2 d = p.at - m->press;
    if (p.mods.shift) d = std::abs(d.x) >= std::abs(d.y) ? geom::Vec2{d.x, 0} : geom::Vec2{0, d.y};
    if (state.selected_points.empty()) return;
    host.preview(move_points_tx(m->document, state.selected_points.items(), d, host.edit_owner()));
    return;
  }
  if (auto* h = std::get_if<HandleDrag>(&state.drag)) {
    if (!h->moved && !past_threshold(p, h->press)) return;
    h->moved = true;
    std::optional<VectorPath> path = path_of(h->document, h->node);
    if (!path) return;
    const geom::path::PathNode* n = anchor_at(*path, h->subpath, h->index);
    if (n == nullptr) return;
    const geom::Affine inv = inverse_or_identity(node_world_transform(h->document, h->node));
    Point target = h->origin + (inv.apply(p.at) - inv.apply(h->press));
    if (p.mods.shift && geom::distance(target, n->anchor) >= 1e-9) {
      target = snap_45(n->anchor, target);
    }
    set_node_part(*path, h->subpath, h->index, h->part, target, p.mods.alt);
    host.preview(
        set_path_transaction(h->document, h->node, *path, "Move Handle", host.edit_owner()));
  }
}

void release(DirectSelectState& state, ToolHost& host, const Pointer&) {
  DirectDrag taken = std::exchange(state.drag, std::monostate{});
  if (auto* m = std::get_if<MovePoints>(&taken)) {
    if (m->moved) {
      if (host.preview_open()) host.commit_preview("Move Points");
    } else if (m->clear_on_click) {
      state.selected_points.clear();
    }
    return;
  }
  if (auto* h = std::get_if<HandleDrag>(&taken)) {
    if (h->moved && host.preview_open()) host.commit_preview("Move Handle");
    return;
  }
  if (auto* m = std::get_if<Marquee>(&taken)) {
    if (!m->moved) return;
    marquee_select(host.document(), host.current_page(),
                   geom::Rect::from_points(m->press, m->current), m->nodes, m->points);
    host.select(std::move(m->nodes));
    state.selected_points = std::move(m->points);
  }
}

bool delete_key(DirectSelectState& state, ToolHost& host) {
  if (state.selected_points.empty()) return false;
  std::optional<model::tx::Tx> tx =
      delete_points_tx(host.base_document(), state.selected_points.items(), host.edit_owner());
  if (!tx) return false;
  host.apply(std::move(*tx), "Delete Anchor Point");
  state.selected_points.clear();
  return true;
}

bool cancel(DirectSelectState& state, ToolHost& host) {
  if (std::holds_alternative<std::monostate>(state.drag)) return false;
  state.drag = std::monostate{};
  host.cancel_preview();
  return true;
}

bool DirectSelectTool::gesture_in_progress() const {
  return !std::holds_alternative<std::monostate>(state_.drag);
}
bool DirectSelectTool::press(ToolHost& host, const Pointer& p) {
  return direct::press(state_, host, p);
}
void DirectSelectTool::drag(ToolHost& host, const Pointer& p) {
  direct::drag(state_, host, p);
}
void DirectSelectTool::release(ToolHost& host, const Pointer& p) {
  direct::release(state_, host, p);
}
bool DirectSelectTool::key(ToolHost& host, ToolKey key) {
  switch (key) {
    case ToolKey::Escape:
      return cancel(state_, host);
    case ToolKey::Delete:
    case ToolKey::Backspace:
      return delete_key(state_, host);
    case ToolKey::Enter:
      break;
  }
  return false;
}
void DirectSelectTool::end_for_tool_change(ToolHost& host) {
  (void)cancel(state_, host);
}
void DirectSelectTool::left() {
  state_.selected_points.clear();
}

}  // namespace commands::tools::direct
