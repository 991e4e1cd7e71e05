#include "commands/tools/width.hpp"

#include <gtest/gtest.h>

#include "commands/tools/edit_tools_testing.hpp"
#include "commands/tools/tool_testing.hpp"
#include "geom/stroke/width_profile.hpp"
#include "model/tx/apply.hpp"

namespace commands::tools::width {
namespace {

using namespace commands::testing;
using geom::Point;
using model::paint::WidthPoint;
using Points = std::vector<WidthPoint>;

// A straight stroke from (0, 0) to (100, 0), 4 units wide; its normal
// points to +y.
model::Node line_node(Points points = {}) {
  model::Node node = path_node(corner_path({{0, 0}, {100, 0}}), "L", 4.0);
  std::vector<model::Stroke> strokes = *node.strokes;
  strokes[0].width_points = std::make_shared<const Points>(std::move(points));
  node.strokes = std::make_shared<const std::vector<model::Stroke>>(std::move(strokes));
  return node;
}

TEST(WidthPress, HitsWithinTheStrokeAndSixPixels) {
  model::Document doc;
  const NodeId id = add(doc, doc.pages[0].id, line_node());
  const std::vector<NodeId> sel{id};
  struct Case {
    Point p;
    double zoom;
    bool hit;
  };
  // Half-width 2 plus the radius twice over: 12 units at zoom 1.
  // At zoom 2 the radius is 3 units: max(2, 3) + 3.
  const Case cases[] = {{{50, 12}, 1, true},
                        {{50, 12.5}, 1, false},
                        {{50, -12}, 1, true},
                        {{50, 6.5}, 2, false},
                        {{50, 6}, 2, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(press_hit(doc, sel, c.p, c.zoom).has_value(), c.hit) << c.p.y << " at " << c.zoom;
  }
  EXPECT_FALSE(press_hit(doc, {}, {50, 0}, 1));
}

TEST(WidthPress, SkipsStrokesThatDoNotDraw) {
  model::Document doc;
  model::Node node = line_node();
  std::vector<model::Stroke> strokes = *node.strokes;
  model::Stroke hidden = strokes[0];
  hidden.paint.visible = false;
  model::Stroke thin = strokes[0];
  thin.width = 0.0;
  node.strokes =
      std::make_shared<const std::vector<model::Stroke>>(std::vector{thin, hidden, strokes[0]});
  // Inside a group: the group's paths are candidates.
  const NodeId group = add(doc, doc.pages[0].id, group_node({}));
  add(doc, group, std::move(node));
  const auto drag = press_hit(doc, std::vector{group}, {50, 1}, 1);
  ASSERT_TRUE(drag);
  EXPECT_EQ(drag->stroke_index, 2u);
  // No stroke that draws: nothing to hit.
  model::Node bare = line_node();
  bare.strokes = std::make_shared<const std::vector<model::Stroke>>(std::vector{thin, hidden});
  const NodeId lone = add(doc, doc.pages[0].id, std::move(bare));
  EXPECT_FALSE(press_hit(doc, std::vector{lone}, {50, 0}, 1));
}

TEST(WidthPress, GrabsAPointWithinSixPixelsElseStartsOne) {
  model::Document doc;
  const NodeId id =
      add(doc, doc.pages[0].id, line_node({{0.2, 1, 1}, {0.5, 6, 3}, {0.5, 7, 7}, {0.9, 2, 2}}));
  const std::vector<NodeId> sel{id};

  const auto grabbed = press_hit(doc, sel, {54, 0}, 1);
  ASSERT_TRUE(grabbed);
  EXPECT_EQ(grabbed->t, 0.5);
  EXPECT_EQ(grabbed->left_start, 6);
  EXPECT_EQ(grabbed->right_start, 3);
  // Both points at 0.5 belong to the drag.
  EXPECT_EQ(grabbed->others, (Points{{0.2, 1, 1}, {0.9, 2, 2}}));

  // Eight pixels from the point at 0.5: a new point with the widths there.
  const auto fresh = press_hit(doc, sel, {58, 0}, 1);
  ASSERT_TRUE(fresh);
  EXPECT_NEAR(fresh->t, 0.58, 1e-9);
  EXPECT_EQ(fresh->others.size(), 4u);
  const model::Stroke& stroke = doc.node(id)->node->strokes->front();
  const auto [l, r] = geom::stroke::half_widths_at(model::Stroke::outline_shape(stroke), fresh->t);
  EXPECT_EQ(fresh->left_start, l);
  EXPECT_EQ(fresh->right_start, r);
  // Zoomed in four times, 4 units are 16 pixels: no grab.
  EXPECT_NE(press_hit(doc, sel, {54, 0}, 4)->t, 0.5);
}

TEST(WidthDrag, PerpendicularDistanceSetsTheSides) {
  model::Document doc;
  const NodeId id = add(doc, doc.pages[0].id, line_node());
  auto drag = press_hit(doc, std::vector{id}, {50, 1}, 1);
  ASSERT_TRUE(drag);
  drag->document = doc;
  struct Case {
    Point p;
    bool alt;
    WidthPoint expected;
  };
  const Case cases[] = {
      {{50, 10}, false, {0.5, 10, 10}}, {{50, -10}, false, {0.5, 10, 10}},
      {{80, 10}, false, {0.5, 10, 10}},  // along the path: the point stays at 0.5
      {{50, 10}, true, {0.5, 10, 2}},    // Alt: only the pointer's side
      {{50, -10}, true, {0.5, 2, 10}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dragged_points(*drag, c.p, c.alt), (Points{c.expected})) << c.p.y << c.alt;
  }
  const model::tx::Tx tx = drag_tx(*drag, {50, 10}, false, std::nullopt);
  EXPECT_EQ(tx.label, "Width Point");
  const auto after = model::tx::apply(doc, tx);
  ASSERT_TRUE(after);
  const model::Stroke& s = after->document.node(id)->node->strokes->front();
  EXPECT_EQ(s.width_profile, model::paint::WidthProfile::Custom);
  // One point holds everywhere: before the first and after the last alike.
  for (const double t : {0.0, 0.3, 1.0}) {
    EXPECT_EQ(geom::stroke::half_widths_at(model::Stroke::outline_shape(s), t),
              (std::pair{10.0, 10.0}));
  }
}

TEST(WidthDrag, NewPointSortsAfterAnEqualPosition) {
  WidthDrag drag;
  drag.node = NodeId{12345};  // missing: identity into node coordinates
  drag.others = {{0.7, 1, 1}, {0.3, 1, 1}};
  drag.t = 0.3;
  drag.normal = {0, 1};
  const Points out = dragged_points(drag, {0, 5}, false);
  EXPECT_EQ(out, (Points{{0.3, 1, 1}, {0.3, 5, 5}, {0.7, 1, 1}}));
}

TEST(WidthRemove, RemovesPointsAtThePlaceOnly) {
  model::Document doc;
  const NodeId id = add(doc, doc.pages[0].id, line_node({{0.25, 3, 3}, {0.5, 4, 4}}));
  EXPECT_FALSE(remove_point_tx(doc, {id, 0.4}, std::nullopt));
  EXPECT_FALSE(remove_point_tx(doc, {NodeId{999999}, 0.5}, std::nullopt));
  const auto tx = remove_point_tx(doc, {id, 0.5 + 1e-10}, std::nullopt);
  ASSERT_TRUE(tx);
  EXPECT_EQ(tx->label, "Remove Width Point");
  const auto after = model::tx::apply(doc, *tx);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after->document.node(id)->node->strokes->front().width_points, (Points{{0.25, 3, 3}}));
}

// --- Gestures through the dispatch --------------------------------------------

using tools::testing::Bench;
using Steps = std::vector<std::string>;

const WidthToolState& state_of(const Bench& bench) {
  return bench.states.tool_as<WidthTool>(ToolKind::Width)->state();
}

const Points& points_of(const model::Document& doc, NodeId id) {
  return *doc.node(id)->node->strokes->front().width_points;
}

TEST(WidthGesture, DragCommitsOnePointStep) {
  struct Case {
    double zoom;
    const char* move;
    Points expected;  // after the release; empty: untouched
  };
  const Case cases[] = {
      {1, "move:50,10", {{0.5, 10, 10}}},
      {1, "move:50,3", {}},    // 2 px from the press at (50, 1)
      {2, "move:50,2.4", {}},  // 2.8 px at zoom 2
      {2, "move:50,2.5", {{0.5, 2.5, 2.5}}},
      {1, "move:50,-8,alt", {{0.5, 2, 8}}},
  };
  for (const Case& c : cases) {
    model::Document doc;
    const NodeId id = add(doc, doc.pages[0].id, line_node());
    Bench bench(doc, ToolKind::Width, {id});
    bench.run({"press:50,1", c.move, "release:50,10"}, c.zoom);
    EXPECT_EQ(points_of(bench.doc(), id), c.expected) << c.move;
    EXPECT_EQ(bench.steps(), c.expected.empty() ? Steps{} : Steps{"Width Point"}) << c.move;
    // The press selects the point whether or not it moved.
    EXPECT_EQ(state_of(bench).selected_point, (SelectedWidthPoint{id, 0.5})) << c.move;
    bench.expect_undo_restores();
  }
}

TEST(WidthGesture, EveryMoveStartsFromThePressDocument) {
  model::Document doc;
  const NodeId id = add(doc, doc.pages[0].id, line_node({{0.2, 1, 1}}));
  Bench bench(doc, ToolKind::Width, {id});
  bench.run({"press:50,1", "move:50,10", "move:50,30", "move:50,10"});
  ASSERT_EQ(bench.host.previews.size(), 3u);
  expect_same_effect(doc, bench.host.previews[0], bench.host.previews[2]);
  // Two points at the same place: grabbing one drags a single point there.
  bench.run({"release:50,10"});
  bench.run({"press:50,0", "move:50,5", "release:50,5"});
  EXPECT_EQ(points_of(bench.doc(), id), (Points{{0.2, 1, 1}, {0.5, 5, 5}}));
  bench.expect_undo_restores();
}

TEST(WidthGesture, DeleteRemovesTheSelectedPoint) {
  model::Document doc;
  const NodeId id = add(doc, doc.pages[0].id, line_node({{0.5, 6, 6}}));
  Bench bench(doc, ToolKind::Width, {id});
  EXPECT_FALSE(key_command(bench.states, bench.host, ToolKey::Delete));
  // A press at a place with no point selects that place: nothing to delete.
  bench.run({"press:90,0", "release:90,0"});
  EXPECT_FALSE(key_command(bench.states, bench.host, ToolKey::Delete));
  bench.run({"press:52,0", "release:52,0"});
  EXPECT_TRUE(key_command(bench.states, bench.host, ToolKey::Backspace));
  EXPECT_EQ(bench.steps(), (Steps{"Remove Width Point"}));
  EXPECT_TRUE(points_of(bench.doc(), id).empty());
  EXPECT_EQ(bench.doc().node(id)->node->strokes->front().width_profile,
            model::paint::WidthProfile::Custom);
  EXPECT_FALSE(state_of(bench).selected_point);
  // A press that misses keeps the tool idle and unused.
  EXPECT_FALSE(press(bench.states, bench.host, {}, 1, 50, 80, 1));
  bench.expect_undo_restores();
}

TEST(WidthGesture, EscapeAndToolChangeCancelThePreview) {
  for (const bool tool_change : {false, true}) {
    model::Document doc;
    const NodeId id = add(doc, doc.pages[0].id, line_node());
    Bench bench(doc, ToolKind::Width, {id});
    bench.run({"press:50,1", "move:50,20"});
    ASSERT_TRUE(bench.history.preview_open());
    if (tool_change) {
      set_tool(bench.states, bench.host, ToolKind::Gradient);
    } else {
      EXPECT_TRUE(key_command(bench.states, bench.host, ToolKey::Escape));
    }
    EXPECT_FALSE(bench.history.preview_open());
    EXPECT_FALSE(bench.states.gesture_in_progress());
    EXPECT_TRUE(model::content_equal(bench.doc(), doc));
    // The selected point survives both.
    EXPECT_TRUE(state_of(bench).selected_point);
    bench.run({"release:50,20"});
    EXPECT_TRUE(bench.steps().empty());
  }
}

}  // namespace
}  // namespace commands::tools::width
