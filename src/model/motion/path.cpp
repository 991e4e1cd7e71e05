#include "model/motion/path.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"

namespace model::motion::path {

namespace {

constexpr double kAccuracy = 1e-4;

// Outside spacings (an eraser radius) must not drive an unbounded loop.
constexpr double kMaxPiecesPerLine = 1 << 20;

}  // namespace

const std::shared_ptr<const geom::BezPath>& MotionPath::empty_path() {
  static const auto empty = std::make_shared<const geom::BezPath>();
  return empty;
}

const std::shared_ptr<const std::vector<double>>& MotionPath::empty_lengths() {
  static const auto empty = std::make_shared<const std::vector<double>>();
  return empty;
}

MotionPath MotionPath::from_elements(geom::BezPath elements) {
  std::vector<double> lengths;
  double total = 0.0;
  for (const geom::PathSeg& seg : geom::segments(elements)) {
    total += geom::arclen(seg, kAccuracy);
    lengths.push_back(total);
  }
  MotionPath mp;
  mp.path = std::make_shared<const geom::BezPath>(std::move(elements));
  if (!lengths.empty())
    mp.lengths = std::make_shared<const std::vector<double>>(std::move(lengths));
  return mp;
}

geom::PathSeg MotionPath::segment(std::size_t i) const {
  MQL_CHECK(i < segment_count(), "motion path segment index out of range");
  auto it = geom::segments(*path).begin();
  for (std::size_t k = 0; k < i; ++k) ++it;
  return *it;
}

geom::Point MotionPath::point_at(double t) const {
  const std::vector<double>& lens = *lengths;
  if (lens.empty()) return {0.0, 0.0};
  double total = lens.back();
  if (!(total > 0.0)) return segment(lens.size() - 1).end();
  if (std::isnan(t)) t = 0.0;
  double target = std::clamp(t, 0.0, 1.0) * total;
  auto it = std::lower_bound(lens.begin(), lens.end(), target);
  std::size_t i = it == lens.end() ? lens.size() - 1 : static_cast<std::size_t>(it - lens.begin());
  double base = i == 0 ? 0.0 : lens[i - 1];
  geom::PathSeg seg = segment(i);
  return seg.eval(geom::inv_arclen(seg, target - base, kAccuracy));
}

std::optional<MotionPath> MotionPath::from_outline(std::span<const geom::PathEl> elements,
                                                   const geom::Affine& transform) {
  geom::BezPath moved = geom::transformed(elements, transform);
  auto first = std::find_if(moved.begin(), moved.end(),
                            [](const geom::PathEl& e) { return e.kind == geom::ElKind::MoveTo; });
  if (first == moved.end()) return std::nullopt;
  auto last = std::find_if(first + 1, moved.end(),
                           [](const geom::PathEl& e) { return e.kind == geom::ElKind::MoveTo; });
  geom::BezPath kept(first, last);
  geom::transform_in_place(kept, geom::Affine::translate(-first->p[0]));
  auto segs = geom::segments(kept);
  if (segs.begin() == segs.end()) return std::nullopt;
  return from_elements(std::move(kept));
}

std::optional<MotionPath> MotionPath::through_points(std::span<const geom::Point> points) {
  if (points.size() < 2) return std::nullopt;
  std::size_t n = points.size() - 1;
  auto q = [&](std::size_t j) { return points[std::min(j, n)]; };
  geom::BezPath els;
  els.reserve(points.size());
  els.push_back(geom::PathEl::move_to(points[0]));
  for (std::size_t i = 0; i < n; ++i) {
    geom::Point before = i == 0 ? points[0] : points[i - 1];
    geom::Point c1 = points[i] + (q(i + 1) - before) / 6.0;
    geom::Point c2 = points[i + 1] - (q(i + 2) - points[i]) / 6.0;
    els.push_back(geom::PathEl::curve_to(c1, c2, points[i + 1]));
  }
  return from_elements(std::move(els));
}

std::vector<geom::Point> MotionPath::anchors() const {
  std::vector<geom::Point> out;
  out.reserve(path->size());
  for (const geom::PathEl& el : *path)
    if (auto p = el.end_point()) out.push_back(*p);
  return out;
}

std::vector<double> MotionPath::anchor_fractions() const {
  std::size_t anchor_count = 0;
  for (const geom::PathEl& el : *path)
    if (el.kind != geom::ElKind::ClosePath) ++anchor_count;
  std::vector<double> out;
  if (anchor_count == 0) return out;
  out.push_back(0.0);
  double total = total_length();
  for (double len : *lengths) {
    if (out.size() >= anchor_count) break;
    out.push_back(total > 0.0 ? std::min(len / total, 1.0) : 1.0);
  }
  return out;
}

std::optional<MotionPath> MotionPath::move_anchor(std::size_t k, geom::Point p) const {
  // Element indices of anchor k and anchor k + 1.
  std::optional<std::size_t> e_index;
  std::optional<std::size_t> f_index;
  std::size_t anchor = 0;
  for (std::size_t i = 0; i < path->size(); ++i) {
    if ((*path)[i].kind == geom::ElKind::ClosePath) continue;
    if (anchor == k) e_index = i;
    if (anchor == k + 1) {
      f_index = i;
      break;
    }
    ++anchor;
  }
  if (!e_index) return std::nullopt;

  geom::BezPath els = *path;
  geom::PathEl& e = els[*e_index];
  geom::Point d = p - *e.end_point();
  geom::Point h = d / 2.0;
  switch (e.kind) {
    case geom::ElKind::MoveTo:
    case geom::ElKind::LineTo:
      e.p[0] += d;
      break;
    case geom::ElKind::QuadTo:
      e.p[0] += h;
      e.p[1] += d;
      break;
    case geom::ElKind::CurveTo:
      e.p[1] += d;
      e.p[2] += d;
      break;
    case geom::ElKind::ClosePath:
      break;
  }
  if (f_index) {
    geom::PathEl& f = els[*f_index];
    if (f.kind == geom::ElKind::QuadTo) f.p[0] += h;
    if (f.kind == geom::ElKind::CurveTo) f.p[0] += d;
  }
  return from_elements(std::move(els));
}

bool operator==(const MotionPath& a, const MotionPath& b) {
  return *a.path == *b.path;
}

void push_flattened(std::vector<std::vector<geom::Point>>& polylines, const geom::PathEl& element,
                    double spacing) {
  switch (element.kind) {
    case geom::ElKind::MoveTo:
      polylines.push_back({element.p[0]});
      return;
    case geom::ElKind::LineTo:
      break;
    default:
      return;
  }
  if (polylines.empty()) return;
  std::vector<geom::Point>& line = polylines.back();
  geom::Point b = element.p[0];
  if (line.empty()) {
    line.push_back(b);
    return;
  }
  geom::Point c = line.back();
  double q = std::ceil(geom::length(b - c) / spacing);
  // NaN and negative quotients count as no subdivision.
  std::size_t n = q > 0.0 ? static_cast<std::size_t>(std::min(q, kMaxPiecesPerLine)) : 0;
  for (std::size_t j = 1; j < n; ++j)
    line.push_back(c + (b - c) * (static_cast<double>(j) / static_cast<double>(n)));
  line.push_back(b);
}

}  // namespace model::motion::path
