#include "ui/generic/generic.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ui::generic {
namespace {

TEST(MissingFontsText, OneNameManyNamesAndNone) {
  const std::vector<std::string> none;
  EXPECT_EQ(missing_fonts_text(none), std::nullopt);
  const std::vector<std::string> one = {"Inter"};
  EXPECT_EQ(missing_fonts_text(one),
            "One font is missing: Inter. Its text shows in a close installed font. To pick "
            "another, select the text and use the Font field in Properties, Text section.");
  // Given order, repeats kept, counted as given.
  const std::vector<std::string> three = {"Inter", "Lato", "Inter"};
  EXPECT_EQ(missing_fonts_text(three),
            "3 fonts are missing: Inter, Lato, Inter. Their text shows in close installed fonts. "
            "To pick others, select the text and use the Font field in Properties, Text "
            "section.");
}

TEST(NumberText, HundredthsWithoutTrailingZeros) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {12, "12"},      {12.5, "12.5"},  {1.0 / 3.0, "0.33"}, {0, "0"},       {-1.5, "-1.5"},
      {99.999, "100"}, {0.125, "0.12"}, {0.375, "0.38"},     {2.675, "2.67"}, {-0.001, "0"},
      {-0.0, "0"},     {1e6, "1000000"}, {0.1, "0.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace ui::generic
