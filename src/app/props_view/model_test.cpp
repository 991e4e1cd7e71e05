#include "app/props_view/model.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/props_view/model_testing.hpp"
#include "model/design_token.hpp"
#include "model/paint.hpp"

namespace app::props_view {
namespace {

using model::Node;
using model::NodeId;
using model::NodeKind;
using testing_doc::Doc;
using model::tx::Tx;
using Tag = NodeKind::Tag;

const PropsSection* section(const PropsModel& m, std::string_view title) {
  auto it = std::ranges::find(m.sections, title, &PropsSection::title);
  return it == m.sections.end() ? nullptr : &*it;
}

template <class R>
std::vector<R> rows_of(const PropsSection& s) {
  std::vector<R> out;
  for (const PropRow& r : s.rows) {
    if (const R* x = std::get_if<R>(&r)) out.push_back(*x);
  }
  return out;
}

std::vector<std::string> titles(const PropsModel& m) {
  std::vector<std::string> out;
  for (const PropsSection& s : m.sections) out.push_back(s.title);
  return out;
}

TEST(PropsModel, NothingSelectedDescribesTheDocument) {
  Doc d;
  PropsModel m = build_model(*d.s, d.state);
  ASSERT_EQ(titles(m), std::vector<std::string>{"DOCUMENT"});
  // No board on the page: the section starts with the pages.
  EXPECT_EQ(m.sections[0].rows.front(), PropRow(InfoRow{"Pages", "1"}));
  EXPECT_EQ(m.sections[0].rows.back(), PropRow(InfoRow{"File", "not saved yet"}));
  EXPECT_EQ(m.title, std::string(d.s->committed().name.view()));

  const std::size_t before = d.s->committed().nodes.size();
  d.frame("Board", {10, 20, 410, 320});
  d.rect({0, 0, 5, 5});
  m = build_model(*d.s, d.state);
  const auto numbers = rows_of<NumbersRow>(m.sections[0]);
  ASSERT_EQ(numbers.size(), 1u);
  EXPECT_EQ(numbers[0].fields[0], number_field("W", "", 400.0, "doc.w", "frameWidth"));
  EXPECT_EQ(numbers[0].fields[1], number_field("H", "", 300.0, "doc.h", "frameHeight"));
  EXPECT_EQ(rows_of<InfoRow>(m.sections[0])[1], (InfoRow{"Objects", std::to_string(before + 2)}));
}

TEST(PropsModel, SelectionSectionsFollowTheCount) {
  Doc d;
  const NodeId a = d.rect({0, 0, 10, 10});
  const NodeId b = d.rect({20, 0, 30, 10});
  const NodeId c = d.rect({40, 0, 50, 10});
  PropsModel one = d.model({a});
  EXPECT_EQ(titles(one), (std::vector<std::string>{"OBJECT", "TRANSFORM", "ALIGN", "APPEARANCE",
                                                    "SHAPE", "FILL", "STROKE", "SWAP", "INFO"}));
  EXPECT_EQ(one.title, "Shape \u00b7 R");
  PropsModel two = d.model({a, b});
  EXPECT_NE(section(two, "PATHFINDER"), nullptr);
  EXPECT_EQ(two.title, "2 objects");
  EXPECT_EQ(rows_of<TextFieldRow>(*section(two, "OBJECT"))[0].value, "2 objects");
  auto align_buttons = rows_of<ButtonsRow>(*section(two, "ALIGN"))[0].buttons;
  EXPECT_TRUE(align_buttons[6].disabled);
  EXPECT_TRUE(align_buttons[7].disabled);
  EXPECT_FALSE(align_buttons[5].disabled);
  align_buttons = rows_of<ButtonsRow>(*section(d.model({a, b, c}), "ALIGN"))[0].buttons;
  EXPECT_FALSE(align_buttons[7].disabled);
}

TEST(PropsModel, AGroupAndItsChildDescribeTheGroup) {
  Doc d;
  const NodeId g = d.add(Node::make("G", Tag::Group));
  Node child = Node::make("C", Tag::Rect);
  child.kind.get_mut<NodeKind::Rect>()->rect = {0, 0, 4, 4};
  const NodeId c = d.add(std::move(child), g);
  const PropsModel m = d.model({c, g});
  EXPECT_EQ(m.title, "Group \u00b7 G");
  EXPECT_EQ(section(m, "PATHFINDER"), nullptr);
  EXPECT_EQ(section(m, "SHAPE"), nullptr);
}

TEST(PropsModel, ReferencePointMovesTheFieldsNotTheCaption) {
  Doc d;
  const NodeId a = d.rect({12.004, 12.5, 112.004, 62.5});
  d.state.reference = 4;
  const PropsSection t = *section(d.model({a}), "TRANSFORM");
  EXPECT_EQ(rows_of<CaptionRow>(t)[0].text, "12, 12.50 \u00b7 100 \u00d7 50");
  const auto numbers = rows_of<NumbersRow>(t);
  EXPECT_DOUBLE_EQ(*numbers[0].fields[0].value, 62.004);
  EXPECT_DOUBLE_EQ(*numbers[0].fields[1].value, 37.5);
  EXPECT_EQ(rows_of<GridRow>(t)[0], (GridRow{"t.ref", 4}));
  // A value just below zero is written as 0.
  const NodeId b = d.rect({-0.001, 0, 10, 10});
  EXPECT_EQ(rows_of<CaptionRow>(*section(d.model({b}), "TRANSFORM"))[0].text,
            "0, 0 \u00b7 10 \u00d7 10");
}

TEST(PropsModel, AppearanceNeverAveragesAndMarksMixedBlends) {
  Doc d;
  const NodeId a = d.rect({0, 0, 1, 1}, {}, 0.5);
  const NodeId b = d.rect({0, 0, 1, 1}, {}, 0.5);
  const NodeId c = d.rect({0, 0, 1, 1}, {}, 0.6);
  PropsSection ap = *section(d.model({a, b, c}), "APPEARANCE");
  EXPECT_EQ(rows_of<CaptionRow>(ap)[0].text, "100% \u00b7 Normal");
  EXPECT_EQ(rows_of<SliderRow>(ap)[0].value, 100.0);
  ap = *section(d.model({a, b}), "APPEARANCE");
  EXPECT_EQ(rows_of<SliderRow>(ap)[0].value, 50.0);
  EXPECT_EQ(rows_of<ChoiceRow>(ap)[0].key, "blend");

  Node screen = Node::make("S", Tag::Rect);
  screen.blend_mode = *model::paint::BlendMode::from_code(2);
  screen.opacity = 0.5;
  const NodeId s = d.add(std::move(screen));
  ap = *section(d.model({a, s}), "APPEARANCE");
  const ChoiceRow blend = rows_of<ChoiceRow>(ap)[0];
  EXPECT_EQ(blend.key, "blend.mixed");
  EXPECT_EQ(blend.selected, 0u);
  ASSERT_EQ(blend.options.size(), 15u);
  EXPECT_EQ(blend.options[0], "Mixed");
  EXPECT_EQ(blend.options[3], "Screen");
  EXPECT_EQ(rows_of<CaptionRow>(ap)[0].text, "50% \u00b7 Mixed");
}

TEST(PropsModel, BoardsShowOneExportToggleFromTheFirst) {
  Doc d;
  const NodeId one = d.frame("One", {0, 0, 10, 10}, false, false);
  const NodeId two = d.frame("Two", {20, 0, 30, 10}, false, true);
  const auto toggles = rows_of<ToggleRow>(*section(d.model({one, two}), "OBJECT"));
  ASSERT_EQ(toggles.size(), 1u);
  EXPECT_EQ(toggles[0], (ToggleRow{"Export", "frame.export", false}));
  const NodeId r = d.rect({0, 0, 1, 1});
  EXPECT_TRUE(rows_of<ToggleRow>(*section(d.model({r}), "OBJECT")).empty());
  const NodeId stack = d.frame("Col", {0, 0, 10, 10}, true);
  EXPECT_EQ(d.model({stack}).title, "Stack \u00b7 Col");
}

TEST(PropsModel, CornerRadiiShowMixedWhereTheyDisagree) {
  Doc d;
  const NodeId uneven = d.rect({0, 0, 30, 30}, {4, 4, 4, 0});
  PropsSection sh = *section(d.model({uneven}), "SHAPE");
  EXPECT_EQ(rows_of<CaptionRow>(sh)[0].text, "Radius Mixed");
  auto numbers = rows_of<NumbersRow>(sh);
  ASSERT_EQ(numbers.size(), 2u);
  EXPECT_EQ(numbers[1].fields[1], number_field("\u2518", "", 4.0, "radius.2", "shapeCorner2"));
  EXPECT_EQ(numbers[1].fields[0].value, 0.0);
  EXPECT_FALSE(rows_of<ButtonsRow>(sh)[0].buttons[0].on);

  const NodeId four = d.rect({0, 0, 30, 30}, {4, 4, 4, 4});
  const NodeId six = d.rect({0, 0, 30, 30}, {6, 6, 6, 6});
  sh = *section(d.model({four, six}), "SHAPE");
  EXPECT_EQ(rows_of<CaptionRow>(sh)[0].text, "Radius Mixed");
  numbers = rows_of<NumbersRow>(sh);
  ASSERT_EQ(numbers.size(), 1u);
  EXPECT_EQ(numbers[0].fields[0], number_field("Radius", "pt", std::nullopt, "radius", "shapeRadius"));
  sh = *section(d.model({four}), "SHAPE");
  EXPECT_EQ(rows_of<CaptionRow>(sh)[0].text, "Radius 4");
  EXPECT_TRUE(rows_of<ButtonsRow>(sh)[0].buttons[0].on);
}

TEST(PropsModel, PaintLayerColourText) {
  using model::paint::Paint;
  const PaintLayerItem bright =
      paint_layer_item("fill", 0, Paint::solid({1.2f, -0.1f, 0.5f, 1}), false, true);
  EXPECT_EQ(bright.hex, "FF0080");
  EXPECT_EQ(bright.red, 1.2f);
  EXPECT_EQ(bright.green, -0.1f);
  EXPECT_EQ(bright.kind, 1u);
  Paint gradient;
  gradient.kind = model::paint::Linear{};
  std::get<model::paint::Linear>(gradient.kind).stops =
      model::paint::make_stops({{0.0, {1, 0, 0, 1}}, {1.0, {0, 0, 1, 1}}});
  gradient.opacity = 0.256f;
  const PaintLayerItem g = paint_layer_item("stroke", 2, gradient, true, false);
  EXPECT_EQ(g.hex, "FF0000");
  EXPECT_EQ(g.kind, 2u);
  EXPECT_EQ(g.opacity, 26.0);
  EXPECT_EQ(add_layer_row("fill").buttons[0].id, "fill.add");
}

TEST(PropsModel, LayoutRowsFollowTheFirstFrame) {
  Doc d;
  auto stack = [&](model::LayoutDirection dir, std::array<double, 4> padding, bool wrap = false) {
    Node n = Node::make("L", Tag::Frame);
    model::AutoLayout l;
    l.direction = dir;
    l.padding = padding;
    l.gap = 8;
    l.wrap = wrap;
    n.kind.get_mut<NodeKind::Frame>()->layout = l;
    return d.add(std::move(n));
  };
  using model::LayoutDirection;
  const NodeId column = stack(LayoutDirection::Vertical, {8, 4, 8, 4});
  PropsSection l = *section(d.model({column}), "LAYOUT");
  EXPECT_EQ(rows_of<CaptionRow>(l)[0].text, "Vertical \u00b7 gap 8");
  EXPECT_TRUE(rows_of<ToggleRow>(l).size() == 1);  // only Clip content: no Wrap
  auto numbers = rows_of<NumbersRow>(l);
  ASSERT_EQ(numbers.size(), 2u);  // the gap, then one padding row
  EXPECT_EQ(numbers[1].fields[0], number_field("\u2194", "", 8.0, "layout.pad.x", "layoutPaddingX"));
  EXPECT_EQ(numbers[1].fields[1].value, 4.0);

  const NodeId uneven = stack(LayoutDirection::Horizontal, {8, 4, 6, 4}, true);
  l = *section(d.model({uneven}), "LAYOUT");
  numbers = rows_of<NumbersRow>(l);
  ASSERT_EQ(numbers.size(), 4u);  // gap, row gap, two padding rows
  EXPECT_EQ(numbers[3].fields[0].key, "layout.pad.right");
  EXPECT_EQ(numbers[3].fields[0].value, 6.0);
  EXPECT_TRUE(rows_of<ButtonsRow>(l)[0].buttons[0].on);
  EXPECT_EQ(rows_of<ToggleRow>(l)[0], (ToggleRow{"Wrap", "layout.wrap", true}));

  // Wrap on in one layout, off in another: off, and the row gap stays.
  const NodeId flat = stack(LayoutDirection::Horizontal, {0, 0, 0, 0});
  l = *section(d.model({uneven, flat}), "LAYOUT");
  EXPECT_FALSE(rows_of<ToggleRow>(l)[0].on);
  EXPECT_EQ(rows_of<NumbersRow>(l)[1].fields[0].key, "layout.counter_gap");

  const NodeId plain = d.frame("P", {0, 0, 10, 10});
  l = *section(d.model({plain, uneven}), "LAYOUT");
  EXPECT_EQ(rows_of<CaptionRow>(l)[0].text, "Sizing");
  EXPECT_EQ(rows_of<ButtonsRow>(l)[0].buttons[0].id, "layout.add");
  EXPECT_EQ(rows_of<ToggleRow>(l)[0].key, "layout.clip");

  // A child in a flow with hug width shows empty limits.
  Node child = Node::make("C", Tag::Rect);
  child.width_sizing = model::Sizing::Hug;
  const NodeId c = d.add(std::move(child), flat);
  l = *section(d.model({c}), "LAYOUT");
  EXPECT_EQ(rows_of<TextFieldRow>(l)[0], (TextFieldRow{"Min W", "", "layout.min_width"}));
  EXPECT_EQ(rows_of<ChoiceRow>(l)[0].selected, 1u);
}

TEST(PropsModel, FillCaptionsRowsAndTokenChips) {
  using model::paint::Paint;
  Doc d;
  auto with_fills = [&](Tag tag, std::vector<Paint> fills) {
    Node n = Node::make("F", tag);
    n.paints = std::make_shared<const std::vector<Paint>>(std::move(fills));
    return d.add(std::move(n));
  };
  const Paint red = Paint::solid({1, 0, 0, 1});
  const Paint blue = Paint::solid({0, 0, 1, 1});
  const NodeId over = with_fills(Tag::Rect, {blue, red});
  PropsSection fill = *section(d.model({over}), "FILL");
  EXPECT_EQ(rows_of<CaptionRow>(fill)[0].text, "Fill FF0000");
  const auto rows = rows_of<PaintRow>(fill);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].item.hex, "FF0000");  // the top fill first
  EXPECT_EQ(rows[1].item.hex, "0000FF");
  EXPECT_TRUE(rows[0].item.several);

  const NodeId ellipse = with_fills(Tag::Ellipse, {blue});
  fill = *section(d.model({over, ellipse}), "FILL");
  EXPECT_EQ(rows_of<CaptionRow>(fill)[0].text, "Mixed");
  ASSERT_EQ(rows_of<PaintRow>(fill).size(), 1u);
  EXPECT_FALSE(rows_of<PaintRow>(fill)[0].item.kind.has_value());

  // A fill bound to a token shows a chip in the fill's own colour.
  const model::DesignToken brand = model::DesignToken::colour("Brand", {0, 0, 1, 1});
  ASSERT_TRUE(d.s->commit(Tx::make("token").with(model::tx::TxOp::SetToken{
                              brand.id, std::make_shared<const model::DesignToken>(brand)}),
                          "token"));
  const NodeId bound = with_fills(Tag::Rect, {red.with_token(brand.id)});
  const auto chips = rows_of<TokenChipRow>(*section(d.model({bound}), "FILL"));
  ASSERT_EQ(chips.size(), 1u);
  EXPECT_EQ(chips[0], (TokenChipRow{"Brand", "FF0000", 1, 0, 0}));
  // A fill bound to a token the document no longer holds shows no chip.
  const NodeId gone = with_fills(Tag::Rect, {red.with_token(987654)});
  EXPECT_TRUE(rows_of<TokenChipRow>(*section(d.model({gone}), "FILL")).empty());
  EXPECT_EQ(rows_of<CaptionRow>(*section(d.model({gone}), "FILL"))[0].text, "Fill FF0000");
}

TEST(PropsModel, StrokeRowsFollowTheActiveStroke) {
  Doc d;
  Node n = Node::make("S", Tag::Rect);
  model::paint::Stroke thin = model::paint::Stroke::solid({0, 0, 0, 1}, 1);
  model::paint::Stroke dashed = model::paint::Stroke::solid({0, 0, 0, 1}, 2.5);
  dashed.dashes = std::make_shared<const std::vector<double>>(std::vector<double>{4, 2.5});
  n.strokes = std::make_shared<const std::vector<model::paint::Stroke>>(
      std::vector<model::paint::Stroke>{thin, dashed});
  const NodeId id = d.add(std::move(n));
  PropsSection st = *section(d.model({id}), "STROKE");
  // Position 0 is the list's last stroke.
  EXPECT_EQ(rows_of<CaptionRow>(st)[0].text, "2.50 pt \u00b7 Center \u00b7 Butt");
  EXPECT_EQ(rows_of<TextFieldRow>(st)[0], (TextFieldRow{"Dash", "4 2.50", "stroke.dashes"}));
  EXPECT_EQ(rows_of<ToggleRow>(st).size(), 1u);
  d.state.active_stroke = 5;
  st = *section(d.model({id}), "STROKE");
  EXPECT_EQ(rows_of<CaptionRow>(st)[0].text, "None");
  for (const PaintRow& r : rows_of<PaintRow>(st)) EXPECT_FALSE(r.item.selected);
  EXPECT_EQ(rows_of<NumbersRow>(st)[0].fields[0].value, std::nullopt);
  EXPECT_EQ(rows_of<TextFieldRow>(st)[0].value, "");
}

TEST(PropsModel, SelectionColoursCountEightBitColoursOnce) {
  Doc d;
  const NodeId a = d.add(Node::with_fill(Node::make("A", Tag::Rect), {1, 0, 0, 1}));
  const NodeId b = d.add(Node::with_fill(Node::make("B", Tag::Rect), {0.999f, 0.0001f, 0, 1}));
  const NodeId c = d.add(Node::with_fill(Node::make("C", Tag::Rect), {0, 1, 0, 1}));
  const auto swatches = rows_of<SwatchesRow>(*section(d.model({a, b, c}), "SELECTION COLORS"));
  ASSERT_EQ(swatches.size(), 1u);
  ASSERT_EQ(swatches[0].swatches.size(), 2u);
  EXPECT_EQ(swatches[0].swatches[0], (ColourSwatch{"FF0000", "recolour", "colors.pick:FF0000"}));
  EXPECT_EQ(swatches[0].swatches[1].hex, "00FF00");
  EXPECT_EQ(section(d.model({a}), "SELECTION COLORS"), nullptr);
}

}  // namespace
}  // namespace app::props_view
