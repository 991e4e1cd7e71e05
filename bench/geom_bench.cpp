// Boolean operations and stroke outlines on generated inputs.
//
// The polygons come from a 64-bit linear congruential generator written out
// in full, so that another tool can rebuild exactly the same ones.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "geom/boolean/boolean.hpp"
#include "geom/stroke/outline.hpp"

namespace {

using geom::BezPath;
using geom::PathEl;
using geom::Point;
using geom::path::FilledPath;

class Lcg {
 public:
  explicit Lcg(std::uint64_t seed) : state_(seed) {}
  // Uniform in [0, 1) from the top 53 bits.
  double next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) / 9007199254740992.0;
  }

 private:
  std::uint64_t state_;
};

// A star-shaped polygon of n vertices about `c`: angles rise, radii vary.
FilledPath random_polygon(int n, Point c, std::uint64_t seed) {
  Lcg rng(seed);
  FilledPath p{{}, geom::FillRule::NonZero};
  for (int i = 0; i < n; ++i) {
    double a = 2 * std::numbers::pi * (i + 0.9 * rng.next()) / n;
    double r = 50 + 50 * rng.next();
    Point q{c.x + r * std::cos(a), c.y + r * std::sin(a)};
    p.elements.push_back(i == 0 ? PathEl::move_to(q) : PathEl::line_to(q));
  }
  p.elements.push_back(PathEl::close());
  return p;
}

void BM_BooleanUnion(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  FilledPath a = random_polygon(n, {0, 0}, 1);
  FilledPath b = random_polygon(n, {30, 10}, 2);
  for (auto _ : state) {
    FilledPath u = geom::boolean::boolean_op(a, b, geom::boolean::BooleanOp::Union, 0.01);
    benchmark::DoNotOptimize(u);
  }
  state.SetItemsProcessed(state.iterations() * 2 * n);
}
BENCHMARK(BM_BooleanUnion)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A circle as four cubic arcs.
FilledPath circle(Point c, double r) {
  constexpr double k = 0.5522847498307936;  // control distance of a quarter arc
  FilledPath p{{}, geom::FillRule::NonZero};
  p.elements.push_back(PathEl::move_to({c.x + r, c.y}));
  p.elements.push_back(
      PathEl::curve_to({c.x + r, c.y + k * r}, {c.x + k * r, c.y + r}, {c.x, c.y + r}));
  p.elements.push_back(
      PathEl::curve_to({c.x - k * r, c.y + r}, {c.x - r, c.y + k * r}, {c.x - r, c.y}));
  p.elements.push_back(
      PathEl::curve_to({c.x - r, c.y - k * r}, {c.x - k * r, c.y - r}, {c.x, c.y - r}));
  p.elements.push_back(
      PathEl::curve_to({c.x + k * r, c.y - r}, {c.x + r, c.y - k * r}, {c.x + r, c.y}));
  p.elements.push_back(PathEl::close());
  return p;
}

// A circle of radius 1e10 united with a small one: flattening the large one
// at the usual tolerance would take millions of points; the budget bounds
// the work. The counter is the points of the result.
void BM_BooleanHugeCircle(benchmark::State& state) {
  const FilledPath huge = circle({0, 0}, 1e10);
  const FilledPath small = circle({1e10, 0}, 10);
  std::size_t points = 0;
  for (auto _ : state) {
    FilledPath u = geom::boolean::boolean_op(huge, small, geom::boolean::BooleanOp::Union, 0.05);
    points = u.elements.size();
    benchmark::DoNotOptimize(u);
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_BooleanHugeCircle)->Unit(benchmark::kMillisecond);

// A wandering smooth path of n cubic segments, stroked with round joins and
// caps and a dash pattern.
void BM_StrokeOutline(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  Lcg rng(3);
  FilledPath path{{PathEl::move_to({0, 0})}, geom::FillRule::NonZero};
  Point at{0, 0};
  double heading = 0;
  for (int i = 0; i < n; ++i) {
    double turn = (rng.next() - 0.5) * 1.5;
    double len = 4 + 8 * rng.next();
    Point c1 = at + Point{std::cos(heading), std::sin(heading)} * (len / 3);
    heading += turn;
    Point end = at + Point{std::cos(heading), std::sin(heading)} * len;
    Point c2 = end - Point{std::cos(heading), std::sin(heading)} * (len / 3);
    path.elements.push_back(PathEl::curve_to(c1, c2, end));
    at = end;
  }
  geom::stroke::StrokeShape shape;
  shape.width = 3;
  shape.join = geom::stroke::LineJoin::Round;
  shape.cap = geom::stroke::LineCap::Round;
  shape.dashes = {8, 4};
  for (auto _ : state) {
    FilledPath out = geom::stroke::outline(path, shape, 0.05);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StrokeOutline)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
#include "geom_tools_bench.inc"
