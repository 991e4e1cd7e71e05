#include "app/props/paint_edits.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace app::props {
namespace {

using model::NodeKind;
using model::paint::Linear;
using model::paint::Radial;
using model::paint::Solid;
using Tag = NodeKind::Tag;

constexpr Rgba kRed{1, 0, 0, 1};
constexpr Rgba kBlue{0, 0, 1, 1};
constexpr Rgba kBlack{0, 0, 0, 1};
constexpr Rgba kWhite{1, 1, 1, 1};

Node with(std::vector<Paint> fills, std::vector<Stroke> strokes) {
  Node n = Node::make("n", Tag::Rect);
  n.paints = std::make_shared<const std::vector<Paint>>(std::move(fills));
  n.strokes = std::make_shared<const std::vector<Stroke>>(std::move(strokes));
  return n;
}

Rgba colour_of(const Paint& p) {
  const auto* s = std::get_if<Solid>(&p.kind);
  return s ? s->color : Rgba{-1, -1, -1, -1};
}

Paint gradient(std::vector<model::paint::GradientStop> stops) {
  Paint p;
  p.kind = Linear{{0, 0}, {1, 1}, model::paint::make_stops(std::move(stops))};
  return p;
}

TEST(PaintBodies, SwapFillAndStroke) {
  // Only a red fill: no fill, one red stroke of width 1.
  Node n = with({Paint::solid(kRed)}, {});
  node_swap_fill_stroke(n);
  EXPECT_TRUE(n.paints->empty());
  ASSERT_EQ(n.strokes->size(), 1u);
  EXPECT_EQ(colour_of((*n.strokes)[0].paint), kRed);
  EXPECT_EQ((*n.strokes)[0].width, 1.0);

  // Lower blue, top red fill and a black stroke of 3: fills blue and black,
  // a red stroke of 3.
  n = with({Paint::solid(kBlue), Paint::solid(kRed)}, {Stroke::solid(kBlack, 3.0)});
  node_swap_fill_stroke(n);
  ASSERT_EQ(n.paints->size(), 2u);
  EXPECT_EQ(colour_of((*n.paints)[0]), kBlue);
  EXPECT_EQ(colour_of((*n.paints)[1]), kBlack);
  EXPECT_EQ(colour_of((*n.strokes)[0].paint), kRed);
  EXPECT_EQ((*n.strokes)[0].width, 3.0);

  // Only a stroke: it becomes the top fill.
  n = with({}, {Stroke::solid(kBlue, 4.0)});
  node_swap_fill_stroke(n);
  EXPECT_TRUE(n.strokes->empty());
  ASSERT_EQ(n.paints->size(), 1u);
  EXPECT_EQ(colour_of((*n.paints)[0]), kBlue);

  const Node bare = with({}, {});
  n = bare;
  node_swap_fill_stroke(n);
  EXPECT_EQ(n, bare);
}

TEST(PaintBodies, DefaultsAddAndPaste) {
  Stroke dashed = Stroke::solid(kRed, 5.0);
  dashed.dashes = std::make_shared<const std::vector<double>>(std::vector{4.0, 2.0});
  Node n = with({Paint::solid(kRed), Paint::solid(kBlue), Paint::solid(kRed)}, {dashed});
  node_default_fill_stroke(n);
  ASSERT_EQ(n.paints->size(), 1u);
  EXPECT_EQ(colour_of((*n.paints)[0]), kWhite);
  ASSERT_EQ(n.strokes->size(), 1u);
  EXPECT_EQ((*n.strokes)[0], Stroke::solid(kBlack, 1.0));

  // A new stroke takes the top stroke's width and a gradient's first stop
  // (black without stops).
  n = with({}, {Stroke::solid(kRed, 3.0)});
  n = [&] { Node m = n; Stroke g = (*m.strokes)[0]; g.paint = gradient({}); m.strokes = std::make_shared<const std::vector<Stroke>>(std::vector{g}); return m; }();
  node_add_stroke(n);
  ASSERT_EQ(n.strokes->size(), 2u);
  EXPECT_EQ(n.strokes->back().width, 3.0);
  EXPECT_EQ(colour_of(n.strokes->back().paint), kBlack);
  n = with({}, {});
  node_add_stroke(n);
  EXPECT_EQ(n.strokes->back().width, 1.0);
  node_add_fill(n);
  EXPECT_EQ(colour_of(n.paints->back()), (Rgba{0.85f, 0.85f, 0.85f, 1.0f}));

  // Paste onto a rectangle of properties copied from a text: the text look
  // is ignored.
  model::rich::TextRun look = model::rich::TextRun::make("abc");
  look.size = 99.0;
  CopiedProperties copied{std::make_shared<const std::vector<Paint>>(std::vector{Paint::solid(kBlue)}),
                          std::make_shared<const std::vector<Stroke>>(), 0.25,
                          model::paint::BlendMode::Multiply, look};
  Node rect = with({Paint::solid(kRed)}, {Stroke::solid(kRed, 2.0)});
  node_paste_appearance(copied, rect);
  EXPECT_EQ(rect.paints, copied.fills) << "shared, not copied";
  EXPECT_TRUE(rect.strokes->empty());
  EXPECT_EQ(rect.opacity, 0.25);
  EXPECT_EQ(rect.blend_mode, model::paint::BlendMode::Multiply);
  EXPECT_EQ(rect.kind.tag(), Tag::Rect);

  Node text = Node::make("t", NodeKind::Text{model::rich::TextRun::make("hello")});
  node_paste_appearance(copied, text);
  EXPECT_EQ(text.kind.get<NodeKind::Text>()->run.size, 99.0);
}

TEST(PaintBodies, LayerEdits) {
  struct Case {
    const char* name;
    Node before;
    bool strokes;
    std::size_t position;
    LayerOp op;
    std::function<void(const Node&)> check;
  };
  const Paint radial_empty = [] {
    Paint p;
    p.kind = Radial{{0.2, 0.2}, {0.9, 0.9}, model::paint::empty_stops()};
    return p;
  }();
  const Case cases[] = {
      {"colour at 0 of no fills adds one", with({}, {}), false, 0, {LayerOp::Colour{kRed}},
       [](const Node& n) {
         ASSERT_EQ(n.paints->size(), 1u);
         EXPECT_EQ(colour_of((*n.paints)[0]), kRed);
       }},
      {"colour at 2 of one fill changes nothing", with({Paint::solid(kBlue)}, {}), false, 2,
       {LayerOp::Colour{kRed}}, [](const Node& n) { EXPECT_EQ(colour_of((*n.paints)[0]), kBlue); }},
      {"colour on a gradient changes its first stop",
       with({gradient({{0, kBlue}, {1, kWhite}})}, {}), false, 0, {LayerOp::Colour{kRed}},
       [](const Node& n) {
         const auto& stops = *std::get<Linear>((*n.paints)[0].kind).stops;
         EXPECT_EQ(stops[0].color, kRed);
         EXPECT_EQ(stops[1].color, kWhite);
       }},
      {"kind 1 on a radial without stops is black", with({radial_empty}, {}), false, 0,
       {LayerOp::Kind{1}}, [](const Node& n) { EXPECT_EQ(colour_of((*n.paints)[0]), kBlack); }},
      {"kind 3 on red is a radial red to white", with({Paint::solid(kRed)}, {}), false, 0,
       {LayerOp::Kind{3}}, [](const Node& n) {
         const auto& r = std::get<Radial>((*n.paints)[0].kind);
         EXPECT_EQ(r.start, (geom::Point{0.5, 0.5}));
         EXPECT_EQ(r.end, (geom::Point{1.0, 0.5}));
         ASSERT_EQ(r.stops->size(), 2u);
         EXPECT_EQ((*r.stops)[0].color, kRed);
         EXPECT_EQ((*r.stops)[1].color, kWhite);
       }},
      {"kind 2 on a radial keeps stops and resets geometry",
       with({[] { Paint p; p.kind = Radial{{0.1, 0.1}, {0.3, 0.3}, model::paint::make_stops({{0, kBlue}})}; return p; }()}, {}),
       false, 0, {LayerOp::Kind{2}}, [](const Node& n) {
         const auto& l = std::get<Linear>((*n.paints)[0].kind);
         EXPECT_EQ(l.start, (geom::Point{0.0, 0.5}));
         EXPECT_EQ(l.end, (geom::Point{1.0, 0.5}));
         EXPECT_EQ((*l.stops)[0].color, kBlue);
       }},
      {"kind 2 on a linear changes nothing", with({gradient({{0, kBlue}})}, {}), false, 0,
       {LayerOp::Kind{2}}, [](const Node& n) {
         EXPECT_EQ((*n.paints)[0], gradient({{0, kBlue}}));
       }},
      {"remove at 0 takes the top stroke whole",
       with({}, {Stroke::solid(kBlue, 1), Stroke::solid(kRed, 2)}), true, 0, {LayerOp::Remove{}},
       [](const Node& n) {
         ASSERT_EQ(n.strokes->size(), 1u);
         EXPECT_EQ((*n.strokes)[0].width, 1.0);
       }},
      {"opacity 150 gives 1", with({Paint::solid(kRed)}, {}), false, 0, {LayerOp::Opacity{150}},
       [](const Node& n) { EXPECT_EQ((*n.paints)[0].opacity, 1.0f); }},
      {"opacity -20 gives 0", with({Paint::solid(kRed)}, {}), false, 0, {LayerOp::Opacity{-20}},
       [](const Node& n) { EXPECT_EQ((*n.paints)[0].opacity, 0.0f); }},
      {"blend 14 changes nothing", with({Paint::solid(kRed)}, {}), false, 0, {LayerOp::Blend{14}},
       [](const Node& n) { EXPECT_EQ((*n.paints)[0].blend, model::paint::BlendMode::Normal); }},
      {"hide a stroke's paint", with({}, {Stroke::solid(kRed, 2)}), true, 0, {LayerOp::Hide{true}},
       [](const Node& n) { EXPECT_FALSE((*n.strokes)[0].paint.visible); }},
      {"colour on no strokes makes a black-width-1 stroke of that paint", with({}, {}), true, 0,
       {LayerOp::Colour{kBlue}}, [](const Node& n) {
         ASSERT_EQ(n.strokes->size(), 1u);
         EXPECT_EQ((*n.strokes)[0].width, 1.0);
         EXPECT_EQ(colour_of((*n.strokes)[0].paint), kBlue);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node n = c.before;
    edit_paint_layer(n, c.strokes, c.position, c.op);
    c.check(n);
  }
}

TEST(PaintBodies, ReorderStrokeAttributesAndWidth) {
  Node n = with({Paint::solid(kRed), Paint::solid(kBlue), Paint::solid(kWhite)}, {});
  node_move_paint_layer(n, false, 0, 2);  // the top one to the bottom
  EXPECT_EQ(colour_of((*n.paints)[0]), kWhite);
  EXPECT_EQ(colour_of((*n.paints)[2]), kBlue);
  const Node before = n;
  node_move_paint_layer(n, false, 0, 3);
  EXPECT_EQ(n, before);

  // Position 1 changes the lower of two strokes and leaves a single one alone.
  Node two = with({}, {Stroke::solid(kRed, 1), Stroke::solid(kBlue, 1)});
  Node one = with({}, {Stroke::solid(kRed, 1)});
  for (Node* x : {&two, &one}) {
    node_set_stroke_attr(*x, 1, {StrokeAttr::Cap{7}});
    node_set_stroke_attr(*x, 1, {StrokeAttr::StartArrow{9}});
    node_set_stroke_attr(*x, 1, {StrokeAttr::ArrowScale{0.2}});
  }
  EXPECT_EQ((*two.strokes)[0].cap, model::paint::LineCap::Square);
  EXPECT_EQ((*two.strokes)[0].start_arrow, model::paint::ArrowKind::Bar);
  EXPECT_EQ((*two.strokes)[0].arrow_scale, 1.0);
  EXPECT_EQ((*two.strokes)[1].cap, model::paint::LineCap::Butt);
  EXPECT_EQ(one, with({}, {Stroke::solid(kRed, 1)}));

  Node w = with({}, {Stroke::solid(kRed, 0.5)});
  node_set_stroke_width(w, 0, {-1.0, NumberEdit::Step});
  EXPECT_EQ((*w.strokes)[0].width, 0.0);
  node_set_stroke_width(w, 0, {3.0, NumberEdit::Absolute});
  EXPECT_EQ((*w.strokes)[0].width, 3.0);
  node_set_stroke_width(w, 0, {0.0, NumberEdit::Divide});
  EXPECT_EQ((*w.strokes)[0].width, 3.0) << "an infinite width never reaches the document";
}

}  // namespace
}  // namespace app::props
