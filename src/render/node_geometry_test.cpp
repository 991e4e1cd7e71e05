#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "render/scene.hpp"
#include "render/test_support.hpp"
#include "render/text_nodes.hpp"
#include "text/layout.hpp"

namespace render::scene {
namespace {

using namespace render::testing;
using geom::PathEl;
using geom::Point;

TEST(RoundedRect, CornerStylesAndClamping) {
  const geom::Rect r{0, 0, 100, 50};
  const geom::BezPath round = rounded_rect_path(r, {20, 0, 0, 0}, {0, 0, 0, 0});
  ASSERT_GE(round.size(), 3u);
  EXPECT_EQ(round[0], PathEl::move_to({0, 20}));
  ASSERT_EQ(round[1].kind, geom::ElKind::CurveTo);
  EXPECT_EQ(round[1].p[2], (Point{20, 0}));
  // A round corner bulges outwards: its middle is nearer the corner than
  // the chord's middle.
  const geom::CubicBez arc{{0, 20}, round[1].p[0], round[1].p[1], round[1].p[2]};
  EXPECT_LT(geom::length(arc.eval(0.5)), geom::length(Point{10, 10}));

  const geom::BezPath clamped = rounded_rect_path(r, {80, 0, 0, 0}, {0, 0, 0, 0});
  EXPECT_EQ(clamped[0], PathEl::move_to({0, 25}));

  const geom::BezPath inverted = rounded_rect_path(r, {80, 0, 0, 0}, {1, 0, 0, 0});
  const geom::CubicBez in{{0, 25}, inverted[1].p[0], inverted[1].p[1], inverted[1].p[2]};
  EXPECT_GT(geom::length(in.eval(0.5)), geom::length(Point{12.5, 12.5}));

  const geom::BezPath chamfer = rounded_rect_path(r, {80, 0, 0, 0}, {2, 0, 0, 0});
  EXPECT_EQ(chamfer[0], PathEl::move_to({0, 25}));
  EXPECT_EQ(chamfer[1], PathEl::line_to({25, 0}));

  for (const auto& radii :
       {std::array<double, 4>{0, 0, 0, 0}, std::array<double, 4>{-3, 0, -1, 0}}) {
    const geom::BezPath plain = rounded_rect_path({100, 50, 0, 0}, radii, {0, 0, 0, 0});
    EXPECT_EQ(plain, (geom::BezPath{PathEl::move_to({0, 0}), PathEl::line_to({100, 0}),
                                    PathEl::line_to({100, 50}), PathEl::line_to({0, 50}),
                                    PathEl::close()}));
  }
  // Every corner closes onto the next edge.
  const geom::BezPath all = rounded_rect_path(r, {5, 10, 15, 20}, {0, 1, 2, 0});
  EXPECT_NEAR(std::fabs(geom::signed_area(all)), 5000, 300);
  EXPECT_EQ(all.back().kind, geom::ElKind::ClosePath);
}

TEST(NodeBounds, ByKind) {
  text::layout::TextEngine engine;
  EXPECT_EQ(node_local_bounds(image("k", -40, 30), engine), (geom::Rect{-40, 0, 0, 30}));
  EXPECT_EQ(node_local_bounds(rect(10, 20, 0, 0), engine), (geom::Rect{0, 0, 10, 20}));
  EXPECT_EQ(node_local_bounds(group(), engine), (geom::Rect{}));

  // A path's box is that of its curve, not of its control points.
  const geom::BezPath bump = {PathEl::move_to({0, 0}),
                              PathEl::curve_to({0, 40}, {40, 40}, {40, 0})};
  const geom::Rect pb = node_local_bounds(path(bump), engine);
  EXPECT_NEAR(pb.y1, 30.0, 1e-9);

  Node corner = frame(0, 0, 100, 50);
  auto corners = std::make_shared<model::RoundedCorners>();
  corners->transform = geom::Affine::rotate(std::numbers::pi / 2);
  corner.kind.get_mut<NodeKind::Frame>()->corners = corners;
  const geom::Rect fb = node_local_bounds(corner, engine);
  EXPECT_NEAR(fb.x0, -50, 1e-9);
  EXPECT_NEAR(fb.y1, 100, 1e-9);
}

TEST(NodeBounds, TextLinesAndBoxes) {
  text::layout::TextEngine engine;
  const geom::Rect empty = node_local_bounds(text(""), engine);
  EXPECT_NEAR(empty.x1 - empty.x0, 1.0, 1e-9);
  EXPECT_GT(empty.y1 - empty.y0, 10.0);

  const geom::Rect word = node_local_bounds(text("Hello"), engine);
  EXPECT_GT(word.x1 - word.x0, 30.0);

  const geom::Rect box = node_local_bounds(text("Hi", 24, model::rich::TextArea{300, 200}), engine);
  EXPECT_LE(box.x0, 0.0);
  EXPECT_GE(box.x1, 300.0);
  EXPECT_GE(box.y1, 200.0);
}

TEST(NodeOutline, ByKind) {
  EXPECT_FALSE(node_outline(group()));
  EXPECT_FALSE(node_outline(text("a")));
  EXPECT_FALSE(node_outline(image("k", 1, 1)));
  const auto e = node_outline(ellipse(0, 0, 20, 10));
  ASSERT_TRUE(e);
  EXPECT_NE(geom::winding(*e, {10, 5}), 0);
  EXPECT_NE(geom::winding(*e, {19.8, 5}), 0);
  EXPECT_EQ(geom::winding(*e, {19, 9}), 0);
  EXPECT_NEAR(std::fabs(geom::signed_area(*e)), std::numbers::pi * 50, 0.5);

  // A frame's corners follow the corner transform.
  Node f = frame(0, 0, 10, 10);
  auto corners = std::make_shared<model::RoundedCorners>();
  corners->transform = geom::Affine::translate(100, 0);
  corners->radii = {2, 2, 2, 2};
  f.kind.get_mut<NodeKind::Frame>()->corners = corners;
  const auto fo = node_outline(f);
  ASSERT_TRUE(fo);
  EXPECT_NE(geom::winding(*fo, {105, 5}), 0);
  EXPECT_EQ(geom::winding(*fo, {100.1, 0.1}), 0);
}

TEST(StrokeAllowance, Table) {
  struct Case {
    const char* name;
    std::function<void(model::Stroke&)> edit;
    double expected;
  };
  using model::paint::ArrowKind;
  using model::paint::LineCap;
  using model::paint::LineJoin;
  using model::paint::StrokeAlign;
  const std::vector<Case> cases = {
      {"centred miter, limit 10", [](model::Stroke&) {}, 20},
      {"round join", [](model::Stroke& s) { s.join = LineJoin::Round; }, 2},
      {"outside, round join",
       [](model::Stroke& s) {
         s.join = LineJoin::Round;
         s.align = StrokeAlign::Outside;
       },
       4},
      {"start arrow at 150 percent, round join",
       [](model::Stroke& s) {
         s.join = LineJoin::Round;
         s.start_arrow = ArrowKind::Arrow;
         s.arrow_scale = 150;
       },
       15},
      {"square cap, bevel",
       [](model::Stroke& s) {
         s.join = LineJoin::Bevel;
         s.cap = LineCap::Square;
       },
       3},
      {"miter limit below 1 counts as 1", [](model::Stroke& s) { s.miter_limit = 0.5; }, 2},
      {"width points",
       [](model::Stroke& s) {
         s.join = LineJoin::Round;
         s.width_points = std::make_shared<const std::vector<model::paint::WidthPoint>>(
             std::vector<model::paint::WidthPoint>{{0, 1, 1}});
       },
       6},
      {"hidden paint", [](model::Stroke& s) { s.paint.visible = false; }, 0},
      {"width 0", [](model::Stroke& s) { s.width = 0; }, 0},
  };
  for (const Case& c : cases) {
    model::Stroke s = stroke(rgb(0, 0, 0), 4);
    c.edit(s);
    EXPECT_DOUBLE_EQ(stroke_allowance(with_stroke(rect(0, 0, 1, 1), s)), c.expected) << c.name;
  }
  EXPECT_EQ(stroke_allowance(rect(0, 0, 1, 1)), 0.0);
}

TEST(TextBoxSizes, AreaTextOnly) {
  DocBuilder b;
  const NodeId area = b.add(text("a", 24, model::rich::TextArea{120, 40}));
  const NodeId point = b.add(text("b"));
  const NodeId shape = b.add(filled_rect(0, 0, 1, 1));
  const std::vector<NodeId> ids = {area, point, shape, NodeId(999999999)};
  const auto sizes = engine::text_box_sizes(b.doc, ids);
  ASSERT_EQ(sizes.size(), 4u);
  EXPECT_EQ(sizes[0], (std::pair<double, double>{120, 40}));
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(sizes[i], (std::pair<double, double>{1000000, 0}));
}

TEST(ContentFingerprint, EqualContentAgreesAndEveryPaintedFieldCounts) {
  const Node base = with_stroke(filled_rect(0, 0, 10, 10), stroke(rgb(0, 0, 1), 2));
  EXPECT_EQ(content_fingerprint(base), content_fingerprint(Node(base)));
  Node zero = base;
  zero.opacity = -0.0;
  Node zero2 = base;
  zero2.opacity = 0.0;
  EXPECT_EQ(content_fingerprint(zero), content_fingerprint(zero2));

  const std::vector<std::pair<const char*, std::function<void(Node&)>>> edits = {
      {"opacity", [](Node& n) { n.opacity = 0.5; }},
      {"fill colour", [](Node& n) { n = with_fill(n, rgb(0, 1, 0)); }},
      {"fill hidden",
       [](Node& n) {
         model::Paint p = model::Paint::solid(rgb(1, 0, 0));
         p.visible = false;
         n = with_paints(n, {p});
       }},
      {"stroke width", [](Node& n) { n = with_stroke(n, stroke(rgb(0, 0, 1), 3)); }},
      {"stroke dashes",
       [](Node& n) {
         model::Stroke s = stroke(rgb(0, 0, 1), 2);
         s.dashes = std::make_shared<const std::vector<double>>(std::vector<double>{4, 2});
         n = with_stroke(n, s);
       }},
      {"corner radius", [](Node& n) { n.kind.get_mut<NodeKind::Rect>()->radii[2] = 3; }},
      {"geometry", [](Node& n) { n.kind.get_mut<NodeKind::Rect>()->rect.x1 = 11; }},
      {"blend", [](Node& n) { n.blend_mode = model::BlendMode::Multiply; }},
  };
  for (const auto& [name, edit] : edits) {
    Node changed = base;
    edit(changed);
    EXPECT_NE(content_fingerprint(changed), content_fingerprint(base)) << name;
  }
  // The transform is not content: the item carries it.
  EXPECT_EQ(content_fingerprint(at(base, geom::Affine::translate(5, 5))),
            content_fingerprint(base));
}

TEST(ContentFingerprint, TextFollowsItsLayoutInput) {
  const Node a = text("Hello");
  EXPECT_EQ(content_fingerprint(a), content_fingerprint(text("Hello")));
  EXPECT_NE(content_fingerprint(a), content_fingerprint(text("Hellp")));
  EXPECT_NE(content_fingerprint(a), content_fingerprint(text("Hello", 30)));
}

}  // namespace
}  // namespace render::scene
