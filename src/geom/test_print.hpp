#pragma once

// Readable failure messages for geometry values in tests.

#include <ostream>

#include "geom/curve.hpp"
#include "geom/path.hpp"

namespace geom {

inline void PrintTo(Point p, std::ostream* os) {
  *os << "(" << p.x << ", " << p.y << ")";
}
inline void PrintTo(const Rect& r, std::ostream* os) {
  *os << "Rect{" << r.x0 << ", " << r.y0 << ", " << r.x1 << ", " << r.y1 << "}";
}
inline void PrintTo(const PathEl& e, std::ostream* os) {
  static const char* const names[] = {"M", "L", "Q", "C", "Z"};
  *os << names[static_cast<int>(e.kind)];
  for (int i = 0; i < e.point_count(); ++i) {
    *os << " ";
    PrintTo(e.p[i], os);
  }
}
inline void PrintTo(const PathSeg& s, std::ostream* os) {
  *os << (s.kind == SegKind::Line ? "Line" : s.kind == SegKind::Quad ? "Quad" : "Cubic");
  for (int i = 0; i <= s.degree(); ++i) {
    *os << " ";
    PrintTo(s.p[static_cast<std::size_t>(i)], os);
  }
}
inline void PrintTo(const CubicBez& c, std::ostream* os) {
  PrintTo(PathSeg(c), os);
}

namespace path {
inline void PrintTo(const PathNode& n, std::ostream* os) {
  *os << "{anchor ";
  geom::PrintTo(n.anchor, os);
  *os << " in ";
  geom::PrintTo(n.in, os);
  *os << " out ";
  geom::PrintTo(n.out, os);
  *os << (n.smooth ? " smooth}" : "}");
}
inline void PrintTo(const Subpath& s, std::ostream* os) {
  *os << (s.closed ? "closed[" : "open[");
  for (const PathNode& n : s.nodes) {
    *os << " ";
    PrintTo(n, os);
  }
  *os << " ]";
}
inline void PrintTo(const VectorPath& v, std::ostream* os) {
  *os << fill_rule_word(v.fill_rule) << " {";
  for (const Subpath& s : v.subpaths) {
    *os << " ";
    PrintTo(s, os);
  }
  *os << " }";
}
}  // namespace path
}  // namespace geom
