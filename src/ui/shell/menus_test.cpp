#include "ui/shell/menus.hpp"
#include "ui/shell/zoom_button.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ui::shell::menus {
namespace {

using K = PlacementKind;

struct PlaceCase {
  const char* what;
  PopupPlacement placement;
  ChromeRect anchor;
  float width, height, layer_width, layer_height;
  PopupPoint expected;
};

TEST(PopupPosition, PlacesAgainstTheAnchorAndStaysInside) {
  const PlaceCase cases[] = {
      {"fits below", {K::Below}, {100, 100, 80, 30}, 200, 100, 1000, 1000, {100, 136}},
      {"bottom of a 600 layer opens above", {K::Below}, {100, 500, 80, 30}, 200, 300, 1000, 600,
       {100, 194}},
      {"800 wide right-aligns", {K::Below}, {700, 100, 80, 30}, 300, 100, 800, 600, {480, 136}},
      {"1200 wide gives 800", {K::BelowStart}, {1000, 100, 100, 30}, 300, 100, 1200, 600,
       {800, 136}},
      {"end aligned", {K::BelowEnd}, {500, 100, 100, 30}, 300, 100, 1000, 600, {300, 136}},
      {"end past the left edge starts", {K::BelowEnd}, {100, 100, 100, 30}, 300, 100, 1000, 600,
       {100, 136}},
      {"above when it fits", {K::Above}, {100, 500, 80, 30}, 200, 100, 1000, 1000, {100, 394}},
      {"above falls back below", {K::AboveStart}, {100, 50, 80, 30}, 200, 100, 1000, 1000,
       {100, 86}},
      {"at a point without the gap", PopupPlacement::at_point(100, 100), {100, 100, 0, 0}, 50, 50,
       1000, 1000, {100, 100}},
      {"neither fits: more room below, clamped", {K::Below}, {100, 100, 80, 20}, 200, 300, 1000,
       400, {100, 92}},
      {"neither fits: more room above, clamped", {K::Below}, {100, 250, 80, 20}, 200, 300, 1000,
       400, {100, 8}},
      {"larger than the layer pins 8 from the corner", {K::Below}, {100, 100, 80, 20}, 2000, 2000,
       1000, 400, {8, 8}},
  };
  for (const PlaceCase& c : cases) {
    EXPECT_EQ(popup_position(c.placement, c.anchor, c.width, c.height, c.layer_width,
                             c.layer_height),
              c.expected)
        << c.what;
  }
}

TEST(PopupPosition, ContentHeightFollowsTheRoomyside) {
  EXPECT_EQ(max_content_height(600, ChromeRect{100, 500, 80, 30}, 0), 472);
  EXPECT_EQ(max_content_height(600, ChromeRect{100, 500, 80, 30}, 21), 451);
  EXPECT_EQ(max_content_height(600, ChromeRect{100, 10, 80, 30}, 0), 600 - 46 - 8 - 14);
  EXPECT_EQ(max_content_height(300, std::nullopt, 0), 270);
  EXPECT_EQ(max_content_height(100, std::nullopt, 0), 120);
  EXPECT_EQ(max_content_height(0, std::nullopt, 0), 480);
  EXPECT_EQ(max_content_height(0.5f, ChromeRect{0, 0, 10, 10}, 0), 480);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(max_content_height(600, ChromeRect{0, nan, 10, 10}, 0), 0);
  EXPECT_EQ(max_content_height(std::numeric_limits<float>::infinity(), std::nullopt, 0),
            std::numeric_limits<int>::max());
}

TEST(MenuRows, SensitivityDescriptionAndShortcuts) {
  chrome::ChoiceItem plain = chrome::ChoiceItem::make("edit.undo", "Undo", "Ctrl Z");
  EXPECT_EQ(plain.note, "");
  EXPECT_FALSE(plain.section || plain.needs_selection || plain.on || plain.disabled);
  chrome::ChoiceItem needs = plain;
  needs.needs_selection = true;
  chrome::ChoiceItem disabled = plain;
  disabled.disabled = true;
  for (bool selection : {false, true}) {
    EXPECT_TRUE(row_sensitive(plain, selection));
    EXPECT_EQ(row_sensitive(needs, selection), selection);
    EXPECT_FALSE(row_sensitive(disabled, selection));
  }

  EXPECT_EQ(row_key_shortcuts(plain), "Ctrl Z");
  EXPECT_EQ(row_key_shortcuts(chrome::ChoiceItem::make("menu:Edit", "Edit", "›")), std::nullopt);
  EXPECT_EQ(row_key_shortcuts(chrome::ChoiceItem::make("a", "A", "")), std::nullopt);

  EXPECT_EQ(row_description(plain), std::nullopt);
  chrome::ChoiceItem noted = plain;
  noted.note = "note";
  EXPECT_EQ(row_description(noted), "note");
  noted.on = true;
  EXPECT_EQ(row_description(noted), "note. On");
  plain.on = true;
  EXPECT_EQ(row_description(plain), "On");
}

TEST(MenuRows, IndexedChoicesMarkTheCurrentOne) {
  const auto rows = chrome::indexed_choices({"px", "mm", "in"}, 1);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].id, "2");
  EXPECT_EQ(rows[1].label, "mm");
  EXPECT_TRUE(rows[1].on);
  EXPECT_FALSE(rows[0].on || rows[2].on);
  EXPECT_FALSE(chrome::indexed_choices({"px"}, std::nullopt)[0].on);
}


TEST(ZoomControl, TextsAndTypedPercentages) {
  const std::pair<double, const char*> texts[] = {
      {0.05, "5.0%"}, {0.0999, "10.0%"}, {64, "6400%"}, {0.0001, "0.0%"}, {1, "100%"},
      {0.003, "0.3%"}, {1.234, "123%"}};
  for (const auto& [zoom, text] : texts) EXPECT_EQ(zoom_text(zoom), text) << zoom;

  const std::pair<const char*, double> accepted[] = {
      {"150", 1.5},  {"150%", 1.5},  {"150  %%", 1.5},  {" 150 % ", 1.5},
      {"1e2", 1.0},  {"+150", 1.5},  {"150.5", 1.505}};
  for (const auto& [text, zoom] : accepted) {
    const auto z = parse_zoom_percent(text);
    ASSERT_TRUE(z.has_value()) << text;
    EXPECT_NEAR(*z, zoom, 1e-12) << text;
  }
  for (const char* bad : {"0", "−20", "-20", "abc", "inf", "", " % ", "nan", "1e999", "15 0"}) {
    EXPECT_EQ(parse_zoom_percent(bad), std::nullopt) << bad;
  }
}

TEST(ZoomControl, TheMenuMarksThePresetAtTheZoom) {
  const auto at = [](double zoom) {
    std::vector<std::string> on;
    for (const auto& row : zoom_menu_rows(zoom)) {
      if (row.on) on.push_back(row.id);
    }
    return on;
  };
  const auto rows = zoom_menu_rows(1);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_TRUE(rows[2].section && rows[6].section);
  EXPECT_EQ(rows[4].hint, "Shift 0");
  EXPECT_EQ(rows[7].label, "Type a value…");
  EXPECT_EQ(at(1.0004), (std::vector<std::string>{"zoom.100"}));
  EXPECT_TRUE(at(1.0006).empty());
  EXPECT_EQ(at(0.5), (std::vector<std::string>{"zoom.50"}));
  EXPECT_EQ(at(2), (std::vector<std::string>{"zoom.200"}));
}

}  // namespace
}  // namespace ui::shell::menus
