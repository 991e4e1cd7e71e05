#include "ui/shell/side_panels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ui::shell {
namespace {

TEST(SidePanels, WidthsKeepTheDockedCanvasAndTheirRange) {
  struct Case {
    const char* name;
    std::int32_t requested;
    PanelRoom room;
    std::int32_t want;
  };
  const Case cases[] = {
      {"docked, the other shown", 500, {1600, false, false, 300}, 460},
      {"docked, alone", 500, {1600, false, false, 0}, 480},
      {"no room left keeps the smallest", 300, {1100, false, false, 300}, 180},
      {"floating sets no room limit", 470, {1000, true, false, 300}, 470},
      {"compact sets no room limit", 470, {850, false, true, 300}, 470},
      {"not laid out yet", 400, {0, false, false, 300}, 400},
      {"too narrow", 10, {1600, false, false, 0}, 180},
      {"far too wide", std::numeric_limits<std::int32_t>::max(), {0, true, false, 0}, 480},
      {"far too narrow", std::numeric_limits<std::int32_t>::min(), {0, true, false, 0}, 180},
  };
  for (const Case& c : cases) EXPECT_EQ(fit_panel_width(c.requested, c.room), c.want) << c.name;
}

TEST(SidePanels, TheWindowsWidthRules) {
  EXPECT_TRUE(panels_float(1000, false, 600));  // 400 left for the canvas
  EXPECT_FALSE(panels_float(1600, false, 600));
  EXPECT_FALSE(panels_float(1440, false, 600));  // exactly 840
  EXPECT_TRUE(panels_float(1439, false, 600));
  EXPECT_TRUE(panels_float(1600, true, 0));  // compact always floats
  EXPECT_EQ(command_bar_limit(272), 240);
  EXPECT_EQ(command_bar_limit(273), 241);
  EXPECT_EQ(command_bar_limit(1), 240);
  EXPECT_EQ(command_bar_limit(1600), 1568);
}

TEST(SidePanels, DragsRoundTheWayAndSaturate) {
  EXPECT_EQ(dragged_width(260, 100, 140, true), 300);
  EXPECT_EQ(dragged_width(300, 100, 140, false), 260);
  EXPECT_EQ(dragged_width(300, 100, 100.5, true), 301);   // halves away from zero
  EXPECT_EQ(dragged_width(300, 100, 99.5, true), 299);
  EXPECT_EQ(dragged_width(300, 0, std::nan(""), true), 300);
  EXPECT_EQ(dragged_width(300, 0, 1e300, true), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(dragged_width(300, 0, 1e300, false), 300 - std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(panel_inset(300, 0.5), 150);
  EXPECT_EQ(panel_inset(301, 0.5), 151);
  EXPECT_EQ(panel_inset(300, 0.0), 0);
}

}  // namespace
}  // namespace ui::shell
