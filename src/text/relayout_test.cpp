#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "text/layout.hpp"
#include "text/test_support.hpp"

namespace text::layout {
namespace {

using format::Align;
using format::FormatRun;
using format::ParagraphFormat;
using format::RunFormat;
using format::TextArea;

auto fields(const LineRecord& l) {
  return std::tuple(l.start, l.end, l.paragraph, l.baseline, l.ascent, l.descent, l.ink_left,
                    l.ink_right, l.available, l.path_offset, l.pango_line, l.x_offset,
                    l.layout_index, l.last_in_paragraph, l.hyphenated, l.overflow);
}

auto fields(const PangoLineRecord& l) {
  return std::tuple(l.logical_x, l.logical_width, l.ascent, l.descent, l.start, l.end, l.ink_end,
                    l.x_start, l.x_ink_end, l.x_end);
}

// The line holding an offset by the rule, one line after the other: the
// first line the offset is before, or inside, or at the end of as a
// paragraph's end.
std::size_t line_by_scan(const TextLayout& l, std::size_t offset) {
  for (std::size_t i = 0; i < l.lines.size(); ++i) {
    const LineRecord line = l.lines[i];
    if (offset < line.start) return i == 0 ? 0 : i - 1;
    if (offset < line.end || (offset == line.end && line.last_in_paragraph)) return i;
  }
  return l.lines.empty() ? 0 : l.lines.size() - 1;
}

// Everything a layout tells, exactly: an edited layout must be the one a
// fresh engine makes.
void expect_same(const TextLayout& got, const TextLayout& want) {
  EXPECT_EQ(got.content, want.content);
  ASSERT_EQ(got.paragraph_starts(), want.paragraph_starts());
  ASSERT_EQ(got.paragraphs.size(), want.paragraphs.size());
  for (std::size_t t = 0; t < got.paragraphs.size(); ++t) {
    const ParagraphLayout& a = *got.paragraphs[t];
    const ParagraphLayout& b = *want.paragraphs[t];
    EXPECT_EQ(got.shaped(t)->pango_text(), want.shaped(t)->pango_text()) << t;
    EXPECT_EQ(a.format, b.format) << t;
    EXPECT_EQ(a.x_shift, b.x_shift) << t;
    ASSERT_EQ(a.lines.size(), b.lines.size()) << t;
    for (std::size_t k = 0; k < a.lines.size(); ++k) {
      EXPECT_EQ(fields(a.lines[k]), fields(b.lines[k])) << t << " " << k;
    }
  }
  ASSERT_EQ(got.lines.size(), want.lines.size());
  for (std::size_t k = 0; k < got.lines.size(); ++k) {
    EXPECT_EQ(fields(got.lines[k]), fields(want.lines[k])) << "line " << k;
  }
  // Walking the lines gives what reading them by index gives.
  std::size_t walked = 0;
  for (const LineRecord& line : got.lines) {
    ASSERT_LT(walked, got.lines.size());
    EXPECT_EQ(fields(line), fields(got.lines[walked])) << "line " << walked;
    ++walked;
  }
  EXPECT_EQ(walked, got.lines.size());
  for (std::size_t offset = 0; offset <= got.content.text.size() + 1; ++offset) {
    EXPECT_EQ(got.line_at(offset), line_by_scan(want, offset)) << "offset " << offset;
  }
  EXPECT_EQ(got.overflow, want.overflow);
  EXPECT_EQ(got.first_ascent, want.first_ascent);
  EXPECT_EQ(got.first_descent, want.first_descent);
  EXPECT_EQ(got.missing_families, want.missing_families);
  EXPECT_EQ(got.metrics.size(), want.metrics.size());
  EXPECT_EQ(got.bounds(), want.bounds());
}

// Five paragraphs (one empty) with a run across a line feed, kerning,
// paragraph formats with space around them and a family no font has.
TextContent sample() {
  TextContent c = TextContent::plain(
      "First paragraph, long enough to wrap in a narrow box.\nSecond one.\n\nFourth paragraph "
      "has a larger run that goes on\ninto the fifth paragraph here.\nLast words.");
  const std::size_t run = c.text.find("larger");
  RunFormat big;
  big.size = 31;
  big.underline = true;
  c.runs.push_back(FormatRun{big, run, c.text.find("fifth")});
  RunFormat odd;
  odd.family = "No Such Family";
  c.runs.push_back(FormatRun{odd, c.text.find("Last"), c.text.find("Last") + 4});
  c.kerns[3] = 120;
  c.kerns[c.text.find("words") + 2] = -80;
  ParagraphFormat spaced;
  spaced.space_before = 5;
  spaced.space_after = 3.3;
  c.para_formats[1] = spaced;
  ParagraphFormat centred;
  centred.align = Align::JustifyCenter;
  centred.space_before = 7.1;
  centred.first_line_indent = 12;
  c.para_formats[4] = centred;
  return c;
}

struct Edit {
  const char* name;
  std::string from;  // replaced from the first occurrence of this
  std::size_t length;
  std::string inserted;
  bool whole_text = false;
};

const Edit kEdits[] = {
    {"insert inside a paragraph", "one.", 0, " more words, and then"},
    {"delete inside a paragraph", "long enough ", 12, ""},
    {"split a paragraph", "has a", 0, "\n"},
    {"join two", "\ninto", 1, " "},
    {"edit the first paragraph", "First", 5, "Opening"},
    {"edit the last paragraph", "words.", 6, "words, and a few more to wrap once."},
    {"append at the end", "", 0, " The end.", true},
    {"paste paragraphs", "Second", 0, "One\nTwo\n\nThree "},
    {"delete across paragraphs", "enough", 45, ""},
    {"type into the empty paragraph", "\n\n", 1, "\nNow full"},
    {"type inside the run across paragraphs", "goes on", 4, "runs and goes"},
    {"empty a paragraph", "Second one.", 11, ""},
};

// Applies the edit where its text is found (whole_text: at the end).
bool apply(TextContent& c, const Edit& e) {
  const std::size_t at = e.whole_text ? c.text.size() : c.text.find(e.from);
  if (at == std::string::npos || at + e.length > c.text.size()) return false;
  c.replace_range(at, at + e.length, e.inserted);
  return true;
}

struct Frame {
  const char* name;
  std::optional<TextArea> area;
  std::uint8_t vertical_align;
};

const Frame kFrames[] = {
    {"point text", std::nullopt, 0},
    {"area text growing with its text", TextArea{190, 0}, 0},
    {"area text in the middle of a box it overflows", TextArea{170, 120}, 1},
    {"area text at the bottom of a tall box", TextArea{230, 900}, 2},
};

TEST(Relayout, AnEditedLayoutIsTheFreshLayout) {
  for (const Frame& frame : kFrames) {
    TextContent base = sample();
    base.area = frame.area;
    base.vertical_align = frame.vertical_align;
    TextEngine engine;
    for (const Edit& edit : kEdits) {
      SCOPED_TRACE(std::string(frame.name) + ": " + edit.name);
      TextContent edited = base;
      ASSERT_TRUE(apply(edited, edit));
      (void)engine.layout(base);
      const EngineStats before = engine.stats();
      // Handed over, as the canvas hands over what it builds.
      const SharedLayout got = engine.layout(TextContent(edited));
      EXPECT_EQ(engine.stats().relayouts, before.relayouts + 1);
      TextEngine fresh;
      expect_same(*got, *fresh.layout(edited));
    }
  }
}

// Edits one after the other, each relaid from the one before, end where
// a fresh layout of the last text does.
TEST(Relayout, ChainedEditsEndWhereAFreshLayoutDoes) {
  TextContent c = sample();
  c.area = TextArea{200, 300};
  c.vertical_align = 1;
  TextEngine engine;
  (void)engine.layout(c);
  for (const Edit& edit : kEdits) (void)apply(c, edit);
  // Clearing everything and typing again goes through an empty text.
  TextContent cleared = c;
  cleared.replace_range(0, cleared.text.size(), "");
  const SharedLayout empty = engine.layout(cleared);
  TextEngine fresh;
  expect_same(*empty, *fresh.layout(cleared));
  cleared.replace_range(0, 0, "Typed\nagain");
  expect_same(*engine.layout(cleared), *fresh.layout(cleared));
  for (const Edit& edit : kEdits) {
    if (apply(c, edit)) (void)engine.layout(c);
  }
  expect_same(*engine.layout(c), *fresh.layout(c));
}

// Where the formats outside the edited paragraphs change too, or a
// paragraph grows past what is shaped whole, the layout starts afresh and is
// still the fresh one.
TEST(Relayout, ChangesAroundTheEditAreNotTakenOver) {
  struct Case {
    const char* name;
    void (*change)(TextContent&);
    bool relaid;
  };
  const Case cases[] = {
      {"a format over untouched paragraphs",
       [](TextContent& c) {
         RunFormat f;
         f.size = 40;
         c.set_format(0, 5, f);
       },
       false},
      {"a format after the edit",
       [](TextContent& c) {
         RunFormat f;
         f.style = "Bold";
         c.set_format(c.text.size() - 4, c.text.size() - 1, f);
       },
       false},
      {"a paragraph format of an untouched paragraph",
       [](TextContent& c) { c.para_formats[0].space_after = 9; }, false},
      {"kerning after the edit", [](TextContent& c) { c.kerns[c.text.size() - 2] = 300; }, false},
      {"a mark before the edit",
       [](TextContent& c) { c.marks.push_back(format::TextMark{0, 3, std::nullopt, std::nullopt, 1}); },
       false},
      {"a paragraph too long to shape whole",
       [](TextContent& c) { c.replace_range(0, 0, std::string(3 * TextEngine::kAreaPiece, 'x')); },
       false},
      {"the same formats moved along with the text",
       [](TextContent& c) { c.replace_range(c.text.find("Second"), c.text.find("Second"), "A"); },
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TextContent c = sample();
    c.area = TextArea{190, 0};
    TextEngine engine;
    (void)engine.layout(c);
    c.replace_range(c.text.find("one."), c.text.find("one."), "more ");
    k.change(c);
    const EngineStats before = engine.stats();
    const SharedLayout got = engine.layout(c);
    EXPECT_EQ(engine.stats().relayouts - before.relayouts, k.relaid ? 1u : 0u);
    TextEngine fresh;
    expect_same(*got, *fresh.layout(c));
  }
}

// Threaded boxes each lay out the rest of the text: an edit in the first
// box moves what the others hold, and each box is what a fresh engine makes.
TEST(Relayout, EditsAcrossThreadedBoxes) {
  TextContent c = sample();
  c.text += "\nA sixth paragraph to spill into the third box.\nAnd a seventh.";
  const BoxSize boxes[] = {{180, 90}, {180, 90}, {240, 400}};
  TextEngine engine;
  (void)engine.layout_threaded(c, boxes);
  const Edit edits[] = {
      {"grow the first box's text", "Second", 0, "Many more words pushed along. "},
      {"shrink it", "First paragraph, long enough to wrap", 37, "Short"},
      {"split in the last box", "And a", 0, "\n"},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    ASSERT_TRUE(apply(c, edit));
    const auto got = engine.layout_threaded(c, boxes);
    TextEngine fresh;
    const auto want = fresh.layout_threaded(c, boxes);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].first, want[k].first) << k;
      expect_same(*got[k].second, *want[k].second);
    }
  }
  EXPECT_GT(engine.stats().relayouts, 0u);
}

}  // namespace
}  // namespace text::layout
