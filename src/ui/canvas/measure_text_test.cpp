#include "ui/canvas/measure_text.hpp"

#include <gtest/gtest.h>

#include "model/rich_text.hpp"
#include "text/test_support.hpp"

namespace ui::canvas {
namespace {

const auto& kFonts = text::testing::use_test_fonts();

TEST(MeasureText, EmptyPointTextHasNoBox) {
  (void)kFonts;
  const geom::Rect box = measure_text(model::rich::TextRun::make(""));
  EXPECT_EQ(box.x0, 0);
  EXPECT_EQ(box.y0, 0);
  EXPECT_EQ(box.x1, 0);
  EXPECT_EQ(box.y1, 0);
}

TEST(MeasureText, PointTextSpansItsLinesFromTheOrigin) {
  const geom::Rect one = measure_text(model::rich::TextRun::make("Hello"));
  const geom::Rect two = measure_text(model::rich::TextRun::make("Hello\nHello"));
  EXPECT_EQ(one.x0, 0);
  EXPECT_GT(one.x1, 0);
  EXPECT_LT(one.y0, one.y1);
  EXPECT_DOUBLE_EQ(two.x1, one.x1);
  EXPECT_GT(two.y1 - two.y0, 1.5 * (one.y1 - one.y0));
}

TEST(MeasureText, AreaTextTakesTheBoxWidth) {
  auto run = model::rich::TextRun::make("one two three four five six seven eight nine ten");
  run.area = model::rich::TextArea{200, 1000};
  const geom::Rect box = measure_text(run);
  EXPECT_EQ(box.x0, 0);
  EXPECT_EQ(box.y0, 0);
  EXPECT_EQ(box.x1, 200);
  EXPECT_GT(box.y1, 0);
}

}  // namespace
}  // namespace ui::canvas
