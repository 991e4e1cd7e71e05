#include <algorithm>

#include "geom/boolean/boolean.hpp"
#include "geom/shape_builder/rings.hpp"
#include "geom/shape_builder/shape_builder.hpp"

namespace geom::shape_builder {

using path::PathNode;

std::vector<bool> membership(std::span<const std::optional<FilledPath>> closed_outlines, Point p) {
  std::vector<bool> out(closed_outlines.size(), false);
  for (std::size_t s = 0; s < closed_outlines.size(); ++s)
    if (closed_outlines[s]) out[s] = boolean::contains_point(*closed_outlines[s], p);
  return out;
}

namespace detail {

namespace {

constexpr int kSamples = 24;
constexpr int kBisections = 30;
constexpr double kCutSpacing = 1e-6;

// Where along the subpath (segment index plus parameter) the set of
// closed outlines containing the point changes; at most one per sample
// interval, found by bisection.
std::vector<double> crossings(std::span<const CubicBez> segments,
                              std::span<const std::optional<FilledPath>> outlines) {
  std::vector<double> out;
  for (std::size_t j = 0; j < segments.size(); ++j) {
    const CubicBez& c = segments[j];
    std::vector<bool> prev = membership(outlines, c.p0);
    double lo = 0.0;
    for (int k = 1; k <= kSamples; ++k) {
      double hi = static_cast<double>(k) / kSamples;
      std::vector<bool> cur = membership(outlines, c.eval(hi));
      if (cur != prev) {
        double a = lo, b = hi;
        for (int i = 0; i < kBisections; ++i) {
          double mid = (a + b) / 2.0;
          if (membership(outlines, c.eval(mid)) != prev)
            b = mid;
          else
            a = mid;
        }
        out.push_back(static_cast<double>(j) + (a + b) / 2.0);
      }
      prev = std::move(cur);
      lo = hi;
    }
  }
  std::ranges::sort(out);
  return out;
}

}  // namespace

void cut_open_subpath(const Subpath& subpath, std::size_t source, std::size_t subpath_index,
                      std::span<const std::optional<FilledPath>> closed_outlines,
                      std::vector<RegionEdge>& edges) {
  std::size_t n = subpath.nodes.size();
  if (n < 2) return;
  std::vector<CubicBez> segments = subpath.cubic_segments(0, n - 1);
  std::vector<double> splits = crossings(segments, closed_outlines);

  std::size_t ordinal = 0;
  auto emit = [&](std::vector<PathNode>& nodes) {
    edges.push_back({Subpath{std::move(nodes), false}, source, subpath_index, ordinal++});
    nodes.clear();
  };
  std::vector<PathNode> current{PathNode::corner(subpath.nodes.front().anchor)};
  std::size_t next_split = 0;
  for (std::size_t j = 0; j < segments.size(); ++j) {
    const double base = static_cast<double>(j);
    CubicBez rest = segments[j];
    double cut = 0.0;  // local parameter of the previous cut in this segment
    while (next_split < splits.size() && splits[next_split] < base + 1.0 - kCutSpacing) {
      double u = splits[next_split++] - base;
      if (u <= cut + kCutSpacing) continue;
      auto [left, right] = rest.split((u - cut) / (1.0 - cut));
      current.back().out = left.p1;
      current.push_back({left.p3, left.p2, left.p3, false});
      emit(current);
      current.push_back(PathNode::corner(left.p3));
      rest = right;
      cut = u;
    }
    current.back().out = rest.p1;
    current.push_back({rest.p3, rest.p2, rest.p3, subpath.nodes[j + 1].smooth});
    bool last = j + 1 == segments.size();
    if (!last && next_split < splits.size() && splits[next_split] < base + 1.0 + kCutSpacing) {
      ++next_split;
      Point at = rest.p3;
      emit(current);
      current.push_back(PathNode::corner(at));
    }
  }
  emit(current);
}

}  // namespace detail
}  // namespace geom::shape_builder
