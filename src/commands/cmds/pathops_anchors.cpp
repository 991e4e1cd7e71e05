// Join, Average, Reverse Path Direction and the cut tools' cuts: edits of
// the anchors of free path nodes.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_set>

#include "commands/cmds/pathops.hpp"
#include "commands/cmds/pathops_support.hpp"
#include "commands/editable_path.hpp"
#include "commands/geometry.hpp"
#include "commands/node_edits.hpp"
#include "commands/tool_lookups.hpp"
#include "geom/edit/edit.hpp"
#include "model/node.hpp"

namespace commands::cmds::pathops {
namespace {

using detail::inverse_or_identity;
using geom::path::Subpath;
using geom::path::VectorPath;
using model::NodeId;
using model::tx::Tx;
using model::tx::TxOp;

// The nearest-pair search costs the cube of the open ends; past this many
// Join refuses rather than stall the window.
constexpr std::size_t kMaxOpenEnds = 256;

std::vector<OpenEnd> open_ends(const std::vector<JoinItem>& items) {
  std::vector<OpenEnd> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (std::size_t s : geom::edit::open_subpath_indices(items[i].path)) out.push_back({i, s});
  }
  return out;
}

geom::Point end_point(const std::vector<JoinItem>& items, OpenEnd end, bool start) {
  const Subpath& sub = items[end.item].path.subpaths[end.subpath];
  return start ? sub.nodes.front().anchor : sub.nodes.back().anchor;
}

geom::Vec2 linear(const geom::Affine& t, geom::Vec2 v) {
  return {t.a * v.x + t.c * v.y, t.b * v.x + t.d * v.y};
}

}  // namespace

std::vector<std::pair<NodeId, std::size_t>> open_subpaths(const model::Document& doc,
                                                          std::span<const NodeId> ids) {
  std::vector<std::pair<NodeId, std::size_t>> out;
  for (NodeId id : ids) {
    const model::NodeEntry* e = doc.node(id);
    const auto path = e ? commands::editable_path(*e->node) : std::nullopt;
    if (!path) continue;
    for (std::size_t s : geom::edit::open_subpath_indices(*path)) out.emplace_back(id, s);
  }
  return out;
}

void join_ends(std::vector<JoinItem>& items, OpenEnd a, bool a_start, OpenEnd b, bool b_start) {
  if (a.item == b.item) {
    geom::edit::join_endpoints(items[a.item].path, a.subpath, a_start, b.subpath, b_start);
    return;
  }
  std::vector<Subpath>& from = items[b.item].path.subpaths;
  Subpath& into = items[a.item].path.subpaths[a.subpath];
  into = geom::edit::join_subpaths(into, !a_start, from[b.subpath], b_start);
  from.erase(from.begin() + static_cast<std::ptrdiff_t>(b.subpath));
}

PathResult join_paths(const CommandContext& ctx) {
  const model::Document& doc = ctx.document;
  const std::vector<NodeId> targets = plain_path_targets(doc, ctx.selection);
  const auto open = open_subpaths(doc, targets);
  if (open.empty()) return std::unexpected(std::string(kSelectOpenPaths));
  std::vector<JoinItem> items;
  std::unordered_set<std::uint64_t> seen;
  for (const auto& [id, subpath] : open) {
    if (!seen.insert(id.value).second) continue;
    if (auto path = world_path(doc, id)) items.push_back({id, std::move(*path)});
  }
  std::vector<OpenEnd> ends = open_ends(items);
  if (ends.size() > kMaxOpenEnds) {
    return std::unexpected(fmt::format("join at most {} open paths at a time", kMaxOpenEnds));
  }
  if (ends.size() == 1) {
    geom::edit::join_endpoints(items[ends[0].item].path, ends[0].subpath, false, ends[0].subpath,
                               true);
  }
  while (ends.size() >= 2) {
    double best = std::numeric_limits<double>::infinity();
    std::size_t bi = 0, bj = 1;
    bool b_start_i = true, b_start_j = true;
    for (std::size_t i = 0; i < ends.size(); ++i) {
      for (std::size_t j = i + 1; j < ends.size(); ++j) {
        for (int combo = 0; combo < 4; ++combo) {
          const bool si = combo < 2, sj = combo % 2 == 0;
          const double d =
              geom::distance(end_point(items, ends[i], si), end_point(items, ends[j], sj));
          if (d < best) {
            best = d;
            bi = i, bj = j, b_start_i = si, b_start_j = sj;
          }
        }
      }
    }
    join_ends(items, ends[bi], b_start_i, ends[bj], b_start_j);
    ends = open_ends(items);
    if (ends.size() == 1) break;
  }

  PathEdit out{begin_edit(ctx, "Join"), {}};
  std::unordered_set<std::uint64_t> removed;
  for (const JoinItem& item : items) {
    if (item.path.subpaths.empty()) {
      removed.insert(item.id.value);
      continue;
    }
    const VectorPath own =
        item.path.transformed(inverse_or_identity(node_world_transform(doc, item.id)));
    out.tx = push_path_node(std::move(out.tx), ctx, item.id, own);
  }
  for (const JoinItem& item : items) {
    if (removed.contains(item.id.value)) out.tx.push(TxOp::Remove{item.id});
  }
  for (NodeId id : targets) {
    if (!removed.contains(id.value)) out.selection.push_back(id);
  }
  return out;
}

std::optional<PathEdit> average_points(const CommandContext& ctx, AverageAxis axis) {
  const model::Document& doc = ctx.document;
  struct Target {
    NodeId id;
    VectorPath path;
    geom::Affine world;
  };
  std::vector<Target> targets;
  geom::Point sum{};
  std::size_t count = 0;
  for (NodeId id : plain_path_targets(doc, ctx.selection)) {
    const model::NodeEntry* e = doc.node(id);
    auto path = e ? commands::editable_path(*e->node) : std::nullopt;
    if (!path) return std::nullopt;
    const geom::Affine w = node_world_transform(doc, id);
    for (const Subpath& sub : path->subpaths) {
      for (const geom::path::PathNode& n : sub.nodes) {
        sum += w * n.anchor;
        ++count;
      }
    }
    targets.push_back({id, std::move(*path), w});
  }
  if (count < 2) return std::nullopt;
  const geom::Point mean = sum / static_cast<double>(count);
  std::sort(targets.begin(), targets.end(),
            [](const Target& a, const Target& b) { return a.id.value < b.id.value; });
  targets.erase(std::unique(targets.begin(), targets.end(),
                            [](const Target& a, const Target& b) { return a.id == b.id; }),
                targets.end());
  PathEdit out{begin_edit(ctx, "Average"), ctx.selection};
  for (Target& t : targets) {
    const geom::Affine inv = inverse_or_identity(t.world);
    for (Subpath& sub : t.path.subpaths) {
      for (geom::path::PathNode& n : sub.nodes) {
        const geom::Point p = t.world * n.anchor;
        const geom::Vec2 page{axis == AverageAxis::Horizontal ? 0.0 : mean.x - p.x,
                              axis == AverageAxis::Vertical ? 0.0 : mean.y - p.y};
        const geom::Vec2 d = linear(inv, page);
        n.anchor += d;
        n.in += d;
        n.out += d;
      }
    }
    out.tx = std::move(out.tx).append_tx(
        commands::set_path_transaction(doc, t.id, t.path, "Average", ctx.owner));
  }
  return out;
}

std::optional<PathEdit> reverse_paths(const CommandContext& ctx) {
  const model::Document& doc = ctx.document;
  PathEdit out{begin_edit(ctx, "Reverse Path Direction"), ctx.selection};
  bool any = false;
  for (NodeId id : plain_path_targets(doc, ctx.selection)) {
    const model::NodeEntry* e = doc.node(id);
    const auto path = e ? commands::editable_path(*e->node) : std::nullopt;
    if (!path) continue;
    std::vector<std::size_t> all(path->subpaths.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    out.tx = std::move(out.tx).append_tx(commands::set_path_transaction(
        doc, id, geom::edit::reverse_subpaths(*path, all), "Reverse Path Direction", ctx.owner));
    any = true;
  }
  if (!any) return std::nullopt;
  return out;
}

std::optional<PathEdit> cut_path_at(const CommandContext& ctx, double x, double y, double zoom,
                                    const std::vector<NodeId>* near) {
  const model::Document& doc = ctx.document;
  std::vector<NodeId> candidates = plain_path_targets(doc, ctx.selection);
  std::unordered_set<std::uint64_t> listed;
  for (NodeId id : candidates) listed.insert(id.value);
  const auto consider = [&](NodeId id) {
    const model::NodeEntry* e = doc.node(id);
    if (e == nullptr || e->node->kind.tag() != model::NodeKind::Tag::Path) return;
    if (!tools::is_editable_path(doc, id) || !listed.insert(id.value).second) return;
    candidates.push_back(id);
  };
  if (near != nullptr) {
    for (const NodeId id : *near) {
      if (doc.page_of(id) == ctx.page) consider(id);
    }
  } else {
    const std::vector<NodeId> page = descendant_ids(doc, ctx.page);
    for (auto it = page.rbegin(); it != page.rend(); ++it) consider(*it);
  }
  const double reach = 6.0 / std::max(zoom, 1e-6);

  for (NodeId id : candidates) {
    const model::NodeEntry* e = doc.node(id);
    auto path = e ? commands::editable_path(*e->node) : std::nullopt;
    if (!path) return std::nullopt;
    const geom::Affine inv = inverse_or_identity(node_world_transform(doc, id));
    const geom::Point p = inv * geom::Point{x, y};
    const double rho = std::sqrt(std::abs(inv.determinant())) * reach;

    std::optional<geom::edit::NodeRef> at;
    if (const auto hit = geom::edit::hit_node(*path, p, rho, false)) {
      at = hit->node;
    } else if (const auto seg = geom::edit::nearest_segment_point(*path, p, rho)) {
      const std::size_t n = path->subpaths[seg->subpath].nodes.size();
      if (seg->t <= 0.001) {
        at = geom::edit::NodeRef{seg->subpath, seg->segment};
      } else if (seg->t >= 0.999) {
        at = geom::edit::NodeRef{seg->subpath, (seg->segment + 1) % n};
      } else {
        at = geom::edit::insert_node(*path, seg->subpath, seg->segment, seg->t);
      }
    }
    if (!at) continue;
    auto split = geom::edit::split_at_node(*path, at->subpath, at->node);
    if (!split) continue;

    PathEdit out{commands::set_path_transaction(doc, id, split->path, "Cut Path", ctx.owner), {id}};
    if (split->tail) {
      const auto place = node_position(doc, id);
      if (!place) return std::nullopt;
      model::Node copy = *e->node;
      commands::set_node_path(copy, VectorPath{{std::move(*split->tail)}, path->fill_rule});
      model::NodeEntry entry = detail::fresh_entry(std::move(copy));
      out.selection.push_back(entry.id);
      out.tx.push(TxOp::insert(place->first, place->second + 1, std::move(entry)));
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace commands::cmds::pathops
