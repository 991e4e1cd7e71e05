#include "model/named_style.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace model {
namespace {

NamedStyle heading() {
  NamedStyle s = NamedStyle::make("Heading", 24.0);
  s.kind = StyleKind::Paragraph;
  CharFormat c;
  c.family = SharedText("Serif");
  c.style = SharedText("Bold");
  c.size = 32;
  c.tracking = -10;
  c.underline = true;
  ParaFormat p;
  p.leading = 40;
  p.space_after = 12;
  NamedStyle::set_styles(s, c, p);
  return s;
}

TEST(NamedStyle, MakeDrawsFreshIdsAndKeepsTheGivenSizeOutOfTheFormats) {
  const NamedStyle a = NamedStyle::make("Body", 12.0);
  const NamedStyle b = NamedStyle::make("Body", 12.0);
  EXPECT_NE(a.id, b.id);
  EXPECT_NE(a.id.value, 0u);
  EXPECT_EQ(a.name, "Body");
  EXPECT_EQ(a.family, "Sans Serif");
  EXPECT_EQ(a.style, "Regular");
  EXPECT_EQ(a.kind, StyleKind::Character);
  EXPECT_FALSE(a.type_token);
  EXPECT_FALSE(a.leading);
  // The stored formats still say 24; the style's own size wins.
  EXPECT_EQ(a.formats->chars.size, 24.0);
  EXPECT_EQ(NamedStyle::char_style(a).size, 12.0);
  EXPECT_FALSE(NamedStyle::para_style(a).leading);
  EXPECT_FALSE(a == b);  // equal settings, different ids
}

TEST(NamedStyle, SetStylesTakesTheBaseValuesAndKeepsIdentity) {
  const NamedStyle s = heading();
  EXPECT_EQ(s.kind, StyleKind::Paragraph);
  EXPECT_EQ(s.name, "Heading");
  EXPECT_EQ(s.family, "Serif");
  EXPECT_EQ(s.style, "Bold");
  EXPECT_EQ(s.size, 32);
  EXPECT_EQ(s.tracking, -10);
  EXPECT_EQ(s.leading, 40.0);
  EXPECT_TRUE(s.formats->chars.underline);
  EXPECT_EQ(s.formats->para.space_after, 12);
  EXPECT_EQ(NamedStyle::para_style(s).leading, 40.0);
}

TEST(NamedStyle, ResolvedFormatsUseTheStyleOwnValues) {
  NamedStyle s = heading();
  s.size = 18;
  s.leading = std::nullopt;
  const CharFormat c = NamedStyle::char_style(s);
  EXPECT_EQ(c.size, 18);
  EXPECT_EQ(c.family, "Serif");
  EXPECT_TRUE(c.underline);
  EXPECT_TRUE(SharedText::same(c.family, s.family));
  EXPECT_FALSE(NamedStyle::para_style(s).leading);
  EXPECT_EQ(NamedStyle::para_style(s).space_after, 12);
}

TEST(NamedStyle, UnchangedFormatsKeepTheStoredRecord) {
  NamedStyle s = heading();
  const auto before = s.formats;
  // Equal by content, also with a separately built feature map.
  CharFormat c = s.formats->chars;
  c.features = std::make_shared<const FeatureMap>();
  NamedStyle::set_styles(s, c, s.formats->para);
  EXPECT_EQ(s.formats.get(), before.get());

  ParaFormat p = s.formats->para;
  AttrMap::insert(p.keep, "x", nlohmann::json(true));
  NamedStyle::set_styles(s, c, p);
  EXPECT_NE(s.formats.get(), before.get());
  EXPECT_EQ(before->para.keep.size(), 0u);  // the old record is untouched
}

TEST(NamedStyle, RoundTripOfItsOwnFormats) {
  // At 24 the resolved formats equal the stored ones: the record stays.
  NamedStyle at24 = NamedStyle::make("A", 24.0);
  auto kept = at24.formats;
  NamedStyle::set_styles(at24, NamedStyle::char_style(at24), NamedStyle::para_style(at24));
  EXPECT_EQ(at24.formats.get(), kept.get());
  // At 12 they differ in size: a new record that now says 12.
  NamedStyle at12 = NamedStyle::make("B", 12.0);
  kept = at12.formats;
  NamedStyle::set_styles(at12, NamedStyle::char_style(at12), NamedStyle::para_style(at12));
  EXPECT_NE(at12.formats.get(), kept.get());
  EXPECT_EQ(at12.formats->chars.size, 12.0);
  EXPECT_EQ(at12.size, 12.0);
}

TEST(NamedStyle, FillOnlyChangeReplacesTheRecordButNotTheOwnValues) {
  NamedStyle s = heading();
  s.size = 50;  // the own size is not what the formats say
  const auto kept = s.formats;
  CharFormat c = s.formats->chars;
  c.fill = paint::Rgba{1, 0, 0, 1};
  c.size = 50;
  NamedStyle::set_styles(s, c, s.formats->para);
  EXPECT_NE(s.formats.get(), kept.get());
  EXPECT_EQ(s.family, "Serif");
  EXPECT_EQ(s.size, 50);
  EXPECT_EQ(s.tracking, -10);
}

TEST(NamedStyle, NanMakesEveryComparisonFail) {
  NamedStyle s = heading();
  CharFormat c = s.formats->chars;
  c.baseline_shift = std::numeric_limits<double>::quiet_NaN();
  NamedStyle::set_styles(s, c, s.formats->para);
  const auto first = s.formats;
  NamedStyle::set_styles(s, c, s.formats->para);
  EXPECT_NE(s.formats.get(), first.get());  // a new record every time
  EXPECT_FALSE(s == s);                     // even the same record compares unequal
}

TEST(NamedStyle, EqualityCoversTheTokenLink) {
  const NamedStyle a = heading();
  NamedStyle b = a;
  EXPECT_TRUE(a == b);
  b.type_token = 5;
  EXPECT_FALSE(a == b);
}

}  // namespace
}  // namespace model
