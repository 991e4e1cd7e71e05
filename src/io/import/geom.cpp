#include "io/import/geom.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "geom/boolean/boolean.hpp"
#include "io/import/doc.hpp"
#include "io/mqli/rect_contour.hpp"

namespace io::import::geom {

using mqli::MqliContour;

namespace {

constexpr double kCombineTolerance = 0.05;

Point map(const Matrix& m, Point p) {
  return m.apply(p);
}

// A computed handle is kept only when it differs from its anchor.
std::optional<Point> handle(Point anchor, Point h) {
  const bool differs = h.x != anchor.x || h.y != anchor.y || std::isnan(h.x) || std::isnan(h.y);
  return differs ? std::optional(h) : std::nullopt;
}

MqliPathNode corner(Point p) {
  MqliPathNode n;
  n.anchor = p;
  return n;
}

MqliPathNode smooth_node(Point p, Point in, Point out) {
  MqliPathNode n;
  n.anchor = p;
  n.in_handle = handle(p, in);
  n.out_handle = handle(p, out);
  n.smooth = true;
  return n;
}

bool near(Point a, Point b, double eps) {
  return std::abs(a.x - b.x) <= eps && std::abs(a.y - b.y) <= eps;
}

MqliPath one_contour(std::vector<MqliPathNode> nodes, bool closed) {
  MqliPath path;
  MqliContour c;
  c.nodes = std::move(nodes);
  c.closed = closed;
  path.contours.push_back(std::move(c));
  return path;
}

::geom::Point gp(Point p) {
  return {p.x, p.y};
}

Point mp(::geom::Point p) {
  return {p.x, p.y};
}

// Ramer-Douglas-Peucker with an explicit stack of spans.
std::vector<Point> simplify(std::span<const Point> pts, double tolerance) {
  std::vector<bool> keep(pts.size(), false);
  keep.front() = keep.back() = true;
  std::vector<std::pair<std::size_t, std::size_t>> spans{{0, pts.size() - 1}};
  while (!spans.empty()) {
    const auto [s, e] = spans.back();
    spans.pop_back();
    if (e <= s + 1) continue;
    const Point a = pts[s];
    const Point b = pts[e];
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len = std::hypot(dx, dy);
    double best = -1;
    std::size_t at = s;
    for (std::size_t i = s + 1; i < e; ++i) {
      const Point p = pts[i];
      const double d = len < 1e-9 ? std::hypot(p.x - a.x, p.y - a.y)
                                  : std::abs((a.x - p.x) * dy - (a.y - p.y) * dx) / len;
      if (d > best) {
        best = d;
        at = i;
      }
    }
    if (best > tolerance) {
      keep[at] = true;
      spans.emplace_back(s, at);
      spans.emplace_back(at, e);
    }
  }
  std::vector<Point> out;
  for (std::size_t i = 0; i < pts.size(); ++i)
    if (keep[i]) out.push_back(pts[i]);
  return out;
}

}  // namespace

Matrix compose_matrices(const Matrix& m, const Matrix& n) {
  return Matrix{m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d,       m.c * n.a + m.d * n.c,
                m.c * n.b + m.d * n.d, m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

MqliPath transform_path(const MqliPath& path, const Matrix& m) {
  MqliPath out = path;
  if (m.is_identity()) return out;
  for (MqliContour& c : out.contours) {
    for (MqliPathNode& n : c.nodes) {
      n.anchor = map(m, n.anchor);
      if (n.in_handle) n.in_handle = map(m, *n.in_handle);
      if (n.out_handle) n.out_handle = map(m, *n.out_handle);
    }
  }
  return out;
}

MqliPath reverse_path(const MqliPath& path) {
  MqliPath out = path;
  for (MqliContour& c : out.contours) {
    std::reverse(c.nodes.begin(), c.nodes.end());
    for (MqliPathNode& n : c.nodes) std::swap(n.in_handle, n.out_handle);
  }
  return out;
}

MqliPath points_to_path(std::span<const Point> points) {
  if (points.empty()) return {};
  std::vector<MqliPathNode> nodes{corner(points.front())};
  for (std::size_t i = 1; i < points.size(); ++i)
    if (!near(points[i], nodes.back().anchor, 1e-6)) nodes.push_back(corner(points[i]));
  bool closed = false;
  if (nodes.size() >= 3 && near(nodes.back().anchor, nodes.front().anchor, 1e-6)) {
    nodes.front().in_handle = nodes.back().in_handle;
    nodes.pop_back();
    closed = true;
  }
  return one_contour(std::move(nodes), closed);
}

MqliPath points_to_smooth_path(std::span<const Point> points, bool closed_flag, double tolerance) {
  if (points.empty()) return {};
  std::vector<Point> pts(points.begin(), points.end());
  if (pts.size() > 2) pts = simplify(pts, tolerance);
  bool closed = false;
  if (closed_flag && pts.size() > 2) {
    closed = true;
    if (std::hypot(pts.front().x - pts.back().x, pts.front().y - pts.back().y) < 2 * tolerance) {
      pts.pop_back();
      closed = pts.size() >= 3;
    }
  }
  std::vector<MqliPathNode> nodes;
  const std::size_t n = pts.size();
  for (std::size_t i = 0; i < n; ++i) {
    const bool has_neighbours = closed ? n >= 2 : (i > 0 && i + 1 < n);
    if (!has_neighbours) {
      nodes.push_back(corner(pts[i]));
      continue;
    }
    const Point next = pts[(i + 1) % n];
    const Point prev = pts[(i + n - 1) % n];
    const Point t{(next.x - prev.x) / 6, (next.y - prev.y) / 6};
    const Point p = pts[i];
    nodes.push_back(smooth_node(p, {p.x - t.x, p.y - t.y}, {p.x + t.x, p.y + t.y}));
  }
  return one_contour(std::move(nodes), closed);
}

MqliPath line_path(Point from, Point to) {
  return one_contour({corner(from), corner(to)}, false);
}

MqliPath ellipse_path(const doc::Rect& rect) {
  const auto [x, y, w, h] = normalised_box(rect.x, rect.y, rect.width, rect.height);
  const double rx = w / 2;
  const double ry = h / 2;
  const double cx = x + rx;
  const double cy = y + ry;
  const double kx = kKappa * rx;
  const double ky = kKappa * ry;
  return one_contour(
      {
          smooth_node({cx, cy - ry}, {cx - kx, cy - ry}, {cx + kx, cy - ry}),
          smooth_node({cx + rx, cy}, {cx + rx, cy - ky}, {cx + rx, cy + ky}),
          smooth_node({cx, cy + ry}, {cx + kx, cy + ry}, {cx - kx, cy + ry}),
          smooth_node({cx - rx, cy}, {cx - rx, cy + ky}, {cx - rx, cy - ky}),
      },
      true);
}

MqliPath rounded_rect_path(const doc::Rect& rect, double radius) {
  const auto [x0, y0, w, h] = normalised_box(rect.x, rect.y, rect.width, rect.height);
  const double x1 = x0 + w;
  const double y1 = y0 + h;
  const double r = std::min(std::max(std::min(w, h) / 2, 0.0), std::max(radius, 0.0));
  if (!(r > 0))
    return one_contour({corner({x0, y0}), corner({x1, y0}), corner({x1, y1}), corner({x0, y1})},
                       true);
  const double k = kKappa * r;
  const auto with_in = [](Point p, Point in) {
    MqliPathNode n = corner(p);
    n.in_handle = handle(p, in);
    return n;
  };
  const auto with_out = [](Point p, Point out) {
    MqliPathNode n = corner(p);
    n.out_handle = handle(p, out);
    return n;
  };
  return one_contour(
      {
          with_in({x0 + r, y0}, {x0 + r - k, y0}),
          with_out({x1 - r, y0}, {x1 - r + k, y0}),
          with_in({x1, y0 + r}, {x1, y0 + r - k}),
          with_out({x1, y1 - r}, {x1, y1 - r + k}),
          with_in({x1 - r, y1}, {x1 - r + k, y1}),
          with_out({x0 + r, y1}, {x0 + r - k, y1}),
          with_in({x0, y1 - r}, {x0, y1 - r + k}),
          with_out({x0, y0 + r}, {x0, y0 + r - k}),
      },
      true);
}

MqliPath polygon_path(Point centre, std::int32_t sides, double radius, double rotation) {
  const std::int32_t n = std::max(sides, 3);
  std::vector<MqliPathNode> nodes;
  for (std::int32_t i = 0; i < n; ++i) {
    const double angle = rotation - std::numbers::pi / 2 + 2 * std::numbers::pi * i / n;
    nodes.push_back(
        corner({centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)}));
  }
  return one_contour(std::move(nodes), true);
}

MqliPath star_path(Point centre, std::int32_t points, double outer, double inner, double rotation) {
  const std::int32_t n = std::max(points, 3);
  std::vector<MqliPathNode> nodes;
  for (std::int32_t i = 0; i < 2 * n; ++i) {
    const double angle = rotation - std::numbers::pi / 2 + std::numbers::pi * i / n;
    const double r = i % 2 == 0 ? outer : inner;
    nodes.push_back(corner({centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)}));
  }
  return one_contour(std::move(nodes), true);
}

::geom::BezPath path_elements(const MqliPath& path) {
  ::geom::BezPath out;
  for (const MqliContour& c : path.contours) {
    if (c.nodes.empty()) continue;
    out.push_back(::geom::PathEl::move_to(gp(c.nodes.front().anchor)));
    const auto segment = [&](const MqliPathNode& a, const MqliPathNode& b, bool closing) {
      if (!a.out_handle && !b.in_handle) {
        if (!closing) out.push_back(::geom::PathEl::line_to(gp(b.anchor)));
        return;
      }
      out.push_back(::geom::PathEl::curve_to(gp(a.out_handle.value_or(a.anchor)),
                                             gp(b.in_handle.value_or(b.anchor)), gp(b.anchor)));
    };
    for (std::size_t i = 1; i < c.nodes.size(); ++i) segment(c.nodes[i - 1], c.nodes[i], false);
    if (c.closed) {
      if (c.nodes.size() >= 2) segment(c.nodes.back(), c.nodes.front(), true);
      out.push_back(::geom::PathEl::close());
    }
  }
  return out;
}

MqliPath combine_paths(std::span<const MqliPath> paths, std::uint8_t operation) {
  if (paths.empty()) return {};
  using ::geom::path::FilledPath;
  const auto filled = [](const MqliPath& p) {
    return FilledPath{path_elements(p),
                      p.even_odd ? ::geom::FillRule::EvenOdd : ::geom::FillRule::NonZero};
  };
  const auto op = static_cast<::geom::boolean::BooleanOp>(std::min<std::uint8_t>(operation, 3));
  FilledPath result = filled(paths.front());
  for (std::size_t i = 1; i < paths.size(); ++i)
    result = ::geom::boolean::boolean_op(result, filled(paths[i]), op, kCombineTolerance);
  result = ::geom::boolean::normalize(result, kCombineTolerance);

  MqliPath out;
  out.even_odd = result.fill_rule == ::geom::FillRule::EvenOdd;
  MqliContour current;
  bool open = false;
  const auto finish = [&](bool closed) {
    if (!open) return;
    current.closed = closed;
    if (current.nodes.size() >= 2) out.contours.push_back(std::move(current));
    current = MqliContour{};
    open = false;
  };
  for (const ::geom::PathEl& e : result.elements) {
    switch (e.kind) {
      case ::geom::ElKind::MoveTo:
        finish(false);
        open = true;
        current.nodes.push_back(corner(mp(e.p[0])));
        break;
      case ::geom::ElKind::ClosePath:
        finish(true);
        break;
      default:
        open = true;
        current.nodes.push_back(corner(mp(*e.end_point())));
        break;
    }
  }
  finish(false);
  return out;
}

std::vector<mqli::MqliContour> path_contours(std::span<const ::geom::PathEl> elements) {
  std::vector<mqli::MqliContour> out;
  mqli::MqliContour current;
  bool open = false;
  ::geom::Point at{};
  const auto finish = [&](bool closed) {
    if (!open) return;
    if (closed && current.nodes.size() > 1 &&
        current.nodes.back().anchor == current.nodes.front().anchor) {
      current.nodes.front().in_handle = current.nodes.back().in_handle;
      current.nodes.pop_back();
    }
    current.closed = closed;
    out.push_back(std::move(current));
    current = mqli::MqliContour{};
    open = false;
  };
  const auto add = [&](Point p) {
    MqliPathNode n;
    n.anchor = p;
    current.nodes.push_back(std::move(n));
  };
  for (std::size_t k = 0; k < elements.size(); ++k) {
    const ::geom::PathEl& e = elements[k];
    switch (e.kind) {
      case ::geom::ElKind::MoveTo: {
        finish(false);
        open = true;
        // A node for the move and at most one per element up to the next.
        std::size_t until = k + 1;
        while (until < elements.size() && elements[until].kind != ::geom::ElKind::MoveTo) ++until;
        current.nodes.reserve(until - k);
        add(mp(e.p[0]));
        at = e.p[0];
        break;
      }
      case ::geom::ElKind::LineTo:
        if (open) add(mp(e.p[0]));
        at = e.p[0];
        break;
      case ::geom::ElKind::CurveTo:
        if (open) {
          MqliPathNode& prev = current.nodes.back();
          if (!(mp(e.p[0]) == prev.anchor)) prev.out_handle = mp(e.p[0]);
          add(mp(e.p[2]));
          if (!(e.p[1] == e.p[2])) current.nodes.back().in_handle = mp(e.p[1]);
        }
        at = e.p[2];
        break;
      case ::geom::ElKind::QuadTo:
        if (open) {
          const ::geom::Point c = e.p[0];
          const ::geom::Point p = e.p[1];
          MqliPathNode& prev = current.nodes.back();
          const Point out_h = mp(at + (c - at) * (2.0 / 3.0));
          if (!(out_h == prev.anchor)) prev.out_handle = out_h;
          add(mp(p));
          const Point in_h = mp(p + (c - p) * (2.0 / 3.0));
          if (!(in_h == mp(p))) current.nodes.back().in_handle = in_h;
        }
        at = e.p[1];
        break;
      case ::geom::ElKind::ClosePath:
        finish(true);
        break;
    }
  }
  finish(false);
  for (mqli::MqliContour& c : out) {
    for (MqliPathNode& n : c.nodes) {
      if (!n.in_handle || !n.out_handle) continue;
      const double ox = n.out_handle->x - n.anchor.x;
      const double oy = n.out_handle->y - n.anchor.y;
      const double ix = n.in_handle->x - n.anchor.x;
      const double iy = n.in_handle->y - n.anchor.y;
      n.smooth = std::abs(ox * iy - oy * ix) < 1e-9 && ox * ix + oy * iy < 0;
    }
  }
  return out;
}

void push_contour(std::vector<MqliPathNode> nodes, std::vector<MqliContour>& contours) {
  if (nodes.empty()) return;
  MqliContour c;
  if (nodes.size() >= 3 && near(nodes.back().anchor, nodes.front().anchor, 1e-6)) {
    nodes.front().in_handle = nodes.back().in_handle;
    nodes.pop_back();
    c.closed = true;
  }
  c.nodes = std::move(nodes);
  contours.push_back(std::move(c));
}

double path_length(const MqliPath& path) {
  const ::geom::BezPath elements = path_elements(path);
  double total = 0;
  for (const ::geom::PathSeg& seg : ::geom::segments(elements)) total += ::geom::arclen(seg, 0.001);
  return total;
}

bool without_position_attribute(std::string_view name, bool drop_transform) {
  static constexpr std::string_view kNames[] = {
      "x", "y", "id", "dx", "dy", "rotate", "textLength", "clip-path", "mask", "filter"};
  if (drop_transform && name == "transform") return false;
  return std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames);
}

bool without_style_attribute(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "id",      "fill",    "mask",      "style",     "class",     "filter",    "stroke",
      "display", "opacity", "clip-path", "fill-rule", "clip-rule", "visibility"};
  return std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames);
}

}  // namespace io::import::geom

namespace io::import::doc {

std::optional<mqli::MqliShape> transform_shape(const mqli::MqliShape& shape,
                                               const mqli::Matrix& m) {
  using mqli::Point;
  const Matrix t = geom::compose_matrices(shape.placement, m);
  double x0 = shape.x;
  double y0 = shape.y;
  double x1 = shape.x + shape.width;
  double y1 = shape.y + shape.height;
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  const Point a = t.apply({x0, y0});
  const Point top = t.apply({x1, y0});
  const Point left = t.apply({x0, y1});
  const Point d{top.x - a.x, top.y - a.y};
  const Point c{left.x - a.x, left.y - a.y};
  const double dl = std::hypot(d.x, d.y);
  const double cl = std::hypot(c.x, c.y);
  if (!(dl >= 1e-9) || !(cl >= 1e-9)) return std::nullopt;
  if (std::abs(d.x * c.x + d.y * c.y) > 1e-6 * dl * cl) return std::nullopt;
  mqli::MqliShape out = shape;
  const Point du{d.x / dl, d.y / dl};
  const Point cu{c.x / cl, c.y / cl};
  const auto close = [](double v, double want) { return std::abs(v - want) <= 1e-12; };
  if (close(du.x, 1) && close(du.y, 0) && close(cu.x, 0) && close(cu.y, 1)) {
    out.placement = Matrix{};
    out.x = a.x;
    out.y = a.y;
  } else {
    out.placement = Matrix{du.x, du.y, cu.x, cu.y, a.x, a.y};
    out.x = 0;
    out.y = 0;
  }
  out.width = dl;
  out.height = cl;
  const double scale = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
  for (double& r : out.radii) r *= scale;
  return out;
}

}  // namespace io::import::doc
