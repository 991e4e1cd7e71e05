#include <gtest/gtest.h>
#include <pango/pango.h>

#include <algorithm>
#include <cmath>
#include <string>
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

constexpr double kEps = 1e-6;

class Lines : public ::testing::Test {
 protected:
  SharedLayout lay(const TextContent& c) { return engine_.layout(c); }
  double pango_width(const TextLayout& l, std::size_t line) {
    const LineRecord& r = l.lines[line];
    return l.paragraphs[r.layout_index]->lines[r.pango_line].logical_width / 1024.0;
  }
  TextEngine engine_;
};

TEST_F(Lines, PointTextIsAnchoredByAlignment) {
  TextContent c = TextContent::plain("Anchored");
  const double w = pango_width(*lay(c), 0);
  ASSERT_GT(w, 10.0);
  const std::pair<Align, double> cases[] = {
      {Align::Left, 0.0}, {Align::Center, -w / 2}, {Align::Right, -w}, {Align::Justify, 0.0}};
  for (const auto& [align, offset] : cases) {
    c.para.align = align;
    const SharedLayout l = lay(c);
    EXPECT_NEAR(l->lines[0].x_offset, offset, kEps);
    EXPECT_NEAR(l->x_at(0), offset, kEps);
    EXPECT_NEAR(l->x_at(c.text.size()), offset + w, 1e-3);
    EXPECT_EQ(l->lines[0].baseline, 0.0);  // point text: the anchor is on the baseline
    EXPECT_EQ(l->lines[0].available, 0.0);
  }
  // A horizontal scale stretches every x.
  c.para.align = Align::Left;
  c.horizontal_scale = 200;
  EXPECT_NEAR(lay(c)->x_at(c.text.size()), 2 * w, 1e-3);
  c.horizontal_scale = -5;  // below 1 percent counts as 1
  EXPECT_NEAR(lay(c)->scale_x, 0.01, kEps);
}

TEST_F(Lines, BaselinesSpacingAndLineHeights) {
  TextContent c = TextContent::plain("ab\ncd\nef");
  c.area = TextArea{400, 0};
  SharedLayout l = lay(c);
  ASSERT_EQ(l->lines.size(), 3u);
  EXPECT_NEAR(l->lines[0].baseline, l->lines[0].ascent, kEps);
  EXPECT_NEAR(l->lines[1].baseline - l->lines[0].baseline, 1.2 * 24, kEps);
  EXPECT_EQ(l->first_ascent, l->lines[0].ascent);
  EXPECT_EQ(l->first_descent, l->lines[0].descent);

  ParagraphFormat after;
  after.space_after = 4;
  ParagraphFormat before;
  before.space_before = 6;
  c.para_formats = {{0, after}, {1, before}};
  l = lay(c);
  EXPECT_NEAR(l->lines[1].baseline - l->lines[0].baseline, 10 + 1.2 * 24, kEps);
  EXPECT_NEAR(l->lines[2].baseline - l->lines[1].baseline, 1.2 * 24, kEps);

  // Runs of size 10 over a whole line: 12; over part of it: the base size.
  c.para_formats.clear();
  RunFormat small;
  small.size = 10;
  c.runs = {FormatRun{small, 3, 5}};
  l = lay(c);
  EXPECT_NEAR(l->lines[1].baseline - l->lines[0].baseline, 12, kEps);
  c.runs = {FormatRun{small, 3, 4}};
  l = lay(c);
  EXPECT_NEAR(l->lines[1].baseline - l->lines[0].baseline, 28.8, kEps);
  RunFormat big;
  big.size = 40;
  c.runs = {FormatRun{small, 3, 4}, FormatRun{big, 4, 5}};
  l = lay(c);
  EXPECT_NEAR(l->lines[1].baseline - l->lines[0].baseline, 48, kEps);

  // A leading wins over everything.
  c.para.leading = 30;
  l = lay(c);
  EXPECT_NEAR(l->lines[1].baseline - l->lines[0].baseline, 30, kEps);
  EXPECT_NEAR(l->lines[2].baseline - l->lines[1].baseline, 30, kEps);
}

TEST_F(Lines, VerticalAlignmentAndOverflow) {
  TextContent c = TextContent::plain("a\nb");
  c.area = TextArea{200, 100};
  c.para.leading = 20;
  const SharedLayout top = lay(c);
  const double end = top->lines[1].baseline + top->lines[1].descent;
  ASSERT_LT(end, 100);
  c.vertical_align = 2;
  SharedLayout l = lay(c);
  EXPECT_NEAR(l->lines[0].baseline - top->lines[0].baseline, 100 - end, kEps);
  EXPECT_NEAR(l->lines[1].baseline + l->lines[1].descent, 100, kEps);
  c.vertical_align = 1;
  l = lay(c);
  EXPECT_NEAR(l->lines[1].baseline - top->lines[1].baseline, (100 - end) / 2, kEps);
  EXPECT_FALSE(l->overflow);

  // Taller than the box: nothing moves up, the lines below it overflow.
  c.text = "1\n2\n3\n4\n5\n6";
  c.para.leading = 25;
  c.vertical_align = 0;
  const SharedLayout tall_top = lay(c);
  c.vertical_align = 2;
  l = lay(c);
  ASSERT_EQ(l->lines.size(), 6u);
  EXPECT_TRUE(l->overflow);
  for (std::size_t i = 0; i < l->lines.size(); ++i) {
    const LineRecord& line = l->lines[i];
    EXPECT_EQ(line.baseline, tall_top->lines[i].baseline);
    EXPECT_EQ(line.overflow, line.baseline + line.descent > 100.01) << i;
  }
  EXPECT_FALSE(l->lines[0].overflow);
  EXPECT_TRUE(l->lines[5].overflow);

  // No height limit: nothing overflows.
  c.area->height = 0;
  EXPECT_FALSE(lay(c)->overflow);
}

TEST_F(Lines, InkEndsAtTheLastVisibleCharacter) {
  const SharedLayout blanks = lay(TextContent::plain("abc \t "));
  EXPECT_NEAR(blanks->lines[0].ink_right, blanks->x_at(3), kEps);
  EXPECT_LT(blanks->lines[0].ink_right, blanks->x_at(6));
  EXPECT_EQ(blanks->lines[0].ink_left, 0.0);
  const SharedLayout nbsp = lay(TextContent::plain("abc\xC2\xA0"));
  EXPECT_NEAR(nbsp->lines[0].ink_right, nbsp->x_at(5), kEps);
  EXPECT_GT(nbsp->lines[0].ink_right, nbsp->x_at(3));
  const SharedLayout only_blanks = lay(TextContent::plain("   "));
  EXPECT_EQ(only_blanks->lines[0].ink_right, only_blanks->lines[0].ink_left);
}

TEST_F(Lines, JustifiedLastLinesMoveRightOrToTheCentre) {
  TextContent c = TextContent::plain("Short ");
  c.area = TextArea{300, 0};
  const SharedLayout left = lay(c);
  const double w = left->lines[0].ink_right - left->lines[0].ink_left;
  c.para.align = Align::JustifyRight;
  SharedLayout l = lay(c);
  EXPECT_NEAR(l->lines[0].ink_right, 300, 1e-3);
  EXPECT_NEAR(l->lines[0].x_offset, 300 - w, 1e-3);
  c.para.align = Align::JustifyCenter;
  l = lay(c);
  EXPECT_NEAR(l->lines[0].x_offset, (300 - w) / 2, 1e-3);
  // Lines that are not a paragraph's last stay where justification put them.
  c.text = "many words that will need more than one line of this box to fit";
  c.para.align = Align::JustifyRight;
  l = lay(c);
  ASSERT_GT(l->lines.size(), 1u);
  EXPECT_EQ(l->lines[0].x_offset, 0.0);
  EXPECT_GT(l->lines.back().x_offset, 0.0);
}

TEST_F(Lines, LineAtAndWrappedLines) {
  TextContent c = TextContent::plain("one two three four five six seven eight\nnext");
  c.area = TextArea{120, 0};
  const SharedLayout l = lay(c);
  ASSERT_GT(l->lines.size(), 3u);
  const LineRecord& first = l->lines[0];
  ASSERT_FALSE(first.last_in_paragraph);
  EXPECT_EQ(first.start, 0u);
  EXPECT_EQ(l->line_at(first.end), 1u);  // a wrapped line's end: the next line
  EXPECT_EQ(l->line_at(first.end - 1), 0u);
  const std::size_t para_end = c.text.find('\n');
  const std::size_t last_of_first = l->line_at(para_end);
  EXPECT_TRUE(l->lines[last_of_first].last_in_paragraph);
  EXPECT_EQ(l->lines[last_of_first].end, para_end);
  EXPECT_EQ(l->line_at(para_end + 1), last_of_first + 1);
  EXPECT_EQ(l->line_at(9999), l->lines.size() - 1);
  // Lines cover the text in order, one paragraph after the other.
  for (std::size_t i = 1; i < l->lines.size(); ++i) {
    EXPECT_GE(l->lines[i].start, l->lines[i - 1].end);
    EXPECT_GT(l->lines[i].baseline, l->lines[i - 1].baseline);
  }
  for (const LineRecord& line : l->lines) EXPECT_NEAR(line.available, 120, kEps);
}

TEST_F(Lines, HyphenatedLines) {
  TextContent c = TextContent::plain("extraordinary extraordinary extraordinary");
  c.area = TextArea{110, 0};
  c.para.hyphenate = true;
  const SharedLayout l = lay(c);
  bool any = false;
  for (const LineRecord& line : l->lines) {
    if (!line.hyphenated) continue;
    any = true;
    // The line ends before a letter, and its end lies after the drawn hyphen.
    EXPECT_NE(c.text[line.end], ' ');
    EXPECT_GT(l->x_on_line(line, line.end), l->x_on_line(line, line.end - 1));
  }
  EXPECT_TRUE(any);
  c.para.hyphenate = false;
  for (const LineRecord& line : lay(c)->lines) EXPECT_FALSE(line.hyphenated);
}

TEST_F(Lines, MissingFamiliesOnceEach) {
  TextContent c = TextContent::plain("abc");
  c.base.family = "Nope Sans";
  RunFormat other;
  other.family = "Nope Sans";
  RunFormat second;
  second.family = "Other";
  RunFormat installed;
  installed.family = "DejaVu Serif";
  c.runs = {FormatRun{other, 0, 1}, FormatRun{installed, 1, 2}, FormatRun{second, 2, 3}};
  EXPECT_EQ(lay(c)->missing_families, (std::vector<std::string>{"Nope Sans", "Other"}));
  EXPECT_TRUE(lay(TextContent::plain("x"))->missing_families.empty());
}

TEST(PathTable, PointsAndTangents) {
  using geom::PathEl;
  const PathTable line = build_path_table(
      std::vector<PathEl>{PathEl::move_to({0, 0}), PathEl::line_to({100, 0})}, false);
  EXPECT_NEAR(line.total, 100, kEps);
  EXPECT_FALSE(line.closed);
  struct Case {
    double d;
    geom::Point p;
    geom::Vec2 t;
  };
  for (const Case& c : {Case{50, {50, 0}, {1, 0}}, Case{-5, {0, 0}, {1, 0}},
                        Case{500, {100, 0}, {1, 0}}, Case{std::nan(""), {0, 0}, {1, 0}}}) {
    const PathPoint at = point_at_distance(line, c.d);
    EXPECT_NEAR(at.point.x, c.p.x, 1e-6) << c.d;
    EXPECT_NEAR(at.point.y, c.p.y, 1e-6) << c.d;
    EXPECT_NEAR(at.tangent.x, c.t.x, 1e-9) << c.d;
    EXPECT_NEAR(at.tangent.y, c.t.y, 1e-9) << c.d;
  }

  const std::vector<PathEl> square = {PathEl::move_to({0, 0}), PathEl::line_to({100, 0}),
                                      PathEl::line_to({100, 100}), PathEl::line_to({0, 100}),
                                      PathEl::close()};
  const PathTable closed = build_path_table(square, false);
  EXPECT_TRUE(closed.closed);
  EXPECT_NEAR(closed.total, 400, kEps);
  for (const Case& c :
       {Case{450, {50, 0}, {1, 0}}, Case{-50, {0, 50}, {0, -1}}, Case{150, {100, 50}, {0, 1}}}) {
    const PathPoint at = point_at_distance(closed, c.d);
    EXPECT_NEAR(at.point.x, c.p.x, 1e-6) << c.d;
    EXPECT_NEAR(at.point.y, c.p.y, 1e-6) << c.d;
    EXPECT_NEAR(at.tangent.x, c.t.x, 1e-9) << c.d;
    EXPECT_NEAR(at.tangent.y, c.t.y, 1e-9) << c.d;
  }
  // Flipped: the same outline walked the other way round.
  const PathPoint back = point_at_distance(build_path_table(square, true), 150);
  EXPECT_NEAR(back.point.x, 100, 1e-6);
  EXPECT_NEAR(back.point.y, 50, 1e-6);
  EXPECT_NEAR(back.tangent.y, -1, 1e-9);

  // A quarter circle measures to its arc length.
  const double k = 0.5522847498 * 100;
  const PathTable arc =
      build_path_table(std::vector<PathEl>{PathEl::move_to({100, 0}),
                                           PathEl::curve_to({100, k}, {k, 100}, {0, 100})},
                       false);
  EXPECT_NEAR(arc.total, M_PI * 50, 0.05);
  const PathPoint mid = point_at_distance(arc, arc.total / 2);
  EXPECT_NEAR(mid.point.x, 100 / std::sqrt(2.0), 0.05);
  EXPECT_NEAR(mid.tangent.x, -1 / std::sqrt(2.0), 1e-3);

  // Nothing to walk, or coordinates that are not finite.
  EXPECT_EQ(point_at_distance(PathTable{}, 5).tangent.x, 1.0);
  EXPECT_TRUE(
      build_path_table(std::vector<PathEl>{PathEl::move_to({0, 0}), PathEl::line_to({INFINITY, 0})},
                       false)
          .segments.empty());
}

TEST_F(Lines, TextOnAPathOverflowsPastItsEnd) {
  using geom::PathEl;
  TextContent c = TextContent::plain("abc");
  const double a = pango_width(*lay(c), 0);
  c.text = "abc\nabc\nabc";
  c.on_path = format::TextPath{{PathEl::move_to({0, 0}), PathEl::line_to({1.5 * a, 0})}, 0, false};
  SharedLayout l = lay(c);
  ASSERT_EQ(l->lines.size(), 3u);
  EXPECT_NEAR(l->lines[1].path_offset, a, 1e-6);
  EXPECT_FALSE(l->lines[0].overflow);
  EXPECT_FALSE(l->lines[1].overflow);  // drawn in part
  EXPECT_TRUE(l->lines[2].overflow);
  EXPECT_TRUE(l->overflow);

  // A start part-way along moves every line; flipped, it counts from the end.
  c.on_path->start = 0.5;
  l = lay(c);
  EXPECT_NEAR(l->path_start, 0.75 * a, 1e-6);
  c.on_path->flipped = true;
  c.on_path->start = 0.25;
  EXPECT_NEAR(lay(c)->path_start, 0.75 * 1.5 * a, 1e-6);

  // Closed, 0.75 a long: the limit is twice the length.
  c.on_path = format::TextPath{
      {PathEl::move_to({0, 0}), PathEl::line_to({0.375 * a, 0}), PathEl::close()}, 0, false};
  l = lay(c);
  EXPECT_FALSE(l->lines[1].overflow);
  EXPECT_TRUE(l->lines[2].overflow);
}

}  // namespace
}  // namespace text::layout

namespace text::layout {
namespace {

// Prose of about `bytes` bytes, no line feed.
std::string long_prose(std::size_t bytes) {
  static constexpr const char* kWords[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ",
                                           "a ",   "lazy ",  "dog, ",  "while ", "rivers ",
                                           "bend. "};
  std::string s;
  for (std::size_t i = 0; s.size() < bytes; ++i) s += kWords[(i * 5 + i / 12) % 12];
  s.resize(bytes);
  return s;
}

// Paragraphs whose widths pass what Pango can sum in 32 bits are laid out
// in pieces: an area text still wraps into the lines its box implies, with
// ink on them and every byte on some line; point text goes on along one
// baseline and is still hit.
TEST(Layout, VeryLongParagraphStillWraps) {
  TextEngine engine;
  struct Case {
    std::size_t bytes;
    double size;
  };
  for (const Case& k : {Case{200000, 24}, Case{12000, 500}}) {
    const std::string text = long_prose(k.bytes);
    // The natural width of the whole text, from a short stretch of it.
    TextContent sample = TextContent::plain(text.substr(0, 1200));
    sample.base.size = k.size;
    const SharedLayout measured = engine.layout(sample);
    const double per_byte = measured->lines[0].ink_right / 1200.0;
    // Full lines at least; at most, lines that each leave the longest word
    // (7 bytes and its blank) unused.
    const double fewest = per_byte * double(k.bytes) / 8000.0;
    const double most = per_byte * double(k.bytes) / (8000.0 - 8.0 * per_byte);
    ASSERT_GT(per_byte * double(k.bytes) * 1024.0, 2147483647.0) << "not past the limit";

    TextContent c = TextContent::plain(text);
    c.base.size = k.size;
    c.area = TextArea{8000, 0};
    const SharedLayout l = engine.layout(c);
    EXPECT_GT(double(l->lines.size()), 0.99 * fewest) << k.size;
    EXPECT_LT(double(l->lines.size()), 1.01 * most + 1) << k.size;
    ASSERT_FALSE(l->lines.empty());
    EXPECT_EQ(l->lines.front().start, 0u);
    EXPECT_EQ(l->lines.back().end, text.size());
    for (std::size_t i = 0; i < l->lines.size(); ++i) {
      const LineRecord& line = l->lines[i];
      if (i > 0) {
        ASSERT_EQ(line.start, l->lines[i - 1].end) << k.size << " line " << i;
        ASSERT_GT(line.baseline, l->lines[i - 1].baseline);
      }
      ASSERT_LE(line.ink_right, 8000 + kEps) << k.size << " line " << i;
      ASSERT_GE(line.ink_left, -kEps);
      ASSERT_EQ(line.last_in_paragraph, i + 1 == l->lines.size());
    }
    std::vector<bool> inked(l->lines.size(), false);
    for (const GlyphRun& run : l->glyph_runs()) {
      if (run.glyphs && run.glyphs.get()->num_glyphs > 0) inked[run.line] = true;
    }
    EXPECT_EQ(std::count(inked.begin(), inked.end(), true), long(l->lines.size())) << k.size;
  }

  // Point text: one baseline, pieces one after the other, hit where drawn.
  TextContent point = TextContent::plain(long_prose(12000));
  point.base.size = 500;
  const SharedLayout p = engine.layout(point);
  ASSERT_GT(p->lines.size(), 1u);
  for (std::size_t i = 1; i < p->lines.size(); ++i) {
    EXPECT_EQ(p->lines[i].baseline, p->lines[0].baseline);
    EXPECT_EQ(p->lines[i].start, p->lines[i - 1].end);
    EXPECT_NEAR(p->lines[i].ink_left, p->lines[i - 1].ink_right, 600.0);
  }
  EXPECT_EQ(p->lines.back().end, point.text.size());
  EXPECT_GT(p->lines.back().ink_right * 1024.0, 2147483647.0);
  for (std::size_t at : {std::size_t(5), std::size_t(6001), std::size_t(11990)}) {
    EXPECT_EQ(p->hit_test(p->x_at(at) + 1.0, p->lines[0].baseline), at) << at;
  }
  // Centred, the whole line is centred on the anchor.
  point.para.align = format::Align::Center;
  const SharedLayout centred = engine.layout(point);
  EXPECT_NEAR(centred->lines.front().ink_left + centred->lines.back().ink_right, 0.0, 1.0);
}

// A paragraph long enough to be shaped in pieces breaks into the lines one
// Pango layout of it makes, with indents and justification.
// A click on a point text laid out in pieces finds the nearest stop of all
// the pieces (the earliest on a tie), though it looks only at the pieces
// near the click: before, inside and after the line and at the joins.
TEST(Layout, HitTestOnALineInPiecesFindsTheNearestStop) {
  text::layout::TextEngine engine;
  TextContent point = TextContent::plain(long_prose(9000));
  point.base.size = 500;  // Pango's units then need the line cut into pieces
  const SharedLayout p = engine.layout(point);
  ASSERT_GT(p->lines.size(), 2u);
  struct Stop {
    double x;
    std::size_t offset;
  };
  std::vector<Stop> stops;  // pieces in order, each piece's stops in order
  for (std::size_t k = 0; k < p->lines.size(); ++k) {
    for (std::size_t stop : p->caret_stops(k)) stops.push_back({p->x_in_line(k, stop), stop});
  }
  std::vector<double> xs = {stops.front().x - 50, stops.back().x + 50};
  for (std::size_t k = 1; k < p->lines.size(); ++k) {
    const double join = p->x_in_line(k, p->lines[k].start);
    for (double dx : {-3.0, -0.4, 0.0, 0.4, 3.0}) xs.push_back(join + dx);
  }
  for (std::size_t i = 0; i < 200; ++i) {
    xs.push_back(stops.front().x + (stops.back().x - stops.front().x) * double(i) / 199.0 + 0.13);
  }
  for (double x : xs) {
    std::size_t expected = stops.front().offset;
    double best = std::abs(stops.front().x - x);
    for (const Stop& s : stops) {
      if (std::abs(s.x - x) < best) {
        best = std::abs(s.x - x);
        expected = s.offset;
      }
    }
    ASSERT_EQ(p->hit_test(x, p->lines[0].baseline), expected) << "at x " << x;
  }
}

TEST(Layout, PiecesBreakAsOneLayoutWould) {
  TextEngine engine;
  for (double indent : {0.0, 30.0, -20.0}) {
    TextContent c = TextContent::plain(long_prose(7000));
    c.area = TextArea{260, 0};
    c.para.first_line_indent = indent;
    c.para.left_indent = indent < 0 ? 25.0 : 0.0;
    c.para.align = format::Align::Justify;
    const SharedLayout l = engine.layout(c);
    ASSERT_GT(l->paragraphs.size(), 1u) << "not in pieces";
    const ParagraphLayout whole = engine.layout_paragraph(c, 0, 0, c.text.size());
    ASSERT_EQ(l->lines.size(), whole.lines.size()) << indent;
    for (std::size_t i = 0; i < whole.lines.size(); ++i) {
      ASSERT_EQ(l->lines[i].start, whole.lines[i].start) << indent << " line " << i;
      ASSERT_EQ(l->lines[i].end, whole.lines[i].end) << indent << " line " << i;
      const ParagraphLayout& p = *l->paragraphs[l->lines[i].layout_index];
      const double x = p.x_shift + p.lines[l->lines[i].pango_line].x_start / 1024.0;
      EXPECT_NEAR(x, whole.x_shift + whole.lines[i].x_start / 1024.0, 1e-6) << indent << " " << i;
    }
  }
}

}  // namespace
}  // namespace text::layout
