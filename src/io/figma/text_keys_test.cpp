#include "io/figma/text_keys.hpp"

#include <gtest/gtest.h>

namespace io::figma {
namespace {

using kiwi::KiwiArray;
using kiwi::KiwiObject;
using kiwi::KiwiValue;

KiwiValue text(const char* s) {
  return KiwiValue{std::string(s)};
}

KiwiObject measure(double value, const char* units) {
  KiwiObject m;
  m["value"] = value;
  if (units != nullptr) m["units"] = text(units);
  return m;
}

struct Applied {
  mqli::MqliCharStyle style;
  mqli::MqliParaStyle paragraph;
};

Applied apply(const KiwiObject& entry, double size = 20) {
  Applied a;
  a.style.size = size;
  a.style.underline = true;
  a.paragraph.leading = 99;
  a.paragraph.spaceAfter = 7;
  apply_text_keys(entry, a.style, a.paragraph);
  return a;
}

TEST(FigmaTextKeys, LetterSpacing) {
  EXPECT_EQ(apply({{"letterSpacing", measure(5, "PERCENT")}}).style.trackingEm, 50);
  EXPECT_EQ(apply({{"letterSpacing", measure(2, "PIXELS")}}, 16).style.trackingEm, 125);
  EXPECT_EQ(apply({{"letterSpacing", measure(2, "PIXELS")}}, 0).style.trackingEm, 0);
  EXPECT_EQ(apply({{"letterSpacing", measure(2, nullptr)}, {"fontSize", 8.0}}).style.trackingEm,
            250);
  EXPECT_EQ(apply({}).style.trackingEm, 0);
}

TEST(FigmaTextKeys, LineHeightAndParagraph) {
  EXPECT_EQ(apply({{"lineHeight", measure(150, "PERCENT")}}).paragraph.leading, 36);
  EXPECT_FALSE(apply({{"lineHeight", measure(100, "PERCENT")}}).paragraph.leading);
  EXPECT_EQ(apply({{"lineHeight", measure(1.5, "RAW")}}).paragraph.leading, 30);
  EXPECT_EQ(apply({{"lineHeight", measure(18, "PIXELS")}}).paragraph.leading, 18);
  const Applied none = apply({});
  EXPECT_FALSE(none.paragraph.leading);
  EXPECT_EQ(none.paragraph.spaceAfter, 0);
  EXPECT_EQ(none.paragraph.alignment, mqli::TextAlign::Left);
  EXPECT_EQ(apply({{"paragraphSpacing", 12.0}, {"textAlignHorizontal", text("JUSTIFIED")}})
                .paragraph.alignment,
            mqli::TextAlign::Justify);
}

TEST(FigmaTextKeys, CaseDecorationAndFeatures) {
  EXPECT_EQ(apply({{"textCase", text("SMALL_CAPS_FORCED")}}).style.case_,
            mqli::LetterCase::SmallCaps);
  EXPECT_EQ(apply({{"textCase", text("upper")}}).style.case_, mqli::LetterCase::Normal);
  const Applied strike = apply({{"textDecoration", text("STRIKETHROUGH")}});
  EXPECT_TRUE(strike.style.strikethrough);
  EXPECT_FALSE(strike.style.underline);
  EXPECT_FALSE(apply({}).style.underline);

  KiwiObject e;
  e["toggledOnOTFeatures"] = KiwiArray{text("LIGA"), text("SS01")};
  e["toggledOffOTFeatures"] = KiwiArray{text("ss01")};
  Applied a;
  a.style.features["kern"] = 1;
  apply_text_keys(e, a.style, a.paragraph);
  EXPECT_EQ(a.style.features,
            (std::map<std::string, std::int32_t>{{"kern", 1}, {"liga", 1}, {"ss01", 0}}));
}

}  // namespace
}  // namespace io::figma
