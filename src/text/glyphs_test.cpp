#include <gtest/gtest.h>
#include <pango/pango.h>

#include <string>
#include <vector>

#include "text/layout.hpp"
#include "text/test_support.hpp"

namespace text::layout {
namespace {

using format::FormatRun;
using format::Rgba;
using format::RunFormat;
using format::TextArea;

class Glyphs : public ::testing::Test {
 protected:
  TextEngine engine_;
};

TEST_F(Glyphs, RunsAndPlacementsFollowTheText) {
  TextContent c = TextContent::plain("Hello");
  RunFormat red = c.base;
  red.fill = Rgba{1, 0, 0, 0.5f};
  c.runs = {FormatRun{red, 2, 4}};
  const SharedLayout l = engine_.layout(c);

  const std::vector<GlyphRun> runs = l->glyph_runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text_start, 0u);
  for (std::size_t i = 1; i < runs.size(); ++i) EXPECT_EQ(runs[i].text_start, runs[i - 1].text_end);
  EXPECT_EQ(runs.back().text_end, 5u);
  EXPECT_FALSE(runs[0].color);
  ASSERT_TRUE(runs[1].color);
  EXPECT_EQ(*runs[1].color, (Rgba{1, 0, 0, 1}));  // alpha is the object's business
  EXPECT_NEAR(runs[1].x, l->x_at(2), 1e-6);
  EXPECT_EQ(runs[1].y, 0.0);
  EXPECT_NE(runs[1].font.get(), nullptr);
  EXPECT_EQ(runs[1].glyphs.get()->num_glyphs, 2);

  const std::vector<GlyphPlacement>& placed = l->glyph_placements();
  EXPECT_EQ(&placed, &l->glyph_placements());  // built once
  ASSERT_EQ(placed.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(placed[i].transform.e, l->x_at(i), 1e-6) << i;
    EXPECT_EQ(placed[i].transform.f, 0.0);
    EXPECT_NEAR(placed[i].advance, l->x_at(i + 1) - l->x_at(i), 1e-6);
    EXPECT_EQ(placed[i].color.has_value(), i == 2 || i == 3);
  }
}

TEST_F(Glyphs, RiseAndScale) {
  TextContent c = TextContent::plain("ab");
  RunFormat up = c.base;
  up.baseline_shift = 5;
  c.runs = {FormatRun{up, 1, 2}};
  c.vertical_scale = 200;
  c.horizontal_scale = 150;
  const SharedLayout l = engine_.layout(c);
  const auto runs = l->glyph_runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].y, 0.0);
  EXPECT_NEAR(runs[1].y, -10.0, 1e-9);  // raised by 5, doubled
  EXPECT_EQ(runs[1].scale_x, 1.5);
  const auto& placed = l->glyph_placements();
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].transform.a, 1.5);
  EXPECT_EQ(placed[0].transform.d, 2.0);
  EXPECT_NEAR(placed[1].transform.f, -10.0, 1e-9);
}

TEST_F(Glyphs, MissingGlyphsAreNeitherPlacedNorOutlined) {
  // Only the DejaVu fonts exist here, and none has this ideograph.
  const SharedLayout l =
      engine_.layout(TextContent::plain("a\xE4\xB8\xAD"
                                        "b"));
  EXPECT_EQ(l->glyph_placements().size(), 2u);
  EXPECT_EQ(l->glyph_outlines().size(), 2u);
  // Blanks have no ink: no outline, but a placement.
  const SharedLayout blank = engine_.layout(TextContent::plain("a b"));
  EXPECT_EQ(blank->glyph_placements().size(), 3u);
  EXPECT_EQ(blank->glyph_outlines().size(), 2u);
}

TEST_F(Glyphs, OverflowingLinesGiveNothing) {
  TextContent c = TextContent::plain("Hidden\nlines");
  c.area = TextArea{200, 1};
  RunFormat u = c.base;
  u.underline = true;
  c.runs = {FormatRun{u, 0, 3}};
  const SharedLayout area = engine_.layout(c);
  ASSERT_TRUE(area->lines[0].overflow);
  EXPECT_TRUE(area->glyph_runs().empty());
  EXPECT_TRUE(area->glyph_placements().empty());
  EXPECT_TRUE(area->decorations().empty());
  EXPECT_TRUE(area->glyph_outlines().empty());
  EXPECT_EQ(area->bounds(), (geom::Rect{0, 0, 200, 1}));

  // Point text past the end of its path falls back to a small box.
  TextContent p = TextContent::plain("Gone");
  p.on_path =
      format::TextPath{{geom::PathEl::move_to({0, 0}), geom::PathEl::line_to({10, 0})}, 5.0, false};
  const SharedLayout on_path = engine_.layout(p);
  ASSERT_TRUE(on_path->lines[0].overflow);
  EXPECT_TRUE(on_path->glyph_placements().empty());
  EXPECT_EQ(on_path->bounds(), (geom::Rect{0, -on_path->first_ascent, 1, on_path->first_descent}));
}

TEST_F(Glyphs, UnderlinesAndStrikethroughs) {
  TextContent c = TextContent::plain("ab  cd");
  RunFormat u = c.base;
  u.underline = true;
  RunFormat s = c.base;
  s.strikethrough = true;
  s.baseline_shift = 5;
  s.fill = Rgba{0, 0, 1, 0.25f};
  c.runs = {FormatRun{u, 0, 4}, FormatRun{s, 4, 6}};
  const SharedLayout l = engine_.layout(c);
  const std::vector<Decoration> d = l->decorations();
  ASSERT_EQ(d.size(), 2u);
  const DecorationMetrics mu = l->decoration_metrics(u);
  const DecorationMetrics ms = l->decoration_metrics(s);
  ASSERT_GT(mu.underline_thickness, 0.0);
  // Blanks inside a line are underlined.
  EXPECT_EQ(d[0].kind, DecorationKind::Underline);
  EXPECT_NEAR(d[0].rect.x0, 0.0, 1e-9);
  EXPECT_NEAR(d[0].rect.x1, l->x_at(4), 1e-6);
  const double hu = std::max(mu.underline_thickness, 0.5) / 2;
  EXPECT_NEAR(d[0].rect.y0, -mu.underline_position - hu, 1e-9);
  EXPECT_NEAR(d[0].rect.y1, -mu.underline_position + hu, 1e-9);
  EXPECT_FALSE(d[0].color);
  // The strikethrough is raised with its text and keeps the fill's alpha.
  EXPECT_EQ(d[1].kind, DecorationKind::Strikethrough);
  const double hs = std::max(ms.strikethrough_thickness, 0.5) / 2;
  EXPECT_NEAR(d[1].rect.y0, -5 - ms.strikethrough_position - hs, 1e-9);
  EXPECT_NEAR(d[1].rect.x0, l->x_at(4), 1e-6);
  EXPECT_EQ(d[1].color, (std::optional<Rgba>(Rgba{0, 0, 1, 0.25f})));

  // The blanks that end a line are not.
  TextContent trailing = TextContent::plain("ab  ");
  trailing.base.underline = true;
  const SharedLayout t = engine_.layout(trailing);
  ASSERT_EQ(t->decorations().size(), 1u);
  EXPECT_NEAR(t->decorations()[0].rect.x1, t->x_at(2), 1e-6);

  // A format Pango did not measure falls back to proportions of its size.
  RunFormat other;
  other.size = 50;
  EXPECT_EQ(l->decoration_metrics(other), (DecorationMetrics{-5, 2.5, 15, 2.5}));
}

TEST_F(Glyphs, MarksHighlightAndUnderline) {
  TextContent c = TextContent::plain("preedit");
  c.marks = {format::TextMark{1, 4, Rgba{1, 1, 0, 1}, std::nullopt, 2},
             format::TextMark{4, 6, std::nullopt, Rgba{0, 1, 0, 1}, 3}};
  TextLayout l = engine_.layout_flow(c, split_paragraphs(c.text),
                                     std::vector<std::uint64_t>{paragraph_key(c, {0, 0, 7})});
  // A font that reports no thickness still gets visible bars.
  for (auto& [key, m] : l.metrics) m.underline_thickness = 0;
  const DecorationMetrics m = l.decoration_metrics(c.base);
  const std::vector<Decoration> d = l.decorations();
  ASSERT_EQ(d.size(), 4u);
  const LineRecord& line = l.lines[0];
  EXPECT_EQ(d[0].kind, DecorationKind::Highlight);
  EXPECT_EQ(d[0].rect, (geom::Rect{l.x_at(1), line.baseline - line.ascent, l.x_at(4),
                                   line.baseline + line.descent}));
  const double c0 = line.baseline - m.underline_position;
  EXPECT_EQ(d[1].kind, DecorationKind::Underline);
  EXPECT_NEAR(d[1].rect.y0, c0 - 0.25, 1e-9);
  EXPECT_NEAR(d[1].rect.y1, c0 + 0.25, 1e-9);
  EXPECT_NEAR(d[2].rect.y0, c0 + 1.0 - 0.25, 1e-9);  // two thicknesses lower
  EXPECT_FALSE(d[1].color);
  EXPECT_FALSE(d[2].color);
  // Style 3: only the low bar, in the mark's colour.
  EXPECT_NEAR(d[3].rect.y0, c0 + 1.0 - 0.25, 1e-9);
  EXPECT_EQ(d[3].color, (std::optional<Rgba>(Rgba{0, 1, 0, 1})));
  EXPECT_NEAR(d[3].rect.x0, l.x_at(4), 1e-6);
}

TEST_F(Glyphs, OutlinesByColour) {
  TextContent c = TextContent::plain("aXbXc");
  RunFormat red = c.base;
  red.fill = Rgba{1, 0, 0, 1};
  red.underline = true;
  c.runs = {FormatRun{red, 1, 2}, FormatRun{red, 3, 4}};
  c.marks = {format::TextMark{0, 1, Rgba{0, 0, 1, 1}, std::nullopt, 0}};
  const SharedLayout l = engine_.layout(c);
  const std::vector<ColoredPath> groups = l->outlines_by_color();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_FALSE(groups[0].first);  // "a" came first
  EXPECT_EQ(groups[1].first, (std::optional<Rgba>(Rgba{1, 0, 0, 1})));
  // The red group holds two glyphs and two underline rectangles; the mark's
  // highlight is left out.
  const auto closes = [](const geom::BezPath& p) {
    return std::count_if(p.begin(), p.end(),
                         [](const geom::PathEl& e) { return e.kind == geom::ElKind::ClosePath; });
  };
  const std::vector<ColoredPath> glyphs = l->glyph_outlines();
  ASSERT_EQ(glyphs.size(), 5u);
  EXPECT_EQ(closes(groups[1].second), closes(glyphs[1].second) + closes(glyphs[3].second) + 2);
  EXPECT_EQ(closes(groups[0].second),
            closes(glyphs[0].second) + closes(glyphs[2].second) + closes(glyphs[4].second));

  geom::BezPath all = l->outline();
  std::size_t sum = 0;
  for (const auto& g : glyphs) sum += g.second.size();
  EXPECT_EQ(all.size(), sum);

  std::vector<ColoredPath> manual;
  const geom::BezPath one = {geom::PathEl::move_to({0, 0})};
  push_by_color(manual, std::nullopt, one);
  push_by_color(manual, Rgba{1, 0, 0, 1}, one);
  push_by_color(manual, std::nullopt, one);
  push_by_color(manual, Rgba{1, 0, 0, 0.5f}, one);
  ASSERT_EQ(manual.size(), 3u);
  EXPECT_EQ(manual[0].second.size(), 2u);
}

TEST_F(Glyphs, Bounds) {
  const SharedLayout point = engine_.layout(TextContent::plain("Hxg"));
  const geom::Rect b = point->bounds();
  EXPECT_EQ(b, *geom::bounding_box(point->outline()));
  EXPECT_LT(b.y0, -10);  // ink above the baseline
  EXPECT_GT(b.y1, 2);    // the descender of g
  EXPECT_GE(b.x0, 0);
  EXPECT_LE(b.x1, point->x_at(3) + 1e-6);
  const SharedLayout blanks = engine_.layout(TextContent::plain("   "));
  EXPECT_EQ(blanks->bounds(), (geom::Rect{0, -blanks->first_ascent, 1, blanks->first_descent}));

  TextContent a = TextContent::plain("one\ntwo");
  a.area = TextArea{120, 0};
  const SharedLayout area = engine_.layout(a);
  EXPECT_EQ(area->bounds(),
            (geom::Rect{0, 0, 120, area->lines[1].baseline + area->lines[1].descent}));
  a.area->height = 7;
  EXPECT_EQ(engine_.layout(a)->bounds(), (geom::Rect{0, 0, 120, 7}));
}

TEST_F(Glyphs, GlyphsOnAPath) {
  TextContent c = TextContent::plain("abcabc");
  const double w = engine_.layout(TextContent::plain("abc"))->x_at(3);
  c.on_path = format::TextPath{
      {geom::PathEl::move_to({0, 0}), geom::PathEl::line_to({0, 1.5 * w})}, 0, false};
  const SharedLayout l = engine_.layout(c);
  EXPECT_TRUE(l->glyph_runs().empty());
  EXPECT_TRUE(l->decorations().empty());
  const auto& placed = l->glyph_placements();
  ASSERT_GT(placed.size(), 3u);
  ASSERT_LT(placed.size(), 6u);  // glyphs whose centre lies past the end are dropped
  for (const GlyphPlacement& g : placed) {
    // Along a downward path the glyph's x axis points down, its y axis left.
    EXPECT_NEAR(g.transform.a, 0, 1e-9);
    EXPECT_NEAR(g.transform.b, 1, 1e-9);
    EXPECT_NEAR(g.transform.c, -1, 1e-9);
    EXPECT_NEAR(g.transform.d, 0, 1e-9);
    EXPECT_NEAR(g.transform.e, 0, 1e-9);
    EXPECT_LE(g.transform.f + g.advance / 2, 1.5 * w + 0.01 + 1e-9);
  }
  EXPECT_TRUE(l->overflow);
}

}  // namespace
}  // namespace text::layout
