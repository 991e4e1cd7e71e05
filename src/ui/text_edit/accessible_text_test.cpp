#include "ui/text_edit/accessible_text.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "text/test_support.hpp"
#include "ui/text_edit/text_edit_canvas.hpp"

namespace ui::text_edit {
namespace {

[[maybe_unused]] const auto& fonts = text::testing::use_test_fonts();

std::unique_ptr<TextEditController> make(std::string_view text) {
  static auto engine = std::make_shared<text::layout::TextEngine>();
  return std::make_unique<TextEditController>(text::format::TextContent::plain(text), engine,
                                              TextEditHost{});
}

TEST(AccessibleText, NoActiveEditAnswersNothing) {
  EXPECT_EQ(a11y_caret(nullptr), 0u);
  EXPECT_EQ(a11y_contents(nullptr, 0, 5), "");
  EXPECT_FALSE(a11y_contents_at(nullptr, 0, Granularity::Word));
  EXPECT_FALSE(a11y_selection(nullptr));
  EXPECT_FALSE(a11y_attributes(nullptr, 0));
  EXPECT_TRUE(a11y_default_attributes(nullptr).empty());
  EXPECT_FALSE(a11y_extents(nullptr, Affine{}, 0, 1));
  EXPECT_FALSE(a11y_offset(nullptr, Affine{}, 0, 0));
}

TEST(AccessibleText, ContentsCaretAndSelectionInCharacters) {
  auto c = make("héllo wörld");
  EXPECT_EQ(a11y_contents(c.get(), 1, 4), "éll");
  EXPECT_EQ(a11y_contents(c.get(), 5, 2), "") << "not the reversed range";
  EXPECT_EQ(a11y_contents(c.get(), 6, 99), "wörld");
  EXPECT_EQ(a11y_caret(c.get()), 11u);
  EXPECT_FALSE(a11y_selection(c.get()));
  c->set_selection(6, 3);
  EXPECT_EQ(a11y_selection(c.get()), (std::pair<std::size_t, std::size_t>{2, 3}));
}

TEST(AccessibleText, SegmentsByGranularity) {
  auto c = make("Hi there. Go on\nnext line");
  struct Case {
    std::size_t at;
    Granularity g;
    TextSegment want;
  };
  const Case cases[] = {
      {0, Granularity::Character, {0, 1, "H"}},
      {4, Granularity::Word, {3, 8, "there"}},
      {25, Granularity::Word, {25, 25, ""}},  // the end: empty
      {12, Granularity::Sentence, {10, 16, "Go on\n"}},
      {18, Granularity::Paragraph, {16, 25, "next line"}},
      {18, Granularity::Line, {16, 25, "next line"}},
      {3, Granularity::Paragraph, {0, 15, "Hi there. Go on"}},
  };
  for (const auto& k : cases) {
    const auto got = a11y_contents_at(c.get(), k.at, k.g);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, k.want) << k.at << " " << int(k.g) << " got " << got->bytes;
  }
}

TEST(AccessibleText, AttributesAndGeometry) {
  auto c = make("abc");
  const auto attrs = a11y_attributes(c.get(), 1);
  ASSERT_TRUE(attrs);
  EXPECT_EQ(attrs->start, 0u);
  EXPECT_EQ(attrs->end, 3u);
  ASSERT_EQ(attrs->values.size(), 2u);
  EXPECT_EQ(attrs->values[0].first, "family-name");
  EXPECT_EQ(attrs->values[1], (std::pair<std::string, std::string>{"size", "24"}));
  EXPECT_EQ(a11y_default_attributes(c.get()).size(), 3u);
  EXPECT_EQ(plain_number(13.5), "13.5");
  EXPECT_EQ(plain_number(16), "16");

  const auto empty = a11y_extents(c.get(), Affine{}, 1, 1);
  ASSERT_TRUE(empty);
  EXPECT_DOUBLE_EQ(empty->x0, empty->x1) << "zero width along the caret line";
  EXPECT_GT(empty->height(), 0);
  const auto range = a11y_extents(c.get(), Affine{2, 0, 0, 2, 10, 10}, 0, 3);
  ASSERT_TRUE(range);
  EXPECT_GT(range->width(), 0);
  EXPECT_GE(range->x0, 10 - 1e-9);
  EXPECT_EQ(a11y_offset(c.get(), Affine{}, -100, empty->center().y), 0u);
  EXPECT_EQ(a11y_offset(c.get(), Affine{}, 1e6, empty->center().y), 3u);
}

}  // namespace
}  // namespace ui::text_edit
