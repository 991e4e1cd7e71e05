#include <gtest/gtest.h>

#include <functional>

#include "render/paint.hpp"
#include "render/pixels_for_tests.hpp"
#include "render/scene.hpp"
#include "render/test_support.hpp"
#include "text/layout.hpp"

namespace render::paint {
namespace {

using namespace render::testing;

model::Paint hidden(model::Paint p) {
  p.visible = false;
  return p;
}

TEST(TextColour, TopmostVisibleFillDecides) {
  model::paint::Linear fade;
  fade.stops = model::paint::make_stops({{0, rgb(0, 1, 0)}, {1, rgb(1, 1, 1)}});
  model::Paint gradient;
  gradient.kind = fade;
  model::Paint faint = model::Paint::solid(rgb(1, 0, 0, 0.5f));
  faint.opacity = 4;  // alpha clamps at 1
  model::Paint none = model::Paint::solid(rgb(0, 0, 1));
  none.opacity = 0;
  const model::Paint red = model::Paint::solid(rgb(1, 0, 0));
  const model::Paint blue = model::Paint::solid(rgb(0, 0, 1));
  model::paint::Linear no_stops;
  model::Paint empty_gradient;
  empty_gradient.kind = no_stops;
  struct Case {
    const char* name;
    std::vector<model::Paint> fills;
    model::Rgba expected;
  };
  const std::vector<Case> cases = {
      {"last visible wins", {red, blue}, rgb(0, 0, 1)},
      {"hidden skipped", {red, hidden(blue)}, rgb(1, 0, 0)},
      {"no fills: black", {}, rgb(0, 0, 0)},
      {"gradient: first stop", {gradient}, rgb(0, 1, 0)},
      {"alpha times opacity, clamped", {faint}, rgb(1, 0, 0, 1)},
      {"opacity 0 keeps its colour at alpha 0", {none}, rgb(0, 0, 1, 0)},
      {"gradient without stops: black", {red, empty_gradient}, rgb(0, 0, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_colour(with_paints(text("a"), c.fills)), c.expected) << c.name;
  }
}

TEST(GlyphString, OneGlyphWithItsAdvanceInPangoUnits) {
  text::layout::GlyphPlacement g;
  g.glyph = 42;
  g.advance = 0.5;
  PangoGlyphString* s = glyph_string(g);
  ASSERT_EQ(s->num_glyphs, 1);
  EXPECT_EQ(s->glyphs[0].glyph, 42u);
  EXPECT_EQ(s->glyphs[0].geometry.width, 512);
  EXPECT_EQ(s->glyphs[0].geometry.x_offset, 0);
  pango_glyph_string_free(s);
  g.advance = 1e12;
  s = glyph_string(g);
  EXPECT_EQ(s->glyphs[0].geometry.width, std::numeric_limits<std::int32_t>::max());
  pango_glyph_string_free(s);
}

class TextPainting : public ::testing::Test {
 protected:
  NodeRef paint(const Node& node, geom::Point origin = {10, 10}) {
    b = DocBuilder();
    b.add(at(node, geom::Affine::translate(origin.x, origin.y)));
    PaintContext::set_document(context, b.doc);
    scene = scene::Scene::build(b.doc, b.page, *context.text);
    return render_items(context, scene.items, 1.0);
  }
  // Counts pixels of the image that pass the test.
  static int count(const Pixels& px, const std::function<bool(const Pixel&)>& test) {
    int n = 0;
    for (int y = 0; y < px.height; ++y) {
      for (int x = 0; x < px.width; ++x) n += test(px.at(x, y)) ? 1 : 0;
    }
    return n;
  }
  static int count_nodes(GskRenderNode* node, GskRenderNodeType type) {
    if (!node) return 0;
    int n = gsk_render_node_get_node_type(node) == type ? 1 : 0;
    switch (gsk_render_node_get_node_type(node)) {
      case GSK_CONTAINER_NODE:
        for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i) {
          n += count_nodes(gsk_container_node_get_child(node, i), type);
        }
        break;
      case GSK_TRANSFORM_NODE:
        n += count_nodes(gsk_transform_node_get_child(node), type);
        break;
      case GSK_OPACITY_NODE:
        n += count_nodes(gsk_opacity_node_get_child(node), type);
        break;
      default:
        break;
    }
    return n;
  }
  DocBuilder b;
  PaintContext context = PaintContext::make();
  scene::Scene scene;
};

TEST_F(TextPainting, GlyphsInTheTextColour) {
  const Pixels px = draw_node(
      paint(with_paints(text("Hello", 40),
                        {model::Paint::solid(rgb(1, 0, 0)), model::Paint::solid(rgb(0, 0, 1))}))
          .get(),
      200, 80);
  EXPECT_GT(count(px, [](const Pixel& p) { return p.b > 200 && p.r < 30; }), 100);
  EXPECT_EQ(count(px, [](const Pixel& p) { return p.r > 60; }), 0);
}

TEST_F(TextPainting, StrokeWithoutFillOutlinesTheGlyphsAndDropsUnderlines) {
  Node t = text("O", 60);
  model::rich::TextRun& run = t.kind.get_mut<NodeKind::Text>()->run;
  run.rich_mut().base.underline = true;
  t = with_stroke(with_paints(t, {hidden(model::Paint::solid(rgb(0, 0, 0)))}),
                  stroke(rgb(0, 0.5f, 0), 2));
  // The origin is the first baseline: the O rises above it.
  NodeRef node = paint(t, {10, 80});
  EXPECT_EQ(count_nodes(node.get(), GSK_TEXT_NODE), 0);
  const Pixels px = draw_node(node.get(), 120, 100);
  EXPECT_GT(count(px, [](const Pixel& p) { return p.g > 100; }), 50);
  // The inside of the O stays empty: only its outline is drawn, left and
  // right of the centre on its row.
  const geom::Rect& bb = scene.items[0].bounds;
  const int cx = int((bb.x0 + bb.x1) / 2), cy = int((bb.y0 + bb.y1) / 2);
  ASSERT_TRUE(bb.x0 >= 0 && bb.y0 >= 0 && bb.x1 <= px.width && bb.y1 <= px.height)
      << bb.x0 << " " << bb.y0 << " " << bb.x1 << " " << bb.y1;
  EXPECT_EQ(px.at(cx, cy).a, 0);
  int outline_left = 0, outline_right = 0;
  for (int x = 0; x < px.width; ++x) {
    if (px.at(x, cy).g > 100) ++(x < cx ? outline_left : outline_right);
  }
  EXPECT_GT(outline_left, 0);
  EXPECT_GT(outline_right, 0);

  // With a fill as well: glyphs, underline and stroke.
  Node both = with_paints(t, {model::Paint::solid(rgb(0, 0, 0))});
  NodeRef filled = paint(both);
  EXPECT_GE(count_nodes(filled.get(), GSK_TEXT_NODE), 1);
  EXPECT_GE(count_nodes(filled.get(), GSK_COLOR_NODE), 1);
}

TEST_F(TextPainting, InvisibleFillStillMakesGlyphs) {
  model::Paint clear = model::Paint::solid(rgb(1, 0, 0));
  clear.opacity = 0;
  NodeRef node = paint(with_paints(text("abc"), {clear}));
  GskRenderNode* glyphs = find_node(node.get(), GSK_TEXT_NODE);
  ASSERT_TRUE(glyphs);
  EXPECT_EQ(gsk_text_node_get_color(glyphs)->alpha, 0.0f);
}

TEST_F(TextPainting, RunColoursWinOverTheFillAndUnderlinesFollowTheText) {
  Node t = text("redblack", 40);
  model::rich::RichText& rich = t.kind.get_mut<NodeKind::Text>()->run.rich_mut();
  model::CharFormat red;
  red.fill = rgb(1, 0, 0);
  red.underline = true;
  rich.runs = std::make_shared<const std::vector<model::rich::Run>>(
      std::vector<model::rich::Run>{{0, 3, red}});
  rich.base.underline = true;
  const Pixels px = draw_node(paint(with_fill(t, rgb(0, 0, 1))).get(), 300, 80);
  EXPECT_GT(count(px, [](const Pixel& p) { return p.r > 200 && p.b < 30; }), 50);
  EXPECT_GT(count(px, [](const Pixel& p) { return p.b > 200 && p.r < 30; }), 50);
}

TEST_F(TextPainting, TextOnAPathIsOneNodePerGlyph) {
  Node t = text("twenty glyphs here!!", 12);
  auto tp = std::make_shared<model::rich::TextPath>();
  tp->path = std::make_shared<const geom::BezPath>(geom::BezPath{
      geom::PathEl::move_to({0, 100}), geom::PathEl::curve_to({100, 0}, {300, 0}, {400, 100})});
  t.kind.get_mut<NodeKind::Text>()->run.rich_mut().on_path = tp;
  NodeRef node = paint(t);
  EXPECT_EQ(count_nodes(node.get(), GSK_TEXT_NODE), 18);  // two spaces have no ink
  // One per drawn glyph, one for the item.
  EXPECT_EQ(count_nodes(node.get(), GSK_TRANSFORM_NODE), 19);
}

TEST_F(TextPainting, OnlyComplexTextStrokesDependOnTheZoom) {
  (void)paint(with_stroke(text("a"), stroke(rgb(0, 0, 0), 1)));
  EXPECT_FALSE(needs_zoom_level(scene.items[0]));
  model::Stroke profile = stroke(rgb(0, 0, 0), 1);
  profile.width_profile = model::paint::WidthProfile::TaperEnd;
  (void)paint(with_stroke(text("a"), profile));
  EXPECT_TRUE(needs_zoom_level(scene.items[0]));
}

}  // namespace
}  // namespace render::paint
