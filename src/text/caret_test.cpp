#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include <string>
#include <vector>

#include "text/layout.hpp"
#include "text/test_support.hpp"

namespace text::layout {
namespace {

using format::TextArea;
using Stops = std::vector<std::size_t>;

class Carets : public ::testing::Test {
 protected:
  SharedLayout wrapped() {
    TextContent c = TextContent::plain("alpha beta gamma delta epsilon\nzeta");
    c.area = TextArea{130, 0};
    return engine_.layout(c);
  }
  TextEngine engine_;
};

TEST_F(Carets, CaretsAtLineAndParagraphEnds) {
  const SharedLayout l = wrapped();
  ASSERT_GT(l->lines.size(), 2u);
  const LineRecord& first = l->lines[0];
  const LineRecord& second = l->lines[1];
  ASSERT_FALSE(first.last_in_paragraph);
  const auto [top, bottom] = l->caret_line(first.end);
  EXPECT_NEAR(top.x, l->x_in_line(1, second.start), 1e-9);
  EXPECT_NEAR(top.y, second.baseline - second.ascent, 1e-9);
  EXPECT_NEAR(bottom.y, second.baseline + second.descent, 1e-9);

  const std::size_t para_end = l->content.text.find('\n');
  const std::size_t k = l->line_at(para_end);
  const auto [ptop, pbottom] = l->caret_line(para_end);
  EXPECT_NEAR(ptop.x, l->lines[k].ink_right, 1e-9);
  EXPECT_NEAR(ptop.y, l->lines[k].baseline - l->lines[k].ascent, 1e-9);
  const geom::Rect r = l->caret_rect(para_end);
  EXPECT_EQ(r.width(), 0.0);
  EXPECT_NEAR(r.height(), l->lines[k].ascent + l->lines[k].descent, 1e-9);
  // Past the end: the end of the last line.
  EXPECT_EQ(l->caret_line(9999), l->caret_line(l->content.text.size()));
}

TEST_F(Carets, StopsFollowGraphemes) {
  const SharedLayout l = wrapped();
  const LineRecord& first = l->lines[0];
  const Stops stops = l->caret_stops(0);
  EXPECT_EQ(stops.front(), first.start);
  EXPECT_EQ(stops.back(), first.end - 1);  // the wrapped end belongs to the next line
  EXPECT_EQ(stops.size(), first.end - first.start);
  const std::size_t last = l->lines.size() - 1;
  EXPECT_EQ(l->caret_stops(last).back(), l->content.text.size());
  EXPECT_TRUE(l->caret_stops(999).empty());

  const SharedLayout accent = engine_.layout(TextContent::plain("xe\xCC\x81y"));
  EXPECT_EQ(accent->caret_stops(0), (Stops{0, 1, 4, 5}));
  const SharedLayout empty = engine_.layout(TextContent::plain("a\n\nb"));
  EXPECT_EQ(empty->caret_stops(1), Stops{2});
}

TEST_F(Carets, HitTesting) {
  const SharedLayout l = wrapped();
  const LineRecord& first = l->lines[0];
  const LineRecord& last = l->lines.back();
  EXPECT_EQ(l->hit_test(-50, -100), 0u);                      // above and left: the start
  EXPECT_EQ(l->hit_test(1000, -100), first.end - 1);          // above, right: its last stop
  EXPECT_EQ(l->hit_test(-50, 1e6), last.start);               // below the last line
  EXPECT_EQ(l->hit_test(1000, 1e6), l->content.text.size());  // below, right: the end
  // Inside a line, the nearest stop.
  const double x2 = l->x_at(2);
  const double x3 = l->x_at(3);
  EXPECT_EQ(l->hit_test(x2 + (x3 - x2) * 0.4, first.baseline), 2u);
  EXPECT_EQ(l->hit_test(x2 + (x3 - x2) * 0.6, first.baseline), 3u);
  // The y picks the first line whose bottom is at or below it.
  const LineRecord& second = l->lines[1];
  EXPECT_EQ(l->hit_test(-1, first.baseline + first.descent + 0.5), second.start);

  // Lines outside the box are never hit.
  TextContent c = TextContent::plain("one\ntwo\nthree");
  c.area = TextArea{200, 30};
  const SharedLayout boxed = engine_.layout(c);
  ASSERT_TRUE(boxed->lines[1].overflow);
  EXPECT_EQ(boxed->hit_test(-5, 1000), 0u);
  c.area->height = 1;
  EXPECT_EQ(engine_.layout(c)->hit_test(0, 0), c.text.size());
}

// The nearest stop found per run by bisection equals the nearest of all
// stops, first stop on a tie: in mixed directions, with ligatures, with
// negative letter spacing and at the line's ends.
TEST_F(Carets, HitTestingMatchesEveryStop) {
  const std::vector<std::pair<std::string, double>> cases = {
      {"plain words and office fluff", 0.0},
      {"abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D world \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 end", 0.0},
      {"squeezed tight", -700.0},
      {"e\xCC\x81te\xCC\x81 ok", 0.0},
  };
  for (const auto& [text, tracking] : cases) {
    TextContent c = TextContent::plain(text);
    c.base.tracking = tracking;
    const SharedLayout l = engine_.layout(c);
    const Stops stops = l->caret_stops(0);
    const LineRecord& line = l->lines[0];
    for (double x = line.ink_left - 20; x <= line.ink_right + 20; x += 0.37) {
      std::size_t expected = stops.front();
      double best = std::abs(l->x_in_line(0, stops.front()) - x);
      for (std::size_t stop : stops) {
        const double d = std::abs(l->x_in_line(0, stop) - x);
        if (d < best) {
          best = d;
          expected = stop;
        }
      }
      ASSERT_EQ(l->hit_test(x, line.baseline), expected) << text << " at x " << x;
    }
  }
}

// A click finds its line by bisection: for every height, above, between,
// inside and below the lines, in area text with paragraphs of different
// sizes, a paragraph shaped in pieces, a box that overflows and point text
// in pieces, it gives what walking the lines from the top gives.
TEST_F(Carets, HitTestingFindsTheLineAsAWalkFromTheTop) {
  std::string prose;
  for (int i = 0; i < 700; ++i) prose += i % 9 == 0 ? "Wide words " : "and more ";
  TextContent area = TextContent::plain("Short one.\nA second paragraph, long enough to wrap twice "
                                        "in a narrow box of text.\n\n" + prose + "\nEnd.");
  area.area = TextArea{160, 0};
  format::RunFormat large = area.base;
  large.size = 30;
  area.set_format(3, 9, large);  // a taller line
  TextContent boxed = area;
  boxed.area = TextArea{160, 300};  // most lines overflow
  TextContent point = TextContent::plain(prose.substr(0, 5000));
  point.base.size = 400;  // the line is cut into pieces
  for (const TextContent* c : {&area, &boxed, &point}) {
    const SharedLayout l = engine_.layout(*c);
    ASSERT_GT(l->lines.size(), 2u);
    const double top = l->lines.front().baseline - 50;
    const double bottom = l->lines.back().baseline + 50;
    for (double y = top; y <= bottom; y += (bottom - top) / 97.0) {
      // The walk: the first usable line reaching y, else the last usable.
      std::optional<std::size_t> chosen, last;
      for (std::size_t k = 0; k < l->lines.size(); ++k) {
        const LineRecord line = l->lines[k];
        if (line.overflow) continue;
        last = k;
        if (line.baseline + line.descent >= y) {
          chosen = k;
          break;
        }
      }
      if (!chosen) chosen = last;
      ASSERT_TRUE(chosen);
      // Its baseline's pieces, and their nearest stop, the earliest on a tie.
      std::size_t first = *chosen;
      while (first > 0 && !l->lines[first - 1].overflow &&
             l->lines[first - 1].paragraph == l->lines[first].paragraph &&
             l->lines[first - 1].baseline == l->lines[first].baseline) {
        --first;
      }
      const double x = 37.3;
      std::size_t expected = 0;
      double best = std::numeric_limits<double>::infinity();
      for (std::size_t k = first; k < l->lines.size(); ++k) {
        const LineRecord line = l->lines[k];
        if (k > first && (line.overflow || line.paragraph != l->lines[first].paragraph ||
                          line.baseline != l->lines[first].baseline)) {
          break;
        }
        for (std::size_t stop : l->caret_stops(k)) {
          const double d = std::abs(l->x_in_line(k, stop) - x);
          if (d < best) {
            best = d;
            expected = stop;
          }
        }
      }
      ASSERT_EQ(l->hit_test(x, y), expected) << "at y " << y;
    }
  }
}

TEST_F(Carets, SelectionQuads) {
  const SharedLayout l = engine_.layout(TextContent::plain("first para\nsecond"));
  const LineRecord& a = l->lines[0];
  const LineRecord& b = l->lines[1];
  const auto quads = l->selection_quads(14, 3);  // either order
  ASSERT_EQ(quads.size(), 2u);
  // The first paragraph's line runs on past its break: a small block more.
  EXPECT_NEAR(quads[0][0].x, l->x_at(3), 1e-9);
  EXPECT_NEAR(quads[0][1].x, l->x_at(10) + 0.3 * 24, 1e-9);
  EXPECT_NEAR(quads[0][0].y, a.baseline - a.ascent, 1e-9);
  EXPECT_NEAR(quads[0][2].y, a.baseline + a.descent, 1e-9);
  EXPECT_EQ(quads[0][3].x, quads[0][0].x);
  EXPECT_NEAR(quads[1][0].x, l->x_in_line(1, 11), 1e-9);
  EXPECT_NEAR(quads[1][1].x, l->x_at(14), 1e-9);
  EXPECT_NEAR(quads[1][0].y, b.baseline - b.ascent, 1e-9);

  EXPECT_TRUE(l->selection_quads(4, 4).empty());
  const auto to_end = l->selection_quads(0, 10);  // stops at the break: no block
  ASSERT_EQ(to_end.size(), 1u);
  EXPECT_NEAR(to_end[0][1].x, l->x_at(10), 1e-9);

  // An empty line inside the selection shows only the block.
  const SharedLayout e = engine_.layout(TextContent::plain("a\n\nb"));
  const auto blocks = e->selection_quads(2, 4);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_NEAR(blocks[0][1].x - blocks[0][0].x, 0.3 * 24, 1e-9);
}

TEST_F(Carets, OnAPathTheyFollowTheCurve) {
  TextContent c = TextContent::plain("abcdef");
  c.on_path = format::TextPath{
      {geom::PathEl::move_to({0, 0}), geom::PathEl::line_to({300, 300})}, 0, false};
  const SharedLayout l = engine_.layout(c);
  const geom::Rect r = l->caret_rect(3);
  EXPECT_GT(r.width(), 1.0);
  EXPECT_GT(r.height(), 1.0);
  // The caret crosses the path at the caret's distance along it.
  const auto [top, bottom] = l->caret_line(3);
  const double d = l->x_at(3);
  const LineRecord& line = l->lines[0];
  const double s = 1 / std::sqrt(2.0);
  const geom::Point on_path{d * s, d * s};
  const double t = line.ascent / (line.ascent + line.descent);
  EXPECT_NEAR(top.x + (bottom.x - top.x) * t, on_path.x, 1e-6);
  EXPECT_NEAR(top.y + (bottom.y - top.y) * t, on_path.y, 1e-6);
  // A click next to a character's place on the path hits it.
  for (std::size_t k = 0; k <= 6; ++k) {
    const double dk = l->x_at(k);
    EXPECT_EQ(l->hit_test(dk * s + 2, dk * s - 2), k) << k;
  }
  const auto quads = l->selection_quads(1, 4);
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_NEAR(quads[0][0].x - quads[0][3].x, quads[0][3].y - quads[0][0].y, 1e-6);
}

}  // namespace
}  // namespace text::layout
