// The Pencil replayed on small documents.

#include "commands/tools/pencil.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <cmath>
#include <numbers>
#include <string>

#include "commands/editable_path.hpp"
#include "commands/geometry.hpp"
#include "commands/tools/tool_testing.hpp"

namespace commands::tools {
namespace {

using commands::testing::add;
using model::NodeId;
using testing::Bench;

// The gesture as event words: a press, moves through the points, a release.
std::vector<GestureEvent> stroke_events(const std::vector<geom::Point>& points) {
  std::vector<GestureEvent> out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    GestureEvent e;
    e.kind =
        i == 0 ? GestureEvent::Kind::Press
               : (i + 1 == points.size() ? GestureEvent::Kind::Release : GestureEvent::Kind::Move);
    e.at = points[i];
    out.push_back(e);
  }
  return out;
}

// Points on a circle about (200, 200) of 100 screen pixels' radius, every
// 3 degrees, ending `gap_px` screen pixels (along the chord) short of the
// start.
std::vector<geom::Point> circle(double gap_px, double zoom) {
  std::vector<geom::Point> out;
  const double r = 100 / zoom;
  const double stop = 2 * std::numbers::pi - 2 * std::asin(gap_px / 200);
  for (double a = 0; a < stop; a += std::numbers::pi / 60) {
    out.push_back({200 + r * std::cos(a), 200 + r * std::sin(a)});
  }
  out.push_back({200 + r * std::cos(stop), 200 + r * std::sin(stop)});
  return out;
}

TEST(PencilTool, AStraightDragDrawsATwoCornerPathAsOneStep) {
  model::Document doc;
  Bench b(doc, ToolKind::Pencil);
  b.run({"press:0,0", "move:1,0", "move:2,0"});
  EXPECT_FALSE(b.host.preview_open()) << "nothing before 3 pixels";
  std::vector<std::string> owned;
  for (int x = 3; x <= 100; ++x) owned.push_back(fmt::format("move:{},0", x));
  for (const auto& w : owned) replay(b.states, b.host, testing::events({w}), 1.0);
  b.run({"release:100,0"});
  ASSERT_EQ(b.steps(), (std::vector<std::string>{"Draw Path"}));
  EXPECT_FALSE(b.states.gesture_in_progress());
  const model::NodeEntry* e = b.added();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->node->name.view(), "Path");
  const auto path = editable_path(*e->node);
  ASSERT_TRUE(path);
  ASSERT_EQ(path->subpaths.size(), 1u);
  const auto& nodes = path->subpaths[0].nodes;
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0], geom::path::PathNode::corner({0, 0}));
  EXPECT_EQ(nodes[1], geom::path::PathNode::corner({100, 0}));
  EXPECT_FALSE(path->subpaths[0].closed);
  EXPECT_TRUE(e->node->paints->empty());
  ASSERT_EQ(e->node->strokes->size(), 1u);
  EXPECT_EQ((*e->node->strokes)[0].width, 1.0);
  EXPECT_EQ(b.inner.selection(), (std::vector<NodeId>{e->id}));
  b.expect_undo_restores();
}

TEST(PencilTool, ShortOrCancelledStrokesLeaveNothing) {
  const model::Document doc;
  struct Case {
    const char* what;
    std::vector<std::string_view> words;
    ToolKind switch_to = ToolKind::Pencil;
  };
  const std::vector<Case> cases = {
      {"two pixels", {"press:10,10", "move:12,10", "release:12,10"}},
      {"a click", {"press:10,10", "release:10,10"}},
      {"escape", {"press:10,10", "move:60,10", "move:90,40", "key:escape", "release:90,40"}},
      {"tool change", {"press:10,10", "move:60,10", "move:90,40"}, ToolKind::Pen},
  };
  for (const Case& c : cases) {
    Bench b(doc, ToolKind::Pencil);
    for (std::string_view w : c.words) replay(b.states, b.host, testing::events({w}), 1.0);
    if (c.switch_to != ToolKind::Pencil) {
      EXPECT_TRUE(b.host.preview_open()) << c.what;
      set_tool(b.states, b.host, c.switch_to);
      b.run({"move:95,45", "release:95,45"});
    }
    EXPECT_FALSE(b.host.preview_open()) << c.what;
    EXPECT_FALSE(b.states.gesture_in_progress()) << c.what;
    EXPECT_TRUE(b.steps().empty()) << c.what;
    EXPECT_TRUE(model::Document::diff(doc, b.doc()).empty()) << c.what;
  }
  Bench unused(doc, ToolKind::Pencil);
  EXPECT_FALSE(key_command(unused.states, unused.host, ToolKey::Escape));
}

TEST(PencilTool, ALoopClosesWithinTenAndAHalfScreenPixels) {
  const model::Document doc;
  for (const auto& [gap, zoom, closed] : std::vector<std::tuple<double, double, bool>>{
           {8, 1, true}, {12, 1, false}, {8, 2, true}, {12, 0.5, false}}) {
    Bench b(doc, ToolKind::Pencil);
    replay(b.states, b.host, stroke_events(circle(gap, zoom)), zoom);
    ASSERT_EQ(b.steps().size(), 1u) << gap;
    const auto path = editable_path(*b.added()->node);
    EXPECT_EQ(path->subpaths[0].closed, closed) << gap << " at " << zoom;
    if (closed) {
      for (const auto& n : path->subpaths[0].nodes) EXPECT_TRUE(n.smooth);
    }
  }
}

TEST(PencilTool, ToleranceFollowsTheZoom) {
  // A bump of 1.5 units: kept within one unit (zoom 2), dropped within four
  // (zoom 0.5).
  const std::vector<geom::Point> track = {{0, 0}, {50, 1.5}, {100, 0}};
  EXPECT_EQ(pencil_path(track, 2.0).node_count(), 3u);
  EXPECT_EQ(pencil_path(track, 0.5).node_count(), 2u);
  // A loop whose last sample lies within twice the tolerance of the first
  // loses it; with three samples left the path stays open.
  const std::vector<geom::Point> loop = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {3, 0}};
  const auto closed = pencil_path(loop, 1.0);
  EXPECT_TRUE(closed.subpaths[0].closed);
  EXPECT_EQ(closed.node_count(), 4u);
  const std::vector<geom::Point> thin = {{0, 0}, {100, 0}, {100, 1}, {3, 0}};
  EXPECT_FALSE(pencil_path(thin, 1.0).subpaths[0].closed);
}

TEST(PencilTool, AStrokeInAFrameLiesUnderThePointer) {
  model::Document doc;
  model::NodeKind::Frame frame;
  frame.rect = {0, 0, 100, 100};
  model::Node board = model::Node::make("Board", model::NodeKind(frame));
  board.transform = geom::Affine::translate(50, 50) * geom::Affine::scale(2);
  const NodeId f = add(doc, doc.pages[0].id, board);
  add(doc, f, testing::rect_node({0, 0, 10, 10}, {1, 0, 0, 1}));
  Bench b(doc, ToolKind::Pencil);
  b.run({"press:60,60", "move:100,60", "move:140,100", "release:140,100"});
  const model::NodeEntry* e = b.added();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->parent, model::Parent::node(f));
  const auto& kids = b.doc().node(f)->children;
  EXPECT_EQ(kids[kids.size() - 1], e->id);
  const geom::Affine world = node_world_transform(b.doc(), e->id);
  const auto path = editable_path(*e->node);
  const geom::Point first = world * path->subpaths[0].nodes.front().anchor;
  EXPECT_NEAR(first.x, 60, 1e-9);
  EXPECT_NEAR(first.y, 60, 1e-9);
  b.expect_undo_restores();
}

TEST(PencilTool, EveryMoveRebuildsThePreviewFromThePressTimeDocument) {
  model::Document doc;
  Bench b(doc, ToolKind::Pencil);
  b.run({"press:0,0", "move:30,0", "move:30,40", "move:30,40"});
  ASSERT_EQ(b.host.previews.size(), 3u);
  EXPECT_EQ(b.host.previews[1], b.host.previews[2]);
  EXPECT_EQ(b.host.previews[2].ops.size(), 1u);
  // Each preview inserts into the press-time document: one new node only.
  EXPECT_EQ(b.doc().nodes.size(), doc.nodes.size() + 1);
}

}  // namespace
}  // namespace commands::tools
