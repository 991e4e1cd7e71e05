#include "geom/path.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/check.hpp"

namespace geom {

std::string_view fill_rule_word(FillRule rule) {
  return rule == FillRule::EvenOdd ? "evenodd" : "nonzero";
}

std::optional<FillRule> fill_rule_from_word(std::string_view word) {
  if (word == "nonzero") return FillRule::NonZero;
  if (word == "evenodd") return FillRule::EvenOdd;
  return std::nullopt;
}

namespace path {

namespace {

constexpr double kMergeTolerance = 1e-6;

bool near_both_axes(Point a, Point b) {
  return std::abs(a.x - b.x) < kMergeTolerance && std::abs(a.y - b.y) < kMergeTolerance;
}

bool straight(const PathNode& from, const PathNode& to) {
  return from.out_on_anchor() && to.in_on_anchor();
}

// Distance from q to the segment a..b.
double segment_distance(Point q, Point a, Point b) {
  Vec2 ab = b - a;
  double len_sq = length_sq(ab);
  double t = 0.0;
  if (len_sq > 0.0) t = std::clamp(dot(q - a, ab) / len_sq, 0.0, 1.0);
  return length(q - (a + ab * t));
}

void emit_segment(BezPath& out, const PathNode& from, const PathNode& to) {
  if (straight(from, to)) {
    out.push_back(PathEl::line_to(to.anchor));
  } else {
    out.push_back(PathEl::curve_to(from.out, to.in, to.anchor));
  }
}

bool is_smooth(const PathNode& n) {
  if (n.in_on_anchor() || n.out_on_anchor()) return false;
  Vec2 u = n.anchor - n.in;
  Vec2 v = n.out - n.anchor;
  return std::abs(cross(u, v)) < 0.001 * std::max(length(u) * length(v), 1.0);
}

}  // namespace

std::size_t Subpath::segment_count() const {
  if (nodes.empty()) return 0;
  return closed ? nodes.size() : nodes.size() - 1;
}

bool Subpath::segment_is_line(std::size_t i) const {
  MQL_CHECK(i < nodes.size(), "segment index past the last node");
  return straight(nodes[i], nodes[(i + 1) % nodes.size()]);
}

std::vector<CubicBez> Subpath::cubic_segments(std::size_t first, std::size_t last) const {
  MQL_CHECK(first <= last && last <= nodes.size(), "segment range past the last node");
  std::vector<CubicBez> out;
  out.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) {
    const PathNode& a = nodes[i];
    const PathNode& b = nodes[(i + 1) % nodes.size()];
    out.push_back({a.anchor, a.out, b.in, b.anchor});
  }
  return out;
}

BezPath VectorPath::to_bezpath() const {
  BezPath out;
  for (const Subpath& sp : subpaths) {
    if (sp.nodes.empty()) continue;
    out.push_back(PathEl::move_to(sp.nodes.front().anchor));
    for (std::size_t i = 1; i < sp.nodes.size(); ++i)
      emit_segment(out, sp.nodes[i - 1], sp.nodes[i]);
    if (!sp.closed) continue;
    if (sp.nodes.size() >= 2) emit_segment(out, sp.nodes.back(), sp.nodes.front());
    out.push_back(PathEl::close());
  }
  return out;
}

VectorPath VectorPath::from_bezpath(std::span<const PathEl> elements, FillRule fill_rule) {
  VectorPath result;
  result.fill_rule = fill_rule;
  std::vector<PathNode> nodes;
  Point current{};

  auto finish = [&](bool by_close) {
    bool removed = false;
    if (nodes.size() >= 3 && near_both_axes(nodes.back().anchor, nodes.front().anchor)) {
      nodes.front().in = nodes.back().in;
      nodes.pop_back();
      removed = true;
    }
    result.subpaths.push_back({std::move(nodes), by_close || removed});
    nodes.clear();
  };
  auto ensure_started = [&] {
    if (nodes.empty()) nodes.push_back(PathNode::corner(current));
  };

  for (const PathEl& el : elements) {
    switch (el.kind) {
      case ElKind::MoveTo:
        if (!nodes.empty()) finish(false);
        nodes.push_back(PathNode::corner(el.p[0]));
        current = el.p[0];
        break;
      case ElKind::LineTo: {
        Point p = el.p[0];
        if (nodes.empty()) {
          nodes.push_back(PathNode::corner(p));
        } else if (!near_both_axes(p, nodes.back().anchor)) {
          nodes.push_back(PathNode::corner(p));
        }
        current = p;
        break;
      }
      case ElKind::CurveTo: {
        ensure_started();
        nodes.back().out = el.p[0];
        nodes.push_back({el.p[2], el.p[1], el.p[2], false});
        current = el.p[2];
        break;
      }
      case ElKind::QuadTo: {
        ensure_started();
        Point s = current;
        Point c = el.p[0];
        Point p = el.p[1];
        nodes.back().out = s + (c - s) * (2.0 / 3.0);
        nodes.push_back({p, p + (c - p) * (2.0 / 3.0), p, false});
        current = p;
        break;
      }
      case ElKind::ClosePath:
        if (!nodes.empty()) finish(true);
        break;
    }
  }
  if (!nodes.empty()) finish(false);

  for (Subpath& sp : result.subpaths)
    for (PathNode& n : sp.nodes) n.smooth = is_smooth(n);
  return result;
}

VectorPath VectorPath::transformed(const Affine& t) const {
  VectorPath out = *this;
  for (Subpath& sp : out.subpaths) {
    for (PathNode& n : sp.nodes) {
      n.anchor = t.apply(n.anchor);
      n.in = t.apply(n.in);
      n.out = t.apply(n.out);
    }
  }
  return out;
}

std::size_t VectorPath::node_count() const {
  std::size_t n = 0;
  for (const Subpath& sp : subpaths) n += sp.nodes.size();
  return n;
}

double VectorPath::distance_to(Point q) const {
  double best = std::numeric_limits<double>::infinity();
  auto offer = [&](double d) {
    if (d < best) best = d;  // a NaN never replaces the minimum
  };
  for (const Subpath& sp : subpaths) {
    if (sp.nodes.size() == 1) offer(distance(q, sp.nodes.front().anchor));
    std::size_t count = sp.segment_count();
    for (std::size_t i = 0; i < count; ++i) {
      const PathNode& a = sp.nodes[i];
      const PathNode& b = sp.nodes[(i + 1) % sp.nodes.size()];
      if (straight(a, b)) {
        offer(segment_distance(q, a.anchor, b.anchor));
        continue;
      }
      CubicBez c{a.anchor, a.out, b.in, b.anchor};
      Point prev = a.anchor;
      for (int k = 1; k <= 24; ++k) {
        Point next = c.eval(k / 24.0);
        offer(segment_distance(q, prev, next));
        prev = next;
      }
    }
  }
  return best;
}

bool all_finite(const VectorPath& path) {
  for (const Subpath& sp : path.subpaths)
    for (const PathNode& n : sp.nodes)
      if (!is_finite(n.anchor) || !is_finite(n.in) || !is_finite(n.out)) return false;
  return true;
}

}  // namespace path
}  // namespace geom
