#include "geom/svg_path.hpp"

#include <gtest/gtest.h>

#include <2geom/curve.h>
#include <2geom/pathvector.h>
#include <2geom/svg-path-parser.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "geom/test_print.hpp"

namespace geom {
namespace {

using E = PathEl;

TEST(ReadSvgPath, ResolvesCommandsToAbsoluteElements) {
  struct Case {
    const char* data;
    BezPath want;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"  \n\t ", {}},
      {"M1,2", {E::move_to({1, 2})}},
      {"M 1 2 L 3 4 Q 5 6 7 8 C 9 10 11 12 13 14 Z",
       {E::move_to({1, 2}), E::line_to({3, 4}), E::quad_to({5, 6}, {7, 8}),
        E::curve_to({9, 10}, {11, 12}, {13, 14}), E::close()}},
      // Relative commands, and a relative move's implicit repeats are lines.
      {"m1 1 2 2 3 3z", {E::move_to({1, 1}), E::line_to({3, 3}), E::line_to({6, 6}), E::close()}},
      {"M0 0 L1 1 2 0 3 1",
       {E::move_to({0, 0}), E::line_to({1, 1}), E::line_to({2, 0}), E::line_to({3, 1})}},
      {"M10 10 h5 v-5 H0 V0",
       {E::move_to({10, 10}), E::line_to({15, 10}), E::line_to({15, 5}), E::line_to({0, 5}),
        E::line_to({0, 0})}},
      {"M0 0 c1 1 2 1 3 0 s2 -1 3 0",
       {E::move_to({0, 0}), E::curve_to({1, 1}, {2, 1}, {3, 0}),
        E::curve_to({4, -1}, {5, -1}, {6, 0})}},
      {"M0 0 q1 2 2 0 t2 0",
       {E::move_to({0, 0}), E::quad_to({1, 2}, {2, 0}), E::quad_to({3, -2}, {4, 0})}},
      // Compact number forms.
      {"M.5.5L-.5-1e1", {E::move_to({0.5, 0.5}), E::line_to({-0.5, -10})}},
      // After a close, drawing starts at the subpath's start: made explicit.
      {"M1 1 L5 1 Z L 5 5",
       {E::move_to({1, 1}), E::line_to({5, 1}), E::close(), E::move_to({1, 1}),
        E::line_to({5, 5})}},
      {"M1 1 L5 1 z l 0 4",
       {E::move_to({1, 1}), E::line_to({5, 1}), E::close(), E::move_to({1, 1}),
        E::line_to({1, 5})}},
      // Degenerate arcs: zero radius is a line; an arc to its own start is dropped.
      {"M0 0 A 0 5 0 0 0 10 10", {E::move_to({0, 0}), E::line_to({10, 10})}},
      {"M3 3 A 5 5 0 0 0 3 3 L 4 4", {E::move_to({3, 3}), E::line_to({4, 4})}},
  };
  for (const Case& tc : cases) {
    auto got = read_svg_path(tc.data);
    ASSERT_TRUE(got) << tc.data;
    EXPECT_EQ(*got, tc.want) << tc.data;
  }
}

// Distance from p to the nearest point of a lib2geom curve.
double oracle_distance(const Geom::Curve& c, Point p) {
  Geom::Point q = c.pointAt(c.nearestTime(Geom::Point(p.x, p.y)));
  return std::hypot(q[Geom::X] - p.x, q[Geom::Y] - p.y);
}

TEST(ReadSvgPath, ArcsBecomeCubicsOnTheEllipse) {
  // lib2geom keeps arcs as true elliptical arcs: the oracle for where our
  // cubics must lie.
  const char* cases[] = {
      "M 10 10 A 20 10 0 0 1 50 30",
      "M 10 10 A 20 10 0 1 1 50 30",
      "M 10 10 A 20 10 0 1 0 50 30",
      "M 10 10 a 20 10 30 0 0 40 20",
      "M 0 0 A 1 1 0 0 1 100 0",      // radii too small: scaled up to a half ellipse
      "M 0 0 A -30 -30 0 0 1 20 20",  // negative radii count as positive
      "M 5 5 A 40 15 -75 1 0 6 6",    // nearly the whole ellipse
      "M0 0A10 10 0 1 1 20 0A10 10 0 1 1 0 0Z",
  };
  for (const char* data : cases) {
    auto ours = read_svg_path(data);
    ASSERT_TRUE(ours) << data;
    Geom::PathVector theirs = Geom::parse_svg_path(data);
    ASSERT_EQ(theirs.size(), 1u) << data;
    const Geom::Path& arcs = theirs.front();

    // Every curve element sits on the ellipse: its ends exactly on the arc
    // joints, its body within the error of the quarter-turn approximation.
    std::size_t curves = 0;
    Point current = ours->front().p[0];
    for (const PathEl& el : *ours) {
      if (el.kind != ElKind::CurveTo) {
        if (auto p = el.end_point()) current = *p;
        continue;
      }
      ++curves;
      CubicBez c{current, el.p[0], el.p[1], el.p[2]};
      double size = std::max(1.0, arcs.boundsExact()->maxExtent());
      for (int k = 0; k <= 16; ++k) {
        Point p = c.eval(k / 16.0);
        double best = std::numeric_limits<double>::infinity();
        for (const Geom::Curve& curve : arcs) best = std::min(best, oracle_distance(curve, p));
        EXPECT_LT(best, 3e-4 * size) << data;
      }
      current = c.p3;
    }
    EXPECT_GE(curves, 1u) << data;
    // The last end point is the arc's own end point, exactly.
    Geom::Point end = arcs.finalPoint();
    EXPECT_EQ(current, (Point{end[Geom::X], end[Geom::Y]})) << data;
  }
}

TEST(ReadSvgPath, MalformedDataIsAnErrorNotACrash) {
  const char* cases[] = {
      "L 0 0",        // must start with a move
      "M 0",          // missing coordinate
      "M 0 0 L",      // command without numbers
      "M 0 0 Q 1 2",  // too few numbers
      "M x y",
      "hello",
      "M 0 0 L nan 0",
      "M 0 0 A 1 1 0 2 0 1 1",  // flags are 0 or 1
      "M 0 0 L 1 1 )",
      "M 1e 2",
      "M 0 0 L 1,,2",
  };
  for (const char* data : cases) {
    auto r = read_svg_path(data);
    ASSERT_FALSE(r) << data;
    EXPECT_EQ(r.error(), PathDataError::Malformed) << data;
  }
  // Hostile input: long, deep and binary garbage.
  std::string long_data = "M0 0";
  for (int i = 0; i < 100000; ++i)
    long_data += " L" + std::to_string(i) + " " + std::to_string(i % 7);
  auto long_read = read_svg_path(long_data);
  ASSERT_TRUE(long_read);
  EXPECT_EQ(long_read->size(), 100001u);
  EXPECT_FALSE(read_svg_path(std::string("M0 0\0L1 1", 9)));
  EXPECT_FALSE(read_svg_path("\xff\xfe M 0 0"));
}

TEST(ReadSvgPath, NonFiniteNumbersAreRefused) {
  for (const char* data :
       {"M 1e400 0", "M 0 0 L 0 -1e999", "M 0 0 C 1 1 1e309 1 2 2",
        "M -1e308 0 A 1e308 1e308 0 1 1 1e308 0", "M 1e308 1e308 A 1 1 0 0 1 -1e308 -1e308",
        "M -1e308 -1e308 A 5 7 30 1 0 1e308 1e308", "M 1e308 -1e308 A 1 1 0 1 1 -1e308 1e308",
        "M 0 -1e308 A 1e-300 1e300 90 0 1 0 1e308"}) {
    auto r = read_svg_path(data);
    ASSERT_FALSE(r) << data;
    EXPECT_EQ(r.error(), PathDataError::NotFinite) << data;
  }
  EXPECT_NE(message(PathDataError::NotFinite), message(PathDataError::Malformed));
}

double random_coordinate(std::mt19937_64& gen) {
  std::uniform_int_distribution<int> kind(0, 5);
  switch (kind(gen)) {
    case 0:
      return std::uniform_real_distribution<double>(-1000, 1000)(gen);
    case 1:
      return std::uniform_real_distribution<double>(-1, 1)(gen) * 1e-300;
    case 2:
      return std::uniform_real_distribution<double>(-1, 1)(gen) * 1e300;
    case 3:
      return std::round(std::uniform_real_distribution<double>(-100, 100)(gen));
    case 4: {
      // Any finite bit pattern.
      for (;;) {
        double d = std::bit_cast<double>(static_cast<std::uint64_t>(gen()));
        if (std::isfinite(d)) return d;
      }
    }
    default:
      return 1.0 / 3.0 * std::uniform_int_distribution<int>(-9, 9)(gen);
  }
}

TEST(WriteSvgPath, RoundTripsEveryDoubleExactly) {
  std::mt19937_64 gen(42);
  auto point = [&] { return Point{random_coordinate(gen), random_coordinate(gen)}; };
  for (int i = 0; i < 500; ++i) {
    BezPath path;
    int subpaths = 1 + static_cast<int>(gen() % 3);
    for (int s = 0; s < subpaths; ++s) {
      path.push_back(E::move_to(point()));
      int n = static_cast<int>(gen() % 6);
      for (int k = 0; k < n; ++k) {
        switch (gen() % 3) {
          case 0:
            path.push_back(E::line_to(point()));
            break;
          case 1:
            path.push_back(E::quad_to(point(), point()));
            break;
          default:
            path.push_back(E::curve_to(point(), point(), point()));
            break;
        }
      }
      if (gen() % 2) path.push_back(E::close());
    }
    std::string text = write_svg_path(path);
    auto back = read_svg_path(text);
    ASSERT_TRUE(back) << text;
    ASSERT_EQ(*back, path) << text;
  }
}

TEST(WriteSvgPath, ShapesThatInviteShorthandsStayExact) {
  // Horizontal and vertical lines, reflected handles and repeated commands
  // would tempt a writer to H, V, S and T, which recompute points on reading.
  const BezPath cases[] = {
      {E::move_to({0, 0}), E::line_to({5, 0}), E::line_to({5, 7}), E::line_to({5, 7})},
      {E::move_to({0, 0}), E::curve_to({1, 1}, {2, 1}, {3, 0}),
       E::curve_to({4, -1}, {5, -1}, {6, 0})},
      {E::move_to({0, 0}), E::quad_to({0.1, 0.2}, {0.3, 0}), E::quad_to({0.5, -0.2}, {0.6, 0})},
      {E::move_to({1, 1}), E::move_to({2, 2}), E::line_to({3, 3}), E::close(), E::move_to({4, 4})},
      {},
  };
  for (const BezPath& path : cases) {
    std::string text = write_svg_path(path);
    auto back = read_svg_path(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, path) << text;
  }
  // Elements before the first move start at the origin: written with it.
  BezPath headless = {E::line_to({3, 4})};
  auto back = read_svg_path(write_svg_path(headless));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (BezPath{E::move_to({0, 0}), E::line_to({3, 4})}));
}

}  // namespace
}  // namespace geom
