#include "app/props/dispatch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "app/props_view/model_testing.hpp"
#include "model/paint.hpp"

namespace app::props {
namespace {

using props_view::testing_doc::Doc;
using model::NodeKind;
using Tag = NodeKind::Tag;

struct Fix : Doc {
  bool send(std::string_view key, PropValue v) { return apply_edit(*s, state, key, v); }
  const model::Node& node(NodeId id) { return *s->committed().node(id)->node; }
  std::size_t steps() { return s->history().undo_count(); }
};

TEST(PropsDispatch, NumberEditsReadTypedChanges) {
  struct Case {
    std::string_view key;
    PropValue value;
    double current;
    std::optional<double> result;
  };
  const std::vector<Case> cases = {
      {"radius", TextValue{"+5"}, 10, 15},
      {"radius", TextValue{"*2"}, 10, 20},
      {"radius", TextValue{"\u00d72"}, 10, 20},
      {"radius", TextValue{"/4"}, 10, 2.5},
      {"radius", TextValue{"12"}, 10, 12},
      {"radius", TextValue{"50%"}, 10, 5},
      {"radius.step", NumberValue{3}, 10, 13},
      {"radius.step", IndexValue{3}, 10, 13},
      {"radius", NumberValue{7}, 10, 7},
      {"radius", TextValue{"/0"}, 10, std::nullopt},
      {"radius", TextValue{"1e999"}, 10, std::nullopt},
      {"radius", NumberValue{NAN}, 10, std::nullopt},
      {"radius", BoolValue{true}, 10, std::nullopt},
      {"radius", IndexValue{3}, 10, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto e = number_edit(c.key, c.value, c.current);
    SCOPED_TRACE(value_as_text(c.value));
    ASSERT_EQ(e.has_value(), c.result.has_value());
    if (!e) continue;
    EXPECT_EQ(e->field, "radius");
    EXPECT_DOUBLE_EQ(e->edit.apply(c.current), *c.result);
  }
  EXPECT_EQ(value_as_text(BoolValue{true}), "true");
  EXPECT_EQ(value_as_text(IndexValue{7}), "7");
}

TEST(PropsDispatch, EveryKeyCommitsThroughTheSession) {
  struct Case {
    std::string_view key;
    PropValue value;
  };
  const std::vector<Case> cases = {
      {"name", TextValue{"Hero"}},        {"opacity", NumberValue{50}},
      {"opacity", TextValue{"25"}},       {"blend", IndexValue{3}},
      {"blend.mixed", IndexValue{3}},     {"fill_rule", NumberValue{1}},
      {"corner_style", NumberValue{2}},   {"radius", NumberValue{5}},
      {"radius.step", NumberValue{1}},    {"radius.2", NumberValue{3}},
      {"frame.export", BoolValue{false}}, {"colors.replace", TextValue{"F00>00F"}},
      {"doc.w", NumberValue{800}},        {"swap", BoolValue{true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Fix f;
    const NodeId board = f.frame("Board", {0, 0, 100, 100});
    Node path = Node::make("P", Tag::Path);
    const NodeId p = f.add(std::move(path));
    Node r = Node::make("R", Tag::Rect);
    r.kind.get_mut<NodeKind::Rect>()->rect = {0, 0, 40, 20};
    r = Node::with_fill(std::move(r), {1, 0, 0, 1});
    const NodeId rect = f.add(std::move(r));
    f.s->select_nodes({board, p, rect});
    // An open live preview: a commit through the session closes it first.
    const model::Document before = f.s->committed();
    ASSERT_TRUE(f.s->preview_edit(
        fold(Tx::make("nudge"), before, rect, [](Node& n) { n.transform.e += 1; }), "nudge"));
    const std::size_t steps = f.steps();
    ASSERT_TRUE(f.send(c.key, c.value));
    EXPECT_FALSE(f.s->history().preview_open());
    EXPECT_EQ(f.steps(), steps + 1);
    EXPECT_TRUE(f.s->unsaved());
    EXPECT_EQ(f.node(rect).transform.e, 0.0);  // the preview is gone, not kept
  }
}

TEST(PropsDispatch, ExactKeysTable) {
  Fix f;
  const NodeId a = f.rect({0, 0, 30, 50}, {3, 3, 3, 3});
  const NodeId b = f.rect({0, 0, 30, 50}, {3, 3, 3, 3});
  f.s->select_nodes({a, b});

  EXPECT_TRUE(f.send("blend.mixed", IndexValue{3}));
  EXPECT_EQ(f.node(a).blend_mode.code(), 2);  // Screen
  EXPECT_EQ(f.node(b).blend_mode.code(), 2);
  std::size_t steps = f.steps();
  for (const PropValue& nothing : {PropValue{IndexValue{0}}, PropValue{BoolValue{true}}}) {
    EXPECT_TRUE(f.send("blend.mixed", nothing));
  }
  EXPECT_TRUE(f.send("blend", NumberValue{14}));
  EXPECT_EQ(f.steps(), steps);
  EXPECT_TRUE(f.send("blend", NumberValue{13}));
  EXPECT_EQ(f.node(a).blend_mode.code(), 13);

  EXPECT_TRUE(f.send("name", TextValue{"  Big   red\tone "}));
  EXPECT_EQ(f.node(a).name.view(), "Big red one");
  steps = f.steps();
  EXPECT_TRUE(f.send("name", TextValue{"   "}));
  EXPECT_EQ(f.steps(), steps);

  EXPECT_TRUE(f.send("radius", NumberValue{40}));
  EXPECT_EQ((f.node(a).kind.get<NodeKind::Rect>()->radii), (std::array<double, 4>{15, 15, 15, 15}));
  EXPECT_TRUE(f.send("radius.2", NumberValue{8}));
  EXPECT_EQ((f.node(b).kind.get<NodeKind::Rect>()->radii), (std::array<double, 4>{15, 15, 8, 15}));
  steps = f.steps();
  for (std::string_view refused : {"radius.4", "radius.x", "radius.1.step", "radius."}) {
    EXPECT_FALSE(f.send(refused, NumberValue{2})) << refused;
  }
  EXPECT_FALSE(f.send("no.such.key", NumberValue{2}));
  EXPECT_TRUE(f.send("corner_style", NumberValue{7}));
  EXPECT_EQ(f.node(a).kind.get<NodeKind::Rect>()->corner_styles[3], 2);
  EXPECT_TRUE(f.send("opacity", NumberValue{-5}));
  EXPECT_EQ(f.node(a).opacity, 0.0);
  EXPECT_TRUE(f.send("opacity", NumberValue{250}));
  EXPECT_EQ(f.node(a).opacity, 1.0);
  EXPECT_TRUE(f.send("opacity", TextValue{"1e999"}));
  EXPECT_TRUE(f.send("opacity", NumberValue{NAN}));
  EXPECT_EQ(f.node(a).opacity, 1.0);
  EXPECT_EQ(f.steps(), steps + 3);

  EXPECT_TRUE(f.send("t.ref", NumberValue{12}));
  EXPECT_EQ(f.state.reference, 8u);
  EXPECT_TRUE(f.send("t.ref", NumberValue{-3}));
  EXPECT_EQ(f.state.reference, 0u);
  EXPECT_TRUE(f.send("t.link", BoolValue{true}));
  EXPECT_TRUE(f.state.link);
  EXPECT_TRUE(f.send("shape.linked", NumberValue{1}));
  EXPECT_FALSE(f.state.corners_linked);
  EXPECT_EQ(f.steps(), steps + 3);  // settings are no undo steps
}

TEST(PropsDispatch, ExportAndRecolourRecordOnlyChanges) {
  Fix f;
  const NodeId one = f.frame("One", {0, 0, 10, 10});
  const NodeId two = f.frame("Two", {20, 0, 30, 10});
  f.s->select_nodes({one, two});
  std::size_t steps = f.steps();
  EXPECT_TRUE(f.send("frame.export", BoolValue{true}));
  EXPECT_EQ(f.steps(), steps);
  EXPECT_TRUE(f.send("frame.export", BoolValue{false}));
  EXPECT_EQ(f.steps(), steps + 1);
  EXPECT_FALSE(f.node(two).exported);

  Node white = Node::with_fill(Node::make("W", Tag::Rect), {1, 1, 1, 0.5f});
  const NodeId w = f.add(std::move(white));
  f.s->select_nodes({w});
  auto colour = [&] {
    return std::get<model::paint::Solid>(f.node(w).paints->front().kind).color;
  };
  steps = f.steps();
  EXPECT_TRUE(f.send("colors.replace", TextValue{"#FFF"}));
  EXPECT_EQ(f.steps(), steps);
  EXPECT_TRUE(f.send("colors.replace", TextValue{"#FFF>000"}));
  EXPECT_EQ(colour(), (model::paint::Rgba{0, 0, 0, 0.5f}));
  EXPECT_TRUE(f.send("colors.replace", TextValue{"000>#ffffff"}));
  EXPECT_EQ(colour(), (model::paint::Rgba{1, 1, 1, 0.5f}));
  EXPECT_EQ(f.steps(), steps + 2);
}

// Keys whose edits come with the transform, alignment and Pathfinder work.
bool routed_later(std::string_view key) {
  for (std::string_view p : {"t.x", "t.y", "t.w", "t.h", "t.rot", "align.left", "align.h_center",
                             "align.right", "align.top", "align.v_center", "align.bottom",
                             "distribute.", "pathfinder.", "fill.", "stroke.", "colors.pick:", "layout."}) {
    if (key.starts_with(p)) return true;
  }
  return false;
}

TEST(PropsDispatch, EveryKeyOfTheModelsIsAccepted) {
  Fix f;
  const NodeId board = f.frame("Board", {0, 0, 100, 100});
  const NodeId stack = f.frame("Stack", {0, 0, 10, 10}, true);
  const NodeId r1 = f.rect({0, 0, 10, 10}, {1, 2, 3, 4});
  const NodeId r2 = f.rect({0, 0, 10, 10}, {2, 2, 2, 2});
  const NodeId path = f.add(Node::make("P", Tag::Path));
  const NodeId group = f.add(Node::make("G", Tag::Group));
  std::set<std::string> keys;
  for (const std::vector<NodeId>& sel :
       std::vector<std::vector<NodeId>>{{}, {board}, {stack}, {r1}, {r2}, {r1, r2}, {path},
                                        {r1, path, group}, {board, stack, r1, r2, path}}) {
    for (bool linked : {true, false}) {
      f.state.corners_linked = linked;
      for (const props_view::PropsSection& sec : f.model(sel).sections) {
        for (const props_view::PropRow& row : sec.rows) {
          for (std::string& k : props_view::row_keys(row)) keys.insert(std::move(k));
        }
      }
    }
  }
  EXPECT_TRUE(keys.contains("radius.3"));
  EXPECT_TRUE(keys.contains("doc.w"));
  EXPECT_TRUE(keys.contains("fill_rule"));
  for (const std::string& key : keys) {
    if (routed_later(key)) continue;
    f.s->select_nodes({board, r1, path});
    for (const PropValue& v : {PropValue{NumberValue{1}}, PropValue{BoolValue{true}},
                               PropValue{TextValue{"2"}}, PropValue{IndexValue{1}}}) {
      EXPECT_TRUE(f.send(key, v)) << key;
    }
  }
}

}  // namespace
}  // namespace app::props
