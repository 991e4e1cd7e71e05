#include "ui/canvas/viewport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ui::canvas {
namespace {

// X(t) = p solved to machine precision by bisection in long double, Y(t)
// at that t: an independent reference for the canvas's easing.
double reference_ease(double x1, double y1, double x2, double y2, double p) {
  const auto bez = [](long double t, long double a, long double b) {
    const long double u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
  };
  long double lo = 0;
  long double hi = 1;
  for (int i = 0; i < 200; ++i) {
    const long double mid = (lo + hi) / 2;
    (bez(mid, x1, x2) < p ? lo : hi) = mid;
  }
  return static_cast<double>(bez((lo + hi) / 2, y1, y2));
}

TEST(CanvasEasing, MatchesTheReferenceCurveAt101Points) {
  for (int i = 0; i <= 100; ++i) {
    const double p = i / 100.0;
    const double want = reference_ease(0.22, 1, 0.36, 1, p);
    EXPECT_NEAR(zoom_ease(p), want, 1e-6) << "p = " << p;
    EXPECT_NEAR(ui::cubic_bezier_ease({0.22, 1, 0.36, 1}, p), want, 1e-6) << "p = " << p;
  }
  // A fast start: a fifth of the time covers more than half of the way.
  EXPECT_GT(zoom_ease(0.2), 0.5);
}

TEST(CanvasEasing, SharedHelperEndsAndLinearCurve) {
  EXPECT_EQ(ui::cubic_bezier_ease({0.22, 1, 0.36, 1}, -0.5), 0.0);
  EXPECT_EQ(ui::cubic_bezier_ease({0.22, 1, 0.36, 1}, 0.0), 0.0);
  EXPECT_EQ(ui::cubic_bezier_ease({0.22, 1, 0.36, 1}, 1.0), 1.0);
  EXPECT_EQ(ui::cubic_bezier_ease({0.22, 1, 0.36, 1}, 7.0), 1.0);
  for (const double x : {0.1, 0.25, 0.5, 0.9}) {
    EXPECT_NEAR(ui::cubic_bezier_ease({0, 0, 1, 1}, x), x, 1e-9);
  }
  // A curve whose slope vanishes inside leaves Newton to the bisection.
  EXPECT_NEAR(ui::cubic_bezier_ease({1, 0, 0, 1}, 0.5), reference_ease(1, 0, 0, 1, 0.5), 1e-6);
}

TEST(CanvasViewport, ZoomIsClampedWhereverItIsSet) {
  struct Case {
    const char* what;
    double z;
    double want;
  };
  const Case cases[] = {
      {"huge", 1000.0, kMaxZoom},      {"tiny", 1e-9, kMinZoom},
      {"zero", 0.0, kMinZoom},         {"negative", -3.0, kMinZoom},
      {"upper edge", 64.0, 64.0},      {"lower edge", 0.0001, 0.0001},
      {"nan", std::nan(""), kMinZoom}, {"infinite", INFINITY, kMaxZoom},
  };
  for (const Case& c : cases) {
    Viewport v;
    v.width = 800;
    v.height = 600;
    v.zoom_to({100, 100}, c.z, 0, 0);
    EXPECT_EQ(v.zoom, c.want) << c.what;
  }
  Viewport at_max;
  at_max.zoom = kMaxZoom;
  at_max.scroll(false, true, true, 0, -1, {10, 10}, 0, 0);
  EXPECT_EQ(at_max.zoom, kMaxZoom);
  Viewport at_min;
  at_min.zoom = kMinZoom;
  at_min.scroll(false, true, true, 0, 1, {10, 10}, 0, 0);
  EXPECT_EQ(at_min.zoom, kMinZoom);
  at_min.scroll(false, true, false, 0, 5000, {10, 10}, 0, 0);
  EXPECT_EQ(at_min.zoom, kMinZoom);
  Viewport pinched;
  pinched.pinch(1.0, 1e6, {0, 0});
  EXPECT_EQ(pinched.zoom, kMaxZoom);
}

TEST(CanvasViewport, ScreenAndDocumentPointsRoundTrip) {
  Viewport v;
  for (const double zoom : {0.0001, 0.37, 1.0, 5.5, 64.0}) {
    v.zoom = zoom;
    v.pan = {-123.25, 987.5};
    for (const geom::Point p : {geom::Point{0, 0}, geom::Point{13.5, -7}, geom::Point{800, 600}}) {
      const geom::Point back = v.doc_to_screen(v.screen_to_doc(p));
      EXPECT_NEAR(back.x, p.x, 1e-9 * std::max(1.0, std::abs(p.x)));
      EXPECT_NEAR(back.y, p.y, 1e-9 * std::max(1.0, std::abs(p.y)));
    }
  }
}

TEST(CanvasViewport, FitRectKeepsSixtyPixelMarginsAndNeverPassesTheMaximum) {
  struct Case {
    const char* what;
    double w, h;
    Insets insets;
    geom::Rect rect;
    double max_zoom;
    double want_zoom;
  };
  const Case cases[] = {
      {"max wins", 800, 600, {}, {0, 0, 100, 50}, 4.0, 4.0},
      {"width wins", 800, 600, {}, {0, 0, 1360, 100}, 4.0, 0.5},
      {"height wins", 800, 600, {}, {0, 0, 100, 960}, 4.0, 0.5},
      {"never enlarged past 100 %", 800, 600, {}, {0, 0, 10, 10}, 1.0, 1.0},
      {"narrow view keeps 10 px", 125, 600, {}, {0, 0, 100, 10}, 4.0, 0.1},
      {"insets shrink the room", 1000, 600, {300, 0, 300, 0}, {0, 0, 280, 10}, 4.0, 1.0},
      {"clamped to the smallest zoom", 800, 600, {}, {0, 0, 1e12, 1}, 4.0, kMinZoom},
  };
  for (const Case& c : cases) {
    Viewport v;
    v.width = c.w;
    v.height = c.h;
    v.insets = c.insets;
    ASSERT_TRUE(v.fit_rect(c.rect, c.max_zoom, 0, 0)) << c.what;
    EXPECT_NEAR(v.zoom, c.want_zoom, 1e-12) << c.what;
    // The rectangle's centre lands on the view's centre.
    const geom::Point centre = v.doc_to_screen(c.rect.center());
    EXPECT_NEAR(centre.x, v.view_centre().x, 1e-6) << c.what;
    EXPECT_NEAR(centre.y, v.view_centre().y, 1e-6) << c.what;
  }
  Viewport v;
  v.width = 800;
  v.height = 600;
  v.pan = {5, 6};
  EXPECT_FALSE(v.fit_rect({10, 10, 10, 50}, 4.0, 0, 0));
  EXPECT_FALSE(v.fit_rect({10, 10, 5, 50}, 4.0, 0, 0));
  EXPECT_EQ(v.zoom, 1.0);
  EXPECT_EQ(v.pan.x, 5.0);
}

TEST(CanvasViewport, VisibleRectNeverTurnsInsideOut) {
  Viewport v;
  v.width = 1000;
  v.height = 500;
  v.insets = {300, 0, 300, 0};
  EXPECT_EQ(v.view_centre().x, 500);
  v.insets = {600, 10, 600, 700};
  const geom::Rect r = v.visible_rect();
  EXPECT_EQ(r.x0, 600);
  EXPECT_EQ(r.x1, 600);
  EXPECT_EQ(r.y1, 10);
  Viewport w;
  EXPECT_FALSE(w.set_insets({}));
  EXPECT_TRUE(w.set_insets({1, 0, 0, 0}));
  EXPECT_FALSE(w.set_insets({1, 0, 0, 0}));
  EXPECT_TRUE(w.set_insets({std::nan(""), 0, 0, 0}));
  EXPECT_TRUE(w.set_insets({std::nan(""), 0, 0, 0})) << "NaN never equals itself";
}

TEST(CanvasViewport, WheelNotchesPanFortyPixelsAndShiftTurnsThemSideways) {
  struct Case {
    const char* what;
    bool shift, ctrl, wheel;
    double dx, dy;
    geom::Point want_pan;
  };
  const Case cases[] = {
      {"wheel down", false, false, true, 0, 1, {0, -40}},
      {"wheel right", false, false, true, 1, 0, {-40, 0}},
      {"shift wheel scrolls sideways", true, false, true, 0, 1, {-40, 0}},
      {"touchpad as it comes", false, false, false, 3, 7, {-3, -7}},
      {"touchpad ignores shift", true, false, false, 0, 1, {0, -1}},
  };
  for (const Case& c : cases) {
    Viewport v;
    v.scroll(c.shift, c.ctrl, c.wheel, c.dx, c.dy, {100, 100}, 0, 0);
    EXPECT_EQ(v.pan.x, c.want_pan.x) << c.what;
    EXPECT_EQ(v.pan.y, c.want_pan.y) << c.what;
    EXPECT_EQ(v.zoom, 1.0) << c.what;
  }
}

TEST(CanvasViewport, CtrlZoomsAboutThePointer) {
  const geom::Point pointer{300, 200};
  Viewport wheel;
  wheel.pan = {20, -10};
  const geom::Point under = wheel.screen_to_doc(pointer);
  wheel.scroll(false, true, true, 0, -1, pointer, 0, 0);
  EXPECT_DOUBLE_EQ(wheel.zoom, 1.25);
  EXPECT_NEAR(wheel.doc_to_screen(under).x, pointer.x, 1e-9);
  EXPECT_NEAR(wheel.doc_to_screen(under).y, pointer.y, 1e-9);
  wheel.scroll(false, true, true, 0, 2, pointer, 0, 0);
  EXPECT_DOUBLE_EQ(wheel.zoom, 1.25 / 1.5625);

  Viewport touchpad;
  touchpad.scroll(false, true, false, 0, 100, pointer, 0, 180);
  EXPECT_FALSE(touchpad.animation) << "touchpad zoom applies at once";
  EXPECT_NEAR(touchpad.zoom, std::exp(-1.0), 1e-12);
  EXPECT_NEAR(touchpad.doc_to_screen(touchpad.screen_to_doc(pointer)).x, pointer.x, 1e-9);
  EXPECT_NEAR(touchpad.screen_to_doc(pointer).x, 300, 1e-9);
}

TEST(CanvasViewport, AnimatedNotchesAccumulateAndKeepTheAnchorStill) {
  Viewport v;
  v.width = 800;
  v.height = 600;
  const geom::Point pointer{200, 150};
  const std::int64_t t0 = 5'000'000;
  v.scroll(false, true, true, 0, -1, pointer, t0, 180);
  ASSERT_TRUE(v.animation);
  EXPECT_EQ(v.zoom, 1.0) << "the tick moves it";
  EXPECT_EQ(v.animation->duration, 180'000);
  ASSERT_TRUE(v.step_animation(t0 + 60'000));
  const double mid = v.zoom;
  EXPECT_GT(mid, 1.0);
  EXPECT_LT(mid, 1.25);
  // The document point under the pointer stays there on every frame.
  EXPECT_NEAR(v.screen_to_doc(pointer).x, 200, 1e-9);
  EXPECT_NEAR(v.screen_to_doc(pointer).y, 150, 1e-9);
  // A second notch starts from where the first is heading.
  v.scroll(false, true, true, 0, -1, pointer, t0 + 60'000, 180);
  EXPECT_DOUBLE_EQ(v.animation->target_zoom, 1.5625);
  EXPECT_EQ(v.animation->start_zoom, mid);
  EXPECT_TRUE(v.step_animation(t0 + 100'000));
  EXPECT_FALSE(v.step_animation(t0 + 60'000 + 180'000));
  EXPECT_FALSE(v.animation);
  EXPECT_EQ(v.zoom, 1.5625);
  EXPECT_NEAR(v.screen_to_doc(pointer).x, 200, 1e-9);
  EXPECT_FALSE(v.step_animation(t0 + 1'000'000)) << "nothing runs any more";
}

TEST(CanvasViewport, AnimatedFitMovesThePanStraightAndLandsExactly) {
  Viewport v;
  v.width = 800;
  v.height = 600;
  ASSERT_TRUE(v.fit_rect({0, 0, 100, 50}, 4.0, 0, 180));
  ASSERT_TRUE(v.animation);
  EXPECT_FALSE(v.animation->anchored);
  const geom::Point target = v.animation->target_pan;
  ASSERT_TRUE(v.step_animation(90'000));
  const double e = zoom_ease(0.5);
  EXPECT_NEAR(v.pan.x, e * target.x, 1e-9);
  EXPECT_NEAR(v.pan.y, e * target.y, 1e-9);
  EXPECT_FALSE(v.step_animation(180'000));
  EXPECT_EQ(v.zoom, 4.0);
  EXPECT_EQ(v.pan.x, target.x);
  EXPECT_EQ(v.pan.y, target.y);
}

TEST(CanvasViewport, DurationsConvertSafely) {
  EXPECT_EQ(duration_us(180), 180'000);
  EXPECT_EQ(duration_us(0), 0);
  EXPECT_EQ(duration_us(std::nan("")), 0);
  EXPECT_EQ(duration_us(1e300), std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace ui::canvas
