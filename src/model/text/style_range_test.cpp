#include "model/text/style_range.hpp"

#include <gtest/gtest.h>

#include "model/text/text_testing.hpp"

namespace model::text_testing {
namespace {

using rich::TextAlign;
using text_ops::style_of_range;

// "bold\nplain\nmore": bold over "bold", paragraph 1 centred, paragraph 2
// centred too.
TextRun sample() {
  TextRun run = TextRun::make("bold\nplain\nmore");
  set_runs(run, {rich::Run{0, 4, with_style(run, "Bold")}});
  set_paras(run, {{1, aligned(TextAlign::Center)}, {2, aligned(TextAlign::Center)}});
  return run;
}

TEST(StyleOfRange, ListsTheDistinctStylesInOrder) {
  const TextRun run = sample();
  struct Case {
    const char* what;
    std::uint64_t start, end;
    std::vector<std::pair<const char*, TextAlign>> pairs;
  };
  const auto L = TextAlign::Left;
  const auto C = TextAlign::Center;
  const Case cases[] = {
      {"one run in one paragraph", 0, 3, {{"Bold", L}}},
      {"the line feed still counts to its paragraph", 3, 5, {{"Bold", L}, {"Regular", L}}},
      {"two paragraphs of different alignment", 4, 6, {{"Regular", L}, {"Regular", C}}},
      {"equal pairs in two paragraphs count once", 6, 16, {{"Regular", C}}},
      {"the caret takes the character at it", 2, 2, {{"Bold", L}}},
      {"the caret at the end", 99, 99, {{"Regular", C}}},
      {"a reversed range is the caret at its start", 7, 1, {{"Regular", C}}},
      {"the whole text", 0, 16, {{"Bold", L}, {"Regular", L}, {"Regular", C}}},
  };
  for (const Case& c : cases) {
    const auto got = style_of_range(run, c.start, c.end);
    ASSERT_EQ(got.size(), c.pairs.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].chars.style.view(), c.pairs[i].first) << c.what;
      EXPECT_EQ(got[i].para.align, c.pairs[i].second) << c.what;
    }
  }
}

TEST(StyleOfRange, OffsetsInsideACharacterMoveToItsStart) {
  TextRun run = TextRun::make("a\xC3\xA9z");
  set_runs(run, {rich::Run{1, 3, with_style(run, "Bold")}});
  // 2..3 lies inside "é": the caret before it, whose format is bold.
  const auto got = style_of_range(run, 2, 3);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].chars.style.view(), "Bold");
}

}  // namespace
}  // namespace model::text_testing
