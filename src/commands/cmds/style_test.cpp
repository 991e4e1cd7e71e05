#include "commands/cmds/style.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "commands/line.hpp"
#include "commands/test_support.hpp"
#include "model/design_token.hpp"
#include "model/tx/apply.hpp"

namespace commands::cmds::style {
namespace {

using namespace commands::testing;
using model::NodeKind;
using model::tx::Tx;
using model::tx::TxOp;
using Tag = NodeKind::Tag;

model::Node rect_node(geom::Rect r, std::string_view name = "r") {
  NodeKind::Rect rect;
  rect.rect = r;
  return node_of(NodeKind(rect), name);
}

model::Node frame_node(geom::Rect r, bool auto_layout) {
  NodeKind::Frame frame;
  frame.rect = r;
  if (auto_layout) frame.layout = model::AutoLayout{};
  return node_of(NodeKind(frame), "f");
}

model::Node stroked(model::Node n, std::vector<double> widths) {
  std::vector<model::paint::Stroke> strokes;
  for (double w : widths) {
    model::paint::Stroke s;
    s.width = w;
    s.dashes = std::make_shared<const std::vector<double>>(std::vector<double>{w, 2});
    strokes.push_back(s);
  }
  n.strokes = std::make_shared<const std::vector<model::paint::Stroke>>(std::move(strokes));
  return n;
}

std::string outcome(const registry::LineResult& r) {
  const auto* failure = std::get_if<registry::LineFailure>(&r);
  if (failure == nullptr) return "ran";
  if (const auto* f = std::get_if<registry::LineError::Failed>(&failure->error.error)) {
    return message(f->error);
  }
  return failure->error.fmt();
}

// The line's edit applied, or the refusal's text.
std::pair<Document, std::string> run(const Document& doc, std::vector<NodeId> selection,
                                     std::string_view line) {
  const auto r = registry::run_line(registry::registry(), line, context(doc, std::move(selection)));
  const auto* done = std::get_if<registry::LineOutcome>(&r);
  if (done == nullptr) return {doc, outcome(r)};
  auto applied = model::tx::apply(doc, done->tx);
  EXPECT_TRUE(applied.has_value()) << line;
  return {applied ? applied->document : doc, "ran"};
}

const model::Node& node(const Document& doc, NodeId id) { return *doc.node(id)->node; }

TEST(StyleCommands, FillReachesPaintableNodesOnce) {
  Document doc;
  const NodeId group = add(doc, doc.pages[0].id, node_of(Tag::Group, "g"));
  const NodeId a = add(doc, group, rect_node({0, 0, 10, 10}, "a"));
  const NodeId b = add(doc, group, rect_node({0, 0, 10, 10}, "b"));
  EXPECT_EQ(paintable_nodes(doc, std::vector<NodeId>{group, a}), (std::vector<NodeId>{a, b}));

  const auto [after, said] = run(doc, {group, a}, "fill #ff0000");
  ASSERT_EQ(said, "ran");
  for (const NodeId id : {a, b}) {
    ASSERT_EQ(node(after, id).paints->size(), 1u);
    EXPECT_EQ(node(after, id).paints->front(), model::paint::Paint::solid({1, 0, 0, 1}));
  }
  EXPECT_EQ(node(after, group), node(doc, group));

  const auto r = fill(context(doc, {a, a}), std::vector<value::CommandArg>{
                                                {"c", {value::ArgValue::Colour{{value::Rgba{0, 0, 1, 1}}}}}});
  EXPECT_EQ(std::get<CommandOutcome::Edit>(r->outcome).tx.ops.size(), 1u);
}

TEST(StyleCommands, ColourTokensFollowTheCurrentMode) {
  Document doc;
  const NodeId box = add(doc, doc.pages[0].id, rect_node({0, 0, 10, 10}));
  model::DesignToken token = model::DesignToken::colour("Brand", {1, 0, 0, 1});
  token.mode_values.emplace(model::SharedText("dense"), model::TokenValue::number(4));
  const std::uint64_t id = token.id;
  model::testing::must_apply(
      doc, Tx::make("Token").with(TxOp::SetToken{id, std::make_shared<const model::DesignToken>(token)}));
  const auto in_mode = [&](std::string_view mode) {
    Document d = doc;
    model::testing::must_apply(
        d, Tx::make("Mode").with(TxOp::SetModes{doc.modes, model::SharedText(mode)}));
    return d;
  };
  EXPECT_EQ(run(in_mode("dense"), {box}, "fill --brand").second, "--brand is not a colour token");
  const auto [after, said] = run(in_mode("light"), {box}, "fill --brand");
  ASSERT_EQ(said, "ran");
  EXPECT_EQ(node(after, box).paints->front().token(), id);
  // The argument and the colour are checked before the targets.
  const value::CommandArg nope{
      "c", {value::ArgValue::Colour{{value::ColourValue::TokenRef{"--nope"}}}}};
  EXPECT_EQ(message(fill(context(doc), std::span(&nope, 1)).error()), "no token named --nope");
  const value::CommandArg green{"c", {value::ArgValue::Colour{{value::Rgba{0, 1, 0, 1}}}}};
  EXPECT_EQ(message(fill(context(doc), std::span(&green, 1)).error()), "nothing is selected");
  EXPECT_EQ(message(fill(context(doc), {}).error()), "fill with what?");
}

TEST(StyleCommands, StrokesAndTheirWidths) {
  Document doc;
  const NodeId bare = add(doc, doc.pages[0].id, rect_node({0, 0, 10, 10}, "bare"));
  const NodeId three = add(doc, doc.pages[0].id, stroked(rect_node({0, 0, 10, 10}), {3, 5, 7}));
  NodeKind::Image picture;
  const NodeId pic = add(doc, doc.pages[0].id, node_of(NodeKind(picture), "pic"));
  const NodeId pic2 = add(doc, doc.pages[0].id, node_of(NodeKind(picture), "pic2"));

  auto [plain, said] = run(doc, {bare}, "stroke #000000");
  ASSERT_EQ(said, "ran");
  ASSERT_EQ(node(plain, bare).strokes->size(), 1u);
  EXPECT_EQ(node(plain, bare).strokes->front().width, 1);
  auto [one, said2] = run(doc, {three}, "stroke #000000 +2");
  ASSERT_EQ(said2, "ran");
  ASSERT_EQ(node(one, three).strokes->size(), 1u);
  EXPECT_EQ(node(one, three).strokes->front().width, 5);
  EXPECT_EQ(*node(one, three).strokes->front().dashes, (std::vector<double>{3, 2}));

  EXPECT_EQ(run(doc, {pic, pic2}, "stroke width 2").second, "nothing selected has a stroke");
  auto [wider, said3] = run(doc, {pic, three}, "stroke width -100");
  ASSERT_EQ(said3, "ran");
  for (const auto& s : *node(wider, three).strokes) EXPECT_EQ(s.width, 0);
  EXPECT_EQ(node(wider, pic), node(doc, pic));
  EXPECT_EQ(run(doc, {three}, "stroke width *1" + std::string(308, '0')).second,
            "the result is not a finite number");

  const auto cleared = fill_none(context(doc, {pic}), {});
  EXPECT_TRUE(std::get<CommandOutcome::Edit>(cleared->outcome).tx.ops.empty());
}

TEST(StyleCommands, OpacityIsClampedAndNeverNotANumber) {
  Document doc;
  model::Node faint = node_of(Tag::Group, "g");
  faint.opacity = 0.4;
  const NodeId group = add(doc, doc.pages[0].id, faint);
  const NodeId child = add(doc, group, rect_node({0, 0, 10, 10}));
  struct Case {
    const char* line;
    double want;
  };
  for (const Case& c : {Case{"opacity 50", 0.5}, Case{"opacity 120", 1}, Case{"opacity -150", 0},
                        Case{"opacity +10", 0.5}, Case{"opacity *2", 0.8}}) {
    const auto [after, said] = run(doc, {group}, c.line);
    ASSERT_EQ(said, "ran") << c.line;
    EXPECT_NEAR(node(after, group).opacity, c.want, 1e-12) << c.line;
    EXPECT_EQ(node(after, child).opacity, 1) << c.line;
  }
  // 0 ÷ 0 cannot be typed, but an argument can carry it.
  model::Node clear = faint;
  clear.opacity = 0;
  model::testing::must_apply(doc, Tx::make("o").with(TxOp::SetNode{
                                      std::make_shared<const model::Node>(clear), group}));
  const value::CommandArg zero{"p", {value::ArgValue::Percent{0, value::RelOp::Divide}}};
  EXPECT_EQ(message(opacity(context(doc, {group}), std::span(&zero, 1)).error()),
            "the result is not a finite number");
  EXPECT_EQ(message(opacity(context(doc, {group}), {}).error()), "opacity how much?");
}

TEST(StyleCommands, CornerRadiusClampsToHalfTheShorterSide) {
  Document doc;
  const NodeId flat = add(doc, doc.pages[0].id, rect_node({0, 0, 100, 30}, "flat"));
  model::Node round = rect_node({0, 0, 100, 100}, "round");
  round.kind.get_mut<NodeKind::Rect>()->radii = {10, 10, 10, 10};
  const NodeId square = add(doc, doc.pages[0].id, round);
  struct Case {
    NodeId id;
    const char* line;
    double want;
  };
  const Case cases[] = {{flat, "radius 20", 15}, {flat, "radius -5", 0},
                        {square, "radius *3", 30}, {square, "radius 50%", 5},
                        {square, "radius +4", 14}};
  for (const Case& c : cases) {
    const auto [after, said] = run(doc, {c.id}, c.line);
    ASSERT_EQ(said, "ran") << c.line;
    EXPECT_EQ(node(after, c.id).kind.get<NodeKind::Rect>()->radii,
              (std::array<double, 4>{c.want, c.want, c.want, c.want}))
        << c.line;
  }

  const NodeId frame = add(doc, doc.pages[0].id, frame_node({0, 0, 50, 50}, false));
  NodeKind::Text t;
  t.run = model::rich::TextRun::make("x");
  const NodeId text = add(doc, doc.pages[0].id, node_of(NodeKind(t), "t"));
  const auto [mixed, said] = run(doc, {flat, frame, text}, "radius 8");
  ASSERT_EQ(said, "ran");
  EXPECT_EQ(node(mixed, frame).kind.get<NodeKind::Frame>()->corners->radii[0], 8);
  EXPECT_EQ(node(mixed, text), node(doc, text));
  EXPECT_EQ(run(doc, {text}, "radius 8").second, "no rectangle is selected");
  const auto [plain, said2] = run(doc, {frame}, "radius 0");
  ASSERT_EQ(said2, "ran");
  EXPECT_EQ(node(plain, frame).kind.get<NodeKind::Frame>()->corners, nullptr);

  const NodeId group = add(doc, doc.pages[0].id, node_of(Tag::Group, "g"));
  const NodeId inner = add(doc, group, rect_node({0, 0, 10, 10}, "inner"));
  EXPECT_EQ(run(doc, {group}, "radius 2").second, "no rectangle is selected");
  const auto [nested, said3] = run(doc, {group, inner}, "radius 2");
  ASSERT_EQ(said3, "ran");
  EXPECT_EQ(node(nested, inner).kind.get<NodeKind::Rect>()->radii[0], 2);
}

TEST(StyleCommands, PaddingTakesOneToFourLengths) {
  Document doc;
  const NodeId frame = add(doc, doc.pages[0].id, frame_node({0, 0, 100, 100}, true));
  const NodeId plain = add(doc, doc.pages[0].id, frame_node({0, 0, 100, 100}, false));
  struct Case {
    const char* line;
    std::array<double, 4> want;  // left, top, right, bottom
  };
  const Case cases[] = {{"padding 8", {8, 8, 8, 8}},
                        {"padding 8 16", {16, 8, 16, 8}},
                        {"padding 1 2 3", {2, 1, 2, 3}},
                        {"padding 1 2 3 4", {4, 1, 2, 3}},
                        {"padding 50%", {50, 50, 50, 50}}};
  for (const Case& c : cases) {
    const auto [after, said] = run(doc, {frame, plain}, c.line);
    ASSERT_EQ(said, "ran") << c.line;
    EXPECT_EQ(node(after, frame).kind.get<NodeKind::Frame>()->layout->padding, c.want) << c.line;
  }
  EXPECT_EQ(run(doc, {plain}, "padding 8").second, "no auto-layout frame is selected");
  using Length = value::ArgValue::Length;
  const value::CommandArg gap[] = {{"a", {Length{{}, value::RelOp::Set}}},
                                   {"c", {Length{{}, value::RelOp::Set}}}};
  EXPECT_EQ(message(padding(context(doc, {frame}), gap).error()),
            "padding takes one to four lengths");
}

}  // namespace
}  // namespace commands::cmds::style
