#include "commands/tools/pen.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <utility>

#include "commands/editable_path.hpp"
#include "commands/geometry.hpp"
#include "commands/select_ops.hpp"
#include "commands/tool_lookups.hpp"
#include "commands/tools/draw_support.hpp"
#include "commands/tools/tool_host.hpp"
#include "geom/edit/edit.hpp"

namespace commands::tools::pen {

namespace {

using geom::Affine;
using geom::Point;
using geom::path::PathNode;
using geom::path::Subpath;
using geom::path::VectorPath;
using model::NodeId;
using Kind = PenHit::Kind;

constexpr double kAnchorReach = 7.0;
constexpr double kSegmentReach = 4.0;
constexpr double kDragThreshold = 3.0;

// The inverse, or the identity for a transform too close to singular.
Affine inverse_or_identity(const Affine& m) {
  if (std::abs(m.determinant()) < 1e-12) return Affine::identity();
  return m.inverse().value_or(Affine::identity());
}

// P turned about A to the nearest multiple of 45 degrees, its distance kept.
Point snap_45(Point a, Point p) {
  const Point d = p - a;
  const double len = geom::length(d);
  if (len < 1e-9) return p;
  const double step = std::numbers::pi / 4;
  const double k = std::round(std::atan2(d.y, d.x) / step);
  return a + Point{std::cos(k * step), std::sin(k * step)} * len;
}

struct Located {
  VectorPath path;
  Affine world;
  Affine inverse;
  double scale = 1.0;  // screen reach to node units
};

std::optional<Located> locate(const model::Document& doc, NodeId id) {
  const model::NodeEntry* e = doc.node(id);
  if (e == nullptr) return std::nullopt;
  auto path = editable_path(*e->node);
  if (!path) return std::nullopt;
  Located out{std::move(*path), node_world_transform(doc, id), Affine::identity(), 1.0};
  if (std::abs(out.world.determinant()) >= 1e-12) {
    if (const auto inv = out.world.inverse()) {
      out.inverse = *inv;
      out.scale = std::sqrt(std::abs(inv->determinant()));
    }
  }
  return out;
}

// Whether a free path may have a contour end within `r` of P: a cheap,
// generous test on the stored elements (ends the reader merges into their
// neighbour count too), so that only paths with an end in reach are read
// in full.
bool end_near(const model::Node& node, const Affine& world, Point p, double r) {
  const auto* payload = node.kind.get<model::NodeKind::Path>();
  if (payload == nullptr) return true;  // rectangles and ellipses: read in full
  const double reach = r + 1e-6 * (1.0 + std::abs(r));
  const double r2 = reach * reach;
  const auto near = [&](Point q) { return geom::distance_sq(world * q, p) <= r2; };
  // The contour's first anchor, its last and the one before the last.
  Point start, prev, last, current;
  std::size_t anchors = 0;
  const auto contour_near = [&] {
    return anchors > 0 && (near(last) || near(start) || (anchors > 1 && near(prev)));
  };
  const auto to = [&](Point end) {
    if (anchors == 0) {
      start = last = current;
      anchors = 1;
    }
    prev = last;
    last = current = end;
    ++anchors;
  };
  for (const geom::PathEl& el : *payload->elements) {
    switch (el.kind) {
      case geom::ElKind::MoveTo:
        if (contour_near()) return true;
        start = last = current = el.p[0];
        anchors = 1;
        break;
      case geom::ElKind::LineTo:
        if (anchors == 0) current = el.p[0];
        to(el.p[0]);
        break;
      case geom::ElKind::QuadTo:
        to(el.p[1]);
        break;
      case geom::ElKind::CurveTo:
        to(el.p[2]);
        break;
      case geom::ElKind::ClosePath:
        if (contour_near()) return true;
        anchors = 0;
        break;
    }
  }
  return contour_near();
}

// The exact test on one path: per subpath, its last anchor before its first.
std::optional<PenHit> open_end_of(const model::NodeEntry& e, const Affine& world, Point p,
                                  double r) {
  if (!end_near(*e.node, world, p, r)) return std::nullopt;
  const auto path = editable_path(*e.node);
  if (!path) return std::nullopt;
  for (std::size_t s = 0; s < path->subpaths.size(); ++s) {
    const Subpath& sub = path->subpaths[s];
    if (sub.closed || sub.nodes.empty()) continue;
    const std::size_t last = sub.nodes.size() - 1;
    for (std::size_t index : {last, std::size_t{0}}) {
      if (geom::distance(world * sub.nodes[index].anchor, p) <= r) {
        return PenHit{Kind::ContinueEnd, e.id, s, index, 0.0};
      }
    }
  }
  return std::nullopt;
}

// The first open end within r of P over the listed paths, in order.
std::optional<PenHit> open_end_at(const model::Document& doc, std::span<const NodeId> ids, Point p,
                                  double r) {
  for (NodeId id : ids) {
    const model::NodeEntry* e = doc.node(id);
    if (e == nullptr) continue;
    if (auto hit = open_end_of(*e, node_world_transform(doc, id), p, r)) return hit;
  }
  return std::nullopt;
}

// The child-index chain from the page down to the node: page order is the
// chains' lexicographic order.
std::vector<std::size_t> order_key(const model::Document& doc, NodeId id) {
  std::vector<std::size_t> key;
  std::optional<NodeId> at = id;
  while (at) {
    const auto place = node_position(doc, *at);
    if (!place) break;
    key.push_back(place->second);
    at = place->first.node_id();
  }
  std::reverse(key.begin(), key.end());
  return key;
}

// The first open end within r of P among the page's visible, unlocked free
// paths, topmost first, `skip` left out. The nodes are read in one pass in
// storage order, each container's page transform worked out once; only
// the few paths with a contour end in reach are placed in page order and
// read in full.
std::optional<PenHit> page_open_end_at(const model::Document& doc, model::PageId page,
                                       std::optional<NodeId> skip, Point p, double r) {
  std::unordered_map<NodeId, Affine> container_world;
  std::optional<std::pair<NodeId, Affine>> last;  // siblings often follow each other
  const auto world_of_parent = [&](const model::Parent& parent) {
    const auto up = parent.node_id();
    if (!up) return Affine::identity();
    if (last && last->first == *up) return last->second;
    auto it = container_world.find(*up);
    if (it == container_world.end())
      it = container_world.emplace(*up, node_world_transform(doc, *up)).first;
    last = *it;
    return it->second;
  };
  struct Near {
    const model::NodeEntry* entry;
    Affine world;
    std::vector<std::size_t> key;
  };
  std::vector<Near> near;
  for (const auto& [id, entry] : doc.nodes_iter()) {
    const model::NodeEntry& e = *entry;
    if (e.node->kind.tag() != model::NodeKind::Tag::Path || id == skip) continue;
    const Affine world = world_of_parent(e.parent) * e.node->transform;
    if (!end_near(*e.node, world, p, r)) continue;
    if (!is_editable_chain(doc, id) || doc.page_of(id) != page) continue;
    near.push_back({&e, world, order_key(doc, id)});
  }
  std::sort(near.begin(), near.end(), [](const Near& a, const Near& b) { return a.key > b.key; });
  for (const Near& n : near) {
    if (auto hit = open_end_of(*n.entry, n.world, p, r)) return hit;
  }
  return std::nullopt;
}

Subpath& current_subpath(PenPath& path) {
  return path.path.subpaths[path.subpath];
}

std::optional<model::SharedText> owner_of(ToolHost& host) {
  return host.edit_owner();
}

void set_drag(PenState& state, Point at, HandleMode mode, std::size_t subpath, std::size_t index,
              NodeId node) {
  state.drag = PenDrag{at, subpath, index, node, mode, DragPhase::Pressed};
}

void start_new_path(PenState& state, ToolHost& host, const model::Document& doc, Point p) {
  const model::PageId page = host.current_page();
  VectorPath path{{Subpath{{PathNode::corner(p)}, false}}, geom::FillRule::NonZero};
  PenPath drawing{new_path_entry(path),
                  std::nullopt,
                  host.base_document(),
                  drawing_parent(doc, page, p),
                  path,
                  path,
                  0,
                  Affine::identity(),
                  false,
                  false};
  host.preview(preview_tx(drawing, owner_of(host)));
  host.select({drawing.entry.id});
  state.path = std::move(drawing);
  set_drag(state, p, HandleMode::Mirror, 0, 0, NodeId(0));
}

void join(PenState& state, ToolHost& host, const model::Document& doc, const PenHit& hit) {
  PenPath& drawing = *state.path;
  const auto other = locate(doc, hit.node);
  if (!other || hit.subpath >= other->path.subpaths.size()) return;
  const VectorPath moved = other->path.transformed(drawing.to_local * other->world);
  Subpath joined = moved.subpaths[hit.subpath];
  if (hit.index != 0) joined = geom::edit::reversed_subpath(joined);
  auto& nodes = current_subpath(drawing).nodes;
  nodes.insert(nodes.end(), joined.nodes.begin(), joined.nodes.end());
  for (std::size_t s = 0; s < moved.subpaths.size(); ++s) {
    if (s != hit.subpath) drawing.path.subpaths.push_back(moved.subpaths[s]);
  }
  drawing.merge_with = hit.node;
  finish(state, host);
}

void continue_end(PenState& state, ToolHost& host, const model::Document& doc, const PenHit& hit,
                  Point p) {
  const model::NodeEntry* e = doc.node(hit.node);
  auto located = locate(doc, hit.node);
  if (e == nullptr || !located || hit.subpath >= located->path.subpaths.size()) return;
  VectorPath path = std::move(located->path);
  Subpath& sub = path.subpaths[hit.subpath];
  const bool reverse = hit.index == 0 && sub.nodes.size() >= 2;
  if (reverse) sub = geom::edit::reversed_subpath(sub);
  PenPath drawing{*e,   std::nullopt, host.base_document(), std::nullopt, path,
                  path, hit.subpath,  located->inverse,     reverse,      false};
  host.select({hit.node});
  host.preview(preview_tx(drawing, owner_of(host)));
  state.path = std::move(drawing);
  set_drag(state, p, HandleMode::OutOnly, hit.subpath, hit.index, hit.node);
}

// Puts both handles of the anchor on it; whether any was away from it.
bool collapse(PathNode& node) {
  const bool had = !node.in_on_anchor() || !node.out_on_anchor();
  node.in = node.out = node.anchor;
  node.smooth = false;
  return had;
}

void convert_press(PenState& state, ToolHost& host, const PenHit& hit, Point p) {
  const model::Document base = host.base_document();
  auto located = locate(base, hit.node);
  if (!located || hit.subpath >= located->path.subpaths.size() ||
      hit.index >= located->path.subpaths[hit.subpath].nodes.size()) {
    return;
  }
  if (collapse(located->path.subpaths[hit.subpath].nodes[hit.index])) {
    host.preview(
        set_path_transaction(base, hit.node, located->path, kConvertAnchor, owner_of(host)));
  }
  set_drag(state, p, HandleMode::Convert, hit.subpath, hit.index, hit.node);
}

// Delete or Add Anchor Point, applied at once on the current document.
void edit_anchor(ToolHost& host, const model::Document& doc, const PenHit& hit) {
  auto located = locate(doc, hit.node);
  if (!located || hit.subpath >= located->path.subpaths.size()) return;
  const bool remove = hit.kind == Kind::DeleteAnchor;
  if (remove) {
    if (!geom::edit::delete_node(located->path, hit.subpath, hit.index)) return;
  } else {
    if (hit.index >= located->path.subpaths[hit.subpath].segment_count()) return;
    geom::edit::insert_node(located->path, hit.subpath, hit.index, hit.t);
  }
  const std::string_view label = remove ? kDeleteAnchor : kAddAnchor;
  host.apply(set_path_transaction(doc, hit.node, located->path, label, owner_of(host)), label);
}

// Shapes the anchor's handles towards Q (node coordinates).
void shape_handles(PathNode& node, Point q, HandleMode mode) {
  const Point a = node.anchor;
  if (mode == HandleMode::OutOnly) {
    node.out = q;
    node.smooth = false;
    return;
  }
  const Point d = q - a;
  if (geom::length(d) < 1e-6) {
    node.in = node.out = a;
    node.smooth = false;
  } else {
    node.out = q;
    node.in = a - d;
    node.smooth = true;
  }
}

}  // namespace

PenHit hit_test(const model::Document& doc, model::PageId page, std::span<const NodeId> selection,
                const PenState& state, Point p, double zoom, ToolModifiers mods) {
  const double r = kAnchorReach / zoom;
  if (state.path) {
    const PenPath& drawing = *state.path;
    const Subpath& sub = drawing.path.subpaths[drawing.subpath];
    if (sub.nodes.size() >= 2) {
      const Point first = inverse_or_identity(drawing.to_local) * sub.nodes.front().anchor;
      if (geom::distance(first, p) <= r) {
        return PenHit{Kind::ClosePath, drawing.entry.id, drawing.subpath, 0, 0.0};
      }
    }
    if (auto end = page_open_end_at(doc, page, drawing.entry.id, p, r)) {
      end->kind = Kind::JoinEnd;
      return *end;
    }
    return {};
  }

  const std::vector<NodeId> candidates =
      select_ops::editable_targets(doc, selection_shapes(doc, selection));
  std::vector<Located> located(candidates.size());
  std::vector<bool> readable(candidates.size(), false);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (auto l = locate(doc, candidates[i])) {
      located[i] = std::move(*l);
      readable[i] = true;
    }
  }
  if (mods.alt) {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (!readable[i]) continue;
      const Located& l = located[i];
      if (const auto hit = geom::edit::hit_node(l.path, l.inverse * p, r * l.scale, false)) {
        return PenHit{Kind::ConvertAnchor, candidates[i], hit->node.subpath, hit->node.node, 0.0};
      }
    }
  }
  std::vector<NodeId> path_candidates;
  for (NodeId id : candidates) {
    if (doc.node(id)->node->kind.tag() == model::NodeKind::Tag::Path) path_candidates.push_back(id);
  }
  if (auto end = open_end_at(doc, path_candidates, p, r)) return *end;
  if (auto end = page_open_end_at(doc, page, std::nullopt, p, r)) return *end;
  if (candidates.empty()) return {};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!readable[i]) continue;
    const Located& l = located[i];
    const Point q = l.inverse * p;
    if (const auto hit = geom::edit::hit_node(l.path, q, r * l.scale, false)) {
      if (l.path.subpaths[hit->node.subpath].nodes.size() >= 3) {
        return PenHit{Kind::DeleteAnchor, candidates[i], hit->node.subpath, hit->node.node, 0.0};
      }
      continue;
    }
    if (const auto seg =
            geom::edit::nearest_segment_point(l.path, q, kSegmentReach / zoom * l.scale)) {
      return PenHit{Kind::AddAnchor, candidates[i], seg->subpath, seg->segment, seg->t};
    }
  }
  return {};
}

void press(PenState& state, ToolHost& host, Point p, double zoom, ToolModifiers mods) {
  // The preview the path lived in is gone: the path goes with it.
  if (state.path && !host.preview_open()) state.path.reset();
  const model::Document doc = host.document();
  const std::vector<NodeId> selection = host.selection();
  const PenHit hit = hit_test(doc, host.current_page(), selection, state, p, zoom, mods);
  switch (hit.kind) {
    case Kind::Nothing: {
      if (!state.path) {
        start_new_path(state, host, doc, p);
        return;
      }
      PenPath& drawing = *state.path;
      Subpath& sub = current_subpath(drawing);
      if (mods.shift && !sub.nodes.empty()) {
        p = snap_45(inverse_or_identity(drawing.to_local) * sub.nodes.back().anchor, p);
      }
      sub.nodes.push_back(PathNode::corner(drawing.to_local * p));
      host.preview(preview_tx(drawing, owner_of(host)));
      set_drag(state, p, HandleMode::Mirror, 0, 0, NodeId(0));
      return;
    }
    case Kind::ClosePath: {
      PenPath& drawing = *state.path;
      drawing.edits_first = true;
      current_subpath(drawing).closed = true;
      host.preview(preview_tx(drawing, owner_of(host)));
      set_drag(state, p, HandleMode::Mirror, 0, 0, NodeId(0));
      return;
    }
    case Kind::JoinEnd:
      join(state, host, doc, hit);
      return;
    case Kind::ContinueEnd:
      continue_end(state, host, doc, hit, p);
      return;
    case Kind::ConvertAnchor:
      convert_press(state, host, hit, p);
      return;
    case Kind::DeleteAnchor:
    case Kind::AddAnchor:
      edit_anchor(host, doc, hit);
      return;
  }
}

void drag(PenState& state, ToolHost& host, Point p, double zoom, ToolModifiers mods) {
  PenDrag& d = state.drag;
  if (d.phase == DragPhase::None) return;
  if (d.phase == DragPhase::Pressed) {
    if (zoom * geom::distance(p, d.press) < kDragThreshold) return;
    d.phase = DragPhase::Dragging;
  }
  if (d.mode == HandleMode::Convert) {
    const model::Document base = host.base_document();
    auto located = locate(base, d.node);
    if (!located || d.subpath >= located->path.subpaths.size() ||
        d.index >= located->path.subpaths[d.subpath].nodes.size()) {
      return;
    }
    PathNode& node = located->path.subpaths[d.subpath].nodes[d.index];
    Point q = located->inverse * p;
    if (mods.shift) q = snap_45(node.anchor, q);
    shape_handles(node, q, HandleMode::Mirror);
    host.preview(set_path_transaction(base, d.node, located->path, kConvertAnchor, owner_of(host)));
    return;
  }
  if (!state.path) return;
  PenPath& drawing = *state.path;
  Subpath& sub = current_subpath(drawing);
  if (sub.nodes.empty()) return;
  PathNode& node = drawing.edits_first ? sub.nodes.front() : sub.nodes.back();
  Point q = drawing.to_local * p;
  if (mods.shift) q = snap_45(node.anchor, q);
  shape_handles(node, q, d.mode);
  host.preview(preview_tx(drawing, owner_of(host)));
}

void release(PenState& state, ToolHost& host) {
  const DragPhase phase = std::exchange(state.drag.phase, DragPhase::None);
  if (phase == DragPhase::None) return;
  if (state.drag.mode == HandleMode::Convert) {
    if (host.preview_open()) host.commit_preview(kConvertAnchor);
    return;
  }
  if (state.path && state.path->edits_first) finish(state, host);
}

bool finish(PenState& state, ToolHost& host) {
  state.drag.phase = DragPhase::None;
  std::optional<PenPath> taken = std::exchange(state.path, std::nullopt);
  if (!taken) return false;
  if (!host.preview_open()) return true;
  const bool extended = !taken->insert_parent.has_value();
  if ((extended && !taken->merge_with && taken->path == taken->initial_path) ||
      (!extended && taken->path.node_count() < 2)) {
    host.cancel_preview();
    return true;
  }
  if (taken->reversed) {
    Subpath& sub = current_subpath(*taken);
    sub = geom::edit::reversed_subpath(sub);
  }
  host.preview(preview_tx(*taken, owner_of(host)));
  host.commit_preview(kDrawPath);
  host.select({taken->entry.id});
  return true;
}

model::tx::Tx preview_tx(const PenPath& path, std::optional<model::SharedText> owner) {
  if (path.insert_parent) {
    return insert_path_tx(path.base_document, *path.insert_parent, path.entry, path.path,
                          std::move(owner));
  }
  model::Node content = *path.entry.node;
  set_node_path(content, path.path);
  model::tx::Tx tx = model::tx::Tx::make(kDrawPath).with_owner(std::move(owner));
  tx.push(model::tx::TxOp::SetNode{std::make_shared<const model::Node>(std::move(content)),
                                   path.entry.id});
  if (path.merge_with) tx.push(model::tx::TxOp::Remove{*path.merge_with});
  return tx;
}

std::optional<Overlay> overlay(const PenState& state) {
  if (!state.path) return std::nullopt;
  return Overlay{state.path->path, inverse_or_identity(state.path->to_local)};
}

}  // namespace commands::tools::pen

namespace commands::tools {

bool PenTool::press(ToolHost& host, const Pointer& p) {
  pen::press(state_, host, p.at, p.zoom, p.mods);
  return true;
}

CursorKind PenTool::hover(ToolHost& host, const Pointer& p) {
  const model::Document doc = host.document();
  const std::vector<model::NodeId> selection = host.selection();
  switch (pen::hit_test(doc, host.current_page(), selection, state_, p.at, p.zoom, p.mods).kind) {
    case pen::PenHit::Kind::Nothing:
      return CursorKind::PenPlace;
    case pen::PenHit::Kind::ContinueEnd:
      return CursorKind::PenContinue;
    case pen::PenHit::Kind::AddAnchor:
      return CursorKind::PenAdd;
    case pen::PenHit::Kind::DeleteAnchor:
      return CursorKind::PenDelete;
    case pen::PenHit::Kind::ConvertAnchor:
      return CursorKind::PenConvert;
    case pen::PenHit::Kind::ClosePath:
      return CursorKind::PenClose;
    case pen::PenHit::Kind::JoinEnd:
      return CursorKind::PenJoin;
  }
  return CursorKind::Default;
}

void PenTool::drag(ToolHost& host, const Pointer& p) {
  pen::drag(state_, host, p.at, p.zoom, p.mods);
}

void PenTool::release(ToolHost& host, const Pointer&) {
  pen::release(state_, host);
}

bool PenTool::cancel_convert(ToolHost& host) {
  if (state_.drag.phase == pen::DragPhase::None || state_.drag.mode != pen::HandleMode::Convert) {
    return false;
  }
  state_.drag.phase = pen::DragPhase::None;
  host.cancel_preview();
  return true;
}

bool PenTool::key(ToolHost& host, ToolKey key) {
  if (key == ToolKey::Enter) return pen::finish(state_, host);
  if (key != ToolKey::Escape) return false;
  if (cancel_convert(host)) return true;
  const bool dragging = state_.drag.phase != pen::DragPhase::None;
  const bool drawing = pen::finish(state_, host);
  return drawing || dragging;
}

void PenTool::end_for_tool_change(ToolHost& host) {
  // A Convert drag's preview would otherwise outlive the tool.
  cancel_convert(host);
  pen::finish(state_, host);
}

}  // namespace commands::tools
