#include "commands/cmds/transform.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "commands/geometry.hpp"
#include "commands/line.hpp"
#include "commands/test_support.hpp"
#include "model/tx/apply.hpp"

namespace commands::cmds {
namespace {

using namespace commands::testing;
using model::NodeKind;
using Tag = NodeKind::Tag;

model::Node rect_node(geom::Rect r, std::string_view name = "r", geom::Affine t = {}) {
  NodeKind::Rect rect;
  rect.rect = r;
  return node_of(NodeKind(rect), name, t);
}

std::string refusal(const registry::LineResult& r) {
  const auto* failure = std::get_if<registry::LineFailure>(&r);
  if (failure == nullptr) return "ran";
  if (const auto* f = std::get_if<registry::LineError::Failed>(&failure->error.error)) {
    return message(f->error);
  }
  return failure->error.fmt();
}

// Runs the line on `ctx` and applies its edit; the document as it was on a
// refusal (which fails the test).
Document run(const CommandContext& ctx, std::string_view line) {
  const auto r = registry::run_line(registry::registry(), line, ctx);
  const auto* done = std::get_if<registry::LineOutcome>(&r);
  EXPECT_NE(done, nullptr) << line << ": " << refusal(r);
  if (done == nullptr) return ctx.document;
  auto applied = model::tx::apply(ctx.document, done->tx);
  EXPECT_TRUE(applied.has_value()) << line;
  return applied ? applied->document : ctx.document;
}

void expect_box(const geom::Rect& got, const geom::Rect& want, std::string_view what) {
  EXPECT_NEAR(got.x0, want.x0, 1e-9) << what;
  EXPECT_NEAR(got.y0, want.y0, 1e-9) << what;
  EXPECT_NEAR(got.x1, want.x1, 1e-9) << what;
  EXPECT_NEAR(got.y1, want.y1, 1e-9) << what;
}

TEST(TransformCommands, NudgesMoveByTheIncrementAlongThePage) {
  Document doc;
  const NodeId turned =
      add(doc, doc.pages[0].id, node_of(Tag::Group, "g", geom::Affine::rotate(std::numbers::pi / 2)));
  const NodeId inside = add(doc, turned, rect_node({0, 0, 10, 10}, "in"));
  const NodeId plain = add(doc, doc.pages[0].id, rect_node({0, 0, 10, 10}, "plain"));
  struct Case {
    double increment;
    value::Direction dir;
    bool ten;
    double dx, dy;
  };
  const Case cases[] = {
      {1, value::Direction::Right, false, 1, 0},  {1, value::Direction::Right, true, 10, 0},
      {0.5, value::Direction::Left, false, -0.5, 0}, {0.5, value::Direction::Up, true, 0, -5},
      {2, value::Direction::Down, false, 0, 2},
  };
  for (const NodeId id : {plain, inside}) {
    for (const Case& c : cases) {
      CommandContext ctx = context(doc, {id});
      ctx.nudge = c.increment;
      const auto r = nudge(ctx, c.dir, c.ten);
      ASSERT_TRUE(r.has_value());
      const auto& e = std::get<CommandOutcome::Edit>(r->outcome);
      EXPECT_EQ(e.tx.label.view(), "Nudge");
      const Document after = model::tx::apply(doc, e.tx).value().document;
      const geom::Rect before = node_world_bounds(doc, id);
      expect_box(node_world_bounds(after, id),
                 {before.x0 + c.dx, before.y0 + c.dy, before.x1 + c.dx, before.y1 + c.dy},
                 "nudge");
    }
  }
}

TEST(TransformCommands, MoveLinesPlaceTheSelectionBox) {
  Document doc;
  const NodeId a = add(doc, doc.pages[0].id, rect_node({40, 60, 140, 110}, "a"));
  const NodeId b = add(doc, doc.pages[0].id, rect_node({140, 60, 240, 110}, "b"));
  const auto ctx = context(doc, {a, b});
  struct Case {
    const char* line;
    double dx, dy;
  };
  const Case cases[] = {
      {"move left 10%", -20, 0},   {"move up -5", 0, 5},          {"move right 7", 7, 0},
      {"move to 100 50", 60, -10}, {"move to +10 +0", 10, 0},     {"move to 50% 50%", -20, -30},
      {"move by 5 -3", 5, -3},     {"move by 50% 10%", 100, 5},
  };
  for (const Case& c : cases) {
    const Document after = run(ctx, c.line);
    expect_box(node_world_bounds(after, a), {40 + c.dx, 60 + c.dy, 140 + c.dx, 110 + c.dy}, c.line);
    expect_box(node_world_bounds(after, b), {140 + c.dx, 60 + c.dy, 240 + c.dx, 110 + c.dy}, c.line);
  }
  // A percentage times something cannot be typed; as an argument it leaves
  // that coordinate where it is.
  using Length = value::ArgValue::Length;
  const value::CommandArg to[] = {
      {"tx", {Length{{value::LengthAmount::Kind::Percent, 2}, value::RelOp::Multiply}}},
      {"ty", {Length{{value::LengthAmount::Kind::Points, 10}, value::RelOp::Set}}}};
  const auto kept = move(ctx, to);
  ASSERT_TRUE(kept.has_value());
  expect_box(node_world_bounds(
                 model::tx::apply(doc, std::get<CommandOutcome::Edit>(kept->outcome).tx)
                     .value()
                     .document,
                 a),
             {40, 10, 140, 60}, "x stays");

  // With no argument at all the edit changes nothing; a direction needs a length.
  const auto none = move(ctx, {});
  ASSERT_TRUE(none.has_value());
  const auto& e = std::get<CommandOutcome::Edit>(none->outcome);
  EXPECT_EQ(e.tx.label.view(), "Move");
  expect_box(node_world_bounds(model::tx::apply(doc, e.tx).value().document, a),
             {40, 60, 140, 110}, "no argument");
  const value::CommandArg left{"d", value::ArgValue{value::ArgValue::Dir{value::Direction::Left}}};
  EXPECT_EQ(message(move(ctx, std::span(&left, 1)).error()), "move how far?");
}

TEST(TransformCommands, GroupAndChildMoveOnce) {
  Document doc;
  const NodeId g = add(doc, doc.pages[0].id, node_of(Tag::Group, "g"));
  const NodeId child = add(doc, g, rect_node({0, 0, 10, 10}));
  const Document after = run(context(doc, {child, g}), "move right 5");
  expect_box(node_world_bounds(after, child), {5, 0, 15, 10}, "moved once");
}

TEST(TransformCommands, SizesFollowTheLengthRule) {
  Document doc;
  const NodeId box = add(doc, doc.pages[0].id, rect_node({10, 10, 160, 110}, "box"));
  const NodeId line = add(doc, doc.pages[0].id,
                          node_of(NodeKind::path({geom::PathEl::move_to({0, 0}),
                                                  geom::PathEl::line_to({0, 50})}),
                                  "line"));
  const NodeId dot = add(doc, doc.pages[0].id,
                         node_of(NodeKind::path({geom::PathEl::move_to({3, 3})}), "dot"));
  const NodeId tilted =
      add(doc, doc.pages[0].id, rect_node({0, 0, 100, 50}, "tilted", geom::Affine::rotate(0.17)));
  struct Case {
    NodeId id;
    const char* line;
    double w, h;
  };
  const Case cases[] = {
      {box, "resize 300", 300, 200},  {box, "resize 300 50", 300, 50}, {box, "width 50%", 75, 100},
      {box, "width *2", 300, 100},    {box, "width 0", 0, 100},        {box, "width -500", 0, 100},
      {box, "height +10", 150, 110},  {box, "scale 200", 300, 200},    {box, "scale 50", 75, 50},
      {box, "scale +10", 165, 110},   {box, "scale -10", 135, 90},     {box, "scale *2", 300, 200},
      {box, "scale /2", 75, 50},      {line, "height 100", 0, 100},    {line, "scale 200", 0, 50},
      {dot, "width 40", 0, 0},
  };
  for (const Case& c : cases) {
    const Document after = run(context(doc, {c.id}), c.line);
    const geom::Rect before = node_bounds_in_parent(doc, c.id);
    // The top-left corner stays.
    expect_box(node_bounds_in_parent(after, c.id),
               {before.x0, before.y0, before.x0 + c.w, before.y0 + c.h}, c.line);
  }
  // An axis-aligned rectangle gets a new box; a turned one is scaled.
  const Document wider = run(context(doc, {box}), "width 200");
  EXPECT_EQ(wider.node(box)->node->transform, geom::Affine::identity());
  const Document turned = run(context(doc, {tilted}), "width 200");
  EXPECT_EQ(turned.node(tilted)->node->kind, doc.node(tilted)->node->kind);
  EXPECT_NEAR(node_bounds_in_parent(turned, tilted).width(), 200, 1e-9);
}

TEST(TransformCommands, ScaleRefusesFactorsAtOrBelowZero) {
  Document doc;
  const NodeId box = add(doc, doc.pages[0].id, rect_node({0, 0, 10, 10}));
  for (const char* line : {"scale 0", "scale -150", "scale *0", "scale *-1"}) {
    EXPECT_EQ(refusal(registry::run_line(registry::registry(), line, context(doc, {box}))),
              "scale must be above zero")
        << line;
  }
  EXPECT_EQ(message(scale(context(doc, {box}), {}).error()), "scale by how much?");
  EXPECT_EQ(message(rotate(context(doc, {box}), {}).error()), "rotate by how much?");
  EXPECT_EQ(message(scale(context(doc), {}).error()), "nothing is selected");
}

TEST(TransformCommands, FramesResizeByWidthAndScaleAsAWhole) {
  Document doc;
  NodeKind::Frame f;
  f.rect = {0, 0, 100, 100};
  const NodeId frame = add(doc, doc.pages[0].id, node_of(NodeKind(f), "f"));
  model::Node right = rect_node({80, 10, 90, 20}, "right");
  right.h_constraint = model::Constraint::ConstraintEnd;
  const NodeId child = add(doc, frame, right);

  const Document wide = run(context(doc, {frame}), "width 200");
  EXPECT_EQ(wide.node(frame)->node->kind.get<NodeKind::Frame>()->rect, (geom::Rect{0, 0, 200, 100}));
  expect_box(node_bounds_in_parent(wide, child), {180, 10, 190, 20}, "follows its constraint");

  const Document scaled = run(context(doc, {frame}), "scale 200");
  EXPECT_EQ(scaled.node(frame)->node->transform, geom::Affine::scale(2));
  EXPECT_EQ(scaled.node(child)->node->kind, doc.node(child)->node->kind);
}

TEST(TransformCommands, RotateAndFlipTurnEachObjectAboutItsOwnCentre) {
  Document doc;
  const NodeId a = add(doc, doc.pages[0].id, rect_node({0, 0, 20, 10}, "a"));
  const NodeId b = add(doc, doc.pages[0].id, rect_node({100, 0, 140, 10}, "b"));
  const auto ctx = context(doc, {a, b});
  for (const auto& [line, sign] : {std::pair{"rotate 90", 1.0}, std::pair{"rotate -90", -1.0}}) {
    const Document after = run(ctx, line);
    expect_box(node_world_bounds(after, a), {5, -5, 15, 15}, line);
    expect_box(node_world_bounds(after, b), {115, -15, 125, 25}, line);
    EXPECT_NEAR(after.node(a)->node->transform.b, sign, 1e-12) << line;
  }
  struct Flip {
    std::string_view axis;
    double a, d;
    const char* label;
  };
  const Flip flips[] = {{"VERTICAL", 1, -1, "Flip Vertical"},
                        {"Horizontal", -1, 1, "Flip Horizontal"},
                        {"sideways", 1, -1, "Flip Vertical"},
                        {"horizontally", 1, -1, "Flip Vertical"}};
  for (const Flip& f : flips) {
    const auto r = flip_axis(ctx, f.axis);
    ASSERT_TRUE(r.has_value());
    const auto& e = std::get<CommandOutcome::Edit>(r->outcome);
    EXPECT_EQ(e.tx.label.view(), f.label) << f.axis;
    const Document after = model::tx::apply(doc, e.tx).value().document;
    const geom::Affine& t = after.node(b)->node->transform;
    EXPECT_EQ(t.a, f.a) << f.axis;
    EXPECT_EQ(t.d, f.d) << f.axis;
    expect_box(node_world_bounds(after, b), {100, 0, 140, 10}, f.axis);
  }
}

}  // namespace
}  // namespace commands::cmds
