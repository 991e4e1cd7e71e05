#include "io/tokens/mod.hpp"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include <set>

namespace io::tokens {
namespace {

TEST(TokenNumbers, FormatNumberTable) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0"},         {0.5, "0.5"},         {-2.5, "-2.5"},
      {16.0, "16"},       {123456.7, "123457"}, {1234567.0, "1.23457e+06"},
      {0.0001, "0.0001"}, {0.00001, "1e-05"},   {1.0 / 3, "0.333333"},
      {-1e20, "-1e+20"}};
  for (const auto& [x, want] : cases) EXPECT_EQ(format_number(x), want) << x;
  EXPECT_EQ(format_number(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(format_number(std::nan("")), "NaN");
  EXPECT_EQ(trim_fraction_zeros("0.000100000"), "0.0001");
  EXPECT_EQ(trim_fraction_zeros("16.0000"), "16");
  EXPECT_EQ(trim_fraction_zeros("1200"), "1200");
}

TEST(TokenIds, AreVersionFourAndDistinct) {
  static const re2::RE2 re("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = new_token_id();
    ASSERT_TRUE(re2::RE2::FullMatch(id, re)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(TokenMerge, MatchesByNameAndKindOnly) {
  std::vector<TokenEntry> list{number_token(TokenKind::Spacing, "brand", 4)};
  EXPECT_EQ(merge_tokens(list, {color_token("brand", {255, 0, 0, 255})}), 1u);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].kind, TokenKind::Color);
}

TEST(TokenMerge, DescriptionsAndModes) {
  TokenEntry old = color_token("c", {1, 2, 3, 255});
  old.description = "old";
  old.modes["dark"].form = Rgba8{0, 0, 0, 255};
  old.extras = io::mqli::Extras({{"x", 1}});
  const std::string old_id = old.id;
  std::vector<TokenEntry> list{old};

  TokenEntry same = old;
  same.id = new_token_id();
  same.description.clear();
  EXPECT_EQ(merge_tokens(list, {same}), 0u);
  EXPECT_EQ(list[0].description, "old");

  TokenEntry described = old;
  described.description = "new";
  EXPECT_EQ(merge_tokens(list, {described}), 1u);
  EXPECT_EQ(list[0].description, "new");

  TokenEntry no_modes = color_token("c", {9, 9, 9, 255});
  EXPECT_EQ(merge_tokens(list, {no_modes}), 1u);
  EXPECT_TRUE(list[0].modes.empty());
  EXPECT_EQ(list[0].id, old_id);
  EXPECT_EQ(list[0].extras.size(), 1u);
  EXPECT_EQ(list[0].description, "new");
  ASSERT_EQ(list.size(), 1u);
}

TEST(TokenMerge, TakenIdsGetFreshOnes) {
  TokenEntry a = color_token("a", {});
  TokenEntry b = color_token("b", {});
  b.id = a.id;
  TokenEntry c = color_token("c", {});
  c.id.clear();
  std::vector<TokenEntry> list;
  EXPECT_EQ(merge_tokens(list, {a, b, c}), 3u);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, a.id);
  EXPECT_NE(list[1].id, a.id);
  EXPECT_FALSE(list[2].id.empty());
}

TEST(TokenMerge, NanNeverEqual) {
  std::vector<TokenEntry> list{number_token(TokenKind::Spacing, "s", std::nan(""))};
  EXPECT_EQ(merge_tokens(list, {number_token(TokenKind::Spacing, "s", std::nan(""))}), 1u);
}

TEST(TokenValueText, ByKind) {
  TokenEntry red = color_token("r", {255, 0, 0, 255});
  EXPECT_EQ(token_value_text(red, ""), "#ff0000");
  red.modes["dark"].form = Rgba8{255, 0, 0, 128};
  EXPECT_EQ(token_value_text(red, "dark"), "#80ff0000");
  EXPECT_EQ(token_value_text(red, "print"), "#ff0000");

  EXPECT_EQ(
      token_value_text(make_token("e", TokenKind::Easing, std::string("linear(0, 0.5, 1)")), ""),
      "Custom");
  EXPECT_EQ(token_value_text(make_token("e", TokenKind::Easing, std::string("ease-in")), ""),
            "ease-in");
  EXPECT_EQ(token_value_text(make_token("d", TokenKind::Duration, Rgba8{}), ""), "0 ms");
  EXPECT_EQ(token_value_text(number_token(TokenKind::Radius, "r", 4.12345), ""), "4.123 pt");
  TypographyValue t{.family = "Inter",
                    .weight = 700,
                    .size = 16,
                    .line_height = 24.0,
                    .tracking = 0,
                    .extras = {}};
  EXPECT_EQ(token_value_text(make_token("t", TokenKind::Type, t), ""), "Inter 16/24 700");
  EXPECT_EQ(token_value_text(make_token("t", TokenKind::Type, 3.0), ""), "Sans Serif 16 400");
  EXPECT_EQ(token_value_text(make_token("s", TokenKind::Shadow, 1.0), ""),
            "0px 2px 4px 0px rgba(0, 0, 0, 0.251)");
}

TEST(TokenShadow, ParseTable) {
  struct Case {
    const char* text;
    bool some;
    double x, y, blur, spread;
    Rgba8 colour;
    bool inset;
  };
  const Case cases[] = {
      {"0 4px 8px rgba(0,0,0,.2), 0 1px 2px red", true, 0, 4, 8, 0, {0, 0, 0, 51}, false},
      {"inset 0 1px 0 #fff", true, 0, 1, 0, 0, {255, 255, 255, 255}, true},
      {"0.5rem 1rem", true, 8, 16, 0, 0, {0, 0, 0, 64}, false},
      {"0 4px 6px -1px rgb(0 0 0 / 0.1)", true, 0, 4, 6, -1, {0, 0, 0, 26}, false},
      {"1px 2px 3px blue inset", true, 1, 2, 3, 0, {0, 0, 255, 255}, true},
      {"2px", false, 0, 0, 0, 0, {}, false},
      {"none", false, 0, 0, 0, 0, {}, false},
      {"", false, 0, 0, 0, 0, {}, false},
  };
  for (const auto& c : cases) {
    const auto s = parse_shadow(c.text);
    ASSERT_EQ(s.has_value(), c.some) << c.text;
    if (!s) continue;
    EXPECT_EQ(s->x, c.x) << c.text;
    EXPECT_EQ(s->y, c.y) << c.text;
    EXPECT_EQ(s->blur, c.blur) << c.text;
    EXPECT_EQ(s->spread, c.spread) << c.text;
    EXPECT_EQ(s->color, c.colour) << c.text;
    EXPECT_EQ(s->inset, c.inset) << c.text;
  }
  EXPECT_EQ(shadow_text(default_shadow()), "0px 2px 4px 0px rgba(0, 0, 0, 0.251)");
}

}  // namespace
}  // namespace io::tokens
