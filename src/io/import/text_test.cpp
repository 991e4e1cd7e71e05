#include "io/import/text.hpp"

#include <gtest/gtest.h>

namespace io::import::text {
namespace {

using figma::kiwi::KiwiArray;
using figma::kiwi::KiwiObject;
using figma::kiwi::KiwiValue;
using mqli::MqliCharStyle;
using mqli::MqliRun;
using mqli::MqliText;

TEST(ImportText, WeightsFromFaceNames) {
  const std::pair<const char*, int> cases[] = {
      {"Semi Bold", 600},    {"semi-bold", 600}, {"SemiBold Italic", 600},
      {"Extra Light", 200},  {"Book", 400},      {"Black Oblique", 900},
      {"Hairline", 100},     {"UltraBold", 800}, {"Bold", 700},
      {"Light Italic", 300}, {"Medium", 500},    {"Heavy", 900},
      {"Regular", 400},      {"", 400},          {"Demi", 400},
  };
  for (const auto& [name, weight] : cases) EXPECT_EQ(weight_from_style(name), weight) << name;
  EXPECT_TRUE(is_bold_style("Semi Bold"));
  EXPECT_FALSE(is_bold_style("Medium"));
  EXPECT_TRUE(is_italic_style("Black Oblique"));
  EXPECT_TRUE(is_italic_style("BOLD ITALIC"));
  EXPECT_FALSE(is_italic_style("Bold"));
}

TEST(ImportText, FaceNamesFromWeights) {
  EXPECT_EQ(style_from_weight(450, false), "Regular");
  EXPECT_EQ(style_from_weight(451, true), "Medium Italic");
  EXPECT_EQ(style_from_weight(400, true), "Italic");
  EXPECT_EQ(style_from_weight(1000, false), "Black");
  EXPECT_EQ(style_from_weight(150, false), "Thin");
  EXPECT_EQ(style_from_weight(650, true), "SemiBold Italic");
  EXPECT_EQ(style_from_weight(-5, false), "Thin");
}

TEST(ImportText, FeatureSettings) {
  EXPECT_EQ(parse_feature_settings(R"("liga" off, "kern", 'ss01' 2)"),
            (std::map<std::string, std::int32_t>{{"liga", 0}, {"kern", 1}, {"ss01", 2}}));
  EXPECT_TRUE(parse_feature_settings(R"("lig" 1, "li-a" 1)").empty());
  EXPECT_EQ(parse_feature_settings("\"cv01\"\u00a0 99999999999, \"cv01\" on"),
            (std::map<std::string, std::int32_t>{{"cv01", 1}}));
  EXPECT_EQ(parse_feature_settings("'salt'\t\t3"),
            (std::map<std::string, std::int32_t>{{"salt", 3}}));
  EXPECT_EQ(parse_feature_settings(R"("sups" 99999999999)"),
            (std::map<std::string, std::int32_t>{{"sups", 0}}));
}

TEST(ImportText, BoxEstimates) {
  MqliText t;
  EXPECT_EQ(estimate_box(t), (TextBox{0, -0.8 * 24, 0, 24 * 1.2}));
  t.string = "abcd\nab\n";
  t.character.size = 10;
  EXPECT_EQ(estimate_box(t), (TextBox{0, -8, 20, 3 * 12}));
  t.paragraph.leading = 15;
  EXPECT_EQ(estimate_box(t).height, 45);
  t.area = mqli::MqliArea{8, 0};
  // Lines of 20, 10 and 0 wide in a box 8 wide: 3, 2 and 1 lines.
  EXPECT_EQ(estimate_box(t), (TextBox{0, 0, 8, 6 * 15}));
  t.area->height = 50;
  EXPECT_EQ(estimate_box(t), (TextBox{0, 0, 8, 50}));
  t.character.size = 0.2;  // counts as 1
  t.area.reset();
  t.paragraph.leading.reset();
  EXPECT_EQ(mqli::estimate_text_box(t).width, 2);
  EXPECT_EQ(join_names({"b", "a", "c"}), "a, b, c");
}

TEST(ImportText, ReplacingContentKeepsTheFirstStyle) {
  MqliText t;
  t.string = "Bold and plain\nsecond";
  MqliCharStyle bold;
  bold.style = "Bold";
  t.runs = {{0, 4, bold}};
  t.paragraphs[1].spaceAfter = 3;
  t.kerns[2] = 5;
  set_content(t, "New words");
  ASSERT_EQ(t.runs.size(), 1u);
  EXPECT_EQ(t.runs[0], (MqliRun{0, 9, bold}));
  EXPECT_TRUE(t.paragraphs.empty());
  EXPECT_EQ(t.kerns.size(), 1u);
  set_content(t, "");
  EXPECT_TRUE(t.runs.empty());

  mqli::MqliObject o;
  o.kind = mqli::MqliObjectKind::Text;
  o.text->string = "x\ny";
  o.text->paragraphs[1].spaceAfter = 3;
  o.text->kerns[0] = 1;
  set_text(o, "a\n\U0001F600");
  EXPECT_TRUE(o.text->kerns.empty());
  EXPECT_EQ(o.text->paragraphs.size(), 1u);
  EXPECT_TRUE(o.text->runs.empty());
}

TEST(ImportText, OverrideRuns) {
  std::map<std::string, KiwiValue> table;
  KiwiObject big;
  big["fontSize"] = 40.0;
  big["fontName"] = KiwiObject{{"style", KiwiValue{std::string("Bold")}}};
  table["7"] = big;
  table["8"] = KiwiObject{};
  MqliCharStyle base;
  base.family = "Inter";
  base.size = 12;
  base.style = "Light";
  base.trackingEm = 50;
  std::vector<MqliRun> runs;
  add_override_run(table, -1, 3, "7", base, runs);
  add_override_run(table, 0, 3, "", base, runs);
  add_override_run(table, 0, 3, "0", base, runs);
  add_override_run(table, 0, 3, "9", base, runs);
  EXPECT_TRUE(runs.empty());
  add_override_run(table, 2, 4, "7", base, runs);
  add_override_run(table, 4, 6, "8", base, runs);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].start, 2);
  EXPECT_EQ(runs[0].length, 2);
  EXPECT_EQ(runs[0].style.size, 40);
  EXPECT_EQ(runs[0].style.style, "Bold");
  // An entry without style keys still resets the keys that default to fixed values.
  EXPECT_EQ(runs[1].style.family, "Inter");
  EXPECT_EQ(runs[1].style.size, 12);
  EXPECT_EQ(runs[1].style.style, "Regular");
  EXPECT_EQ(runs[1].style.trackingEm, 0);
}

}  // namespace
}  // namespace io::import::text
