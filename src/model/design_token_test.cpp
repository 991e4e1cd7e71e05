#include "model/design_token.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "model/mode_variable.hpp"

namespace model {
namespace {

constexpr float kNanF = std::numeric_limits<float>::quiet_NaN();

TEST(DesignToken, MakeDrawsFreshIdsAndUuids) {
  const DesignToken a = DesignToken::colour("Brand", {1, 0, 0, 1});
  const DesignToken b = DesignToken::make("Gap", DesignToken::kSpacing, TokenValue::number(8));
  EXPECT_NE(a.id, b.id);
  EXPECT_NE(a.id, 0u);
  EXPECT_NE(a.uuid, b.uuid);
  const std::string_view u = a.uuid.view();
  ASSERT_EQ(u.size(), 36u);
  for (std::size_t i = 0; i < u.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    const bool hex = (u[i] >= '0' && u[i] <= '9') || (u[i] >= 'a' && u[i] <= 'f');
    EXPECT_TRUE(hyphen ? u[i] == '-' : hex) << i;
  }
  EXPECT_EQ(u[14], '4');
  EXPECT_EQ(a.kind, DesignToken::kColour);
  EXPECT_EQ(a.default_value, TokenValue::colour({1, 0, 0, 1}));
  EXPECT_EQ(b.kind, DesignToken::kSpacing);
  EXPECT_EQ(a.name, "Brand");
  EXPECT_TRUE(a.description.empty());
  EXPECT_TRUE(AttrMap::same(a.attrs, AttrMap::shared_empty()));
  EXPECT_TRUE(a.mode_values.empty());
}

TEST(DesignToken, ValueByExactModeName) {
  DesignToken t = DesignToken::colour("Ink", {0, 0, 0, 1});
  t.mode_values.emplace(SharedText("Dark"), TokenValue::colour({1, 1, 1, 1}));
  t.mode_values.emplace(SharedText(""), TokenValue::number(3));
  struct Case {
    std::string_view mode;
    TokenValue want;
  };
  const Case cases[] = {
      {"Dark", TokenValue::colour({1, 1, 1, 1})},
      {"dark", TokenValue::colour({0, 0, 0, 1})},
      {"Dark ", TokenValue::colour({0, 0, 0, 1})},
      {"", TokenValue::number(3)},  // the current mode of a new document
      {"Light", TokenValue::colour({0, 0, 0, 1})},
  };
  for (const Case& c : cases) EXPECT_EQ(t.value(c.mode), c.want) << c.mode;
  EXPECT_EQ(&t.value("Nope"), &t.default_value);
}

TEST(ModeVariable, ValueFallsBackToTheDefault) {
  const auto plain = ModeVariable::make("Columns", 1, 12);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->value("Any"), 12);
  const auto moded = ModeVariable::make("Columns", 2, 12, {{"Compact", 4}});
  ASSERT_TRUE(moded);
  EXPECT_EQ(moded->value("Compact"), 4);
  EXPECT_EQ(moded->value("compact"), 12);
}

TEST(TokenValue, EqualityByTagAndNumericValue) {
  const TokenValue::Typography type{.line_height = std::nullopt,
                                    .family = SharedText("Inter"),
                                    .size = 16,
                                    .tracking = 0,
                                    .weight = 400};
  TokenValue::Typography other_family = type;
  other_family.family = SharedText("Inter ");
  TokenValue::Typography with_height = type;
  with_height.line_height = 20.0;
  struct Case {
    TokenValue a, b;
    bool equal;
  };
  const Case cases[] = {
      {TokenValue::number(0.0), TokenValue::number(-0.0), true},
      {TokenValue::number(1), TokenValue::colour({1, 0, 0, 1}), false},
      {TokenValue::typography(type), TokenValue::typography(type), true},
      {TokenValue::typography(type), TokenValue::typography(other_family), false},
      {TokenValue::typography(type), TokenValue::typography(with_height), false},
      {TokenValue::text("a"), TokenValue::text("a"), true},
      {TokenValue::text("a"), TokenValue::text("A"), false},
      {TokenValue::shadow({}), TokenValue::shadow({}), true},
      {TokenValue::colour({kNanF, 0, 0, 1}), TokenValue::colour({kNanF, 0, 0, 1}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.a == c.b, c.equal);
  const TokenValue nan = TokenValue::colour({kNanF, 0, 0, 1});
  EXPECT_FALSE(nan == nan);
}

TEST(DesignToken, EqualityCoversEveryField) {
  const DesignToken base = DesignToken::colour("Brand", {1, 0, 0, 1});
  EXPECT_EQ(base, base);
  std::vector<DesignToken> changed(7, base);
  changed[0].id += 1;
  changed[1].uuid = SharedText("x");
  changed[2].name = SharedText("brand");
  changed[3].description = SharedText("d");
  AttrMap::insert(changed[4].attrs, "k", nlohmann::json(1));
  changed[5].mode_values.emplace(SharedText("Dark"), TokenValue::number(1));
  changed[6].kind = DesignToken::kRadius;
  for (const DesignToken& t : changed) EXPECT_FALSE(t == base);
  DesignToken nan = DesignToken::colour("N", {kNanF, 0, 0, 1});
  EXPECT_FALSE(nan == nan);
}

}  // namespace
}  // namespace model
