#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "ui/chrome/words.hpp"
#include "ui/icons/mode_paths.hpp"
#include "ui/shell/chrome_layer.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/theme.hpp"

namespace ui::shell {
namespace {

using P = ChromePlacement;

Placed place_one(const LayerNumbers& n, ChildBox child) {
  const auto out = place_children(n, std::span<const ChildBox>(&child, 1));
  EXPECT_EQ(out.size(), 1u);
  return out.empty() ? Placed{} : out.front();
}

TEST(ChromeLayout, EveryPlacementOnA1000By800Layer) {
  LayerNumbers n;
  n.width = 1000;
  n.height = 800;
  n.left_progress = 1;  // left inset 300
  n.anchor = ChromeRect{20, 380, 40, 40};
  n.card_progress = 0;
  struct Case {
    P placement;
    Placed want;
  };
  const Case cases[] = {
      {P::TopLeft, {0, 320, 16, 100, 40}},       {P::TopRight, {0, 880, 16, 100, 40}},
      {P::TopCenter, {0, 600, 14, 100, 40}},     {P::LeftMiddle, {0, 320, 380, 100, 40}},
      {P::BottomCenter, {0, 600, 744, 100, 40}}, {P::AnchoredCard, {0, 70, 380, 100, 40}},
      {P::LeftPanel, {0, 0, 0, 300, 800}},       {P::RightPanel, {0, 1000, 0, 300, 800}},
      {P::LeftHandle, {0, 297, 0, 6, 800}},      {P::RightHandle, {0, 997, 0, 6, 800}},
      {P::Free, {0, 900, 0, 100, 40}},           {P::BottomBar, {0, 400, 744, 500, 40}},
      {P::Backdrop, {0, 0, 0, 1000, 800}},       {P::AboveBottomBar, {0, 400, 744, 500, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.placement));
    EXPECT_EQ(place_one(n, ChildBox{c.placement, true, 100, 40, 5000, -20, false}), c.want);
  }
}

TEST(ChromeLayout, PanelsSlideWithTheirProgressAndTheOverlayFlagKeepsTheClusters) {
  LayerNumbers n;
  n.width = 1440;
  n.height = 900;
  const ChildBox row[] = {
      {P::LeftPanel, true, 10, 10}, {P::LeftHandle, true, 10, 10}, {P::TopLeft, true, 100, 40}};
  auto at0 = place_children(n, row);
  EXPECT_EQ(at0[0].x, -300);
  EXPECT_EQ(at0[1].x, -3);
  EXPECT_EQ(at0[2].x, 20);
  n.left_progress = 1;
  auto at1 = place_children(n, row);
  EXPECT_EQ(at1[0].x, 0);
  EXPECT_EQ(at1[1].x, 297);
  EXPECT_EQ(at1[2].x, 320);
  n.panels_overlay = true;
  auto over = place_children(n, row);
  EXPECT_EQ(over[0].x, 0) << "the panel still slides";
  EXPECT_EQ(over[2].x, 20);
}

TEST(ChromeLayout, ANarrowTopCentreDropsBelowTheTopRow) {
  LayerNumbers n;
  n.width = 700;
  n.height = 600;
  const ChildBox row[] = {
      {P::TopLeft, true, 150, 40}, {P::TopRight, true, 150, 44}, {P::TopCenter, true, 476, 84}};
  const auto out = place_children(n, row);
  EXPECT_EQ(out[2].x, 112);
  EXPECT_EQ(out[2].y, 44 + 24);
  n.width = 1440;
  const auto wide = place_children(n, row);
  EXPECT_EQ(wide[2].x, 482);
  EXPECT_EQ(wide[2].y, 14);
}

TEST(ChromeLayout, ABottomBarKeeps320AndFreeChildrenStackAboveIt) {
  LayerNumbers n;
  n.width = 400;
  n.height = 600;
  const ChildBox row[] = {{P::BottomBar, true, 400, 100},
                          {P::Free, true, 200, 50, 100, 500, true},
                          {P::Free, true, 200, 50, 120, 500, true},
                          {P::Free, true, 50, 50, 0, 10, true},
                          {P::Free, true, 200, 400, 100, 500, true}};
  const auto out = place_children(n, row);
  EXPECT_EQ(out[0], (Placed{0, 100, 484, 320, 100}));
  EXPECT_EQ(out[1].y, 484 - 8 - 50) << "8 px above the bar";
  EXPECT_EQ(out[2].y, 426 - 8 - 50) << "8 px above the first";
  EXPECT_EQ(out[3].y, 10) << "overlapping nothing, it stays";
  EXPECT_EQ(out[4].y, 0) << "never above the top";
}

TEST(ChromeLayout, TheCardMovesBetweenItsAnchorAndTheUpperCentre) {
  LayerNumbers n;
  n.width = 1000;
  n.height = 800;
  n.anchor = ChromeRect{20, 380, 40, 40};
  const ChildBox card{P::AnchoredCard, true, 300, 100};
  const double start_x = 70, start_y = 350, target_x = 350, target_y = 240;
  for (double t : {-1.0, 0.0, 0.5, 1.0, 2.0}) {
    n.card_progress = t;
    const double k = std::clamp(t, 0.0, 1.0);
    const Placed p = place_one(n, card);
    EXPECT_EQ(p.x, std::round(start_x + k * (target_x - start_x))) << t;
    EXPECT_EQ(p.y, std::round(start_y + k * (target_y - start_y))) << t;
  }
  n.anchor.reset();
  n.card_progress = 0;
  EXPECT_EQ(place_one(n, card).x, 20) << "without an anchor it starts at the left";
}

TEST(ChromeLayout, HiddenChildrenTakeNoPart) {
  LayerNumbers n;
  n.width = 1000;
  n.height = 600;
  const ChildBox row[] = {{P::BottomBar, false, 400, 100}, {P::Free, true, 100, 50, 0, 560, true}};
  const auto out = place_children(n, row);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].index, 1u);
  EXPECT_EQ(out[0].y, 550) << "no hidden bar to avoid";
}

TEST(IdleMs, OnlyAnUnsignedDecimalIsTaken) {
  struct Case {
    const char* text;
    std::uint64_t want;
  };
  const Case cases[] = {
      {"+1500", 1500},
      {"0001500", 1500},
      {"0", 0},
      {"", 3000},
      {"+", 3000},
      {"-5", 3000},
      {"12a", 3000},
      {" 1", 3000},
      {nullptr, 3000},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", 3000},
      {"\xff", 3000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_idle_ms(c.text), c.want) << (c.text ? c.text : "(none)");
  }
}

TEST(Theme, ColoursWithAlphaIgnoreTheLocale) {
  const char* before = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = before ? before : "C";
  const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  EXPECT_EQ(theme::with_alpha("#FF9A5C", 0.24f), "rgba(255,154,92,0.24)");
  EXPECT_EQ(theme::with_alpha("#GG0000", 0.5f), "rgba(0,0,0,0.5)");
  EXPECT_EQ(theme::with_alpha("#FF", 0.5f), "rgba(0,0,0,0.5)");
  EXPECT_EQ(theme::with_alpha("#-1+10F", 1.0f), "rgba(0,0,15,1)");
  EXPECT_EQ(theme::with_alpha("#\xc3\xa9"
                              "0000",
                              1.0f),
            "rgba(0,0,0,1)");
  const std::string rules = theme::mode_rules();
  EXPECT_NE(rules.find("window.mode-draw button.slash-square:hover { background-color: "
                       "rgba(255,154,92,0.24); }\n"),
            std::string::npos);
  EXPECT_NE(rules.find("window.mode-optimize .switcher-mode { color: #5FD39A; }\n"),
            std::string::npos);
  EXPECT_EQ(std::count(rules.begin(), rules.end(), '\n'), 40);
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!german) GTEST_SKIP() << "de_DE.UTF-8 is not generated here";
}

TEST(ChromeWords, TheToolsOfEachModeAndTheCoopRows) {
  const auto ids = [](std::uint8_t mode) {
    std::vector<std::string> out;
    for (const auto& t : chrome::tools_for_mode(mode)) out.push_back(t.id);
    return out;
  };
  EXPECT_EQ(ids(0), (std::vector<std::string>{"select", "direct_select", "brush", "pencil", "pen",
                                              "eraser"}));
  EXPECT_EQ(ids(7), ids(0));
  EXPECT_EQ(ids(1), (std::vector<std::string>{"select", "frame", "text", "browser", "hand"}));
  EXPECT_EQ(ids(2), (std::vector<std::string>{"select", "keyframe", "easing", "path"}));
  EXPECT_EQ(ids(3), (std::vector<std::string>{"inspect", "headings", "alt", "preview"}));
  EXPECT_EQ(chrome::tools_for_mode(0)[0].label, "Select (V)");
  EXPECT_EQ(chrome::tools_for_mode(0)[0].icon, chrome::tools_for_mode(2)[0].icon);
  for (std::uint8_t mode = 0; mode < 4; ++mode) {
    for (const auto& tool : chrome::tools_for_mode(mode)) {
      EXPECT_GT(icons::path_data_length(tool.icon), 0) << tool.id << " draws";
    }
  }
  const auto off = chrome::coop_menu_rows("Ada", false);
  ASSERT_EQ(off.size(), 4u);
  EXPECT_EQ(off[0].label, "Agent: Ada");
  EXPECT_EQ(off[0].id, off[3].id);
  EXPECT_EQ(off[3].label, "Turn Co-op on");
  EXPECT_TRUE(off[2].section);
  EXPECT_EQ(chrome::coop_menu_rows("Ada", true)[3].id, "coop.off");
  EXPECT_EQ(chrome::dictation_status(false, 2), "Off");
  EXPECT_EQ(chrome::dictation_status(true, 2), "Hearing you");
  EXPECT_EQ(chrome::dictation_status(true, 4), "No microphone");
}

TEST(ModeIconCurves, TheTablesAndTheirEnds) {
  EXPECT_EQ(icons::design_icon_part(2, 300), (icons::CurveValues{3, 3, 0}));
  const auto mid = icons::design_icon_part(2, 450);
  EXPECT_EQ(mid[0], 3);
  EXPECT_GT(mid[2], 0);
  EXPECT_LT(mid[2], 1);
  EXPECT_EQ(icons::motion_icon_swing(1e9), (icons::CurveValues{-25.93, 1, 1}));
  EXPECT_EQ(icons::motion_icon_swing(-5), (icons::CurveValues{32.81, 1, 1}));
  EXPECT_EQ(icons::draw_icon_swing(1e9), (icons::CurveValues{0, 0, 1}));
  EXPECT_NEAR(icons::draw_icon_swing(0.18 * 900)[0], -38, 1e-9);
}

}  // namespace
}  // namespace ui::shell
