#include "model/named_style.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace model {
namespace {

NamedStyle heading() {
  NamedStyle s;
  s.id = TextStyleId{7};
  s.kind = StyleKind::Paragraph;
  s.name = SharedText("Heading");
  CharFormat c;
  c.family = SharedText("Serif");
  c.style = SharedText("Bold");
  c.size = 32;
  c.tracking = -10;
  c.underline = true;
  ParaFormat p;
  p.leading = 40;
  p.space_after = 12;
  NamedStyle::set_formats(s, c, p);
  return s;
}

TEST(NamedStyle, SetFormatsTakesTheBaseValuesAndKeepsIdentity) {
  const NamedStyle s = heading();
  EXPECT_EQ(s.id, TextStyleId{7});
  EXPECT_EQ(s.kind, StyleKind::Paragraph);
  EXPECT_EQ(s.name, "Heading");
  EXPECT_EQ(s.family, "Serif");
  EXPECT_EQ(s.style, "Bold");
  EXPECT_EQ(s.size, 32);
  EXPECT_EQ(s.tracking, -10);
  EXPECT_EQ(s.leading, 40.0);
  EXPECT_TRUE(s.formats->chars.underline);
  EXPECT_EQ(s.formats->para.space_after, 12);
}

TEST(NamedStyle, ResolveAndParagraphFormatUseTheStyleOwnValues) {
  NamedStyle s = heading();
  s.size = 18;  // the style's own value wins over the stored format's
  s.leading = std::nullopt;
  const CharFormat c = TextStyleRef::resolve(s);
  EXPECT_EQ(c.size, 18);
  EXPECT_EQ(c.family, "Serif");
  EXPECT_TRUE(c.underline);
  EXPECT_TRUE(SharedText::same(c.family, s.family));
  EXPECT_FALSE(s.para_format().leading);
  EXPECT_EQ(s.para_format().space_after, 12);
}

TEST(NamedStyle, UnchangedFormatsKeepTheStoredRecord) {
  NamedStyle s = heading();
  const auto before = s.formats;
  // Equal by content, also with a separately built feature map.
  CharFormat c = s.formats->chars;
  c.features = std::make_shared<const FeatureMap>();
  NamedStyle::set_formats(s, c, s.formats->para);
  EXPECT_EQ(s.formats.get(), before.get());

  ParaFormat p = s.formats->para;
  AttrMap::insert(p.keep, "x", nlohmann::json(true));
  NamedStyle::set_formats(s, c, p);
  EXPECT_NE(s.formats.get(), before.get());
  EXPECT_EQ(before->para.keep.size(), 0u);  // the old record is untouched
}

}  // namespace
}  // namespace model
