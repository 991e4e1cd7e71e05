#include "geom/edit/edit.hpp"

#include <algorithm>
#include <utility>

#include "base/check.hpp"

namespace geom::edit {

using path::PathNode;

namespace {

CubicBez segment_cubic(const Subpath& sp, std::size_t i) {
  const PathNode& a = sp.nodes[i];
  const PathNode& b = sp.nodes[(i + 1) % sp.nodes.size()];
  return {a.anchor, a.out, b.in, b.anchor};
}

// Coarse samples, then a shrinking step either way: cheap and good enough
// for a pointer.
std::pair<double, double> nearest_on_cubic(const CubicBez& c, Point p) {
  double best_t = 0.0;
  double best = distance(c.eval(0.0), p);
  for (int k = 1; k <= 48; ++k) {
    double t = k / 48.0;
    double d = distance(c.eval(t), p);
    if (d < best) {
      best = d;
      best_t = t;
    }
  }
  double step = 1.0 / 48.0;
  for (int i = 0; i < 20; ++i) {
    for (double t : {std::max(best_t - step, 0.0), std::min(best_t + step, 1.0)}) {
      double d = distance(c.eval(t), p);
      if (d < best) {
        best = d;
        best_t = t;
      }
    }
    step *= 0.5;
  }
  return {best_t, best};
}

}  // namespace

std::optional<NodeHit> hit_node(const VectorPath& path, Point p, double radius, bool handles) {
  std::optional<NodeHit> hit;
  double best = radius;
  auto offer = [&](Point q, std::size_t s, std::size_t n, NodePart part) {
    double d = distance(q, p);
    if (d <= best) {
      best = d;
      hit = NodeHit{{s, n}, part};
    }
  };
  for (std::size_t s = 0; s < path.subpaths.size(); ++s) {
    const auto& nodes = path.subpaths[s].nodes;
    for (std::size_t n = 0; n < nodes.size(); ++n) offer(nodes[n].anchor, s, n, NodePart::Anchor);
  }
  if (!handles) return hit;
  for (std::size_t s = 0; s < path.subpaths.size(); ++s) {
    const auto& nodes = path.subpaths[s].nodes;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      if (!nodes[n].in_on_anchor()) offer(nodes[n].in, s, n, NodePart::In);
      if (!nodes[n].out_on_anchor()) offer(nodes[n].out, s, n, NodePart::Out);
    }
  }
  return hit;
}

std::optional<SegmentHit> nearest_segment_point(const VectorPath& path, Point p,
                                                double max_distance) {
  std::optional<SegmentHit> hit;
  for (std::size_t s = 0; s < path.subpaths.size(); ++s) {
    const Subpath& sp = path.subpaths[s];
    if (sp.nodes.size() < 2) continue;
    std::size_t count = sp.segment_count();
    for (std::size_t i = 0; i < count; ++i) {
      auto [t, d] = nearest_on_cubic(segment_cubic(sp, i), p);
      if (!(d <= max_distance)) continue;
      if (hit && !(d < hit->distance)) continue;
      hit = SegmentHit{s, i, t, d};
    }
  }
  return hit;
}

NodeRef insert_node(VectorPath& path, std::size_t subpath, std::size_t segment, double t) {
  MQL_CHECK(subpath < path.subpaths.size(), "insert_node: no such subpath");
  Subpath& sp = path.subpaths[subpath];
  MQL_CHECK(segment < sp.segment_count(), "insert_node: no such segment");
  std::size_t j = (segment + 1) % sp.nodes.size();
  PathNode& a = sp.nodes[segment];
  PathNode& b = sp.nodes[j];
  PathNode added;
  if (a.out_on_anchor() && b.in_on_anchor()) {
    // t is the cubic's parameter (as nearest_segment_point gives it), which
    // does not run evenly along a straight segment: the corner goes where
    // the cubic is at t, the point that was hit.
    added = PathNode::corner(CubicBez{a.anchor, a.out, b.in, b.anchor}.eval(t));
  } else {
    auto [left, right] = CubicBez{a.anchor, a.out, b.in, b.anchor}.split(t);
    a.out = left.p1;
    b.in = right.p2;
    added = PathNode{left.p3, left.p2, right.p1, true};
  }
  sp.nodes.insert(sp.nodes.begin() + static_cast<std::ptrdiff_t>(segment + 1), added);
  return {subpath, segment + 1};
}

bool delete_node(VectorPath& path, std::size_t subpath, std::size_t node) {
  if (subpath >= path.subpaths.size()) return false;
  auto& nodes = path.subpaths[subpath].nodes;
  if (nodes.size() < 3 || node >= nodes.size()) return false;
  nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(node));
  return true;
}

std::vector<NodeRef> all_node_refs(const VectorPath& path) {
  std::vector<NodeRef> out;
  out.reserve(path.node_count());
  for (std::size_t s = 0; s < path.subpaths.size(); ++s)
    for (std::size_t n = 0; n < path.subpaths[s].nodes.size(); ++n) out.push_back({s, n});
  return out;
}

std::vector<std::size_t> open_subpath_indices(const VectorPath& path) {
  std::vector<std::size_t> out;
  for (std::size_t s = 0; s < path.subpaths.size(); ++s)
    if (!path.subpaths[s].closed && path.subpaths[s].nodes.size() >= 2) out.push_back(s);
  return out;
}

Subpath reversed_subpath(const Subpath& subpath) {
  Subpath out{{subpath.nodes.rbegin(), subpath.nodes.rend()}, subpath.closed};
  for (PathNode& n : out.nodes) std::swap(n.in, n.out);
  return out;
}

VectorPath reverse_subpaths(const VectorPath& path, std::span<const std::size_t> indices) {
  VectorPath out = path;
  for (std::size_t i = 0; i < out.subpaths.size(); ++i)
    if (std::ranges::find(indices, i) != indices.end())
      out.subpaths[i] = reversed_subpath(path.subpaths[i]);
  return out;
}

Subpath join_subpaths(const Subpath& first, bool first_keeps_direction, const Subpath& second,
                      bool second_keeps_direction) {
  MQL_CHECK(!first.nodes.empty() && !second.nodes.empty(),
            "join_subpaths: a subpath without nodes");
  Subpath out = first_keeps_direction ? first : reversed_subpath(first);
  Subpath tail = second_keeps_direction ? second : reversed_subpath(second);
  PathNode& last = out.nodes.back();
  const PathNode& head = tail.nodes.front();
  auto from = tail.nodes.begin();
  if (distance(last.anchor, head.anchor) < 0.01) {
    last.out = head.out;
    last.smooth = false;
    ++from;
  } else {
    last.out = last.anchor;
    tail.nodes.front().in = head.anchor;
  }
  out.nodes.insert(out.nodes.end(), from, tail.nodes.end());
  return out;
}

void join_endpoints(VectorPath& path, std::size_t i, bool i_end_is_start, std::size_t j,
                    bool j_end_is_start) {
  MQL_CHECK(i < path.subpaths.size() && j < path.subpaths.size(),
            "join_endpoints: no such subpath");
  if (i == j) {
    Subpath& sp = path.subpaths[i];
    MQL_CHECK(!sp.nodes.empty(), "join_endpoints: a subpath without nodes");
    if (sp.nodes.size() > 2 && distance(sp.nodes.front().anchor, sp.nodes.back().anchor) < 0.01) {
      Point in = sp.nodes.back().in;
      sp.nodes.pop_back();
      sp.nodes.front().in = in;
    } else {
      sp.nodes.back().out = sp.nodes.back().anchor;
      sp.nodes.front().in = sp.nodes.front().anchor;
    }
    sp.closed = true;
    return;
  }
  path.subpaths[i] =
      join_subpaths(path.subpaths[i], !i_end_is_start, path.subpaths[j], j_end_is_start);
  path.subpaths.erase(path.subpaths.begin() + static_cast<std::ptrdiff_t>(j));
}

std::optional<SplitResult> split_at_node(const VectorPath& path, std::size_t subpath,
                                         std::size_t node) {
  if (subpath >= path.subpaths.size()) return std::nullopt;
  const Subpath& source = path.subpaths[subpath];
  std::size_t n = source.nodes.size();
  if (node >= n) return std::nullopt;
  if (!source.closed && (node == 0 || node == n - 1)) return std::nullopt;

  SplitResult result{path, std::nullopt};
  Subpath& sp = result.path.subpaths[subpath];
  if (source.closed) {
    std::ranges::rotate(sp.nodes, sp.nodes.begin() + static_cast<std::ptrdiff_t>(node));
    PathNode& cut = sp.nodes.front();
    Point in = cut.in;
    cut.in = cut.anchor;
    cut.smooth = false;
    sp.nodes.push_back(PathNode{cut.anchor, in, cut.anchor, false});
    sp.closed = false;
    return result;
  }
  Subpath tail{{sp.nodes.begin() + static_cast<std::ptrdiff_t>(node), sp.nodes.end()}, false};
  tail.nodes.front().in = tail.nodes.front().anchor;
  tail.nodes.front().smooth = false;
  sp.nodes.resize(node + 1);
  sp.nodes.back().out = sp.nodes.back().anchor;
  sp.nodes.back().smooth = false;
  result.tail = std::move(tail);
  return result;
}

}  // namespace geom::edit
