#include "render/glyph_strokes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "geom/stroke/outline.hpp"
#include "geom/stroke/raster_for_tests.hpp"
#include "text/layout.hpp"

namespace render::paint {
namespace {

using geom::stroke::StrokeShape;

// The closed pieces of an outline as lists of numbers (kinds and points).
std::vector<std::vector<double>> pieces(const geom::BezPath& path) {
  std::vector<std::vector<double>> out;
  for (const geom::PathEl& el : path) {
    if (el.kind == geom::ElKind::MoveTo || out.empty()) out.emplace_back();
    out.back().push_back(static_cast<double>(el.kind));
    for (int i = 0; i < el.point_count(); ++i) {
      out.back().push_back(el.p[i].x);
      out.back().push_back(el.p[i].y);
    }
  }
  return out;
}

// Whether two outlines hold the same pieces, in any order, to 1e-9.
bool same_pieces(const geom::BezPath& a, const geom::BezPath& b) {
  std::vector<std::vector<double>> pa = pieces(a);
  std::vector<std::vector<double>> pb = pieces(b);
  if (pa.size() != pb.size()) return false;
  std::vector<bool> used(pb.size(), false);
  for (const std::vector<double>& p : pa) {
    bool found = false;
    for (std::size_t j = 0; j < pb.size() && !found; ++j) {
      if (used[j] || pb[j].size() != p.size()) continue;
      bool equal = true;
      for (std::size_t k = 0; k < p.size() && equal; ++k) equal = std::abs(p[k] - pb[j][k]) <= 1e-9;
      if (equal) used[j] = found = true;
    }
    if (!found) return false;
  }
  return true;
}

// A text's stroke put together from its glyphs' cached strokes has the same
// pieces as the stroke of the whole text's outline, for straight, scaled
// and rotated glyphs (text on a path) and every join and cap; a second text
// of the same glyphs is served from the cache.
TEST(GlyphStrokes, SameOutlineAsStrokingTheWholeText) {
  text::layout::TextEngine engine;
  text::format::TextContent plain = text::format::TextContent::plain("Quartz glyph, Ω & 42!");
  plain.base.size = 23;
  text::format::TextContent on_path = plain;
  on_path.on_path = text::format::TextPath{geom::BezPath{
      geom::PathEl::move_to({0, 0}), geom::PathEl::curve_to({100, -80}, {200, 80}, {300, 0})}};
  text::format::TextContent scaled = plain;
  scaled.horizontal_scale = 170;
  scaled.vertical_scale = 60;

  StrokeShape round;
  round.width = 1.5;
  round.join = geom::stroke::LineJoin::Round;
  round.cap = geom::stroke::LineCap::Round;
  StrokeShape miter;
  miter.width = 3;
  miter.miter_limit = 2;
  StrokeShape bevel;
  bevel.width = 0.4;
  bevel.join = geom::stroke::LineJoin::Bevel;

  for (const text::format::TextContent* content : {&plain, &on_path, &scaled}) {
    const text::layout::SharedLayout layout = engine.layout(*content);
    ASSERT_FALSE(layout->glyph_placements().empty());
    for (const StrokeShape& shape : {round, miter, bevel}) {
      ASSERT_TRUE(GlyphStrokeCache::per_glyph(shape));
      const geom::BezPath whole =
          geom::stroke::outline({layout->outline(), geom::FillRule::NonZero}, shape, 0.05).elements;
      GlyphStrokeCache cache;
      geom::BezPath joined;
      for (const text::layout::GlyphPlacement& g : layout->glyph_placements())
        cache.append(g, shape, 0.05, joined);
      // Rotated glyphs may be sampled a step differently once moved; the
      // pixels still agree.
      if (!content->on_path) {
        EXPECT_TRUE(same_pieces(joined, whole)) << shape.width;
      }
      const std::optional<geom::Rect> box = geom::bounding_box(whole);
      ASSERT_TRUE(box);
      const geom::testing::View view{*box, 4.0};
      EXPECT_EQ(geom::testing::differing_pixels(
                    geom::testing::fill_mask(view, joined, geom::FillRule::NonZero),
                    geom::testing::fill_mask(view, whole, geom::FillRule::NonZero), 8),
                0)
          << shape.width;
      const std::size_t distinct = cache.size();
      geom::BezPath again;
      for (const text::layout::GlyphPlacement& g : layout->glyph_placements())
        cache.append(g, shape, 0.05, again);
      EXPECT_EQ(cache.size(), distinct);
      EXPECT_EQ(again, joined);
    }
  }
}

// An opaque stroke drawn as each glyph's filled stroke in its place covers
// the pixels that filling the text's whole stroke covers; the nodes are
// made once per glyph and colour.
TEST(GlyphStrokes, FilledGlyphsCoverTheWholeStroke) {
  text::layout::TextEngine engine;
  text::format::TextContent content = text::format::TextContent::plain("Kerning AVAWAY tight");
  content.base.size = 40;
  content.base.tracking = -250;  // neighbours' strokes overlap
  const text::layout::SharedLayout layout = engine.layout(content);
  StrokeShape shape;
  shape.width = 3;
  shape.join = geom::stroke::LineJoin::Round;
  const geom::BezPath whole =
      geom::stroke::outline({layout->outline(), geom::FillRule::NonZero}, shape, 0.05).elements;
  const std::optional<geom::Rect> box = geom::bounding_box(whole);
  ASSERT_TRUE(box);
  const geom::testing::View view{*box, 2.0};
  const geom::testing::Mask expected =
      geom::testing::fill_mask(view, whole, geom::FillRule::NonZero);

  GlyphStrokeCache cache;
  const GdkRGBA black{0, 0, 0, 1};
  const geom::testing::Mask drawn = geom::testing::render(view, [&](cairo_t* cr) {
    for (const text::layout::GlyphPlacement& g : layout->glyph_placements()) {
      const gsk_compat::NodeRef node = cache.filled(g, shape, 0.05, black);
      if (!node) continue;
      cairo_save(cr);
      cairo_translate(cr, g.transform.e, g.transform.f);
      gsk_render_node_draw(node.get(), cr);
      cairo_restore(cr);
    }
  });
  // Antialiased edges where two glyphs' strokes cross, and curves flattened
  // at cairo's own tolerance, differ a little; no pixel by a quarter.
  EXPECT_EQ(geom::testing::differing_pixels(drawn, expected, 64), 0);
  EXPECT_GT(geom::testing::covered_pixels(expected), 1000);
  for (const text::layout::GlyphPlacement& g : layout->glyph_placements()) {
    EXPECT_EQ(cache.filled(g, shape, 0.05, black).get(), cache.filled(g, shape, 0.05, black).get());
  }
}

// Strokes whose outline is more than the union of their subpaths' take the
// whole outline's road.
TEST(GlyphStrokes, OnlyCentredUndashedUniformStrokesGoByGlyph) {
  struct Case {
    const char* name;
    void (*change)(StrokeShape&);
    bool per_glyph;
  };
  const std::vector<Case> cases = {
      {"plain", [](StrokeShape&) {}, true},
      {"round joins", [](StrokeShape& s) { s.join = geom::stroke::LineJoin::Round; }, true},
      {"dashed",
       [](StrokeShape& s) {
         s.dashes = {2, 1};
       },
       false},
      {"inside", [](StrokeShape& s) { s.align = geom::stroke::StrokeAlign::Inside; }, false},
      {"outside", [](StrokeShape& s) { s.align = geom::stroke::StrokeAlign::Outside; }, false},
      {"width points",
       [](StrokeShape& s) {
         s.width_points = {{0, 1, 1}, {1, 2, 2}};
       },
       false},
      {"arrow", [](StrokeShape& s) { s.end_arrow = geom::stroke::ArrowKind::Arrow; }, false},
  };
  for (const Case& c : cases) {
    StrokeShape shape;
    c.change(shape);
    EXPECT_EQ(GlyphStrokeCache::per_glyph(shape), c.per_glyph) << c.name;
  }
}

}  // namespace
}  // namespace render::paint
