#include "geom/boolean/boolean.hpp"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <vector>

#include "geom/stroke/fixed_width.hpp"

namespace geom::boolean {
namespace {

namespace cl = ClipperLib;

// The one grid: 2^20 steps per document unit. A power of two, so scaling is
// exact and only the rounding to the grid loses anything.
constexpr double kGridScale = 1048576.0;

bool to_grid(const Polyline& line, cl::Path& out) {
  out.clear();
  out.reserve(line.size());
  for (Point p : line) {
    if (!(std::abs(p.x) <= kMaxCoordinate && std::abs(p.y) <= kMaxCoordinate)) return false;
    out.emplace_back(std::llround(p.x * kGridScale), std::llround(p.y * kGridScale));
  }
  return true;
}

Polyline from_grid(const cl::Path& path) {
  Polyline out;
  out.reserve(path.size());
  for (const cl::IntPoint& p : path)
    out.push_back({static_cast<double>(p.X) / kGridScale, static_cast<double>(p.Y) / kGridScale});
  return out;
}

// An outer ring with its holes is one shape; islands inside the holes are
// shapes of their own.
void collect_shapes(const cl::PolyNode& outer, std::vector<Shape>& shapes) {
  std::size_t index = shapes.size();
  shapes.push_back({from_grid(outer.Contour)});
  for (const cl::PolyNode* hole : outer.Childs) {
    shapes[index].push_back(from_grid(hole->Contour));
    for (const cl::PolyNode* island : hole->Childs) collect_shapes(*island, shapes);
  }
}

cl::PolyFillType engine_fill(FillRule rule) {
  return rule == FillRule::EvenOdd ? cl::pftEvenOdd : cl::pftNonZero;
}

}  // namespace

std::string message(OverlayError e) {
  switch (e) {
    case OverlayError::OutOfRange:
      return "A coordinate is too large or not a number for area operations.";
    case OverlayError::EngineFailed:
      return "The area operation failed.";
  }
  return "The area operation failed.";
}

double effective_tolerance(double tolerance) {
  if (!std::isfinite(tolerance)) return 0.05;
  return std::max(tolerance, 0.01);
}

std::expected<std::vector<Shape>, OverlayError> overlay(std::span<const Polyline> subject,
                                                        std::span<const Polyline> clip,
                                                        FillRule fill_rule, OverlayRule rule) {
  cl::Paths subject_paths(subject.size());
  cl::Paths clip_paths(clip.size());
  for (std::size_t i = 0; i < subject.size(); ++i)
    if (!to_grid(subject[i], subject_paths[i])) return std::unexpected(OverlayError::OutOfRange);
  for (std::size_t i = 0; i < clip.size(); ++i)
    if (!to_grid(clip[i], clip_paths[i])) return std::unexpected(OverlayError::OutOfRange);

  cl::ClipType type = cl::ctUnion;
  switch (rule) {
    case OverlayRule::Subject:
      clip_paths.clear();
      break;
    case OverlayRule::Union:
      break;
    case OverlayRule::Intersect:
      type = cl::ctIntersection;
      break;
    case OverlayRule::Difference:
      type = cl::ctDifference;
      break;
    case OverlayRule::Xor:
      type = cl::ctXor;
      break;
  }
  try {
    cl::Clipper clipper;
    // Rings of fewer than three distinct points are refused, not errors.
    clipper.AddPaths(subject_paths, cl::ptSubject, true);
    clipper.AddPaths(clip_paths, cl::ptClip, true);
    cl::PolyTree tree;
    cl::PolyFillType fill = engine_fill(fill_rule);
    if (!clipper.Execute(type, tree, fill, fill))
      return std::unexpected(OverlayError::EngineFailed);
    std::vector<Shape> shapes;
    for (const cl::PolyNode* outer : tree.Childs) collect_shapes(*outer, shapes);
    return shapes;
  } catch (const std::exception&) {
    return std::unexpected(OverlayError::EngineFailed);
  }
}

namespace {

class PolylineGatherer final : public PathSink {
 public:
  explicit PolylineGatherer(std::vector<Polyline>& out) : out_(out) {}

  void move_to(Point p) override {
    finish();
    current_.push_back(p);
    start_ = p;
  }
  void line_to(Point p) override {
    // Drawing on after a close-path (or before any move-to) starts from the
    // subpath's start, as the elements do.
    if (current_.empty()) current_.push_back(start_);
    current_.push_back(p);
  }
  void quad_to(Point, Point p) override { line_to(p); }
  void curve_to(Point, Point, Point p) override { line_to(p); }
  void close() override { finish(); }

  void finish() {
    Polyline line;
    line.reserve(current_.size());
    for (Point p : current_)
      if (line.empty() || !(p == line.back())) line.push_back(p);
    while (line.size() > 1 && line.back() == line.front()) line.pop_back();
    bool finite = std::ranges::all_of(line, [](Point p) { return is_finite(p); });
    if (line.size() >= 3 && finite) out_.push_back(std::move(line));
    current_.clear();
  }

 private:
  std::vector<Polyline>& out_;
  Polyline current_;
  Point start_{};
};

}  // namespace

namespace {

bool element_finite(const PathEl& el) {
  for (int i = 0; i < el.point_count(); ++i)
    if (!is_finite(el.p[i])) return false;
  return true;
}

// The elements without the subpaths that hold a coordinate that is not
// finite: their polylines would be dropped anyway, and flattening a curve
// with an infinite control point only burns time.
BezPath finite_subpaths(std::span<const PathEl> elements) {
  if (std::ranges::all_of(elements, element_finite)) return {elements.begin(), elements.end()};
  BezPath out;
  std::size_t begin = 0;
  auto flush = [&](std::size_t end) {
    auto sub = elements.subspan(begin, end - begin);
    if (std::ranges::all_of(sub, element_finite)) out.insert(out.end(), sub.begin(), sub.end());
    begin = end;
  };
  for (std::size_t i = 0; i < elements.size(); ++i)
    if (elements[i].kind == ElKind::MoveTo) flush(i);
  flush(elements.size());
  return out;
}

bool fits_grid(std::span<const PathEl> elements) {
  for (const PathEl& el : elements)
    for (int i = 0; i < el.point_count(); ++i) {
      Point p = el.p[i];
      if (std::abs(p.x) > kMaxCoordinate || std::abs(p.y) > kMaxCoordinate) return false;
    }
  return true;
}

// The largest side of the control points' box: curves stay inside it.
double extent(std::span<const PathEl> elements) {
  double lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
  for (const PathEl& el : elements)
    for (int i = 0; i < el.point_count(); ++i) {
      lo_x = std::min(lo_x, el.p[i].x);
      hi_x = std::max(hi_x, el.p[i].x);
      lo_y = std::min(lo_y, el.p[i].y);
      hi_y = std::max(hi_y, el.p[i].y);
    }
  return lo_x <= hi_x ? std::max(hi_x - lo_x, hi_y - lo_y) : 0.0;
}

}  // namespace

double budgeted_tolerance(std::span<const PathEl> finite, double tolerance) {
  double t = effective_tolerance(tolerance);
  std::size_t count = flatten_point_count(finite, t);
  if (count <= kFlattenBudget) return t;
  const double coarsest = std::max(t, extent(finite) * kVisiblePrecision);
  // A curve's point count falls with the square root of the tolerance.
  for (int round = 0; round < 16 && count > kFlattenBudget && t < coarsest; ++round) {
    const double ratio = static_cast<double>(count) / static_cast<double>(kFlattenBudget);
    t = std::min(coarsest, t * ratio * ratio * 1.05);
    count = flatten_point_count(finite, t);
  }
  return t;
}

namespace {

std::vector<Polyline> flatten_finite(std::span<const PathEl> finite, double tolerance) {
  std::vector<Polyline> out;
  PolylineGatherer gatherer(out);
  flatten(finite, budgeted_tolerance(finite, tolerance), gatherer);
  gatherer.finish();
  return out;
}

}  // namespace

std::vector<Polyline> flatten_polylines(const FilledPath& path, double tolerance) {
  return flatten_finite(finite_subpaths(path.elements), tolerance);
}

namespace {

std::expected<std::vector<Shape>, OverlayError> normalized_shapes(const FilledPath& path,
                                                                  double tolerance) {
  // Checked before flattening: a far-off curve would flatten into many points
  // only to be refused.
  BezPath finite = finite_subpaths(path.elements);
  if (!fits_grid(finite)) return std::unexpected(OverlayError::OutOfRange);
  std::vector<Polyline> lines = flatten_finite(finite, tolerance);
  if (lines.empty()) return std::vector<Shape>{};
  return overlay(lines, {}, path.fill_rule, OverlayRule::Subject);
}

std::vector<Polyline> all_contours(std::vector<Shape> shapes) {
  std::vector<Polyline> out;
  for (Shape& shape : shapes)
    for (Polyline& line : shape) out.push_back(std::move(line));
  return out;
}

}  // namespace

std::vector<Polyline> normalize_contours(const FilledPath& path, double tolerance) {
  auto shapes = normalized_shapes(path, tolerance);
  if (!shapes) return {};
  return all_contours(std::move(*shapes));
}

FilledPath normalize(const FilledPath& path, double tolerance) {
  auto shapes = normalized_shapes(path, tolerance);
  if (!shapes || shapes->empty()) return {{}, FillRule::NonZero};
  return shapes_to_outline(*shapes);
}

FilledPath boolean_op(const FilledPath& a, const FilledPath& b, BooleanOp op, double tolerance) {
  auto first = normalized_shapes(a, tolerance);
  auto second = normalized_shapes(b, tolerance);
  if (!first || !second) return {{}, FillRule::EvenOdd};
  OverlayRule rule = OverlayRule::Union;
  switch (op) {
    case BooleanOp::Union:
      rule = OverlayRule::Union;
      break;
    case BooleanOp::Intersect:
      rule = OverlayRule::Intersect;
      break;
    case BooleanOp::Difference:
      rule = OverlayRule::Difference;
      break;
    case BooleanOp::Exclude:
      rule = OverlayRule::Xor;
      break;
  }
  auto shapes = overlay(all_contours(std::move(*first)), all_contours(std::move(*second)),
                        FillRule::EvenOdd, rule);
  if (!shapes) return {{}, FillRule::EvenOdd};
  return shapes_to_outline(*shapes);
}

namespace {

// The ring `ring` moved by `delta` (grid units) along its edges' normals,
// which grows a ring of the engine's positive orientation. Each convex
// corner is a miter, clipped as the stroker clips its miter joins: past
// `reach_limit` along each edge from the offset points. Each concave corner
// is where the offset edges cross, or where they do not cross near it,
// both offset points with the corner between, for the union that
// follows to cut away.
cl::Path offset_ring(const cl::Path& ring, double delta, double reach_limit) {
  const std::size_t n = ring.size();
  std::vector<Point> dirs(n);
  std::vector<double> lens(n);
  for (std::size_t i = 0; i < n; ++i) {
    const cl::IntPoint& a = ring[i];
    const cl::IntPoint& b = ring[(i + 1) % n];
    const double dx = static_cast<double>(b.X - a.X);
    const double dy = static_cast<double>(b.Y - a.Y);
    lens[i] = std::hypot(dx, dy);
    dirs[i] = lens[i] > 0 ? Point{dx / lens[i], dy / lens[i]} : Point{0, 0};
  }
  const auto normal = [](Point d) { return Point{d.y, -d.x}; };
  const auto at = [](const cl::IntPoint& p, Point v, double k) {
    return cl::IntPoint(std::llround(static_cast<double>(p.X) + v.x * k),
                        std::llround(static_cast<double>(p.Y) + v.y * k));
  };
  cl::Path out;
  out.reserve(n * 2);
  for (std::size_t j = 0; j < n; ++j) {
    const Point u = dirs[(j + n - 1) % n];
    const Point w = dirs[j];
    const Point nk = normal(u);
    const Point nj = normal(w);
    const cl::IntPoint& p = ring[j];
    const double sin_a = nk.x * nj.y - nj.x * nk.y;
    const double cos_a = nk.x * nj.x + nk.y * nj.y;
    if (std::abs(sin_a * delta) < 1.0 && cos_a > 0) {
      out.push_back(at(p, nj, delta));  // nearly straight on
      continue;
    }
    const double r = 1 + cos_a;
    const double reach = std::abs(delta) * std::abs(sin_a) / r;
    if (sin_a * delta < 0) {
      // Where the two offset edges cross, when they do within the half of
      // each edge next to the corner (so no offset edge turns back on
      // itself); else a loop through the corner that the union removes.
      // Crossing points keep dense outlines free of thousands of loops.
      if (r > 1e-9 && 2 * reach <= std::min(lens[(j + n - 1) % n], lens[j])) {
        out.push_back(at(p, {nk.x + nj.x, nk.y + nj.y}, delta / r));
      } else {
        out.push_back(at(p, nk, delta));
        out.push_back(p);
        out.push_back(at(p, nj, delta));
      }
      continue;
    }
    if (r > 1e-9 && !(reach > reach_limit)) {
      out.push_back(at(p, {nk.x + nj.x, nk.y + nj.y}, delta / r));
      continue;
    }
    const cl::IntPoint a = at(p, nk, delta);
    const cl::IntPoint b = at(p, nj, delta);
    out.push_back(a);
    if (r > 1e-9) {
      out.push_back(at(a, u, reach_limit));
      out.push_back(at(b, w, -reach_limit));
    }
    out.push_back(b);
  }
  return out;
}

// The filled area of `path` grown or shrunk by `d` with mitred corners
// (limit 2, clipped past it): each contour of the area offset once and the
// rings united, so the cost grows with the contours' size, not with it
// squared as a union of a band of pieces would. None when the path does
// not fit the grid or the engine fails.
std::optional<FilledPath> mitred_offset(const FilledPath& path, double d, double tol) {
  auto shapes = normalized_shapes(path, tol);
  if (!shapes) return std::nullopt;
  const double delta = d * kGridScale;
  cl::Paths rings;
  cl::IntRect bounds{0, 0, 0, 0};
  bool first = true;
  for (const Polyline& line : all_contours(std::move(*shapes))) {
    cl::Path ring;
    if (!to_grid(line, ring) || ring.size() < 3) continue;
    for (const cl::IntPoint& q : ring) {
      if (first) bounds = {q.X, q.Y, q.X, q.Y};
      first = false;
      bounds.left = std::min(bounds.left, q.X);
      bounds.top = std::min(bounds.top, q.Y);
      bounds.right = std::max(bounds.right, q.X);
      bounds.bottom = std::max(bounds.bottom, q.Y);
    }
    // The band's miter limit of 2 reaches twice its width: 4 |d|.
    rings.push_back(offset_ring(ring, delta, 4.0 * std::abs(delta)));
  }
  if (rings.empty()) return FilledPath{{}, FillRule::EvenOdd};
  try {
    cl::Clipper clipper;
    clipper.AddPaths(rings, cl::ptSubject, true);
    cl::Paths result;
    if (d > 0) {
      if (!clipper.Execute(cl::ctUnion, result, cl::pftPositive, cl::pftPositive)) {
        return std::nullopt;
      }
    } else {
      // Shrinking: what the rings leave inside a frame around them, the
      // frame itself dropped.
      const cl::cInt m = static_cast<cl::cInt>(std::ceil(std::abs(delta))) + 10;
      cl::Path outer{{bounds.left - m, bounds.bottom + m},
                     {bounds.right + m, bounds.bottom + m},
                     {bounds.right + m, bounds.top - m},
                     {bounds.left - m, bounds.top - m}};
      clipper.AddPath(outer, cl::ptSubject, true);
      clipper.ReverseSolution(true);
      if (!clipper.Execute(cl::ctUnion, result, cl::pftNegative, cl::pftNegative)) {
        return std::nullopt;
      }
      if (!result.empty()) result.erase(result.begin());
    }
    std::vector<Polyline> lines;
    lines.reserve(result.size());
    for (const cl::Path& r : result) lines.push_back(from_grid(r));
    auto out = overlay(lines, {}, FillRule::EvenOdd, OverlayRule::Subject);
    if (!out) return std::nullopt;
    if (out->empty()) return FilledPath{{}, FillRule::EvenOdd};
    return shapes_to_outline(*out);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

FilledPath offset_path(const FilledPath& path, stroke::LineJoin join, double d, double tolerance) {
  if (d == 0.0 || !std::isfinite(d)) return path;
  double tol = effective_tolerance(tolerance);
  // Closed areas with mitred corners are offset contour by contour; open
  // subpaths (whose band has no closing edge) and other joins take the band.
  const bool all_closed = [&] {
    bool drawn = false;  // a subpath with edges and no close yet
    for (const PathEl& el : path.elements) {
      if (el.kind == ElKind::MoveTo) {
        if (drawn) return false;
      } else if (el.kind == ElKind::ClosePath) {
        drawn = false;
      } else {
        drawn = true;
      }
    }
    return !drawn;
  }();
  if (join == stroke::LineJoin::Miter && all_closed) {
    if (auto done = mitred_offset(path, d, tol)) return std::move(*done);
  }
  FilledPath band{stroke::stroke_elements(path.elements, stroke::LineCap::Square, join, {},
                                          2.0 * std::abs(d), 2.0, tol),
                  FillRule::NonZero};
  return boolean_op(path, band, d > 0.0 ? BooleanOp::Union : BooleanOp::Difference, tol);
}

bool contains_point(const FilledPath& path, Point p) {
  BezPath closed;
  closed.reserve(path.elements.size() + 2);
  bool open = false;
  for (const PathEl& el : path.elements) {
    if (el.kind == ElKind::MoveTo && open) closed.push_back(PathEl::close());
    if (el.kind == ElKind::MoveTo) open = true;
    if (el.kind == ElKind::ClosePath) open = false;
    closed.push_back(el);
  }
  if (open) closed.push_back(PathEl::close());
  int w = winding(closed, p);
  return path.fill_rule == FillRule::EvenOdd ? (w % 2 != 0) : w != 0;
}

FilledPath shapes_to_outline(std::span<const Shape> shapes) {
  FilledPath out{{}, FillRule::EvenOdd};
  for (const Shape& shape : shapes) {
    for (const Polyline& line : shape) {
      if (line.empty()) continue;
      out.elements.push_back(PathEl::move_to(line.front()));
      for (std::size_t i = 1; i < line.size(); ++i)
        out.elements.push_back(PathEl::line_to(line[i]));
      out.elements.push_back(PathEl::close());
    }
  }
  return out;
}

}  // namespace geom::boolean
