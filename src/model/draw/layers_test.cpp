#include "model/draw/layers.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/node.hpp"
#include "model/stroke.hpp"
#include "model/tx/apply.hpp"

namespace model::paint {
namespace {

using nlohmann::json;

Document with_draw(const json& draw) {
  Document doc;
  if (!draw.is_null()) AttrMap::insert(doc.attrs, "draw", draw);
  return doc;
}

TEST(BrushMode, StrokeOnlyWhenTheWordSaysSo) {
  struct Case {
    json draw;  // null: no "draw"
    bool stroke;
  };
  const Case cases[] = {
      {nullptr, false},
      {{{"brush", "  STROKE \t"}}, true},
      {{{"brush", "Stroke"}}, true},
      {{{"brush", "stroke!"}}, false},
      {{{"brush", 1}}, false},
      {{{"brush", "Fill"}}, false},
      {{{"other", "stroke"}}, false},
      {"stroke", false},
      {json::array({"stroke"}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(brush_mode_is_stroke(with_draw(c.draw)), c.stroke) << c.draw.dump();
  }
}

TEST(BrushMode, SettingItIsOneTransactionOrNothing) {
  EXPECT_FALSE(set_brush_mode(Document{}, false, std::nullopt).has_value());

  struct Case {
    json draw;
    json after;
  };
  const Case cases[] = {
      {nullptr, {{"brush", "Stroke"}}},
      {{{"brush", "fill"}, {"size", 3}}, {{"brush", "Stroke"}, {"size", 3}}},
      {5, {{"brush", "Stroke"}}},
  };
  for (const Case& c : cases) {
    const Document doc = with_draw(c.draw);
    const auto tx = set_brush_mode(doc, true, SharedText("agent"));
    ASSERT_TRUE(tx.has_value()) << c.draw.dump();
    EXPECT_EQ(tx->label.view(), "Paint Brush: Stroke");
    EXPECT_EQ(tx->owner, SharedText("agent"));
    ASSERT_EQ(tx->ops.size(), 1u);
    const auto applied = tx::apply(doc, *tx);
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(*applied->document.attrs.get("draw"), c.after) << c.draw.dump();
    EXPECT_TRUE(brush_mode_is_stroke(applied->document));
    EXPECT_FALSE(set_brush_mode(applied->document, true, std::nullopt).has_value());
    const auto back = set_brush_mode(applied->document, false, std::nullopt);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->label.view(), "Paint Brush: Fill");
  }
}

TEST(DrawnObjects, Builders) {
  const Subtree layer = new_paint_layer("Ink");
  ASSERT_EQ(layer.entries.size(), 1u);
  const Node& l = *layer.entries[0].node;
  EXPECT_EQ(l.name.view(), "Ink");
  ASSERT_NE(l.kind.get<NodeKind::PaintLayer>(), nullptr);
  EXPECT_EQ(l.kind.get<NodeKind::PaintLayer>()->opacity, 1.0);
  EXPECT_EQ(layer.entries[0].uuid.version(), 4);

  const Paint fill = Paint::solid(Rgba{0.2f, 0.4f, 0.6f, 1});
  const BrushStroke stroke =
      BrushStroke::make("pencil", {BrushPoint{0, 0}, BrushPoint{5, 5}}, 3, 10);
  const Subtree b = brush_stroke_node(stroke, fill);
  const Node& bn = *b.entries[0].node;
  EXPECT_EQ(bn.name.view(), "Stroke");
  EXPECT_EQ(*bn.kind.get<NodeKind::BrushStroke>()->stroke, stroke);
  EXPECT_EQ(*bn.paints, std::vector<Paint>{fill});
  EXPECT_TRUE(bn.strokes->empty());

  const geom::BezPath spine{geom::PathEl::move_to({0, 0}), geom::PathEl::line_to({9, 3})};
  const Subtree s = spine_node(spine, fill, 7);
  const Node& sn = *s.entries[0].node;
  EXPECT_EQ(sn.name.view(), "Brush stroke");
  EXPECT_EQ(*sn.kind.get<NodeKind::Path>()->elements, spine);
  EXPECT_EQ(sn.kind.get<NodeKind::Path>()->fill_rule, geom::FillRule::NonZero);
  EXPECT_TRUE(sn.paints->empty());
  ASSERT_EQ(sn.strokes->size(), 1u);
  const Stroke& st = (*sn.strokes)[0];
  EXPECT_EQ(st.paint, fill);
  EXPECT_EQ(st.width, 7);
  EXPECT_EQ(st.cap, LineCap::Round);
  EXPECT_EQ(st.join, LineJoin::Round);
  EXPECT_EQ(*sn.attrs.get("brushSpine"), json(true));

  // Every builder takes a fresh id and a fresh UUID.
  EXPECT_NE(layer.entries[0].id, b.entries[0].id);
  EXPECT_NE(b.entries[0].id, s.entries[0].id);
  EXPECT_NE(b.entries[0].uuid, s.entries[0].uuid);
}

TEST(PaintLayersIn, DepthFirstLastChildFirst) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const Subtree a = new_paint_layer("A");
  const Subtree group =
      Subtree::make(std::make_shared<const Node>(Node::make("G", NodeKind::Tag::Group)));
  const Subtree b = new_paint_layer("B");
  const Subtree frame =
      Subtree::make(std::make_shared<const Node>(Node::make("F", NodeKind::Tag::Frame)));
  const Subtree d = new_paint_layer("D");
  const Subtree c = new_paint_layer("C");
  const Subtree rect =
      Subtree::make(std::make_shared<const Node>(Node::make("R", NodeKind::Tag::Rect)));
  const Subtree nested = new_paint_layer("inside A");
  const auto id = [](const Subtree& s) { return s.entries[0].id; };
  tx::Tx tx = tx::Tx::make("Build");
  tx.push(tx::TxOp::Insert{Parent::page(page), a.entries, 0});
  tx.push(tx::TxOp::Insert{Parent::page(page), group.entries, 1});
  tx.push(tx::TxOp::Insert{Parent::node(id(group)), b.entries, 0});
  tx.push(tx::TxOp::Insert{Parent::node(id(group)), frame.entries, 1});
  tx.push(tx::TxOp::Insert{Parent::node(id(frame)), d.entries, 0});
  tx.push(tx::TxOp::Insert{Parent::page(page), c.entries, 2});
  tx.push(tx::TxOp::Insert{Parent::page(page), rect.entries, 3});
  tx.push(tx::TxOp::Insert{Parent::node(id(a)), nested.entries, 0});  // not searched
  const auto applied = tx::apply(doc, tx);
  ASSERT_TRUE(applied.has_value());
  EXPECT_EQ(paint_layers_in(applied->document, page),
            (std::vector<NodeId>{id(c), id(d), id(b), id(a)}));
  EXPECT_TRUE(paint_layers_in(applied->document, PageId(~0ull)).empty());
  EXPECT_TRUE(paint_layers_in(Document{}, Document{}.pages[0].id).empty());
}

}  // namespace
}  // namespace model::paint
