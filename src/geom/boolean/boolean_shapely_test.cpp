// The four boolean operations against shapely on random polygon pairs: the
// polygons go to a temporary file, a small script in testdata/ answers with
// areas and point containment, read back as JSON.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "geom/boolean/boolean.hpp"
#include "base/testing/test_paths.hpp"

namespace geom::boolean {
namespace {

// Relative agreement of areas; tiny results are compared relative to the
// size of their inputs.
constexpr double kRelative = 1e-6;
// Points closer than this to a result's boundary are not judged.
constexpr double kNearBoundary = 1e-4;

using Rings = std::vector<Polyline>;

struct Case {
  Rings a;
  Rings b;
  std::vector<Point> points;
};

// A ring star-shaped about c, so simple by construction; no angular gap
// reaches half a turn, so c lies inside.
Polyline star(std::mt19937_64& rng, Point c, double r_min, double r_max, int n) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> angles(static_cast<std::size_t>(n));
  auto widest_gap = [&] {
    double gap = angles.front() + 2 * std::numbers::pi - angles.back();
    for (std::size_t i = 1; i < angles.size(); ++i) gap = std::max(gap, angles[i] - angles[i - 1]);
    return gap;
  };
  do {
    for (double& a : angles) a = unit(rng) * 2 * std::numbers::pi;
    std::ranges::sort(angles);
  } while (widest_gap() > 0.9 * std::numbers::pi);
  Polyline ring;
  for (double a : angles) {
    double r = r_min + (r_max - r_min) * unit(rng);
    ring.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return ring;
}

Rings random_polygon(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> count(3, 60);
  Point c{40 + 40 * unit(rng), 40 + 40 * unit(rng)};
  double outer_min = 20 + 10 * unit(rng);
  Rings rings{star(rng, c, outer_min, outer_min + 30 * unit(rng), count(rng))};
  // Half of them get a hole well inside the outer ring's nearest edge.
  double clearance = outer_min;
  const Polyline& outer = rings[0];
  for (std::size_t i = 0; i < outer.size(); ++i) {
    Point p = outer[i];
    Point q = outer[(i + 1) % outer.size()];
    double t = std::clamp(dot(c - p, q - p) / length_sq(q - p), 0.0, 1.0);
    clearance = std::min(clearance, distance(c, lerp(p, q, t)));
  }
  if (unit(rng) < 0.5 && clearance > 4)
    rings.push_back(star(rng, c, 1, clearance * 0.8, count(rng)));
  return rings;
}

FilledPath outline(const Rings& rings) {
  FilledPath p{{}, FillRule::EvenOdd};
  for (const Polyline& ring : rings) {
    p.elements.push_back(PathEl::move_to(ring.front()));
    for (std::size_t i = 1; i < ring.size(); ++i) p.elements.push_back(PathEl::line_to(ring[i]));
    p.elements.push_back(PathEl::close());
  }
  return p;
}

double area(const FilledPath& p) {
  return std::abs(signed_area(p.elements));
}

nlohmann::json rings_json(const Rings& rings) {
  nlohmann::json out = nlohmann::json::array();
  for (const Polyline& ring : rings) {
    nlohmann::json r = nlohmann::json::array();
    for (Point q : ring) r.push_back({q.x, q.y});
    out.push_back(r);
  }
  return out;
}

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mql-shapely-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

nlohmann::json ask_shapely(const std::vector<Case>& cases) {
  nlohmann::json input = nlohmann::json::array();
  for (const Case& c : cases) {
    nlohmann::json points = nlohmann::json::array();
    for (Point p : c.points) points.push_back({p.x, p.y});
    input.push_back({{"a", rings_json(c.a)}, {"b", rings_json(c.b)}, {"points", points}});
  }
  TempDir dir;
  std::filesystem::path file = dir.path() / "cases.json";
  std::ofstream(file) << input.dump();

  base::process::Command cmd;
  cmd.program = "/usr/bin/python3";
  cmd.args = {std::string(MQL_SOURCE_DIR) + "/src/geom/boolean/testdata/shapely_oracle.py", file.string(),
              std::to_string(kNearBoundary)};
  cmd.time_limit = std::chrono::seconds(120);
  auto outcome = base::process::run(cmd);
  if (!outcome) {
    ADD_FAILURE() << base::process::message(outcome.error());
    return {};
  }
  if (!outcome->success()) {
    ADD_FAILURE() << "shapely oracle failed: " << outcome->err;
    return {};
  }
  return nlohmann::json::parse(outcome->out);
}

TEST(BooleanAgainstShapely, AreasAndContainmentOfRandomPairs) {
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> coord(-20.0, 160.0);
  std::vector<Case> cases;
  for (int i = 0; i < 60; ++i) {
    Case c{random_polygon(rng), random_polygon(rng), {}};
    for (int k = 0; k < 200; ++k) c.points.push_back({coord(rng), coord(rng)});
    cases.push_back(std::move(c));
  }
  nlohmann::json answers = ask_shapely(cases);
  ASSERT_EQ(answers.size(), cases.size());

  const std::pair<const char*, BooleanOp> ops[] = {{"union", BooleanOp::Union},
                                                   {"intersection", BooleanOp::Intersect},
                                                   {"difference", BooleanOp::Difference},
                                                   {"xor", BooleanOp::Exclude}};
  int judged = 0;
  double worst = 0.0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const nlohmann::json& answer = answers[i];
    ASSERT_TRUE(answer["valid"].get<bool>());
    FilledPath a = outline(cases[i].a);
    FilledPath b = outline(cases[i].b);
    double scale = answer["a"]["area"].get<double>() + answer["b"]["area"].get<double>();

    auto check_points = [&](const FilledPath& ours, const nlohmann::json& theirs) {
      for (std::size_t k = 0; k < cases[i].points.size(); ++k) {
        const nlohmann::json& inside = theirs["inside"][k];
        if (inside.is_null()) continue;
        ++judged;
        EXPECT_EQ(contains_point(ours, cases[i].points[k]), inside.get<bool>())
            << "point " << cases[i].points[k].x << ", " << cases[i].points[k].y;
      }
    };
    check_points(a, answer["a"]);
    check_points(b, answer["b"]);
    for (const auto& [name, op] : ops) {
      SCOPED_TRACE(name);
      FilledPath result = boolean_op(a, b, op, 0.01);
      EXPECT_EQ(result.fill_rule, FillRule::EvenOdd);
      double expected = answer[name]["area"].get<double>();
      double got = area(result);
      double allowed = kRelative * std::max(expected, 1e-3 * scale);
      EXPECT_NEAR(got, expected, allowed);
      worst = std::max(worst, std::abs(got - expected) / std::max(expected, 1e-3 * scale));
      check_points(result, answer[name]);
    }
  }
  EXPECT_GT(judged, 50000);
  std::printf("worst relative area difference: %.3g over %zu pairs, %d points judged\n", worst,
              cases.size(), judged);
}

}  // namespace
}  // namespace geom::boolean
