// The chrome's Tween: runs driven with explicit frame times, the jump to
// the end when the desktop does not animate, and the three starters.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <vector>

#include "ui/shell/anim.hpp"
#include "ui/shell/chrome_layer.hpp"

namespace ui::shell::anim {
namespace {

constexpr std::int64_t kMs = 1000;  // frame times are microseconds

class TweenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check()) << "no display"; }
  void SetUp() override {
    g_object_get(gtk_settings_get_default(), "gtk-enable-animations", &before, nullptr);
    animate(true);
    widget = GTK_WIDGET(g_object_ref_sink(gtk_label_new("x")));
  }
  void TearDown() override {
    tween.reset();
    g_object_unref(widget);
    animate(before != FALSE);
  }
  static void animate(bool on) {
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", on ? TRUE : FALSE, nullptr);
  }
  Apply record() {
    return [this](double v) { told.push_back(v); };
  }

  gboolean before = TRUE;
  GtkWidget* widget = nullptr;
  std::shared_ptr<Tween> tween = std::make_shared<Tween>();
  std::vector<double> told;
};

TEST_F(TweenTest, TheFirstFrameIsTimeZeroAtTheStartingValueAndTheLastIsTheTarget) {
  run(tween, widget, 0.25, 0, record());  // a jump: the run below starts here
  run(tween, widget, 1.0, 360, record());
  ASSERT_TRUE(tween->running());
  EXPECT_TRUE(tween->frame(5000 * kMs));
  EXPECT_EQ(told.back(), 0.25);
  EXPECT_EQ(tween->value(), 0.25);
  EXPECT_TRUE(tween->frame(5200 * kMs));
  EXPECT_GT(tween->value(), 0.25);
  EXPECT_LT(tween->value(), 1.0);
  // The frame that reaches the duration ends the run on the target exactly.
  EXPECT_FALSE(tween->frame(5360 * kMs));
  EXPECT_EQ(told.back(), 1.0);
  EXPECT_FALSE(tween->running());
  EXPECT_FALSE(tween->frame(5400 * kMs));
  EXPECT_EQ(told.size(), 4u);
}

TEST_F(TweenTest, TheCurveRisesSteeplyAndStaysWithinItsEnds) {
  run(tween, widget, 1.0, 360, record());
  tween->frame(0);
  tween->frame(120 * kMs);
  // About 87% of the way after a third of the time.
  EXPECT_NEAR(tween->value(), 0.87, 0.02);
  double last = tween->value();
  for (std::int64_t ms = 130; ms <= 360; ms += 10) {
    tween->frame(ms * kMs);
    EXPECT_GE(tween->value(), last) << ms;
    EXPECT_LE(tween->value(), 1.0) << ms;
    last = tween->value();
  }
  EXPECT_EQ(eased(0, 1, 0, 360), 0.0);
  EXPECT_EQ(eased(0.3, 0.7, 500, 360), 0.7);
  EXPECT_EQ(eased(0.3, 0.7, 1, std::nan("")), 0.7);
}

TEST_F(TweenTest, AReversalContinuesFromWhereTheValueStood) {
  run(tween, widget, 1.0, 360, record());
  tween->frame(0);
  tween->frame(60 * kMs);
  const double reached = tween->value();
  ASSERT_GT(reached, 0.1);
  ASSERT_LT(reached, 0.9);
  const std::uint64_t before = tween->generation();
  run(tween, widget, 0.0, 360, record());
  EXPECT_NE(tween->generation(), before);  // the old tick no longer drives it
  tween->frame(1000 * kMs);
  EXPECT_EQ(tween->value(), reached);
  tween->frame(1180 * kMs);
  EXPECT_LT(tween->value(), reached);
  EXPECT_GT(tween->value(), 0.0);
}

TEST_F(TweenTest, WithoutAnimationsOrTimeTheValueJumpsAndNoTickIsInstalled) {
  struct Case {
    const char* name;
    bool animations;
    double duration;
  };
  for (const Case& c : {Case{"animations off", false, 360}, Case{"zero duration", true, 0},
                        Case{"negative duration", true, -5}, Case{"NaN duration", true, std::nan("")}}) {
    SCOPED_TRACE(c.name);
    animate(c.animations);
    told.clear();
    run(tween, widget, 0.6, c.duration, record());
    EXPECT_FALSE(tween->running());
    EXPECT_EQ(tween->value(), 0.6);
    EXPECT_EQ(told, std::vector<double>{0.6});
    run(tween, widget, 0.0, 0, record());
  }
}

TEST_F(TweenTest, AFadeHidesTheWidgetOnlyWhenItShouldNotStayVisible) {
  for (bool animated : {false, true}) {
    SCOPED_TRACE(animated ? "animated" : "at once");
    animate(animated);
    for (bool end_visible : {true, false}) {
      gtk_widget_set_visible(widget, true);
      auto fading = std::make_shared<Tween>(1.0);
      fade(fading, widget, 0.0, 90, end_visible);
      if (animated) {
        EXPECT_TRUE(fading->frame(0));
        EXPECT_EQ(gtk_widget_get_opacity(widget), 1.0);
        EXPECT_TRUE(gtk_widget_get_visible(widget));
        EXPECT_FALSE(fading->frame(90 * kMs));
      }
      EXPECT_EQ(gtk_widget_get_opacity(widget), 0.0);
      EXPECT_EQ(gtk_widget_get_visible(widget) != 0, end_visible);
      // A fade back in never hides it.
      gtk_widget_set_visible(widget, true);
      fade(fading, widget, 1.0, 120, true);
      if (animated) fading->frame(1000 * kMs), fading->frame(1120 * kMs);
      EXPECT_EQ(gtk_widget_get_opacity(widget), 1.0);
      EXPECT_TRUE(gtk_widget_get_visible(widget));
    }
  }
}

TEST_F(TweenTest, AMovedChromeChildFollowsTheWayInEveryEntry) {
  MqlChromeLayer* layer = new_chrome_layer();
  g_object_ref_sink(layer);
  GtkWidget* child = gtk_label_new("toast");
  add_floating(layer, child, ChromePlacement::Free);
  add_floating(layer, child, ChromePlacement::Free);  // the same widget twice
  const Move move{layer, child, {10, 20}, {110, 60}};
  run(tween, child, 0.0, 0, {});
  move_chrome_child(tween, move, 1.0, 420);
  tween->frame(0);
  auto positions = [&] {
    std::vector<std::pair<float, float>> out;
    for (const ChromeChild& c : *private_of(layer).children.borrow()) out.emplace_back(c.x, c.y);
    return out;
  };
  EXPECT_EQ(positions(), (std::vector<std::pair<float, float>>{{10, 20}, {10, 20}}));
  tween->frame(420 * kMs);
  EXPECT_EQ(positions(), (std::vector<std::pair<float, float>>{{110, 60}, {110, 60}}));
  // Halfway along the path is halfway between the two places.
  animate(false);
  move_chrome_child(tween, move, 0.5, 420);
  EXPECT_EQ(positions(), (std::vector<std::pair<float, float>>{{60, 40}, {60, 40}}));
  g_object_unref(layer);
}

}  // namespace
}  // namespace ui::shell::anim
