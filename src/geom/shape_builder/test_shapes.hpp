#pragma once

// Source paths for the shape builder's tests.

#include <vector>

#include "geom/path.hpp"
#include "geom/shape_builder/shape_builder.hpp"

namespace geom::shape_builder::testing {

using path::PathNode;

inline path::Subpath square_subpath(double x0, double y0, double x1, double y1) {
  return {{PathNode::corner({x0, y0}), PathNode::corner({x1, y0}), PathNode::corner({x1, y1}),
           PathNode::corner({x0, y1})},
          true};
}

inline VectorPath square(double x0, double y0, double x1, double y1) {
  return {{square_subpath(x0, y0, x1, y1)}, FillRule::NonZero};
}

// Four cubic quarters starting at the rightmost point, turning towards +y.
inline constexpr double kCircleK = 0.5522847498307936;
inline path::Subpath circle_subpath(Point c, double r) {
  double k = kCircleK * r;
  return {{PathNode{{c.x + r, c.y}, {c.x + r, c.y - k}, {c.x + r, c.y + k}, true},
           PathNode{{c.x, c.y + r}, {c.x + k, c.y + r}, {c.x - k, c.y + r}, true},
           PathNode{{c.x - r, c.y}, {c.x - r, c.y + k}, {c.x - r, c.y - k}, true},
           PathNode{{c.x, c.y - r}, {c.x - k, c.y - r}, {c.x + k, c.y - r}, true}},
          true};
}
inline VectorPath circle(Point c, double r) {
  return {{circle_subpath(c, r)}, FillRule::NonZero};
}

inline VectorPath polyline(std::vector<Point> pts, bool closed = false) {
  path::Subpath sp{{}, closed};
  for (Point p : pts) sp.nodes.push_back(PathNode::corner(p));
  return {{sp}, FillRule::NonZero};
}

inline Rect box_of(const Ring& ring) {
  Rect r{ring[0].x, ring[0].y, ring[0].x, ring[0].y};
  for (Point p : ring) r = r.united(p);
  return r;
}

}  // namespace geom::shape_builder::testing
