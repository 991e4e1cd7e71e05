#include "ui/canvas/handles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ui/canvas/snap.hpp"

namespace ui::canvas {
namespace {

TEST(CanvasHandles, HandleUnderThePointer) {
  const geom::Rect box{100, 100, 300, 200};
  const geom::Rect tiny{100, 100, 104, 104};
  struct Case {
    const char* what;
    geom::Rect box;
    bool text_only;
    double x, y;
    std::uint8_t want;
  };
  const Case cases[] = {
      {"top-left corner", box, false, 100, 100, 0},
      {"bottom-right within 7", box, false, 305, 204, 4},
      {"just past 7", box, false, 300 + 7.01, 200, kNoHandle},
      {"left middle", box, false, 100, 150, 7},
      {"nearer handle wins", tiny, false, 102.2, 100, 1},
      // Exactly between the top-left and top handles: the lower index.
      {"tie goes to the lower index", tiny, false, 101, 100, 0},
      {"text: corners are not handles", box, true, 100, 100, kNoHandle},
      {"text: top middle is not a handle", box, true, 200, 100, kNoHandle},
      {"text: right", box, true, 300, 150, 3},
      {"text: left", box, true, 100, 150, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(handle_at(c.box, c.text_only, c.x, c.y, kHandleHitRadiusPx), c.want) << c.what;
  }
  EXPECT_EQ(handle_set(true), (std::vector<std::uint8_t>{3, 7}));
  for (const std::uint8_t h : handle_set(true)) EXPECT_NE(kHandles[h].cursor, "ns-resize");
}

TEST(CanvasHandles, RotationZoneIsEighteenPixelsOutsideACorner) {
  const geom::Rect box{100, 100, 300, 200};
  const double d = 18.0 / std::numbers::sqrt2;
  EXPECT_TRUE(in_rotation_zone(box, 300 + d, 200 + d));
  EXPECT_TRUE(in_rotation_zone(box, 100 - 18, 100));
  EXPECT_FALSE(in_rotation_zone(box, 100 - 18.01, 100));
  EXPECT_FALSE(in_rotation_zone(box, 301 + 18.01, 100 - 0.0)) << "past the zone";
  EXPECT_FALSE(in_rotation_zone(box, 105, 105)) << "inside the box";
  EXPECT_FALSE(in_rotation_zone(box, 100, 100)) << "the edge counts as inside";
}

TEST(CanvasHandles, ResizeBoxes) {
  const geom::Rect box{0, 0, 100, 50};
  struct Case {
    const char* what;
    std::uint8_t handle;
    bool keep, centre;
    double dx, dy;
    geom::Rect want;
    geom::Point anchor;
  };
  const Case cases[] = {
      {"shift keeps proportions from a corner", 4, true, false, 10, 0, {0, 0, 110, 55}, {0, 0}},
      {"shift on a side handle", 3, true, false, 20, 0, {0, -5, 120, 55}, {0, 25}},
      {"free corner", 4, false, false, 10, 5, {0, 0, 110, 55}, {0, 0}},
      {"alt widens both sides", 3, false, true, 10, 0, {-10, 0, 110, 50}, {50, 25}},
      {"top edge only", 1, false, false, 30, -10, {0, -10, 100, 50}, {50, 50}},
      {"past the right edge mirrors", 7, false, false, 150, 0, {150, 0, 100, 50}, {100, 25}},
      {"keep: the larger change wins", 0, true, false, -50, -5, {-50, -25, 100, 50}, {100, 50}},
  };
  for (const Case& c : cases) {
    const ResizedBox r = resize_box(box, c.handle, c.keep, c.centre, c.dx, c.dy);
    EXPECT_NEAR(r.box.x0, c.want.x0, 1e-9) << c.what;
    EXPECT_NEAR(r.box.y0, c.want.y0, 1e-9) << c.what;
    EXPECT_NEAR(r.box.x1, c.want.x1, 1e-9) << c.what;
    EXPECT_NEAR(r.box.y1, c.want.y1, 1e-9) << c.what;
    EXPECT_EQ(r.anchor.x, c.anchor.x) << c.what;
    EXPECT_EQ(r.anchor.y, c.anchor.y) << c.what;
  }
}

TEST(CanvasHandles, ResizeTransformScalesAboutTheAnchorAndMirrors) {
  const geom::Rect box{0, 0, 100, 50};
  const geom::Affine grow = resize_transform(box, resize_box(box, 4, true, false, 10, 0));
  EXPECT_NEAR(grow.a, 1.1, 1e-12);
  EXPECT_NEAR(grow.d, 1.1, 1e-12);
  EXPECT_EQ(grow.e, 0.0);
  const geom::Affine mirror = resize_transform(box, resize_box(box, 7, false, false, 150, 0));
  EXPECT_NEAR(mirror.a, -0.5, 1e-12) << "negative x scale";
  EXPECT_EQ(mirror.d, 1.0);
  // The anchor (the right edge) stays put; the old left edge goes past it.
  EXPECT_NEAR(mirror.apply({100, 10}).x, 100, 1e-12);
  EXPECT_NEAR(mirror.apply({0, 10}).x, 150, 1e-12);
  // A vanished size is never divided by.
  const geom::Rect line{0, 0, 100, 0};
  const geom::Affine flat = resize_transform(line, resize_box(line, 4, false, false, 10, 10));
  EXPECT_EQ(flat.d, 1.0);
  EXPECT_TRUE(std::isfinite(flat.f));
}

TEST(CanvasHandles, RotationSnapsToFifteenDegreesWithShift) {
  const geom::Point c{0, 0};
  const double fifty = 50.0 * std::numbers::pi / 180.0;
  const geom::Point press{100, 0};
  const geom::Point pointer{100 * std::cos(fifty), 100 * std::sin(fifty)};
  EXPECT_NEAR(rotation_angle(c, press, pointer, false), fifty, 1e-12);
  EXPECT_NEAR(rotation_angle(c, press, pointer, true), std::numbers::pi / 4, 1e-12);
  const geom::Affine t = rotation_about({10, 20}, std::numbers::pi / 2);
  const geom::Point centre = t.apply({10, 20});
  EXPECT_NEAR(centre.x, 10, 1e-12);
  EXPECT_NEAR(centre.y, 20, 1e-12);
  const geom::Point turned = t.apply({20, 20});
  EXPECT_NEAR(turned.x, 10, 1e-12);
  EXPECT_NEAR(turned.y, 30, 1e-12) << "y downwards: a positive turn goes clockwise on screen";
}

TEST(CanvasHandles, ResizeSnapsTheMovingEdgeOnly) {
  snap::SnapTargets targets;
  targets.add_box({203, 300, 250, 400});
  std::vector<snap::SnapGuide> guides;
  geom::Point d{100, 0};  // right edge of {0,0,100,50} to 200: 3 from the target's left
  snap_resize_edges({0, 0, 100, 50}, 3, d, targets, 6.0, guides);
  EXPECT_EQ(d.x, 103);
  EXPECT_EQ(d.y, 0);
  ASSERT_EQ(guides.size(), 1u);
  EXPECT_TRUE(guides[0].vertical);
  EXPECT_EQ(guides[0].position, 203);
  EXPECT_EQ(guides[0].start, 0);
  EXPECT_EQ(guides[0].end, 400);
  guides.clear();
  geom::Point far{90, 0};
  snap_resize_edges({0, 0, 100, 50}, 3, far, targets, 6.0, guides);
  EXPECT_EQ(far.x, 90);
  EXPECT_TRUE(guides.empty());
  const ResizedBox whole = round_box_size({{0.4, 0, 100.6, 49.2}, {0.4, 0}});
  EXPECT_NEAR(whole.box.x1 - whole.box.x0, 100, 1e-12);
  EXPECT_NEAR(whole.box.y1 - whole.box.y0, 49, 1e-12);
  EXPECT_EQ(whole.box.x0, 0.4);
}

TEST(CanvasSnap, NearestCandidateWithinTheThreshold) {
  snap::SnapTargets targets;
  targets.add_box({200, 0, 300, 100});
  // The box's right edge is 4 short of the target's left edge; its
  // bottom 2 past the target's.
  const snap::SnapResult near = snap::snap_box({96, 42, 196, 102}, targets, 6.0);
  EXPECT_EQ(near.dx, 4);
  EXPECT_EQ(near.dy, -2);
  ASSERT_EQ(near.guides.size(), 2u);
  EXPECT_TRUE(near.guides[0].vertical);
  EXPECT_EQ(near.guides[0].position, 200);
  const snap::SnapResult far = snap::snap_box({96, 30, 193.9, 70}, targets, 6.0);
  EXPECT_EQ(far.dx, 0);
  EXPECT_TRUE(std::none_of(far.guides.begin(), far.guides.end(),
                           [](const snap::SnapGuide& g) { return g.vertical; }));
  const auto [a, b] = line_endpoints({0, 0}, {10, 1}, true, false);
  EXPECT_NEAR(b.y, 0, 1e-12);
  EXPECT_NEAR(b.x, std::hypot(10, 1), 1e-12);
  const auto [c, e] = line_endpoints({10, 10}, {13, 14}, false, true);
  EXPECT_EQ(c.x, 7);
  EXPECT_EQ(c.y, 6);
  EXPECT_EQ(e.x, 13);
  (void)a;
}

}  // namespace
}  // namespace ui::canvas
