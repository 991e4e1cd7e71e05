#include "geom/trace/image_trace.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "geom/boolean/boolean.hpp"
#include "geom/test_print.hpp"

namespace geom::image_trace {
namespace {

using path::VectorPath;

// A picture drawn from text rows: '#' black, '.' white, ' ' transparent,
// 'g' 50% grey, 'h' 50% grey at alpha 200.
struct Art {
  std::uint32_t w = 0, h = 0;
  std::vector<std::uint8_t> rgba;
  Picture picture() const { return {w, h, rgba}; }
};
Art art(const std::vector<std::string>& rows) {
  Art a;
  a.h = static_cast<std::uint32_t>(rows.size());
  a.w = static_cast<std::uint32_t>(rows[0].size());
  for (const std::string& r : rows)
    for (char c : r) {
      switch (c) {
        case '#':
          a.rgba.insert(a.rgba.end(), {0, 0, 0, 255});
          break;
        case '.':
          a.rgba.insert(a.rgba.end(), {255, 255, 255, 255});
          break;
        case 'g':
          a.rgba.insert(a.rgba.end(), {128, 128, 128, 255});
          break;
        case 'h':
          a.rgba.insert(a.rgba.end(), {128, 128, 128, 200});
          break;
        default:
          a.rgba.insert(a.rgba.end(), {0, 0, 0, 0});
          break;
      }
    }
  return a;
}

std::vector<std::uint8_t> mask_of(const std::vector<std::string>& rows) {
  std::vector<std::uint8_t> m;
  for (const std::string& r : rows)
    for (char c : r) m.push_back(c == '#');
  return m;
}

std::optional<TracedLayer> trace_rows(const std::vector<std::string>& rows, double min_area = 1.0,
                                      double simplify = 0.2, double scale = 1.0) {
  return trace_mask(mask_of(rows), static_cast<std::uint32_t>(rows[0].size()),
                    static_cast<std::uint32_t>(rows.size()), {1, 2, 3}, simplify, min_area, scale);
}

bool filled(const VectorPath& p, Point q) {
  return boolean::contains_point({p.to_bezpath(), p.fill_rule}, q);
}

double area(const path::Subpath& s) {
  double twice = 0;
  for (std::size_t i = 0; i < s.nodes.size(); ++i) {
    Point a = s.nodes[i].anchor, b = s.nodes[(i + 1) % s.nodes.size()].anchor;
    twice += a.x * b.y - b.x * a.y;
  }
  return std::abs(twice) / 2;
}

TEST(TraceMask, RingsOfPixels) {
  auto one = trace_rows({"...", ".#.", "..."});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->name, "Traced #010203");
  EXPECT_EQ(one->path.fill_rule, FillRule::EvenOdd);
  ASSERT_EQ(one->path.subpaths.size(), 1u);
  const path::Subpath& sq = one->path.subpaths[0];
  EXPECT_TRUE(sq.closed);
  ASSERT_EQ(sq.nodes.size(), 4u);
  for (const path::PathNode& n : sq.nodes) EXPECT_EQ(n, path::PathNode::corner(n.anchor));
  EXPECT_EQ(area(sq), 1.0);
  EXPECT_FALSE(trace_rows({"...", ".#.", "..."}, 8.0)) << "below the agent's minimum area";

  auto diagonal = trace_rows({"#.", ".#"});
  ASSERT_TRUE(diagonal);
  EXPECT_EQ(diagonal->path.subpaths.size(), 2u) << "touching at a corner only";

  auto frame = trace_rows({"#####", "#...#", "#...#", "#...#", "#####"});
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->path.subpaths.size(), 2u);
  EXPECT_EQ(area(frame->path.subpaths[0]) + area(frame->path.subpaths[1]), 25.0 + 9.0);
  EXPECT_TRUE(filled(frame->path, {0.5, 2.5}));
  EXPECT_FALSE(filled(frame->path, {2.5, 2.5})) << "the hole stays empty";

  // An L: the straight runs collapse to its six corners; at the picture's
  // edge too.
  auto ell = trace_rows({"#..", "#..", "###"}, 1.0, 0.2, 2.0);
  ASSERT_TRUE(ell);
  ASSERT_EQ(ell->path.subpaths[0].nodes.size(), 6u);
  EXPECT_EQ(area(ell->path.subpaths[0]), 5.0 * 4);  // scaled by 2

  EXPECT_FALSE(trace_rows({"...", "..."}));
}

TEST(TraceMask, RefusesMasksShorterThanTheirSize) {
  std::vector<std::uint8_t> small(16, 1);
  EXPECT_FALSE(trace_mask(small, 5, 4, {}, 1, 1, 1));
  EXPECT_TRUE(trace_mask(small, 4, 4, {}, 1, 1, 1));
  EXPECT_FALSE(trace_mask(small, 0xffffffffu, 0xffffffffu, {}, 1, 1, 1));
  EXPECT_FALSE(trace_mask(small, 0, 4, {}, 1, 1, 1));
}

TEST(TraceMask, SimplifiesStaircasesWithinTheDistance) {
  // A disc of radius 40: its staircase outline has hundreds of corners.
  const int n = 100;
  const double r = 40, c = 50;
  std::vector<std::uint8_t> m(n * n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) m[y * n + x] = std::hypot(x + 0.5 - c, y + 0.5 - c) < r;
  auto layer = trace_mask(m, n, n, {}, 1.5, 8, 1);
  ASSERT_TRUE(layer);
  ASSERT_EQ(layer->path.subpaths.size(), 1u);
  const auto& nodes = layer->path.subpaths[0].nodes;
  EXPECT_GE(nodes.size(), 12u);
  EXPECT_LE(nodes.size(), 80u);
  for (const auto& node : nodes) EXPECT_NEAR(distance(node.anchor, {c, c}), r, 1.5 + 1.0);
  EXPECT_NEAR(area(layer->path.subpaths[0]), std::numbers::pi * r * r,
              0.02 * std::numbers::pi * r * r);
}

TEST(TraceImage, ThresholdMode) {
  TraceOptions opt;
  opt.colors = 0;
  opt.min_area = 1;
  Art a = art({"......", ".##...", ".##.g.", "......", "  h   "});
  auto layers = trace_image(a.picture(), opt);
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers[0].name, "Traced #111111");
  EXPECT_EQ(layers[0].color, (Rgb{0x11, 0x11, 0x11}));
  // Grey (0.5) is above 0.45 but below it + 0.15 only where it is
  // translucent; white is left out; transparent pixels are never inside.
  opt.threshold = 0.45;
  layers = trace_image(a.picture(), opt);
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers[0].path.subpaths.size(), 2u);
  EXPECT_TRUE(filled(layers[0].path, {2.5, 4.5}));
  EXPECT_FALSE(filled(layers[0].path, {4.5, 2.5}));
  opt.threshold = 0.6;
  EXPECT_EQ(trace_image(a.picture(), opt)[0].path.subpaths.size(), 3u);
  // Keeping white makes the white background a shape when it is dark
  // enough for the threshold.
  opt.threshold = 0.99;  // clamped to 0.98: white (1.0) still lies above
  opt.ignore_white = false;
  EXPECT_FALSE(filled(trace_image(a.picture(), opt)[0].path, {0.5, 0.5}));
  opt.ignore_white = true;

  Art clear = art({"   ", "   "});
  EXPECT_TRUE(trace_image(clear.picture(), opt).empty());
  opt.colors = 6;
  EXPECT_TRUE(trace_image(clear.picture(), opt).empty());
}

TEST(TraceImage, ColourModeMedianCut) {
  // 40 pixels of (10,10,10), 40 of (100,100,100), 20 of (200,200,200); two
  // colours: the split is on blue (ties go to blue), the lower half holds
  // the 40 darkest and 10 of the middle grey.
  Art a;
  a.w = 10;
  a.h = 10;
  for (int i = 0; i < 100; ++i) {
    std::uint8_t v = i < 40 ? 10 : i < 80 ? 100 : 200;
    a.rgba.insert(a.rgba.end(), {v, v, v, 255});
  }
  TraceOptions opt;
  opt.colors = 2;
  opt.min_area = 1;
  auto layers = trace_image(a.picture(), opt);
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0].name, "Traced #1c1c1c");  // (40·10 + 10·100) / 50 = 28
  EXPECT_EQ(layers[1].name, "Traced #8c8c8c");  // (30·100 + 20·200) / 50 = 140
  EXPECT_EQ(area(layers[0].path.subpaths[0]), 40.0);

  // Asking for more colours than there are stops at the distinct ones.
  opt.colors = 99;
  layers = trace_image(a.picture(), opt);
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0].color, (Rgb{10, 10, 10}));

  // One colour only: one box, one layer.
  Art one = art({"###", "###"});
  EXPECT_EQ(trace_image(one.picture(), opt).size(), 1u);
}

TEST(TraceImage, WhiteIsLeftOutOnlyWhenAsked) {
  Art a = art({".....", ".##..", ".##..", "....."});
  TraceOptions opt;
  opt.min_area = 1;
  auto layers = trace_image(a.picture(), opt);
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers[0].name, "Traced #000000");
  opt.ignore_white = false;
  layers = trace_image(a.picture(), opt);
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[1].name, "Traced #ffffff");
  EXPECT_FALSE(filled(layers[1].path, {1.5, 1.5})) << "the white layer has the square as a hole";
  EXPECT_TRUE(filled(layers[1].path, {4.5, 3.5}));
}

TEST(TraceImage, LargePicturesAreReducedAndScaledBack) {
  // 2000 × 1000 with a black block at x 400..1200, y 200..700: traced at
  // 1600 × 800 and scaled by 1.25.
  Art a;
  a.w = 2000;
  a.h = 1000;
  a.rgba.assign(std::size_t{2000} * 1000 * 4, 255);
  for (int y = 200; y < 700; ++y)
    for (int x = 400; x < 1200; ++x)
      for (int c = 0; c < 3; ++c) a.rgba[(std::size_t(y) * 2000 + x) * 4 + c] = 0;
  TraceOptions opt;
  opt.colors = 0;
  auto layers = trace_image(a.picture(), opt);
  ASSERT_EQ(layers.size(), 1u);
  ASSERT_EQ(layers[0].path.subpaths.size(), 1u);
  const auto& nodes = layers[0].path.subpaths[0].nodes;
  ASSERT_EQ(nodes.size(), 4u);
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (const auto& n : nodes) {
    x0 = std::min(x0, n.anchor.x), x1 = std::max(x1, n.anchor.x);
    y0 = std::min(y0, n.anchor.y), y1 = std::max(y1, n.anchor.y);
  }
  EXPECT_EQ((Rect{x0, y0, x1, y1}), (Rect{400, 200, 1200, 700}));
}

TEST(TraceImage, RefusesBuffersShorterThanTheirSize) {
  std::vector<std::uint8_t> buf(64, 0);
  TraceOptions opt;
  EXPECT_TRUE(trace_image({4, 4, std::span(buf).first(63)}, opt).empty());
  EXPECT_TRUE(trace_image({0, 4, buf}, opt).empty());
  // Sizes whose byte count does not fit in 64 bits are refused before any
  // arithmetic can wrap round to a small number.
  EXPECT_TRUE(trace_image({0xffffffffu, 0xffffffffu, buf}, opt).empty());
  EXPECT_TRUE(trace_image({0x80000000u, 0x80000000u, buf}, opt).empty());
}

}  // namespace
}  // namespace geom::image_trace
