#include "commands/text_measure.hpp"

#include <gtest/gtest.h>

#include "model/rich_text.hpp"

namespace commands {
namespace {

// The slot is process-wide, so this one test owns its whole life.
TEST(TextMeasureSlot, EmptyUntilInstalledThenKeepsTheFirstFunction) {
  EXPECT_EQ(text_measure(), nullptr);

  EXPECT_FALSE(set_text_measure([](const model::rich::TextRun&) {
                 return geom::Rect{0, 0, 10, 20};
               }).has_value());
  auto refused = set_text_measure([](const model::rich::TextRun&) {
    return geom::Rect{0, 0, 1, 1};
  });
  ASSERT_TRUE(refused.has_value());

  const auto run = model::rich::TextRun::make("Hello");
  ASSERT_NE(text_measure(), nullptr);
  const geom::Rect box = (*text_measure())(run);
  EXPECT_EQ(box.x1, 10);
  EXPECT_EQ(box.y1, 20);
  EXPECT_EQ((*refused)(run).x1, 1);
}

}  // namespace
}  // namespace commands
