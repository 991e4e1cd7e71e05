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

}  // namespace
}  // namespace ui::generic
