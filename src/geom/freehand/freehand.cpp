#include "geom/freehand/freehand.hpp"

#include <cmath>
#include <utility>

#include "base/check.hpp"
#include "geom/reduce.hpp"

namespace geom::freehand {

using path::PathNode;
using path::Subpath;
using path::VectorPath;

namespace {

// Distance from `q` to the line through `s` along `c`; to `s` itself when
// the chord is too short to give a direction.
double line_distance(Point s, Point c, double len, Point q) {
  if (len < 1e-9) return distance(q, s);
  return std::abs((s.y - q.y) * c.x - (s.x - q.x) * c.y) / len;
}

}  // namespace

std::vector<Point> simplify_points(std::span<const Point> points, double epsilon) {
  return reduce_polyline(points, epsilon, [](Point s, Point e, Point q) {
    const Point c = e - s;
    return line_distance(s, c, length(c), q);
  });
}

Subpath fit_nodes(std::span<const Point> points, bool closed) {
  std::size_t n = points.size();
  Subpath out{{}, closed};
  out.nodes.reserve(n);
  if (n < 3) {
    for (Point p : points) out.nodes.push_back(PathNode::corner(p));
    return out;
  }
  for (std::size_t i = 0; i < n; ++i) {
    bool end = i == 0 || i == n - 1;
    if (!closed && end) {
      out.nodes.push_back(PathNode::corner(points[i]));
      continue;
    }
    Point h = (points[(i + 1) % n] - points[(i + n - 1) % n]) / 6.0;
    out.nodes.push_back({points[i], points[i] - h, points[i] + h, true});
  }
  return out;
}

VectorPath freehand_path(std::span<const Point> points, bool closed, double epsilon) {
  VectorPath out{{}, FillRule::NonZero};
  if (points.empty()) return out;
  std::vector<Point> kept = simplify_points(points, epsilon);
  bool close = false;
  if (closed) {
    if (kept.size() > 2 && distance(kept.front(), kept.back()) < 2.0 * epsilon) kept.pop_back();
    close = kept.size() >= 3;
  }
  out.subpaths.push_back(fit_nodes(kept, close));
  return out;
}

namespace {

// Gathers flattened line pieces into polylines; a closed subpath ends on its
// start point again.
class PolylineSink final : public PathSink {
 public:
  void move_to(Point p) override {
    finish();
    current_ = {p};
    start_ = p;
  }
  void line_to(Point p) override { current_.push_back(p); }
  void quad_to(Point, Point) override { unreachable(); }
  void curve_to(Point, Point, Point) override { unreachable(); }
  void close() override {
    if (current_.empty()) return;
    if (!(current_.back() == start_)) current_.push_back(start_);
    finish();
  }
  std::vector<std::vector<Point>> take() && {
    finish();
    return std::move(lines_);
  }

 private:
  [[noreturn]] static void unreachable() {
    MQL_CHECK(false, "internal error: entered unreachable code: flatten emits lines only");
    __builtin_unreachable();
  }
  void finish() {
    if (current_.size() >= 2) lines_.push_back(std::move(current_));
    current_.clear();
  }

  std::vector<std::vector<Point>> lines_;
  std::vector<Point> current_;
  Point start_{};
};

double effective_tolerance(double tolerance) {
  if (!std::isfinite(tolerance)) return 0.05;
  return std::max(tolerance, 0.01);
}

}  // namespace

VectorPath simplify_path(const VectorPath& path, double epsilon, double tolerance) {
  BezPath elements = path.to_bezpath();
  PolylineSink sink;
  flatten(elements, effective_tolerance(tolerance), sink);
  VectorPath out{{}, path.fill_rule};
  for (std::vector<Point>& line : std::move(sink).take()) {
    bool closed = line.size() >= 3 && distance(line.front(), line.back()) < 1e-6;
    if (closed) line.pop_back();
    out.subpaths.push_back(fit_nodes(simplify_points(line, epsilon), closed));
  }
  return out;
}

}  // namespace geom::freehand
