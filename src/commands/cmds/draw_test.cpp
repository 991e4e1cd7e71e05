#include "commands/cmds/draw.hpp"

#include <gtest/gtest.h>

#include "commands/frame.hpp"
#include "commands/line.hpp"
#include "commands/test_support.hpp"
#include "commands/tokens.hpp"
#include "model/design_token.hpp"

namespace commands::cmds::draw {
namespace {

using namespace commands::testing;
using Tag = model::NodeKind::Tag;

std::string refusal(const HandlerResult& r) {
  return r ? "ran" : message(r.error());
}

std::optional<std::vector<NodeId>> applied(Document& doc, const HandlerResult& r) {
  EXPECT_TRUE(r.has_value()) << refusal(r);
  if (!r) return std::nullopt;
  const auto& e = std::get<CommandOutcome::Edit>(r->outcome);
  model::testing::must_apply(doc, e.tx);
  return e.selection;
}

std::vector<NodeId> children_of(const Document& doc, NodeId id) {
  std::vector<NodeId> out;
  for (NodeId c : doc.node(id)->children) out.push_back(c);
  return out;
}

// Runs a typed line in Draw mode; the refusal text or "ran".
registry::LineResult line(const CommandContext& ctx, std::string_view text) {
  CommandContext draw = ctx;
  draw.mode = AppMode::Draw;
  return registry::run_line(registry::registry(), text, draw);
}

std::string line_refusal(const CommandContext& ctx, std::string_view text) {
  const auto r = line(ctx, text);
  const auto* failure = std::get_if<registry::LineFailure>(&r);
  if (failure == nullptr) return "ran";
  if (const auto* f = std::get_if<registry::LineError::Failed>(&failure->error.error)) {
    return message(f->error);
  }
  return failure->error.fmt();
}

// The brush setting a line gives.
DrawSetting setting_of(const CommandContext& ctx, std::string_view text) {
  const auto r = line(ctx, text);
  const auto* out = std::get_if<registry::LineOutcome>(&r);
  EXPECT_TRUE(out != nullptr && out->effects.size() == 1) << text;
  if (out == nullptr || out->effects.empty()) return DrawSetting{DrawSetting::Size{}};
  return std::get<DrawSetting>(out->effects[0].effect);
}

struct Layers {
  Document doc;
  PageId page;
  NodeId a, b, frame, s1, s2, t1;
  Layers() {
    page = doc.pages[0].id;
    a = add(doc, page, node_of(Tag::PaintLayer, "A"));
    t1 = add(doc, a, node_of(Tag::BrushStroke, "t1"));
    frame = add(doc, page, node_of(Tag::Frame, "F"));
    b = add(doc, page, node_of(Tag::PaintLayer, "B"));
    s1 = add(doc, b, node_of(Tag::BrushStroke, "s1"));
    s2 = add(doc, b, node_of(Tag::BrushStroke, "s2"));
  }
};

TEST(PaintLayers, CurrentLayerFollowsTheSelectionElseTheTopMost) {
  Layers l;
  const NodeId group = add(l.doc, l.frame, node_of(Tag::Group, "G"));
  const NodeId deep = add(l.doc, group, node_of(Tag::Rect, "deep"));
  const std::pair<std::vector<NodeId>, NodeId> cases[] = {
      {{}, l.b}, {{l.t1}, l.a}, {{deep}, l.b}, {{NodeId::fresh(), l.t1}, l.a}, {{l.a}, l.a}};
  for (const auto& [selection, layer] : cases) {
    EXPECT_EQ(current_paint_layer(context(l.doc, selection)), layer);
  }
  Document empty;
  EXPECT_EQ(refusal(merge_down(context(empty), {})), "there is no paint layer: say layer new");
}

TEST(PaintLayers, NewLayerIsNumberedAndOnTop) {
  Layers l;
  const auto selected = applied(l.doc, new_layer(context(l.doc), {}));
  ASSERT_TRUE(selected && selected->size() == 1);
  EXPECT_EQ(l.doc.node(selected->front())->node->name, "Layer 3");
  EXPECT_EQ(l.doc.pages[0].children[3], selected->front());
}

TEST(PaintLayers, MergeDownOrderAndRefusals) {
  Layers l;
  // The frame between A and B is no layer below.
  EXPECT_EQ(applied(l.doc, merge_down(context(l.doc), {})), std::vector<NodeId>{l.a});
  EXPECT_EQ(children_of(l.doc, l.a), (std::vector<NodeId>{l.t1, l.s1, l.s2}));
  EXPECT_EQ(l.doc.node(l.b), nullptr);
  EXPECT_EQ(refusal(merge_down(context(l.doc), {})), "there is no paint layer below");

  applied(l.doc, clear_layer(context(l.doc), {}));
  EXPECT_TRUE(l.doc.node(l.a)->children.empty());
  EXPECT_EQ(refusal(clear_layer(context(l.doc), {})), "the layer is empty");

  const auto copy = applied(l.doc, duplicate_layer(context(l.doc, {l.a}), {}));
  ASSERT_TRUE(copy);
  EXPECT_EQ(l.doc.pages[0].children[1], copy->front());
}

TEST(PaintLayers, ToggleLabelsBlendAndOpacity) {
  Layers l;
  const auto ctx = context(l.doc);
  const auto label = [](const HandlerResult& r) {
    return std::string(std::get<CommandOutcome::Edit>(r->outcome).tx.label.view());
  };
  EXPECT_EQ(label(hide_layer(ctx, {})), "Hide Layer");
  EXPECT_EQ(label(lock_layer(ctx, {})), "Lock Layer");
  applied(l.doc, hide_layer(ctx, {}));
  applied(l.doc, lock_layer(context(l.doc), {}));
  const auto after = context(l.doc);
  EXPECT_EQ(label(hide_layer(after, {})), "Show Layer");
  EXPECT_EQ(label(lock_layer(after, {})), "Unlock Layer");

  const auto layer = [&] {
    return *l.doc.node(l.b)->node->kind.get<model::NodeKind::PaintLayer>();
  };
  const auto run = [&](std::string_view text) {
    const auto r = line(context(l.doc), text);
    const auto* out = std::get_if<registry::LineOutcome>(&r);
    ASSERT_NE(out, nullptr) << text;
    model::testing::must_apply(l.doc, out->tx);
  };
  run("blend Soft-Light");
  EXPECT_EQ(layer().blend, model::paint::BlendMode::SoftLight);
  run("layer blend dodge");
  EXPECT_EQ(layer().blend, model::paint::BlendMode::ColorDodge);
  run("layer opacity 50");
  EXPECT_EQ(layer().opacity, 0.5);
  EXPECT_EQ(line_refusal(context(l.doc), "blend glow"), "no blend mode named glow");
  EXPECT_EQ(line_refusal(context(l.doc), "layer opacity +60"), "layer opacity is 0 to 100%");
  EXPECT_EQ(line_refusal(context(l.doc), "draw on F"), "F is not a paint layer");
  const auto r = line(context(l.doc), "draw on A");
  const auto& out = std::get<registry::LineOutcome>(r);
  EXPECT_EQ(out.selection, std::vector<NodeId>{l.a});
}

TEST(Brush, SizeSteps) {
  const std::tuple<double, bool, double> steps[] = {{12, true, 15},  {12, false, 9},
                                                    {1.2, false, 1}, {199, true, 200},
                                                    {4, true, 5},    {5.5, false, 4.1}};
  Document doc;
  for (const auto& [size, bigger, expected] : steps) {
    CommandContext ctx = context(doc);
    ctx.draw.size = size;
    const auto r = bigger ? brush_bigger(ctx, {}) : brush_smaller(ctx, {});
    const auto& s =
        std::get<DrawSetting>(std::get<CommandOutcome::Effect>(r->outcome).effect.effect);
    EXPECT_EQ(std::get<DrawSetting::Size>(s.setting).value, expected) << size << bigger;
  }
}

TEST(Brush, TypedSettingsAndRefusals) {
  Document doc;
  const model::DesignToken brand =
      model::DesignToken::colour("brand/primary", model::paint::Rgba{1, 0, 0, 1});
  model::testing::must_apply(doc,
                             model::tx::Tx::make("Token").with(model::tx::TxOp::SetToken{
                                 brand.id, std::make_shared<const model::DesignToken>(brand)}));
  CommandContext ctx = context(doc);
  ctx.draw.size = 12;
  EXPECT_EQ(std::get<DrawSetting::Size>(setting_of(ctx, "brush size 50%").setting).value, 6);
  EXPECT_EQ(std::get<DrawSetting::Size>(setting_of(ctx, "size +3").setting).value, 15);
  EXPECT_EQ(std::get<DrawSetting::Smoothing>(setting_of(ctx, "smoothing 70").setting).value, 70);
  EXPECT_EQ(std::get<DrawSetting::Shape>(setting_of(ctx, "shape circle").setting).name, "ellipse");
  EXPECT_EQ(std::get<DrawSetting::Shape>(setting_of(ctx, "shape square").setting).name, "rect");
  EXPECT_EQ(std::get<DrawSetting::Tool>(setting_of(ctx, "erase").setting).name, "eraser");
  const auto colour = std::get<DrawSetting::Colour>(setting_of(ctx, "ink --brand-primary").setting);
  EXPECT_EQ(colour.rgba, (value::Rgba{1, 0, 0, 1}));
  EXPECT_EQ(colour.token, std::optional<std::uint64_t>(brand.id));
  // The brush keeps the token's id: renamed, the token still binds it.
  DrawSettings brush;
  apply_draw_setting(brush, DrawSetting{colour});
  model::DesignToken renamed = brand;
  renamed.name = model::SharedText("accent");
  model::testing::must_apply(doc,
                             model::tx::Tx::make("Rename").with(model::tx::TxOp::SetToken{
                                 brand.id, std::make_shared<const model::DesignToken>(renamed)}));
  ASSERT_TRUE(brush.colour_token);
  const auto* bound = doc.tokens.find(*brush.colour_token);
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ((*bound)->name.view(), "accent");
  const auto shape = brush_shape(ctx, {});
  EXPECT_EQ(
      std::get<DrawSetting::Shape>(
          std::get<DrawSetting>(std::get<CommandOutcome::Effect>(shape->outcome).effect.effect)
              .setting)
          .name,
      "rect");

  const std::pair<std::string_view, std::string_view> refusals[] = {
      {"brush size 300", "brush size is 1 to 200"},
      {"brush size 0.5", "brush size is 1 to 200"},
      {"smoothing 101", "smoothing is 0 to 100"},
      {"colour --accent", "no token named --accent"},
      {"merge down", "there is no paint layer: say layer new"},
  };
  for (const auto& [text, expected] : refusals)
    EXPECT_EQ(line_refusal(ctx, text), expected) << text;

  DrawSettings settings;
  apply_draw_setting(settings, DrawSetting{DrawSetting::Size{500}});
  apply_draw_setting(settings, DrawSetting{DrawSetting::Smoothing{-3}});
  apply_draw_setting(settings, DrawSetting{DrawSetting::Tool{"brush"}});
  EXPECT_EQ(settings.size, 200);
  EXPECT_EQ(settings.smoothing, 0);
  EXPECT_EQ(settings.shape, "rect");
}

TEST(Tokens, FindsExactNamesFirstThenByKey) {
  Document doc;
  auto tx = model::tx::Tx::make("Tokens");
  const std::pair<std::uint64_t, std::string_view> tokens[] = {
      {1, "Primary"}, {2, "primary"}, {3, "brand/primary"}};
  for (const auto& [id, name] : tokens) {
    auto t = model::DesignToken::colour(name, {});
    t.id = id;
    tx.push(model::tx::TxOp::SetToken{id, std::make_shared<const model::DesignToken>(t)});
  }
  model::testing::must_apply(doc, tx);
  EXPECT_EQ((*find_token(doc, "primary"))->id, 2u);
  EXPECT_EQ((*find_token(doc, "--Brand.Primary"))->id, 3u);
  EXPECT_EQ(message(find_token(doc, "accent").error()), "no token named accent");
  EXPECT_EQ(token_name_key("----A.b/C"), "a-b-c");

  model::Node node = model::Node::make("n", Tag::Rect);
  node = bind_token(node, "radius", 1);
  node = bind_token(node, "stroke", 2);
  const auto before = node.tokens;
  node = bind_token(node, "radius", 3);
  EXPECT_EQ(*node.tokens,
            (model::TokenMap{{model::SharedText("radius"), 3}, {model::SharedText("stroke"), 2}}));
  EXPECT_EQ(before->at(model::SharedText("radius")), 1u);
}

}  // namespace
}  // namespace commands::cmds::draw
