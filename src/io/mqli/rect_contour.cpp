#include "io/mqli/rect_contour.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace io {

using mqli::CornerKind;
using mqli::MqliContour;
using mqli::MqliPathNode;
using mqli::Point;

namespace {

// The quarter-circle constant of cubic Béziers.
constexpr double kKappa = 0.5522847498307936;

Point unit(Point from, Point to) {
  const double dx = to.x - from.x;
  const double dy = to.y - from.y;
  const double len = std::max(std::hypot(dx, dy), 1e-12);
  return {dx / len, dy / len};
}

Point add(Point p, Point v, double k) {
  return {p.x + k * v.x, p.y + k * v.y};
}

}  // namespace

BoxExtent normalised_box(double x, double y, double width, double height) {
  if (width < 0) {
    x += width;
    width = -width;
  }
  if (height < 0) {
    y += height;
    height = -height;
  }
  return {x, y, width, height};
}

std::vector<MqliContour> rounded_rect_contour(const mqli::MqliRectShape& shape) {
  const auto [x, y, w, h] = normalised_box(shape.x, shape.y, shape.width, shape.height);
  const std::array<Point, 4> corner = {Point{x, y}, Point{x + w, y}, Point{x + w, y + h},
                                       Point{x, y + h}};
  const double limit = std::min(w, h) / 2;

  // Handles are kept as points here and dropped below where they meet their
  // anchor.
  struct Node {
    Point anchor;
    Point in;
    Point out;
  };
  std::vector<Node> nodes;
  nodes.reserve(8);
  bool corner0_cut = false;
  for (std::size_t i = 0; i < 4; ++i) {
    const double r = std::min(std::max(shape.radii[i], 0.0), limit);
    const Point p = corner[i];
    if (!(r > 0)) {
      nodes.push_back({p, p, p});
      continue;
    }
    if (i == 0) corner0_cut = true;
    const Point u = unit(corner[(i + 3) % 4], p);
    const Point v = unit(p, corner[(i + 1) % 4]);
    const Point a = add(p, u, -r);
    const Point b = add(p, v, r);
    const double kr = kKappa * r;
    Node na{a, a, a};
    Node nb{b, b, b};
    switch (shape.corners[i]) {
      case CornerKind::Round:
        na.out = add(a, u, kr);
        nb.in = add(b, v, -kr);
        break;
      case CornerKind::Inverted:
        na.out = add(a, v, kr);
        nb.in = add(b, u, -kr);
        break;
      case CornerKind::Chamfer:
        break;
    }
    nodes.push_back(na);
    nodes.push_back(nb);
  }
  if (corner0_cut) std::rotate(nodes.begin(), nodes.begin() + 1, nodes.end());

  if (!shape.placement.is_identity()) {
    for (Node& n : nodes) {
      n.anchor = shape.placement.apply(n.anchor);
      n.in = shape.placement.apply(n.in);
      n.out = shape.placement.apply(n.out);
    }
  }

  MqliContour contour;
  contour.closed = true;
  contour.nodes.reserve(nodes.size());
  for (const Node& n : nodes) {
    MqliPathNode node;
    node.anchor = n.anchor;
    if (n.in != n.anchor) node.in_handle = n.in;
    if (n.out != n.anchor) node.out_handle = n.out;
    contour.nodes.push_back(std::move(node));
  }
  return {std::move(contour)};
}

}  // namespace io
