#include "commands/node_edits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "commands/test_support.hpp"
#include "model/rich_text.hpp"

namespace commands {
namespace {

using namespace commands::testing;
using model::Node;
using model::NodeKind;
using model::tx::TxOp;
using Tag = NodeKind::Tag;
using value::RelOp;
using Kind = value::LengthAmount::Kind;

constexpr NodeId kMissing{999'999};
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The content the transaction's only operation writes.
Node written(const Tx& tx) {
  EXPECT_EQ(tx.ops.size(), 1u);
  return *tx.ops.at(0).get<TxOp::SetNode>()->node;
}

struct OneNode {
  Document doc;
  NodeId id;
  explicit OneNode(Node node) { id = add(doc, doc.pages[0].id, std::move(node)); }
  [[nodiscard]] CommandContext ctx() const { return context(doc); }
  [[nodiscard]] Tx tx() const { return Tx::make("Edit"); }
};

value::ArgValue::Length length(double v, RelOp op, Kind kind = Kind::Points) {
  return {{kind, v}, op};
}

model::paint::Stroke stroke_of(double width) {
  return model::paint::Stroke::solid({0, 0, 0, 1}, width);
}

TEST(NodeEdits, UnknownIdAddsNothingOtherKindWritesItBack) {
  const OneNode group(node_of(Tag::Group, "G"));
  const auto ctx = group.ctx();
  EXPECT_TRUE(push_frame_rect_node(group.tx(), ctx, kMissing, {0, 0, 1, 1}).ops.empty());
  EXPECT_TRUE(push_rename_node(group.tx(), ctx, kMissing, "x").ops.empty());
  // Each kind-limited builder still writes one SetNode, equal to the old.
  const std::vector<Tx> same{
      push_frame_rect_node(group.tx(), ctx, group.id, {0, 0, 1, 1}),
      push_rectangle_rect_node(group.tx(), ctx, group.id, {0, 0, 1, 1}),
      push_shape_size_node(group.tx(), ctx, group.id, 5, 5),
      push_fill_rule_node(group.tx(), ctx, group.id, geom::FillRule::EvenOdd),
      push_corner_radius_node(group.tx(), ctx, group.id, 4, std::nullopt),
      push_padding_node(group.tx(), ctx, group.id, {1, 2, 3, 4}),
      push_layer_blend_node(group.tx(), ctx, group.id, model::paint::BlendMode::Multiply),
      push_stroke_width_node(group.tx(), ctx, group.id, length(3, RelOp::Add)),
      push_width_points_node(group.tx(), ctx, group.id, 0, {{0.5, 1, 1}}),
  };
  for (const Tx& tx : same) EXPECT_EQ(written(tx), *group.doc.node(group.id)->node);
}

TEST(NodeEdits, BuildersReadTheSnapshotSoTheLaterOneWins) {
  OneNode rect(node_of(Tag::Rect, "R"));
  const auto ctx = rect.ctx();
  Tx tx = push_rename_node(rect.tx(), ctx, rect.id, "Renamed");
  tx = push_locked_node(std::move(tx), ctx, rect.id, true);
  ASSERT_EQ(tx.ops.size(), 2u);
  model::testing::must_apply(rect.doc, tx);
  const Node& after = *rect.doc.node(rect.id)->node;
  EXPECT_TRUE(after.locked);
  EXPECT_EQ(after.name, "R");
}

TEST(NodeEdits, TransformsComposeInTheParentsCoordinates) {
  const OneNode rect(node_of(Tag::Rect, "R", geom::Affine::scale(2)));
  const auto ctx = rect.ctx();
  const geom::Affine m = geom::Affine::rotate(0.5);
  EXPECT_EQ(written(push_transform_node(rect.tx(), ctx, rect.id, m)).transform,
            m * geom::Affine::scale(2));
  // A translation is not scaled by the node's own transform.
  EXPECT_EQ(written(push_translate_node(rect.tx(), ctx, rect.id, 3, 4)).transform,
            (geom::Affine{2, 0, 0, 2, 3, 4}));
  EXPECT_EQ(written(push_set_transform_node(rect.tx(), ctx, rect.id, m)).transform, m);
}

TEST(NodeEdits, WidthRule) {
  struct Case {
    double width;
    value::ArgValue::Length change;
    double expected;
  };
  const Case cases[] = {
      {4, length(7, RelOp::Set), 7},
      {4, length(3, RelOp::Add), 7},
      {4, length(10, RelOp::Subtract), 0},
      {4, length(3, RelOp::Multiply), 12},
      {4, length(2, RelOp::Divide), 2},
      {4, length(50, RelOp::Set, Kind::Percent), 2},
      {4, length(50, RelOp::Add, Kind::Percent), 6},
      {4, length(25, RelOp::Subtract, Kind::Percent), 3},
      {4, length(50, RelOp::Multiply, Kind::Percent), 4},
      {4, length(50, RelOp::Divide, Kind::Percent), 4},
      {4, length(-2, RelOp::Set), 0},
      {0, length(0, RelOp::Divide), 0},  // 0 ÷ 0
      {4, length(0, RelOp::Divide), 4},  // no infinite width
      {4, length(kNan, RelOp::Set), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " " << value::rel_op_word(c.change.op) << " "
                                    << c.change.amount.value);
    EXPECT_EQ(changed_width(c.width, c.change), c.expected);
  }
}

TEST(NodeEdits, StrokeWidthChangesEveryStrokeAndNothingWithout) {
  Node node = node_of(Tag::Rect, "R");
  node.strokes = std::make_shared<const std::vector<model::paint::Stroke>>(
      std::vector{stroke_of(2), stroke_of(5)});
  const OneNode rect(node);
  const Node& after =
      written(push_stroke_width_node(rect.tx(), rect.ctx(), rect.id, length(1, RelOp::Add)));
  ASSERT_EQ(after.strokes->size(), 2u);
  EXPECT_EQ((*after.strokes)[0].width, 3);
  EXPECT_EQ((*after.strokes)[1].width, 6);
  EXPECT_EQ((*rect.doc.node(rect.id)->node->strokes)[0].width, 2);  // no change in place

  const OneNode bare(node_of(Tag::Rect, "bare"));
  EXPECT_TRUE(
      written(push_stroke_width_node(bare.tx(), bare.ctx(), bare.id, length(1, RelOp::Add)))
          .strokes->empty());
}

TEST(NodeEdits, StrokeKeepsTheFirstStrokesSettings) {
  const model::paint::Rgba red{1, 0, 0, 1};
  const auto w = [](value::ArgValue::Length l) {
    return std::vector<value::CommandArg>{{"w", value::ArgValue{l}}};
  };
  // No stroke, no width: one solid stroke of width 1.
  const OneNode bare(node_of(Tag::Rect, "bare"));
  const Node& plain = written(push_stroke_node(bare.tx(), bare.ctx(), bare.id, red, 7, {}));
  ASSERT_EQ(plain.strokes->size(), 1u);
  EXPECT_EQ(plain.strokes->front().width, 1);
  EXPECT_EQ(plain.strokes->front().paint, model::paint::Paint::solid(red).with_token(7));

  Node node = node_of(Tag::Rect, "R");
  model::paint::Stroke dashed = stroke_of(4);
  dashed.dashes = std::make_shared<const std::vector<double>>(std::vector{2.0, 1.0});
  dashed.join = model::paint::LineJoin::Round;
  node.strokes = std::make_shared<const std::vector<model::paint::Stroke>>(
      std::vector{dashed, stroke_of(9)});
  const OneNode two(node);
  struct Case {
    std::vector<value::CommandArg> args;
    double width;
  };
  const Case cases[] = {
      {{}, 4},
      {w(length(50, RelOp::Add, Kind::Percent)), 6},
      {w(length(50, RelOp::Multiply, Kind::Percent)), 4},
      {w(length(10, RelOp::Subtract)), 0},
      {{{"w", value::ArgValue{value::ArgValue::Number{3, RelOp::Set}}}}, 4},  // not a length
  };
  for (const Case& c : cases) {
    const Node& after = written(push_stroke_node(two.tx(), two.ctx(), two.id, red, {}, c.args));
    ASSERT_EQ(after.strokes->size(), 1u);
    const model::paint::Stroke& s = after.strokes->front();
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(*s.dashes, *dashed.dashes);
    EXPECT_EQ(s.join, model::paint::LineJoin::Round);
    EXPECT_EQ(s.paint, model::paint::Paint::solid(red));
  }
}

TEST(NodeEdits, OpacityRule) {
  struct Case {
    double opacity;
    value::ArgValue::Percent change;
    double expected;
  };
  const Case cases[] = {
      {0.5, {150, RelOp::Set}, 1},    {0.5, {200, RelOp::Subtract}, 0},
      {0.3, {2, RelOp::Multiply}, 0.6}, {0.5, {10, RelOp::Add}, 0.6},
      {0.5, {2, RelOp::Divide}, 0.25}, {0.5, {0, RelOp::Divide}, 1},
      {0.0, {0, RelOp::Divide}, 0.0},  // 0 ÷ 0 leaves it
  };
  for (const Case& c : cases) {
    Node node = node_of(Tag::Rect, "R");
    node.opacity = c.opacity;
    const OneNode rect(node);
    EXPECT_NEAR(written(push_opacity_node(rect.tx(), rect.ctx(), rect.id, c.change)).opacity,
                c.expected, 1e-12);
  }
}

TEST(NodeEdits, RectangleCorners) {
  const OneNode rect(node_of(Tag::Rect, "R"));
  const auto ctx = rect.ctx();
  const auto radii = [&](Tx tx) { return written(tx).kind.get<NodeKind::Rect>()->radii; };
  using R = std::array<double, 4>;
  EXPECT_EQ(radii(push_corner_radius_node(rect.tx(), ctx, rect.id, -5, std::nullopt)), (R{}));
  EXPECT_EQ(radii(push_corner_radius_node(rect.tx(), ctx, rect.id, 6, 2)), (R{0, 0, 6, 0}));
  EXPECT_EQ(radii(push_corner_radius_node(rect.tx(), ctx, rect.id, 6, 4)), (R{}));
  EXPECT_EQ(radii(push_rectangle_radius_node(rect.tx(), ctx, rect.id, -3)), (R{-3, -3, -3, -3}));
  const auto styles = [&](Tx tx) {
    return written(tx).kind.get<NodeKind::Rect>()->corner_styles;
  };
  using S = std::array<std::uint8_t, 4>;
  EXPECT_EQ(styles(push_corner_style_node(rect.tx(), ctx, rect.id, 2, std::nullopt)),
            (S{2, 2, 2, 2}));
  EXPECT_EQ(styles(push_corner_style_node(rect.tx(), ctx, rect.id, 1, 0)), (S{1, 0, 0, 0}));
  EXPECT_EQ(styles(push_corner_style_node(rect.tx(), ctx, rect.id, 1, 9)), (S{}));
}

TEST(NodeEdits, FrameCornerRecordIsKeptOnlyWhenNotPlain) {
  OneNode frame(node_of(Tag::Frame, "F"));
  const auto corners = [](const Tx& tx) { return written(tx).kind.get<NodeKind::Frame>()->corners; };
  EXPECT_EQ(corners(push_frame_radius_node(frame.tx(), frame.ctx(), frame.id, 0)), nullptr);
  const Tx rounded = push_frame_radius_node(frame.tx(), frame.ctx(), frame.id, 8);
  ASSERT_NE(corners(rounded), nullptr);
  EXPECT_EQ(corners(rounded)->radii, (std::array<double, 4>{8, 8, 8, 8}));

  // Fitting resets the record's transform, and drops a record left plain.
  Node shifted = node_of(Tag::Frame, "F");
  model::RoundedCorners moved;
  moved.transform = geom::Affine::translate(5, 0);
  shifted.kind.get_mut<NodeKind::Frame>()->corners =
      std::make_shared<const model::RoundedCorners>(moved);
  const OneNode fit(shifted);
  const Node& after = written(push_fit_frame_node(fit.tx(), fit.ctx(), fit.id, {0, 0, 9, 9}));
  EXPECT_EQ(after.kind.get<NodeKind::Frame>()->corners, nullptr);
  EXPECT_EQ(after.kind.get<NodeKind::Frame>()->rect, (geom::Rect{0, 0, 9, 9}));
  EXPECT_EQ(corners(push_fit_frame_node(frame.tx(), frame.ctx(), frame.id, {0, 0, 1, 1})),
            nullptr);
}

TEST(NodeEdits, AutoLayoutAndClip) {
  const OneNode frame(node_of(Tag::Frame, "F"));
  const auto ctx = frame.ctx();
  model::AutoLayout layout;
  layout.gap = 8;
  const Node& laid = written(push_add_auto_layout_node(frame.tx(), ctx, frame.id, layout));
  EXPECT_EQ(laid.kind.get<NodeKind::Frame>()->layout, layout);
  EXPECT_EQ(laid.width_sizing, model::Sizing::Hug);
  // Any kind hugs; only a frame takes the layout.
  const OneNode rect(node_of(Tag::Rect, "R"));
  EXPECT_EQ(written(push_add_auto_layout_node(rect.tx(), rect.ctx(), rect.id, layout)).height_sizing,
            model::Sizing::Hug);
  EXPECT_FALSE(written(push_clip_content_flip_node(frame.tx(), ctx, frame.id, true))
                   .kind.get<NodeKind::Frame>()
                   ->clips_content);
  // Padding needs a layout.
  EXPECT_EQ(written(push_padding_node(frame.tx(), ctx, frame.id, {1, 2, 3, 4})),
            *frame.doc.node(frame.id)->node);
}

TEST(NodeEdits, MasksRenameOnlyUnderReleaseMask) {
  Node masked = node_of(Tag::Group, "Masked");
  masked.kind.get_mut<NodeKind::Group>()->mask = model::Mask{};
  masked.kind.get_mut<NodeKind::Group>()->clip = true;
  const OneNode group(masked);
  const auto ctx = group.ctx();
  const Node& released = written(push_mask_release_node(group.tx(), ctx, group.id, "Release Mask"));
  EXPECT_FALSE(released.kind.get<NodeKind::Group>()->mask);
  EXPECT_EQ(released.name, "Group");
  EXPECT_EQ(written(push_mask_release_node(group.tx(), ctx, group.id, "Other")).name, "Masked");
  const Node& inverted = written(push_mask_inverted_node(group.tx(), ctx, group.id, true, "Invert"));
  EXPECT_TRUE(inverted.kind.get<NodeKind::Group>()->mask->inverted);
  EXPECT_EQ(inverted.name, "Masked");
  EXPECT_TRUE(written(push_mask_clip_node(group.tx(), ctx, group.id, true, "Mask Clip"))
                  .kind.get<NodeKind::Group>()
                  ->mask->clip);

  const Node& unclipped = written(push_release_clip_node(group.tx(), ctx, group.id));
  EXPECT_FALSE(unclipped.kind.get<NodeKind::Group>()->clip);
  const OneNode rect(node_of(Tag::Rect, "R"));
  EXPECT_EQ(written(push_release_clip_node(rect.tx(), rect.ctx(), rect.id)).name, "Group");
}

TEST(NodeEdits, FlagsAndExport) {
  const OneNode rect(node_of(Tag::Rect, "R"));
  const auto ctx = rect.ctx();
  EXPECT_FALSE(written(push_visible_flip_node(rect.tx(), ctx, rect.id, true)).visible);
  EXPECT_TRUE(written(push_locked_flip_node(rect.tx(), ctx, rect.id, false)).locked);
  EXPECT_TRUE(written(push_exported_node(rect.tx(), ctx, rect.id, true)).export_asset);
  EXPECT_FALSE(written(push_export_frame_node(rect.tx(), ctx, rect.id, false)).exported);
  EXPECT_EQ(written(push_rename_node(rect.tx(), ctx, rect.id, "Tile 1")).name, "Tile 1");
}

TEST(NodeEdits, FillsAndWidthPoints) {
  Node node = node_of(Tag::Rect, "R");
  const model::paint::Paint blue = model::paint::Paint::solid({0, 0, 1, 1});
  node.paints = std::make_shared<const std::vector<model::paint::Paint>>(std::vector{blue, blue});
  node.strokes = std::make_shared<const std::vector<model::paint::Stroke>>(std::vector{stroke_of(1)});
  const OneNode rect(node);
  const auto ctx = rect.ctx();
  const model::paint::Paint red = model::paint::Paint::solid({1, 0, 0, 1});
  const Node& gradient = written(push_gradient_paint_node(rect.tx(), ctx, rect.id, red));
  EXPECT_EQ(*gradient.paints, (std::vector{red, blue}));
  EXPECT_EQ(*written(push_fill_node(rect.tx(), ctx, rect.id, {1, 0, 0, 1}, std::nullopt)).paints,
            (std::vector{red}));
  EXPECT_TRUE(written(push_clear_fills_node(rect.tx(), ctx, rect.id)).paints->empty());
  EXPECT_TRUE(written(push_clear_strokes_node(rect.tx(), ctx, rect.id)).strokes->empty());

  const std::vector<model::paint::WidthPoint> points{{0.5, 2, 3}};
  const Node& pointed = written(push_width_points_node(rect.tx(), ctx, rect.id, 0, points));
  EXPECT_EQ(*pointed.strokes->front().width_points, points);
  EXPECT_EQ(pointed.strokes->front().width_profile, model::paint::WidthProfile::Custom);
  EXPECT_EQ(written(push_width_points_node(rect.tx(), ctx, rect.id, 1, points)),
            *rect.doc.node(rect.id)->node);
}

TEST(NodeEdits, TokensBindAndDetach) {
  Node node = node_of(Tag::Rect, "R");
  node.paints = std::make_shared<const std::vector<model::paint::Paint>>(
      std::vector{model::paint::Paint::solid({0, 0, 1, 1}).with_token(3)});
  model::paint::Stroke bound = stroke_of(1);
  bound.paint = bound.paint.with_token(4);
  node.strokes = std::make_shared<const std::vector<model::paint::Stroke>>(std::vector{bound});
  const OneNode rect(node);
  const auto ctx = rect.ctx();

  const Node& radius = written(push_radius_token_node(rect.tx(), ctx, rect.id, 6, 11));
  EXPECT_EQ(radius.kind.get<NodeKind::Rect>()->radii, (std::array<double, 4>{6, 6, 6, 6}));
  EXPECT_EQ(radius.tokens->at(model::SharedText("radius")), 11u);
  EXPECT_EQ(written(push_gap_token_node(rect.tx(), ctx, rect.id, 12)).tokens->size(), 1u);
  Node built = node;
  built.name = model::SharedText("built");
  const Node& stroked = written(push_stroke_token_node(rect.tx(), ctx, rect.id, built, 13));
  EXPECT_EQ(stroked.name, "built");
  EXPECT_EQ(stroked.tokens->at(model::SharedText("stroke")), 13u);
  EXPECT_EQ(written(push_type_token_node(rect.tx(), ctx, rect.id, built, 14))
                .tokens->at(model::SharedText("type")),
            14u);
  const Node& coloured = written(push_colour_token_node(rect.tx(), ctx, rect.id, {1, 0, 0, 1}, 15));
  EXPECT_EQ(coloured.paints->front().token(), 15u);
  EXPECT_TRUE(coloured.tokens->empty());

  Node with_binding = written(push_gap_token_node(rect.tx(), ctx, rect.id, 12));
  const OneNode detached_source(with_binding);
  const Node& detached = written(
      push_detach_tokens_node(detached_source.tx(), detached_source.ctx(), detached_source.id));
  EXPECT_TRUE(detached.tokens->empty());
  EXPECT_EQ(detached.paints->front().token(), std::nullopt);
  EXPECT_EQ(detached.paints->front().kind, node.paints->front().kind);
  EXPECT_EQ(detached.strokes->front().paint.token(), std::nullopt);
}

TEST(NodeEdits, CopyAppearanceBetweenTexts) {
  Document doc;
  const PageId page = doc.pages[0].id;
  model::rich::TextRun big = model::rich::TextRun::make("Source");
  big.size = 40;
  big.family = model::SharedText("Serif");
  Node source = node_of(NodeKind::Text{big}, "S");
  source.opacity = 0.5;
  source.paints = std::make_shared<const std::vector<model::paint::Paint>>(
      std::vector{model::paint::Paint::solid({1, 0, 0, 1})});
  const NodeId from = add(doc, page, source);
  const NodeId to = add(doc, page, node_of(NodeKind::Text{model::rich::TextRun::make("t")}, "T"));
  const NodeId rect = add(doc, page, node_of(Tag::Rect, "R"));
  const auto ctx = context(doc);

  const Node& text = written(push_copy_appearance_node(Tx::make("Eyedropper"), ctx, to, from));
  EXPECT_EQ(text.paints, source.paints);
  EXPECT_EQ(text.opacity, 0.5);
  const auto& run = text.kind.get<NodeKind::Text>()->run;
  EXPECT_EQ(run.size, 40);
  EXPECT_EQ(run.family, "Serif");
  EXPECT_EQ(run.text, "t");
  EXPECT_EQ(written(push_copy_appearance_node(Tx::make("Eyedropper"), ctx, rect, from)).opacity,
            0.5);
}

TEST(NodeEdits, SwapVariantRekeysOverrides) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId main = add(doc, page, node_of(Tag::Frame, "B"));
  NodeKind::Instance linked;
  model::OverrideMap overrides;
  overrides[model::SharedText("a1")].text = model::SharedText("one");
  overrides[model::SharedText("gone")].text = model::SharedText("kept");
  linked.overrides = std::make_shared<const model::OverrideMap>(overrides);
  const NodeId instance = add(doc, page, node_of(linked, "I"));
  const Node& swapped = written(push_swap_variant_node(
      Tx::make("Swap Variant"), context(doc), instance, main, geom::Affine::translate(1, 2),
      {{"a1", "Label"}, {"gone", "Missing"}}, {{"Label", "b1"}}));
  const auto& payload = *swapped.kind.get<NodeKind::Instance>();
  EXPECT_EQ(payload.master, main);
  EXPECT_EQ(payload.placement, geom::Affine::translate(1, 2));
  ASSERT_EQ(payload.overrides->size(), 2u);
  EXPECT_EQ(payload.overrides->at(model::SharedText("b1")).text, model::SharedText("one"));
  EXPECT_EQ(payload.overrides->at(model::SharedText("gone")).text, model::SharedText("kept"));
}

}  // namespace
}  // namespace commands
