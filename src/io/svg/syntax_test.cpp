#include "io/svg/syntax.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace io::svg::syntax {
namespace {

TEST(SvgSyntax, Lengths) {
  struct Case {
    const char* text;
    double expected;
  };
  const Case cases[] = {
      {"", -1},     {"auto", -1},   {"none", -1},   {"2.5in", 240},        {"10mm", 37.795275590551185},
      {"50%", 150}, {"2em", 24},    {"2ex", 12},    {"1rem", 16},          {"12 PT", 16},
      {"10 mm", 37.795275590551185}, {"3vw", 3},    {"  7px ", 7},         {"1e400", -1},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(parse_length(c.text, -1, 12, 300), c.expected) << c.text;
  }
  EXPECT_DOUBLE_EQ(parse_length("1rem", -1, 20, 0), 16);
}

TEST(SvgSyntax, NumbersAndLists) {
  using List = std::vector<double>;
  EXPECT_EQ(parse_number_list("1e"), List{1});
  EXPECT_EQ(parse_number_list("."), List{});
  EXPECT_EQ(parse_number_list("+-3"), List{-3});
  EXPECT_EQ(parse_number_list("10px, 20"), (List{10, 20}));
  EXPECT_EQ(parse_number_list("1-2"), (List{1, -2}));
  EXPECT_EQ(parse_number_list("0.5.5"), (List{0.5, 0.5}));
  const auto n = parse_number_at("1.5.5", 0);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->first, 1.5);
  EXPECT_EQ(n->second, 3u);
  EXPECT_EQ(parse_number_at("5em", 0)->second, 1u);
  EXPECT_FALSE(parse_number_at("-x", 0));
  EXPECT_FALSE(parse_number_at("1e400", 0));
}

TEST(SvgSyntax, Transforms) {
  const auto near = [](const Transform& a, const Transform& b) {
    return std::fabs(a.a - b.a) < 1e-9 && std::fabs(a.b - b.b) < 1e-9 &&
           std::fabs(a.c - b.c) < 1e-9 && std::fabs(a.d - b.d) < 1e-9 &&
           std::fabs(a.e - b.e) < 1e-9 && std::fabs(a.f - b.f) < 1e-9;
  };
  struct Case {
    const char* text;
    Transform expected;
  };
  const Case cases[] = {
      {"", {}},
      {"scale(2) translate(5,5)", {2, 0, 0, 2, 10, 10}},
      {"matrix(1 0 0 1 5)", {}},
      {"SCALE(2)", {}},
      {"translate (4 5)", {1, 0, 0, 1, 4, 5}},
      {"translate(10) foo(1) scale(2)", {1, 0, 0, 1, 10, 0}},
      {"scale(2)skewX(45)", {2, 0, 2, 2, 0, 0}},
      {"rotate(90, 10)", {0, 1, -1, 0, 10, -10}},
  };
  for (const Case& c : cases) EXPECT_TRUE(near(parse_transform(c.text), c.expected)) << c.text;
  const Transform r = parse_transform("rotate(90 10 10)");
  EXPECT_NEAR(r.a * 20 + r.c * 10 + r.e, 10, 1e-9);
  EXPECT_NEAR(r.b * 20 + r.d * 10 + r.f, 20, 1e-9);
}

TEST(SvgSyntax, PreserveAspectRatio) {
  struct Case {
    const char* text;
    PreserveAspectRatio expected;
  };
  const Case cases[] = {
      {"", {}},
      {"xMaxYMin slice", {1, 0, false, true}},
      {"defer xMidYMax", {0.5, 1, false, false}},
      {"none slice", {0.5, 0.5, true, false}},
      {"xMinYMin  meet", {0, 0, false, false}},
      {"defer", {}},
      {"wrong", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_preserve_aspect_ratio(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace io::svg::syntax
