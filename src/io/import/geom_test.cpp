#include "io/import/geom.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "io/import/doc.hpp"

namespace io::import::geom {
namespace {

using mqli::MqliContour;

MqliPathNode node(double x, double y, std::optional<Point> in = {}, std::optional<Point> out = {}) {
  MqliPathNode n;
  n.anchor = {x, y};
  n.in_handle = in;
  n.out_handle = out;
  return n;
}

MqliPath square() {
  return points_to_path(std::vector<Point>{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
}

TEST(ImportGeometry, TransformsKeepAbsentHandlesAbsent) {
  MqliPath p;
  p.contours = {MqliContour{{node(1, 2, {}, Point{3, 4}), node(5, 6)}, false, {}}};
  EXPECT_EQ(transform_path(p, Matrix{}), p);
  const MqliPath moved = transform_path(p, Matrix{0, 1, -1, 0, 10, 0});
  EXPECT_EQ(moved.contours[0].nodes[0].anchor, (Point{8, 1}));
  EXPECT_EQ(moved.contours[0].nodes[0].out_handle, (Point{6, 3}));
  EXPECT_FALSE(moved.contours[0].nodes[0].in_handle);
  EXPECT_FALSE(moved.contours[0].nodes[1].out_handle);
  EXPECT_EQ(reverse_path(reverse_path(square())), square());
  EXPECT_EQ(reverse_path(p).contours[0].nodes[1].in_handle, (Point{3, 4}));
}

TEST(ImportGeometry, PointListsCloseWhereTheyStart) {
  const MqliPath sq = square();
  ASSERT_EQ(sq.contours.size(), 1u);
  EXPECT_TRUE(sq.contours[0].closed);
  EXPECT_EQ(sq.contours[0].nodes.size(), 4u);
  const MqliPath twice = points_to_path(std::vector<Point>{{1, 1}, {1, 1 + 1e-7}});
  EXPECT_EQ(twice.contours[0].nodes.size(), 1u);
  EXPECT_TRUE(points_to_path({}).contours.empty());
}

TEST(ImportGeometry, FreehandStrokesSimplifyAndSmooth) {
  const MqliPath line =
      points_to_smooth_path(std::vector<Point>{{0, 0}, {5, 0.01}, {10, 0}}, false, 0.5);
  ASSERT_EQ(line.contours[0].nodes.size(), 2u);
  EXPECT_FALSE(line.contours[0].nodes[0].in_handle || line.contours[0].nodes[0].out_handle);
  const MqliPath loop = points_to_smooth_path(
      std::vector<Point>{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0.1, 0.1}}, true, 0.5);
  EXPECT_TRUE(loop.contours[0].closed);
  EXPECT_EQ(loop.contours[0].nodes.size(), 4u) << "the end near the start is dropped";
  EXPECT_TRUE(loop.contours[0].nodes[0].smooth);
}

TEST(ImportGeometry, StandardShapes) {
  const MqliPath e = ellipse_path({10, 0, -10, 20});  // negative width folds
  EXPECT_EQ(e, ellipse_path({0, 0, 10, 20}));
  EXPECT_EQ(e.contours[0].nodes[0].anchor, (Point{5, 0}));
  const MqliPath thin = ellipse_path({0, 0, 0, 20});
  EXPECT_FALSE(thin.contours[0].nodes[0].in_handle) << "a zero width leaves no horizontal handles";

  EXPECT_EQ(rounded_rect_path({0, 0, 10, 4}, 0).contours[0].nodes.size(), 4u);
  const MqliPath r = rounded_rect_path({0, 0, 10, 4}, 100);
  ASSERT_EQ(r.contours[0].nodes.size(), 8u);
  EXPECT_EQ(r.contours[0].nodes[0].anchor, (Point{2, 0}))
      << "radius limited to half the short side";

  EXPECT_EQ(polygon_path({0, 0}, 2, 1, 0).contours[0].nodes.size(), 3u);
  const MqliPath star = star_path({0, 0}, 5, 10, 4, 0);
  ASSERT_EQ(star.contours[0].nodes.size(), 10u);
  EXPECT_NEAR(star.contours[0].nodes[0].anchor.x, 0, 1e-12);
  EXPECT_NEAR(star.contours[0].nodes[0].anchor.y, -10, 1e-12);
  EXPECT_EQ(line_path({0, 0}, {3, 4}).contours[0].closed, false);
  EXPECT_DOUBLE_EQ(path_length(line_path({0, 0}, {3, 4})), 5);
  EXPECT_EQ(path_length(points_to_path(std::vector<Point>{{1, 1}})), 0);
}

TEST(ImportGeometry, CombinationsArePolygonal) {
  EXPECT_TRUE(combine_paths({}, 0).contours.empty());
  const MqliPath a = rounded_rect_path({0, 0, 10, 10}, 0);
  const MqliPath b = ellipse_path({5, 5, 10, 10});
  const MqliPath both[] = {a, b};
  const MqliPath u = combine_paths(both, 0);
  ASSERT_FALSE(u.contours.empty());
  for (const MqliContour& c : u.contours)
    for (const MqliPathNode& n : c.nodes) EXPECT_FALSE(n.in_handle || n.out_handle);
  const doc::Rect box = doc::path_bounds(u);
  EXPECT_NEAR(box.width, 15, 0.1);
}

TEST(ImportGeometry, MatricesCompose) {
  const Matrix m{2, 0, 0, 2, 1, 1};
  const Matrix n{1, 0, 0, 1, 10, 0};
  const Matrix mn = compose_matrices(m, n);
  EXPECT_EQ(mn.apply({1, 1}), n.apply(m.apply({1, 1})));
}

TEST(ImportGeometry, ShapesStayShapesUnderRotationAndScale) {
  mqli::MqliShape s;
  s.width = 10;
  s.height = 4;
  s.radii = {1, 1, 1, 1};
  const auto turned = doc::transform_shape(s, Matrix{0, 1, -1, 0, 0, 0});
  ASSERT_TRUE(turned);
  EXPECT_NEAR(turned->placement.b, 1, 1e-12);
  EXPECT_DOUBLE_EQ(turned->width, 10);
  const auto doubled = doc::transform_shape(s, Matrix{2, 0, 0, 2, 5, 5});
  ASSERT_TRUE(doubled);
  EXPECT_TRUE(doubled->placement.is_identity());
  EXPECT_EQ(doubled->x, 5);
  EXPECT_EQ(doubled->radii[0], 2);
  EXPECT_FALSE(doc::transform_shape(s, Matrix{1, 0, 0.5, 1, 0, 0})) << "a skew is no rectangle";
}

TEST(ImportGeometry, AttributeFilters) {
  EXPECT_FALSE(without_position_attribute("x", false));
  EXPECT_TRUE(without_position_attribute("transform", false));
  EXPECT_FALSE(without_position_attribute("transform", true));
  EXPECT_FALSE(without_style_attribute("fill"));
  EXPECT_TRUE(without_style_attribute("stroke-width"));
}

}  // namespace
}  // namespace io::import::geom
