#include "model/mode_variable.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace model {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ModeVariable, ValueForAModeMatchesExactBytesElseTheDefault) {
  const auto v = ModeVariable::make("gap", 7, 8.0, {{"Dark", 12.0}, {"", 4.0}, {"dark ", 1.0}});
  ASSERT_TRUE(v.has_value());
  struct Case {
    const char* mode;
    double want;
  };
  const Case cases[] = {
      {"Dark", 12.0}, {"dark", 8.0}, {"Dark ", 8.0}, {"dark ", 1.0}, {"", 4.0}, {"Light", 8.0},
  };
  for (const auto& c : cases) EXPECT_EQ(v->value(c.mode), c.want) << '"' << c.mode << '"';

  const auto bare = ModeVariable::make("gap", 7, 8.0);
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->value(""), 8.0);
}

TEST(ModeVariable, RefusesNumbersItsFileCouldNotHold) {
  struct Case {
    double default_value;
    double mode_value;
    const char* field;
  };
  const Case cases[] = {
      {kNaN, 1.0, "default"},     {kInf, 1.0, "default"},     {-kInf, 1.0, "default"},
      {1.0, kNaN, "values.Dark"}, {1.0, kInf, "values.Dark"},
  };
  for (const auto& c : cases) {
    const auto v = ModeVariable::make("gap", 1, c.default_value, {{"Dark", c.mode_value}});
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().kind, ContentErrorKind::NotFinite);
    EXPECT_EQ(v.error().field, c.field);
  }
  EXPECT_TRUE(ModeVariable::make("gap", 1, -0.0, {{"Dark", 1e308}}).has_value());
}

TEST(ModeVariable, EqualityComparesEveryField) {
  const auto base = *ModeVariable::make("gap", 1, 8.0, {{"Dark", 12.0}});
  struct Case {
    const char* name;
    ModeVariable other;
    bool equal;
  };
  const Case cases[] = {
      {"built apart", *ModeVariable::make("gap", 1, 8.0, {{"Dark", 12.0}}), true},
      {"other name", *ModeVariable::make("Gap", 1, 8.0, {{"Dark", 12.0}}), false},
      {"other id", *ModeVariable::make("gap", 2, 8.0, {{"Dark", 12.0}}), false},
      {"other default", *ModeVariable::make("gap", 1, 9.0, {{"Dark", 12.0}}), false},
      {"other mode value", *ModeVariable::make("gap", 1, 8.0, {{"Dark", 12.5}}), false},
      {"other mode name", *ModeVariable::make("gap", 1, 8.0, {{"dark", 12.0}}), false},
      {"extra mode", *ModeVariable::make("gap", 1, 8.0, {{"Dark", 12.0}, {"Light", 1.0}}), false},
      {"no modes", *ModeVariable::make("gap", 1, 8.0), false},
  };
  for (const auto& c : cases) EXPECT_EQ(base == c.other, c.equal) << c.name;
  const auto zero = *ModeVariable::make("z", 1, 0.0);
  const auto negative_zero = *ModeVariable::make("z", 1, -0.0);
  EXPECT_EQ(zero, negative_zero);
}

}  // namespace
}  // namespace model
