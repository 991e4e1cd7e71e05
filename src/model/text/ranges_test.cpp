// The range operations of a TextRun on small, hand-made texts; the random
// sequences against the per-byte model are in ranges_property_test.cpp.

#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "model/text/text_testing.hpp"

namespace model::text_testing {
namespace {

using rich::KernMap;
using rich::ParaFormatMap;
using rich::TextAlign;

// "bold italic plain": bold over 0..4, italic over 5..11.
TextRun styled() {
  TextRun run = TextRun::make("bold italic plain");
  set_runs(run,
           {rich::Run{0, 4, with_style(run, "Bold")}, rich::Run{5, 11, with_style(run, "Italic")}});
  return run;
}

TEST(TextRunRanges, NewTextTakesTheFormatOfTheCharacterItFollowsOrReplaces) {
  struct Case {
    const char* what;
    std::uint64_t start, end;
    const char* style_of_new_text;
  };
  const Case cases[] = {
      {"insert at the start of a bold word", 0, 0, "Bold"},
      {"insert at the end of a bold word", 4, 4, "Bold"},
      {"insert after the space following bold", 5, 5, "Regular"},
      {"replace a selection starting on italic", 5, 13, "Italic"},
      {"replace a selection starting on plain", 11, 17, "Regular"},
      {"insert past the end", 99, 99, "Regular"},
  };
  for (const Case& c : cases) {
    TextRun run = styled();
    const std::uint64_t at = std::min<std::uint64_t>(c.start, run.text.size());
    run.replace_range(c.start, c.end, "XY");
    EXPECT_EQ(run.char_format_at(at).style.view(), c.style_of_new_text) << c.what;
    EXPECT_EQ(run.char_format_at(at + 1).style.view(), c.style_of_new_text) << c.what;
    EXPECT_EQ(broken_invariant(run), "") << c.what;
  }
}

TEST(TextRunRanges, OffsetsAreClampedAndSnappedToCharacters) {
  struct Case {
    const char* what;
    const char* text;
    std::uint64_t start, end;
    const char* result;
  };
  const Case cases[] = {
      {"end before start inserts at start", "0123456789abcdefghij", 10, 2,
       "0123456789XYabcdefghij"},
      {"both past the end append", "abc", 50, 60, "abcXY"},
      {"start inside a two-byte character", "a\xC3\xA9z", 2, 3, "aXYz"},
      {"end inside a two-byte character", "a\xC3\xA9z", 0, 2, "XY\xC3\xA9z"},
      {"start inside a four-byte character", "\xF0\x9F\x98\x80!", 3, 3, "XY\xF0\x9F\x98\x80!"},
  };
  for (const Case& c : cases) {
    TextRun run = TextRun::make(c.text);
    set_runs(run, {rich::Run{0, run.text.size(), with_style(run, "Bold")}});  // not plain
    run.replace_range(c.start, c.end, "XY");
    EXPECT_EQ(run.text.view(), c.result) << c.what;
    EXPECT_EQ(broken_invariant(run), "") << c.what;
  }
}

TEST(TextRunRanges, NoChangeKeepsTheRecordsShared) {
  TextRun run = styled();
  const TextRun before = run;
  run.replace_range(3, 3, "");
  EXPECT_TRUE(SharedText::same(run.text, before.text));
  EXPECT_EQ(run.rich, before.rich);

  run.set_text(std::string(before.text.view()));
  EXPECT_EQ(run.rich, before.rich);

  // A plain text never builds runs: the short path only swaps the text.
  TextRun plain = TextRun::make("hello");
  plain.set_text("help");
  EXPECT_EQ(plain.text.view(), "help");
  EXPECT_EQ(plain.rich, rich::RichText::shared_default());
}

TEST(TextRunRanges, RetypingAWordKeepsTheFormatsAroundIt) {
  TextRun run = styled();
  run.set_text("bold italics plain");  // one letter added inside the italic word
  EXPECT_EQ(describe_runs(run), describe_runs([] {
              TextRun want = TextRun::make("bold italics plain");
              set_runs(want, {rich::Run{0, 4, with_style(want, "Bold")},
                              rich::Run{5, 12, with_style(want, "Italic")}});
              return want;
            }()));
}

TEST(TextRunRanges, ParagraphFormatsFollowTheirParagraphs) {
  const ParaFormat centre = aligned(TextAlign::Center);
  const ParaFormat right = aligned(TextAlign::Right);
  struct Case {
    const char* what;
    std::uint64_t start, end;
    const char* replacement;
    ParaFormatMap expected;
  };
  // "one\ntwo\nthree": paragraph 1 centred, paragraph 2 right.
  const Case cases[] = {
      {"deleting a paragraph with the line feed before it moves the later one up",
       3,
       7,
       "",
       {{1, right}}},
      {"deleting it with its own line feed leaves the merged one the first format",
       4,
       8,
       "",
       {{1, centre}}},
      {"Return inside a formatted paragraph copies its format",
       5,
       5,
       "\n",
       {{1, centre}, {2, centre}, {3, right}}},
      {"pasting two paragraphs into it copies it twice",
       5,
       5,
       "a\nb\nc",
       {{1, centre}, {2, centre}, {3, centre}, {4, right}}},
      {"joining two paragraphs keeps the first one's format", 7, 8, "", {{1, centre}}},
      {"Return in an unformatted paragraph moves the rest down",
       1,
       1,
       "\n",
       {{2, centre}, {3, right}}},
  };
  for (const Case& c : cases) {
    TextRun run = TextRun::make("one\ntwo\nthree");
    set_paras(run, {{1, centre}, {2, right}});
    run.replace_range(c.start, c.end, c.replacement);
    EXPECT_EQ(*run.rich->para_formats, c.expected) << c.what;
    EXPECT_EQ(broken_invariant(run), "") << c.what;
  }
}

TEST(TextRunRanges, KernsFollowTheirCharacters) {
  struct Case {
    const char* what;
    std::uint64_t start, end;
    const char* replacement;
    KernMap expected;
  };
  // "abcdefgh" with kerns at 2, 4 and 6.
  const Case cases[] = {
      {"a kern strictly inside the deleted bytes is dropped", 3, 5, "", {{2, 1}, {4, 3}}},
      {"a kern at the start stays, later ones move back", 2, 3, "", {{2, 1}, {3, 2}, {5, 3}}},
      {"insertion moves the kerns after it", 3, 3, "XY", {{2, 1}, {6, 2}, {8, 3}}},
      {"a kern at the end of the deleted bytes lands on the kept one", 2, 4, "", {{2, 2}, {4, 3}}},
      {"a kern that would land on offset 0 is dropped", 0, 2, "", {{2, 2}, {4, 3}}},
  };
  for (const Case& c : cases) {
    TextRun run = TextRun::make("abcdefgh");
    set_kerns(run, {{2, 1}, {4, 2}, {6, 3}});
    run.replace_range(c.start, c.end, c.replacement);
    EXPECT_EQ(*run.rich->kerns, c.expected) << c.what;
  }
}

TEST(TextRunRanges, BytesToRunsAndBack) {
  TextRun run = TextRun::make("abcdef");
  const CharFormat base = run.base_char_format();
  const CharFormat bold = with_style(run, "Bold");

  run.set_byte_formats(std::vector<CharFormat>{bold, bold, bold, bold, base, base});
  EXPECT_EQ(describe_runs(run), "[0,4) Sans Serif/Bold/24pt/trk0; ");
  EXPECT_EQ(run.byte_formats()[3], bold);

  // Two runs that touch with the same format become one on normalising.
  set_runs(run, {rich::Run{0, 2, bold}, rich::Run{2, 4, bold}, rich::Run{4, 9, base}});
  run.normalise();
  EXPECT_EQ(describe_runs(run), "[0,4) Sans Serif/Bold/24pt/trk0; ");

  run.set_byte_formats(std::vector<CharFormat>(6, base));
  EXPECT_TRUE(run.rich->runs->empty());

  // Overlapping runs made by hand: the later run wins, as per byte.
  set_runs(run, {rich::Run{0, 4, bold}, rich::Run{2, 3, with_size(run, 9)}});
  run.normalise();
  EXPECT_EQ(broken_invariant(run), "");
  EXPECT_EQ(run.char_format_at(2).size, 9);
  EXPECT_EQ(run.char_format_at(3), bold);
}

TEST(TextRunRanges, FormatAtAnOffsetAndFamilies) {
  TextRun empty = TextRun::make("");
  EXPECT_EQ(empty.char_format_at(5), empty.base_char_format());

  TextRun run = TextRun::make("0123456789");
  CharFormat serif = run.base_char_format();
  serif.family = SharedText("Serif");
  CharFormat mono = serif;
  mono.family = SharedText("Mono");
  set_runs(run, {rich::Run{2, 4, serif}, rich::Run{6, 7, mono}, rich::Run{9, 10, serif}});
  EXPECT_EQ(run.char_format_at(100), serif);  // lowered to the last byte
  EXPECT_EQ(run.char_format_at(5), run.base_char_format());

  const auto families = run.families();
  ASSERT_EQ(families.size(), 3u);
  EXPECT_EQ(families[0].view(), "Sans Serif");
  EXPECT_EQ(families[1].view(), "Serif");
  EXPECT_EQ(families[2].view(), "Mono");
}

TEST(TextRunRanges, TextThatIsNotUtf8IsRepaired) {
  TextRun run = styled();
  run.replace_range(0, 0, "\xFF\xC3");
  EXPECT_TRUE(base::is_valid_utf8(run.text.view()));
  EXPECT_EQ(broken_invariant(run), "");
  run.set_text("x\xE2\x82");
  EXPECT_TRUE(base::is_valid_utf8(run.text.view()));
}

}  // namespace
}  // namespace model::text_testing
