#include "model/text/format_edit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/text/text_testing.hpp"

namespace model::text_testing {
namespace {

using rich::TextAlign;
using text_ops::apply_format;
using text_ops::ByteRange;
using text_ops::paragraph_span;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const auto kBold = [](TextRun& r) { r.style = SharedText("Bold"); };
const auto kRegular = [](TextRun& r) { r.style = SharedText("Regular"); };

TEST(ApplyFormat, FormattingAWordMakesOneRunThatGoesAwayWhenFormattedBack) {
  TextRun run = TextRun::make("one two three");
  apply_format(run, kBold, ByteRange{4, 7});
  EXPECT_EQ(describe_runs(run), "[4,7) Sans Serif/Bold/24pt/trk0; ");
  EXPECT_EQ(run.style.view(), "Regular");  // the base stays

  apply_format(run, kRegular, ByteRange{4, 7});
  EXPECT_TRUE(run.rich->runs->empty());
  // Back to the default look: the process-wide default record again.
  EXPECT_EQ(run.rich, rich::RichText::shared_default());
}

TEST(ApplyFormat, EachStretchIsEditedFromItsOwnValues) {
  TextRun run = TextRun::make("aaa bbb ccc");
  set_runs(run, {rich::Run{0, 3, with_size(run, 12)}, rich::Run{4, 7, with_size(run, 18)}});
  int calls = 0;
  apply_format(
      run,
      [&](TextRun& r) {
        ++calls;
        r.size += 2;
      },
      ByteRange{0, 7});
  // Whole text, the three stretches [0,3) [3,4) [4,7), the one paragraph.
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(run.char_format_at(0).size, 14);
  EXPECT_EQ(run.char_format_at(3).size, 26);
  EXPECT_EQ(run.char_format_at(5).size, 20);
  EXPECT_EQ(run.char_format_at(9).size, 24);  // outside the range
  EXPECT_EQ(broken_invariant(run), "");
}

TEST(ApplyFormat, OtherDifferencesOfTheStretchesStay) {
  TextRun run = TextRun::make("bold italic");
  set_runs(run,
           {rich::Run{0, 4, with_style(run, "Bold")}, rich::Run{5, 11, with_style(run, "Italic")}});
  apply_format(
      run, [](TextRun& r) { r.size = 30; }, ByteRange{0, 11});
  EXPECT_EQ(run.char_format_at(0).style.view(), "Bold");
  EXPECT_EQ(run.char_format_at(6).style.view(), "Italic");
  EXPECT_EQ(run.char_format_at(0).size, 30);
  EXPECT_EQ(run.char_format_at(6).size, 30);
  EXPECT_EQ(run.char_format_at(4).size, 30);
}

TEST(ApplyFormat, WithoutARangeEveryRunAndParagraphIsEdited) {
  TextRun run = TextRun::make("ab\ncd");
  set_runs(run, {rich::Run{0, 1, with_size(run, 10)}});
  set_paras(run, {{1, aligned(TextAlign::Right)}});
  apply_format(
      run,
      [](TextRun& r) {
        r.size *= 2;
        r.rich_mut().para.space_after = 5;
      },
      std::nullopt);
  EXPECT_EQ(run.size, 48);
  EXPECT_EQ(run.char_format_at(0).size, 20);
  EXPECT_EQ(run.base_para_format().space_after, 5);
  const ParaFormat second = effective_paragraphs(run)[1];
  EXPECT_EQ(second.align, TextAlign::Right);
  EXPECT_EQ(second.space_after, 5);
}

TEST(ApplyFormat, ParagraphsTheRangeReaches) {
  const auto centre = [](TextRun& r) { r.align = TextAlign::Center; };
  struct Case {
    const char* what;
    const char* text;
    ByteRange range;
    std::vector<TextAlign> aligns;
  };
  const auto L = TextAlign::Left;
  const auto C = TextAlign::Center;
  const Case cases[] = {
      {"a range ending just after a line feed stays in its paragraph",
       "ab\ncd\nef",
       {0, 3},
       {C, L, L}},
      {"a range over a line feed reaches the next paragraph", "ab\ncd\nef", {1, 4}, {C, C, L}},
      {"an empty range reaches the paragraph holding it", "ab\ncd\nef", {4, 4}, {L, C, L}},
      {"a range past the end reaches only the last paragraph", "ab\ncd\nef", {50, 60}, {L, L, C}},
      {"a reversed range reaches the paragraph at its start", "ab\ncd\nef", {7, 1}, {L, L, C}},
      {"an empty text has one paragraph", "", {0, 0}, {C}},
  };
  for (const Case& c : cases) {
    TextRun run = TextRun::make(c.text);
    const TextRun before = run;
    apply_format(run, centre, c.range);
    std::vector<TextAlign> got;
    for (const ParaFormat& p : effective_paragraphs(run)) got.push_back(p.align);
    EXPECT_EQ(got, c.aligns) << c.what;
    EXPECT_EQ(run.byte_formats(), before.byte_formats()) << c.what << ": no character changes";
    EXPECT_EQ(run.align, TextAlign::Left) << c.what << ": the base stays";
  }
}

TEST(ApplyFormat, AParagraphFormattedBackToTheBaseLosesItsEntry) {
  TextRun run = TextRun::make("ab\ncd");
  apply_format(
      run, [](TextRun& r) { r.align = TextAlign::Center; }, ByteRange{4, 4});
  EXPECT_EQ(run.rich->para_formats->size(), 1u);
  apply_format(
      run, [](TextRun& r) { r.align = TextAlign::Left; }, ByteRange{4, 4});
  EXPECT_TRUE(run.rich->para_formats->empty());
  EXPECT_EQ(run.rich, rich::RichText::shared_default());
}

TEST(ApplyFormat, ValuesAreClampedToTheLimits) {
  struct Case {
    const char* what;
    std::function<void(TextRun&)> edit;
    std::function<bool(const TextRun&)> holds;
  };
  const Case cases[] = {
      {"size 0", [](TextRun& r) { r.size = 0; }, [](const TextRun& r) { return r.size == 0.1; }},
      {"size not a number", [](TextRun& r) { r.size = kNaN; },
       [](const TextRun& r) { return r.size == 0.1; }},
      {"size 5000", [](TextRun& r) { r.size = 5000; },
       [](const TextRun& r) { return r.size == 1296; }},
      {"tracking 20000", [](TextRun& r) { r.tracking = 20000; },
       [](const TextRun& r) { return r.tracking == 10000; }},
      {"leading -3", [](TextRun& r) { r.rich_mut().para.leading = -3; },
       [](const TextRun& r) { return r.base_para_format().leading == 0.0; }},
      {"horizontal scale 0", [](TextRun& r) { r.rich_mut().horizontal_scale = 0; },
       [](const TextRun& r) { return r.rich->horizontal_scale == 1; }},
      {"vertical scale 1e9", [](TextRun& r) { r.rich_mut().vertical_scale = 1e9; },
       [](const TextRun& r) { return r.rich->vertical_scale == 10000; }},
      {"area of infinite width",
       [](TextRun& r) {
         r.area = rich::TextArea{kInf, -4};
       },
       [](const TextRun& r) { return r.area && r.area->width == 1 && r.area->height == 0; }},
      {"kerns of 0 and of no number",
       [](TextRun& r) {
         set_kerns(r, {{1, 0.0}, {2, 3.0}, {3, kNaN}});
       },
       [](const TextRun& r) {
         return *r.rich->kerns == rich::KernMap{{2, 3.0}};
       }},
  };
  for (const Case& c : cases) {
    TextRun run = TextRun::make("abcd");
    set_runs(run, {rich::Run{1, 2, with_style(run, "Bold")}});
    apply_format(run, c.edit, std::nullopt);
    EXPECT_TRUE(c.holds(run)) << c.what;
    EXPECT_EQ(broken_invariant(run), "") << c.what;
  }
  // With a range, the characters of the range are clamped too.
  TextRun run = TextRun::make("abcd");
  apply_format(
      run, [](TextRun& r) { r.size = kNaN; }, ByteRange{1, 3});
  EXPECT_EQ(run.char_format_at(1).size, 0.1);
  EXPECT_EQ(run.char_format_at(2).size, 0.1);
  EXPECT_EQ(run.size, 24);
}

TEST(ApplyFormat, TextLevelSettingsApplyToTheWholeTextAndTheTextNever) {
  TextRun run = TextRun::make("abcdef");
  set_kerns(run, {{2, 1.0}});
  apply_format(
      run,
      [](TextRun& r) {
        r.rich_mut().vertical_align = rich::VerticalAlign::Bottom;
        r.rich_mut().kerns = std::make_shared<const rich::KernMap>(rich::KernMap{{4, 2.0}});
        r.text = SharedText("changed");
        r.rich_mut().thread_next = base::Uuid{};
      },
      ByteRange{0, 1});
  EXPECT_EQ(run.rich->vertical_align, rich::VerticalAlign::Bottom);
  EXPECT_EQ(*run.rich->kerns, (rich::KernMap{{4, 2.0}}));
  EXPECT_EQ(run.text.view(), "abcdef");
  EXPECT_FALSE(run.rich->thread_next.has_value());
}

TEST(ApplyFormat, AnEditThatChangesNothingKeepsTheRecord) {
  TextRun run = TextRun::make("abc\ndef");
  set_runs(run, {rich::Run{1, 2, with_style(run, "Bold")}});
  set_paras(run, {{1, aligned(TextAlign::Right)}});
  const TextRun before = run;
  for (const auto& range : {std::optional<ByteRange>{}, std::optional(ByteRange{0, 7})}) {
    apply_format(
        run, [](TextRun&) {}, range);
    EXPECT_EQ(run.rich, before.rich);
    EXPECT_TRUE(run == before);
  }
}

TEST(ParagraphSpan, CoversWholeParagraphs) {
  const TextRun run = TextRun::make("ab\ncd\nef");
  struct Case {
    std::optional<ByteRange> range;
    std::optional<ByteRange> span;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},           {ByteRange{0, 3}, ByteRange{0, 3}},
      {ByteRange{1, 1}, ByteRange{0, 3}},     {ByteRange{4, 4}, ByteRange{3, 6}},
      {ByteRange{2, 5}, ByteRange{0, 6}},     {ByteRange{7, 7}, ByteRange{6, 8}},
      {ByteRange{100, 200}, ByteRange{6, 8}}, {ByteRange{0, 0}, ByteRange{0, 3}},
  };
  for (const Case& c : cases) {
    const auto got = paragraph_span(run, c.range);
    EXPECT_EQ(got, c.span) << (c.range ? fmt::format("{}..{}", c.range->start, c.range->end)
                                       : std::string("none"));
  }
  EXPECT_EQ(paragraph_span(TextRun::make(""), ByteRange{0, 0}), (ByteRange{0, 0}));
}

TEST(SetBaseFormats, WriteOnlyWhatDiffers) {
  TextRun run = TextRun::make("abc");
  const auto record = run.rich;
  CharFormat chars = run.base_char_format();
  chars.size = 40;
  chars.family = SharedText("Serif");
  text_ops::set_base_char_format(run, chars);
  EXPECT_EQ(run.size, 40);
  EXPECT_EQ(run.family.view(), "Serif");
  EXPECT_EQ(run.rich, record);  // the live values are the run's own

  ParaFormat para = run.base_para_format();
  para.align = TextAlign::Justify;
  text_ops::set_base_para_format(run, para);
  EXPECT_EQ(run.align, TextAlign::Justify);
  EXPECT_EQ(run.rich, record);

  chars.underline = true;
  text_ops::set_base_char_format(run, chars);
  EXPECT_NE(run.rich, record);
  EXPECT_TRUE(run.rich->base.underline);
  EXPECT_EQ(run.rich->base.size, 24);  // the record's copy stays at the default
}

}  // namespace
}  // namespace model::text_testing
