#include "geom/freehand/freehand.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "geom/test_print.hpp"
#include "base/testing/test_paths.hpp"

namespace geom::freehand {
namespace {

using path::PathNode;
using path::Subpath;
using path::VectorPath;

std::vector<Point> load_stroke(const std::string& name) {
  std::ifstream in(std::string(MQL_SOURCE_DIR) + "/tests/fixtures/freehand/" + name + ".txt");
  EXPECT_TRUE(in) << name;
  std::vector<Point> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Point p;
    fields >> p.x >> p.y;
    out.push_back(p);
  }
  return out;
}

const char* const kStrokes[] = {"scribble", "loop", "zigzag", "shaky_line"};

// The textbook recursive form, with the same distance rule: the oracle.
double rule_distance(Point s, Point e, Point q) {
  Point c = e - s;
  double len = std::hypot(c.x, c.y);
  if (len < 1e-9) return std::hypot(q.x - s.x, q.y - s.y);
  return std::abs((s.y - q.y) * c.x - (s.x - q.x) * c.y) / len;
}
void reference_rdp(const std::vector<Point>& p, std::size_t s, std::size_t e, double eps,
                   std::vector<bool>& keep) {
  double worst = -1;
  std::size_t at = s;
  for (std::size_t k = s + 1; k < e; ++k)
    if (double d = rule_distance(p[s], p[e], p[k]); d > worst) worst = d, at = k;
  if (e - s < 2 || !(worst > eps)) return;
  keep[at] = true;
  reference_rdp(p, s, at, eps, keep);
  reference_rdp(p, at, e, eps, keep);
}
// Indices of the kept points (all of them for two points or fewer).
std::vector<std::size_t> reference(const std::vector<Point>& p, double eps) {
  std::vector<bool> keep(p.size(), p.size() <= 2);
  if (p.size() > 2) {
    keep.front() = keep.back() = true;
    reference_rdp(p, 0, p.size() - 1, eps, keep);
  }
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (keep[i]) out.push_back(i);
  return out;
}

TEST(SimplifyPoints, RecordedStrokesMatchTheReferenceAndStayWithinEpsilon) {
  for (const char* name : kStrokes) {
    std::vector<Point> stroke = load_stroke(name);
    ASSERT_GT(stroke.size(), 100u) << name;
    for (double eps : {0.25, 0.5, 1.0, 2.0, 8.0}) {
      std::vector<Point> kept = simplify_points(stroke, eps);
      std::vector<std::size_t> want = reference(stroke, eps);
      ASSERT_EQ(kept.size(), want.size()) << name << " eps " << eps;
      for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(kept[i], stroke[want[i]]);
      EXPECT_LT(kept.size(), stroke.size()) << name << " eps " << eps;
      // Every dropped point lies within eps of the line through the kept
      // points on either side of it.
      for (std::size_t k = 0; k + 1 < want.size(); ++k)
        for (std::size_t i = want[k] + 1; i < want[k + 1]; ++i)
          EXPECT_LE(rule_distance(stroke[want[k]], stroke[want[k + 1]], stroke[i]), eps)
              << name << " eps " << eps << " point " << i;
    }
  }
}

TEST(SimplifyPoints, EdgeCases) {
  struct Case {
    const char* name;
    std::vector<Point> in;
    double eps;
    std::vector<Point> want;
  };
  const std::vector<Case> cases = {
      {"empty", {}, 1, {}},
      {"two points as given", {{0, 0}, {0, 0}}, 1, {{0, 0}, {0, 0}}},
      {"three collinear", {{0, 0}, {5, 0}, {10, 0}}, 0.0, {{0, 0}, {10, 0}}},
      {"long straight run",
       {{0, 0}, {1e5, 1e5}, {2e5, 2e5}, {3e5, 3e5}},
       0.1,
       {{0, 0}, {3e5, 3e5}}},
      {"all coincide", {{3, 3}, {3, 3}, {3, 3}, {3, 3}}, 0.5, {{3, 3}, {3, 3}}},
      {"distance equal to eps is dropped", {{0, 0}, {5, 1}, {10, 0}}, 1.0, {{0, 0}, {10, 0}}},
      {"distance beyond eps is kept",
       {{0, 0}, {5, 1.0001}, {10, 0}},
       1.0,
       {{0, 0}, {5, 1.0001}, {10, 0}}},
      // Measured to the line, not the segment: a point beyond the chord's end
      // but on its line is dropped.
      {"distance is to the line", {{0, 0}, {20, 0}, {10, 0}}, 0.5, {{0, 0}, {10, 0}}},
      // Zero chord: plain distance to the start decides.
      {"closed chord uses distance to start",
       {{0, 0}, {3, 4}, {0, 0}},
       4.9,
       {{0, 0}, {3, 4}, {0, 0}}},
      {"first of equal maxima is kept",
       {{0, 0}, {2, 5}, {8, 5}, {10, 0}},
       1,
       {{0, 0}, {2, 5}, {8, 5}, {10, 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(simplify_points(c.in, c.eps), c.want) << c.name;
}

TEST(FitNodes, CatmullRomHandlesAtOneSixthOfTheNeighbourSpan) {
  std::vector<Point> pts = {{0, 0}, {6, 6}, {12, 0}, {18, 12}};
  Subpath open = fit_nodes(pts, false);
  ASSERT_EQ(open.nodes.size(), 4u);
  EXPECT_FALSE(open.closed);
  EXPECT_EQ(open.nodes[0], PathNode::corner({0, 0}));
  EXPECT_EQ(open.nodes[3], PathNode::corner({18, 12}));
  EXPECT_EQ(open.nodes[1], (PathNode{{6, 6}, {4, 6}, {8, 6}, true}));
  EXPECT_EQ(open.nodes[2], (PathNode{{12, 0}, {10, -1}, {14, 1}, true}));

  Subpath closed = fit_nodes(pts, true);
  EXPECT_TRUE(closed.closed);
  EXPECT_EQ(closed.nodes[0], (PathNode{{0, 0}, {2, 1}, {-2, -1}, true}));  // h = (p1 - p3) / 6
  EXPECT_EQ(closed.nodes[3], (PathNode{{18, 12}, {20, 12}, {16, 12}, true}));

  Subpath two = fit_nodes(std::vector<Point>{{0, 0}, {1, 1}}, true);
  EXPECT_EQ(two, (Subpath{{PathNode::corner({0, 0}), PathNode::corner({1, 1})}, true}));
}

TEST(FreehandPath, ClosingRules) {
  struct Case {
    const char* name;
    std::vector<Point> in;
    bool want_closed_result;
    double eps;
    std::size_t nodes;
    bool closed;
  };
  const std::vector<Case> cases = {
      {"straight stroke: two corners",
       {{0, 0}, {50, 0.1}, {100, 0}, {400, 0.2}},
       false,
       1,
       2,
       false},
      {"closed triangle, third far from first", {{0, 0}, {10, 0}, {5, 8}}, true, 1, 3, true},
      {"closed triangle, third near first", {{0, 0}, {10, 0}, {1, 1}}, true, 1, 2, false},
      {"closed wanted but two points", {{0, 0}, {10, 0}}, true, 1, 2, false},
      {"single point", {{4, 4}}, true, 1, 1, false},
  };
  for (const Case& c : cases) {
    VectorPath p = freehand_path(c.in, c.want_closed_result, c.eps);
    EXPECT_EQ(p.fill_rule, FillRule::NonZero);
    ASSERT_EQ(p.subpaths.size(), 1u) << c.name;
    EXPECT_EQ(p.subpaths[0].nodes.size(), c.nodes) << c.name;
    EXPECT_EQ(p.subpaths[0].closed, c.closed) << c.name;
  }
  EXPECT_TRUE(freehand_path({}, true, 1).subpaths.empty());
}

TEST(FreehandPath, RecordedStrokesBecomeLightSmoothPaths) {
  for (const char* name : kStrokes) {
    std::vector<Point> stroke = load_stroke(name);
    bool closed = std::string(name) == "loop";
    // The pencil's distance: 2 / zoom; the shaky line was drawn at zoom 1,
    // the others at zoom 4.
    const double eps = std::string(name) == "shaky_line" ? 2.0 : 0.5;
    VectorPath p = freehand_path(stroke, closed, eps);
    ASSERT_EQ(p.subpaths.size(), 1u);
    const Subpath& s = p.subpaths[0];
    EXPECT_EQ(s.closed, closed) << name;
    std::vector<Point> kept = simplify_points(stroke, eps);
    if (closed) kept.pop_back();
    std::printf("%s: %zu samples -> %zu nodes\n", name, stroke.size(),
                kept.size());  // the loop's ends nearly meet
    ASSERT_EQ(s.nodes.size(), kept.size()) << name;
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(s.nodes[i].anchor, kept[i]);
    EXPECT_LT(s.nodes.size() * 2, stroke.size()) << name;
    // The fitted curve stays near the hand's line (Catmull–Rom overshoots a
    // little at the zigzag's sharp corners).
    for (std::size_t i = 0; i < stroke.size(); i += 7)
      EXPECT_LT(p.distance_to(stroke[i]), 8.0) << name << " sample " << i;
  }
}

TEST(SimplifyPath, RectangleKeepsItsCornersAsSmoothNodes) {
  BezPath rect = {PathEl::move_to({0, 0}), PathEl::line_to({10, 0}), PathEl::line_to({10, 10}),
                  PathEl::line_to({0, 10}), PathEl::close()};
  VectorPath in = VectorPath::from_bezpath(rect, FillRule::EvenOdd);
  VectorPath out = simplify_path(in, 1.0, 0.05);
  EXPECT_EQ(out.fill_rule, FillRule::EvenOdd);
  ASSERT_EQ(out.subpaths.size(), 1u);
  const Subpath& s = out.subpaths[0];
  EXPECT_TRUE(s.closed);
  ASSERT_EQ(s.nodes.size(), 4u);
  EXPECT_EQ(s.nodes[0], (PathNode{{0, 0}, {-10.0 / 6, 10.0 / 6}, {10.0 / 6, -10.0 / 6}, true}));
  for (const PathNode& n : s.nodes) EXPECT_TRUE(n.smooth);
}

TEST(SimplifyPath, CurvesAreFlattenedAndReducedSubpathBySubpath) {
  // A circle of four cubics, an open S-curve and a lone point.
  const double k = 0.5522847498 * 50;
  BezPath el = {PathEl::move_to({50, 0}),
                PathEl::curve_to({50, k}, {k, 50}, {0, 50}),
                PathEl::curve_to({-k, 50}, {-50, k}, {-50, 0}),
                PathEl::curve_to({-50, -k}, {-k, -50}, {0, -50}),
                PathEl::curve_to({k, -50}, {50, -k}, {50, 0}),
                PathEl::close(),
                PathEl::move_to({100, 0}),
                PathEl::curve_to({150, -60}, {150, 60}, {200, 0}),
                PathEl::move_to({300, 300})};
  VectorPath in = VectorPath::from_bezpath(el, FillRule::NonZero);
  ASSERT_EQ(in.subpaths.size(), 3u);
  VectorPath out = simplify_path(in, 0.5, 0.05);
  ASSERT_EQ(out.subpaths.size(), 2u);  // a lone point flattens to nothing
  EXPECT_TRUE(out.subpaths[0].closed);
  EXPECT_FALSE(out.subpaths[1].closed);
  EXPECT_GE(out.subpaths[0].nodes.size(), 8u);
  EXPECT_LT(out.subpaths[0].nodes.size(), 40u);
  EXPECT_EQ(out.subpaths[1].nodes.front(), PathNode::corner({100, 0}));
  EXPECT_EQ(out.subpaths[1].nodes.back(), PathNode::corner({200, 0}));
  for (int i = 0; i < 64; ++i) {
    double a = 2 * std::numbers::pi * i / 64;
    EXPECT_LT(out.distance_to({50 * std::cos(a), 50 * std::sin(a)}), 0.5 + 0.05 + 0.2) << i;
  }
  // A coarser tolerance, or none at all, still gives a usable result.
  EXPECT_EQ(simplify_path(in, 0.5, std::nan("")).subpaths.size(), 2u);
  EXPECT_EQ(simplify_path(in, 0.5, 0.0), simplify_path(in, 0.5, 0.01));
}

}  // namespace
}  // namespace geom::freehand
