#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/layout.hpp"
#include "text/test_support.hpp"

namespace text::layout {
namespace {

using format::TextArea;

constexpr double kLine = 1.2 * 24;  // the automatic line height of the default size

class Obstacles : public ::testing::Test {
 protected:
  TextContent area_text(const std::string& text, double width, double height) {
    TextContent c = TextContent::plain(text);
    c.area = TextArea{width, height};
    return c;
  }
  TextEngine engine_;
};

TEST_F(Obstacles, TheWidestGapIsUsedAndTheRightOneOnATie) {
  const std::string text = "word word word word word word word word word word";
  struct Case {
    double x0, x1;
    double expected_x;
  };
  for (const Case& k : {Case{100, 200, 200}, Case{80, 200, 200}, Case{100, 220, 0}}) {
    TextContent c = area_text(text, 300, 0);
    c.obstacles = {{k.x0, -10, k.x1, 1e6}};
    const SharedLayout l = engine_.layout(c);
    ASSERT_GT(l->lines.size(), 2u);
    const double gap_right = k.expected_x == 0 ? k.x0 : 300;
    for (const LineRecord& line : l->lines) {
      EXPECT_DOUBLE_EQ(line.x_offset, k.expected_x) << k.x0;
      EXPECT_GE(line.ink_left, k.expected_x - 1e-9);
      EXPECT_LE(line.ink_right, gap_right + 1e-6);
      EXPECT_EQ(line.paragraph, 0u);
    }
    // Lines that share a gap are shaped together, not one by one.
    EXPECT_LT(l->paragraphs.size(), l->lines.size());
    // Every character is on some line.
    EXPECT_EQ(l->lines.front().start, 0u);
    EXPECT_EQ(l->lines.back().end, text.size());
    EXPECT_TRUE(l->lines.back().last_in_paragraph);
  }
}

TEST_F(Obstacles, NarrowGapsAreSkippedByMovingDown) {
  TextContent c = area_text("Hello there", 300, 0);
  c.obstacles = {{0, 0, 260, 50}};  // leaves 40 on the right: less than 2 x 24
  const SharedLayout l = engine_.layout(c);
  ASSERT_EQ(l->lines.size(), 1u);
  EXPECT_NEAR(l->lines[0].baseline, 2 * kLine + l->lines[0].ascent, 1e-9);
  EXPECT_EQ(l->lines[0].x_offset, 0.0);
}

TEST_F(Obstacles, ABoxCoveredForeverStillGetsItsText) {
  TextContent c = area_text("Hello", 300, 0);
  c.obstacles = {{-10, -1e9, 400, 1e9}};
  SharedLayout l = engine_.layout(c);
  ASSERT_EQ(l->lines.size(), 1u);
  EXPECT_NEAR(l->lines[0].baseline, 500 * kLine + l->lines[0].ascent, 1e-6);
  EXPECT_EQ(l->lines[0].x_offset, 0.0);

  // With a height, the search stops once the band leaves the box, and the
  // line below the box is not drawn.
  c.area->height = 100;
  l = engine_.layout(c);
  ASSERT_EQ(l->lines.size(), 1u);
  EXPECT_TRUE(l->lines[0].overflow);
  EXPECT_TRUE(l->overflow);
  EXPECT_TRUE(l->glyph_runs().empty());
}

TEST_F(Obstacles, LeadingSpacesOfWrappedLinesAreSkipped) {
  const std::string text = "aaaa    bbbb    cccc    dddd";
  TextContent c = area_text(text, 300, 0);
  c.obstacles = {{0, -10, 210, 1e6}};  // a 90 wide gap on the right
  const SharedLayout l = engine_.layout(c);
  ASSERT_GT(l->lines.size(), 1u);
  for (std::size_t i = 1; i < l->lines.size(); ++i) {
    EXPECT_NE(text[l->lines[i].start], ' ') << i;
    EXPECT_FALSE(l->lines[i - 1].last_in_paragraph);
  }
  // A skipped gap still belongs to a line: line_at finds the line before.
  const std::size_t gap = l->lines[1].start - 1;
  ASSERT_EQ(text[gap], ' ');
  EXPECT_EQ(l->line_at(gap), 0u);

  // Trailing spaces only: the paragraph ends with the line before them.
  c.text = "aaaa    ";
  c.obstacles = {{0, -10, 200, 1e6}};
  const SharedLayout t = engine_.layout(c);
  ASSERT_EQ(t->lines.size(), 1u);
  EXPECT_TRUE(t->lines[0].last_in_paragraph);
}

TEST_F(Obstacles, FirstLineIndentOnlyOnTheFirstLine) {
  TextContent c = area_text("word word word word word word word word\nnext para", 300, 0);
  c.para.first_line_indent = 30;
  c.obstacles = {{0, -10, 150, 1e6}};
  const SharedLayout l = engine_.layout(c);
  ASSERT_GT(l->lines.size(), 3u);
  EXPECT_NEAR(l->lines[0].ink_left, 180, 1e-6);
  EXPECT_NEAR(l->lines[1].ink_left, 150, 1e-6);
  const std::size_t second = l->line_at(c.text.find("next"));
  EXPECT_EQ(l->lines[second].paragraph, 1u);
  EXPECT_NEAR(l->lines[second].ink_left, 180, 1e-6);
  EXPECT_EQ(l->lines[0].paragraph, 0u);
}

TEST_F(Obstacles, ParagraphSpacingAndNoVerticalAlignment) {
  TextContent c = area_text("a\nb", 300, 200);
  c.para.space_before = 7;
  c.para.space_after = 5;
  c.vertical_align = 2;
  c.obstacles = {{0, 1000, 1, 1001}};  // out of the way
  const SharedLayout l = engine_.layout(c);
  ASSERT_EQ(l->lines.size(), 2u);
  EXPECT_NEAR(l->lines[0].baseline, l->lines[0].ascent, 1e-9);  // not moved to the bottom
  EXPECT_NEAR(l->lines[1].baseline - l->lines[0].baseline, 12 + kLine, 1e-9);
}

TEST_F(Obstacles, ThreadedBoxes) {
  const std::string text = "l1\nl2\nl3\nl4\nl5\nl6";
  TextContent c = TextContent::plain(text);
  const std::vector<BoxSize> boxes = {{200, 60}, {200, 60}, {200, 60}, {200, 60}};
  const auto flow = engine_.layout_threaded(c, boxes);
  ASSERT_EQ(flow.size(), 4u);
  EXPECT_EQ(flow[0].first, 0u);
  EXPECT_EQ(flow[1].first, text.find("l3"));
  EXPECT_EQ(flow[2].first, text.find("l5"));
  EXPECT_EQ(flow[3].first, text.size());
  EXPECT_EQ(flow[1].second->content.text, "l3\nl4\nl5\nl6");
  EXPECT_EQ(flow[3].second->content.text, "");
  ASSERT_TRUE(flow[0].second->content.area);
  EXPECT_EQ(flow[0].second->content.area->height, 60);
  EXPECT_FALSE(flow[2].second->overflow);

  // A text that fits the first box leaves the next one empty.
  const auto fits = engine_.layout_threaded(TextContent::plain("short"), boxes);
  EXPECT_EQ(fits[1].first, 5u);
  EXPECT_EQ(fits[1].second->content.text, "");
  EXPECT_TRUE(engine_.layout_threaded(c, {}).empty());
}

}  // namespace
}  // namespace text::layout
