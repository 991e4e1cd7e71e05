// The Pen replayed on small documents.

#include "commands/tools/pen.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <cmath>
#include <numbers>

#include "commands/geometry.hpp"
#include "commands/tools/pencil.hpp"
#include "commands/tools/tool_testing.hpp"
#include "model/equality.hpp"
#include "model/tx/apply.hpp"

namespace commands::tools {
namespace {

using commands::testing::add;
using geom::Point;
using geom::path::PathNode;
using model::NodeId;
using testing::Bench;
using Ids = std::vector<NodeId>;

std::vector<Point> anchors(const geom::path::VectorPath& path) {
  std::vector<Point> out;
  for (const auto& sub : path.subpaths) {
    for (const PathNode& n : sub.nodes) out.push_back(n.anchor);
  }
  return out;
}

bool near(Point a, Point b, double tolerance = 1e-9) {
  return geom::distance(a, b) <= tolerance;
}

// The pen's path in progress, in page coordinates here.
geom::path::VectorPath working(const Bench& b) {
  const auto o = pen::overlay(b.states.tool_as<PenTool>(ToolKind::Pen)->state());
  EXPECT_TRUE(o.has_value());
  return o ? o->path : geom::path::VectorPath{};
}

// Applied to the document, the two transactions give equal documents.
void expect_same_effect(const model::Document& base, const model::tx::Tx& a,
                        const model::tx::Tx& b) {
  const auto x = model::tx::apply(base, a);
  const auto y = model::tx::apply(base, b);
  ASSERT_TRUE(x && y);
  EXPECT_EQ(a.label, b.label);
  EXPECT_TRUE(model::content_equal(x->document, y->document));
}

TEST(PenTool, TwoClicksAndEnterDrawOnePath) {
  const model::Document doc;
  Bench b(doc, ToolKind::Pen);
  b.run({"press:0,200", "release:0,200", "press:100,200", "release:100,200"});
  EXPECT_TRUE(b.host.preview_open());
  EXPECT_TRUE(b.steps().empty());
  ASSERT_NE(pen::overlay(b.states.tool_as<PenTool>(ToolKind::Pen)->state()), std::nullopt);
  EXPECT_TRUE(key_command(b.states, b.host, ToolKey::Enter));
  ASSERT_EQ(b.steps(), (std::vector<std::string>{"Draw Path"}));
  const model::NodeEntry* e = b.added();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->node->name.view(), "Path");
  EXPECT_TRUE(e->node->paints->empty());
  ASSERT_EQ(e->node->strokes->size(), 1u);
  EXPECT_EQ((*e->node->strokes)[0].width, 1.0);
  const auto path = b.path_of(e->id);
  EXPECT_EQ(path.subpaths.size(), 1u);
  EXPECT_FALSE(path.subpaths[0].closed);
  EXPECT_EQ(path.subpaths[0].nodes,
            (std::vector{PathNode::corner({0, 200}), PathNode::corner({100, 200})}));
  EXPECT_EQ(b.inner.selection(), (Ids{e->id}));
  EXPECT_EQ(pen::overlay(b.states.tool_as<PenTool>(ToolKind::Pen)->state()), std::nullopt);
  EXPECT_FALSE(key_command(b.states, b.host, ToolKey::Enter)) << "nothing in progress";
  b.expect_undo_restores();
}

TEST(PenTool, OneClickLeavesNothing) {
  const model::Document doc;
  for (std::string_view key : {"key:enter", "key:escape"}) {
    Bench b(doc, ToolKind::Pen);
    b.run({"press:10,10", "release:10,10"});
    replay(b.states, b.host, testing::events({key}), 1.0);
    EXPECT_FALSE(b.host.preview_open()) << key;
    EXPECT_TRUE(b.steps().empty()) << key;
    EXPECT_TRUE(model::Document::diff(doc, b.doc()).empty()) << key;
  }
}

TEST(PenTool, HandlesFollowTheDragPastThreeScreenPixels) {
  const model::Document doc;
  struct Case {
    double zoom;
    Point to;
    bool smooth;
  };
  // From the anchor at (50, 50): 2 pixels stay a corner, 3 pull handles; at
  // zoom 2 a pixel is half a unit.
  for (const Case& c : std::vector<Case>{{1, {52, 50}, false},
                                         {1, {53, 50}, true},
                                         {2, {51, 50}, false},
                                         {2, {51.5, 50}, true},
                                         {0.5, {55, 50}, false},
                                         {0.5, {56, 50}, true}}) {
    Bench b(doc, ToolKind::Pen);
    b.run({"press:0,0", "release:0,0", "press:50,50"}, c.zoom);
    continue_gesture(b.states, b.host, {}, c.to.x, c.to.y, c.zoom);
    // The working path: a saved open path keeps no out handle at its end.
    const auto last = working(b).subpaths[0].nodes.back();
    b.run({"release:0,0", "key:enter"}, c.zoom);
    EXPECT_EQ(b.path_of(b.added()->id).subpaths[0].nodes.back().in, last.in);
    EXPECT_EQ(last.smooth, c.smooth) << c.to.x << " at " << c.zoom;
    if (c.smooth) {
      EXPECT_TRUE(near(last.out, c.to));
      EXPECT_TRUE(near(last.in, Point{50, 50} * 2 - c.to));
    } else {
      EXPECT_EQ(last, PathNode::corner({50, 50}));
    }
  }

  // Dragged out and back onto the anchor: a corner again.
  Bench back(doc, ToolKind::Pen);
  back.run({"press:0,0", "release:0,0", "press:50,50", "move:80,50", "move:50,50", "release:50,50",
            "key:enter"});
  EXPECT_EQ(back.path_of(back.added()->id).subpaths[0].nodes.back(), PathNode::corner({50, 50}));
}

TEST(PenTool, ShiftKeepsAnchorsAndHandlesOnFortyFiveDegrees) {
  const model::Document doc;
  Bench b(doc, ToolKind::Pen);
  // 30 degrees from (0, 0) at distance 100 snaps to 45 degrees.
  const double a = std::numbers::pi / 6;
  const std::string second = fmt::format("press:{},{},shift", 100 * std::cos(a), 100 * std::sin(a));
  replay(b.states, b.host, testing::events({"press:0,0", "release:0,0", second}), 1.0);
  // The handle drag with Shift: (70, 75) from the anchor turns to 45 or 90.
  const Point anchor{100 / std::sqrt(2.0), 100 / std::sqrt(2.0)};
  const std::string handle = fmt::format("move:{},{},shift", anchor.x + 10, anchor.y + 40);
  replay(b.states, b.host, testing::events({handle, "release:0,0"}), 1.0);
  const auto nodes = working(b).subpaths[0].nodes;
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_TRUE(near(nodes[1].anchor, anchor));
  const Point d = nodes[1].out - nodes[1].anchor;
  EXPECT_NEAR(d.x, 0, 1e-9);
  EXPECT_NEAR(d.y, std::hypot(10, 40), 1e-9);
}

TEST(PenTool, ClickingTheFirstAnchorClosesWithinSevenPixels) {
  const model::Document doc;
  for (const auto& [zoom, off, closes] : std::vector<std::tuple<double, double, bool>>{
           {1, 7, true}, {1, 7.5, false}, {2, 3.5, true}, {2, 4, false}}) {
    Bench b(doc, ToolKind::Pen);
    b.run({"press:0,0", "release:0,0", "press:100,0", "release:100,0", "press:100,100",
           "release:100,100"},
          zoom);
    const std::string click = fmt::format("press:{},0", off);
    replay(b.states, b.host, testing::events({click}), zoom);
    if (closes) {
      EXPECT_TRUE(b.steps().empty()) << "commits at the release";
      b.run({"release:0,0"}, zoom);
      ASSERT_EQ(b.steps(), (std::vector<std::string>{"Draw Path"})) << off;
      const auto path = b.path_of(b.added()->id);
      EXPECT_TRUE(path.subpaths[0].closed);
      EXPECT_EQ(path.node_count(), 3u);
    } else {
      b.run({"release:0,0", "key:enter"}, zoom);
      EXPECT_EQ(b.path_of(b.added()->id).node_count(), 4u) << off;
    }
  }

  // A drag after closing shapes the first anchor, then the release commits.
  Bench shaped(doc, ToolKind::Pen);
  shaped.run({"press:0,0", "release:0,0", "press:100,0", "release:100,0", "press:1,1", "move:0,30",
              "release:0,30"});
  ASSERT_EQ(shaped.steps().size(), 1u);
  const auto first = shaped.path_of(shaped.added()->id).subpaths[0].nodes.front();
  EXPECT_EQ(first.out, (Point{0, 30}));
  EXPECT_EQ(first.in, (Point{0, -30}));

  // The first anchor of a one-anchor path is no place to close: a second
  // anchor goes there.
  Bench single(doc, ToolKind::Pen);
  single.run({"press:0,0", "release:0,0", "press:2,0", "release:2,0", "key:enter"});
  const auto two = single.path_of(single.added()->id);
  EXPECT_FALSE(two.subpaths[0].closed);
  EXPECT_EQ(two.node_count(), 2u);
}

struct Lines {
  model::Document doc;
  NodeId line;   // (0, 0) to (100, 0)
  NodeId other;  // (200, 0) to (300, 0) then a second subpath
  Lines() {
    const model::PageId page = doc.pages[0].id;
    line = add(doc, page, testing::polyline_node({{0, 0}, {100, 0}}, false, "line"));
    geom::path::VectorPath two{
        {{{PathNode::corner({200, 0}), PathNode::corner({300, 0})}, false},
         {{PathNode::corner({200, 50}), PathNode::corner({300, 50}), PathNode::corner({250, 90})},
          true}},
        geom::FillRule::NonZero};
    other = add(doc, page, new_path_node(two, "other"));
  }
};

TEST(PenTool, ContinuingAnEndExtendsThatPathInItsOwnDirection) {
  const Lines s;
  // The start of the line, not selected: drawing goes on from it, and the
  // commit keeps the stored order.
  Bench b(s.doc, ToolKind::Pen);
  b.run({"press:3,3", "release:3,3", "press:0,50", "release:0,50", "key:enter"});
  ASSERT_EQ(b.steps(), (std::vector<std::string>{"Draw Path"}));
  EXPECT_EQ(anchors(b.path_of(s.line)), (std::vector<Point>{{0, 50}, {0, 0}, {100, 0}}));
  EXPECT_EQ(b.inner.selection(), (Ids{s.line}));
  b.expect_undo_restores();

  // Continued and finished unchanged: no step; the end is never deleted.
  Bench idle(s.doc, ToolKind::Pen, {s.line});
  idle.run({"press:100,0", "release:100,0", "key:escape"});
  EXPECT_TRUE(idle.steps().empty());
  EXPECT_FALSE(idle.host.preview_open());
  EXPECT_TRUE(model::Document::diff(s.doc, idle.doc()).empty());
}

TEST(PenTool, ClickingAnotherPathsEndJoinsItAndCommitsAtOnce) {
  const Lines s;
  Bench b(s.doc, ToolKind::Pen);
  b.run({"press:100,0", "release:100,0", "press:150,20", "release:150,20", "press:300,2"});
  ASSERT_EQ(b.steps(), (std::vector<std::string>{"Draw Path"}));
  EXPECT_FALSE(b.states.gesture_in_progress());
  EXPECT_EQ(b.doc().node(s.other), nullptr);
  const auto joined = b.path_of(s.line);
  ASSERT_EQ(joined.subpaths.size(), 2u);
  EXPECT_EQ(anchors(joined),
            (std::vector<Point>{
                {0, 0}, {100, 0}, {150, 20}, {300, 0}, {200, 0}, {200, 50}, {300, 50}, {250, 90}}));
  EXPECT_TRUE(joined.subpaths[1].closed);
  b.expect_undo_restores();
}

TEST(PenTool, SelectedPathsGainAndLoseAnchorsAsOneStepEach) {
  model::Document doc;
  const model::PageId page = doc.pages[0].id;
  const NodeId tri =
      add(doc, page, testing::polyline_node({{0, 0}, {100, 0}, {100, 100}}, true, "tri"));
  const NodeId pair = add(doc, page, testing::polyline_node({{0, 0}, {0, 100}}, true, "pair"));
  const NodeId box = add(doc, page, testing::rect_node({200, 0, 300, 100}, {1, 0, 0, 1}, "box"));

  // An anchor of a three-anchor subpath goes.
  Bench del(doc, ToolKind::Pen, {tri});
  EXPECT_EQ(hover(del.states, del.host, {}, 100, 100, 1), CursorKind::PenDelete);
  del.run({"press:100,100", "release:100,100"});
  ASSERT_EQ(del.steps(), (std::vector<std::string>{"Delete Anchor Point"}));
  EXPECT_EQ(anchors(del.path_of(tri)), (std::vector<Point>{{0, 0}, {100, 0}}));
  EXPECT_FALSE(del.host.preview_open());
  del.expect_undo_restores();

  // With two anchors the click falls through to the next candidate.
  Bench through(doc, ToolKind::Pen, {pair, tri});
  through.run({"press:0,0", "release:0,0"});
  ASSERT_EQ(through.steps(), (std::vector<std::string>{"Delete Anchor Point"}));
  EXPECT_EQ(through.path_of(pair).node_count(), 2u);
  EXPECT_EQ(through.path_of(tri).node_count(), 2u);

  // Within 4 pixels of a segment (and not 7 of an anchor) an anchor comes;
  // on a rectangle the node becomes a path.
  Bench adds(doc, ToolKind::Pen, {box});
  EXPECT_EQ(hover(adds.states, adds.host, {}, 250, 3, 1), CursorKind::PenAdd);
  EXPECT_EQ(hover(adds.states, adds.host, {}, 250, 5, 1), CursorKind::PenPlace);
  adds.run({"press:250,3", "release:250,3"});
  ASSERT_EQ(adds.steps(), (std::vector<std::string>{"Add Anchor Point"}));
  EXPECT_EQ(adds.doc().node(box)->node->kind.tag(), model::NodeKind::Tag::Path);
  const auto five = adds.path_of(box);
  ASSERT_EQ(five.node_count(), 5u);
  const PathNode added = five.subpaths[0].nodes[1];
  EXPECT_FALSE(added.smooth);
  EXPECT_NEAR(added.anchor.x, 250, 1e-3);
  EXPECT_EQ(added.anchor.y, 0);
  adds.expect_undo_restores();

  // At zoom 2 the same 3 units are 6 pixels: too far.
  Bench zoomed(doc, ToolKind::Pen, {box});
  EXPECT_EQ(hover(zoomed.states, zoomed.host, {}, 250, 3, 2), CursorKind::PenPlace);
}

TEST(PenTool, AltConvertsAnAnchorAndEscapeRestoresIt) {
  model::Document doc;
  geom::path::VectorPath arc{
      {{{PathNode::corner({0, 0}), PathNode{{50, 0}, {40, -10}, {60, 10}, true},
         PathNode::corner({100, 0})},
        false}},
      geom::FillRule::NonZero};
  const NodeId id = add(doc, doc.pages[0].id, new_path_node(arc, "arc"));

  Bench click(doc, ToolKind::Pen, {id});
  EXPECT_EQ(hover(click.states, click.host, {false, true, false}, 50, 0, 1),
            CursorKind::PenConvert);
  click.run({"press:50,0,alt"});
  EXPECT_TRUE(click.steps().empty());
  click.run({"release:50,0"});
  ASSERT_EQ(click.steps(), (std::vector<std::string>{"Convert Anchor Point"}));
  EXPECT_EQ(click.path_of(id).subpaths[0].nodes[1], PathNode::corner({50, 0}));
  click.expect_undo_restores();

  Bench pull(doc, ToolKind::Pen, {id});
  pull.run({"press:50,0,alt", "move:50,30", "move:50,40", "release:50,40"});
  ASSERT_EQ(pull.steps().size(), 1u);
  EXPECT_EQ(pull.path_of(id).subpaths[0].nodes[1], (PathNode{{50, 0}, {50, -40}, {50, 40}, true}));
  // The same move twice gives the same transaction.
  const auto& previews = pull.host.previews;
  ASSERT_GE(previews.size(), 2u);
  Bench again(doc, ToolKind::Pen, {id});
  again.run({"press:50,0,alt", "move:50,40", "move:50,40"});
  expect_same_effect(doc, again.host.previews.back(), previews.back());
  expect_same_effect(doc, again.host.previews[again.host.previews.size() - 2], previews.back());

  Bench esc(doc, ToolKind::Pen, {id});
  esc.run({"press:50,0,alt", "move:50,40"});
  EXPECT_TRUE(key_command(esc.states, esc.host, ToolKey::Escape));
  EXPECT_FALSE(esc.states.gesture_in_progress());
  EXPECT_TRUE(model::Document::diff(doc, esc.doc()).empty());
  esc.run({"release:50,40"});
  EXPECT_TRUE(esc.steps().empty());

  // A tool change in the middle of the drag leaves no preview behind.
  Bench change(doc, ToolKind::Pen, {id});
  change.run({"press:50,0,alt", "move:50,40"});
  set_tool(change.states, change.host, ToolKind::Eyedropper);
  EXPECT_FALSE(change.host.preview_open());
  EXPECT_FALSE(change.states.gesture_in_progress());
  EXPECT_TRUE(model::Document::diff(doc, change.doc()).empty());
}

TEST(PenTool, ANewPathInAFrameCancelsTheFramesTransform) {
  model::Document doc;
  model::NodeKind::Frame frame;
  frame.rect = {0, 0, 100, 100};
  model::Node board = model::Node::make("Board", model::NodeKind(frame));
  board.transform = geom::Affine::translate(50, 50) * geom::Affine::scale(2);
  const NodeId f = add(doc, doc.pages[0].id, board);
  Bench b(doc, ToolKind::Pen);
  b.run({"press:60,60", "release:60,60", "press:200,120", "release:200,120", "key:enter"});
  const model::NodeEntry* e = b.added();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->parent, model::Parent::node(f));
  const geom::Affine world = node_world_transform(b.doc(), e->id);
  const auto path = b.path_of(e->id);
  EXPECT_TRUE(near(world * path.subpaths[0].nodes[0].anchor, {60, 60}));
  EXPECT_TRUE(near(world * path.subpaths[0].nodes[1].anchor, {200, 120}));
  b.expect_undo_restores();
}

TEST(PenTool, AToolChangeFinishesThePathAndLeavesNoGesture) {
  const model::Document doc;
  Bench b(doc, ToolKind::Pen);
  b.run({"press:0,0", "release:0,0", "press:40,0", "move:60,20"});
  EXPECT_TRUE(b.states.gesture_in_progress());
  set_tool(b.states, b.host, ToolKind::Pencil);
  EXPECT_FALSE(b.states.gesture_in_progress());
  ASSERT_EQ(b.steps(), (std::vector<std::string>{"Draw Path"}));
  // The next move is a hover of the pencil, not a pen drag.
  b.run({"move:70,30", "release:70,30"});
  EXPECT_EQ(b.steps().size(), 1u);
  EXPECT_EQ(b.path_of(b.added()->id).node_count(), 2u);
}

TEST(PenTool, APathWhosePreviewWasClosedElsewhereIsDropped) {
  const model::Document doc;
  Bench b(doc, ToolKind::Pen);
  b.run({"press:0,0", "release:0,0", "press:40,0", "release:40,0"});
  b.inner.cancel_preview();
  b.run({"press:80,0", "release:80,0", "press:80,80", "release:80,80", "key:enter"});
  ASSERT_EQ(b.steps().size(), 1u);
  EXPECT_EQ(anchors(b.path_of(b.added()->id)), (std::vector<Point>{{80, 0}, {80, 80}}));
}

TEST(PenTool, TheTopmostReachableEndIsContinued) {
  model::Document doc;
  const model::PageId page = doc.pages[0].id;
  // B is made first but lies above the group made after it, whose path A
  // (made last) ends at the same spot once the group's shift is applied.
  const NodeId b_id = add(doc, page, testing::polyline_node({{2, 100}, {50, 150}}, false, "B"));
  model::Node g =
      commands::testing::node_of(model::NodeKind::Tag::Group, "G", geom::Affine::translate(0, 100));
  model::NodeEntry group =
      model::Subtree::make(std::make_shared<const model::Node>(g)).entries.front();
  const NodeId g_id = group.id;
  model::testing::must_apply(doc, model::tx::Tx::make("G").with(model::tx::TxOp::insert(
                                      model::Parent::page(page), 0, group)));
  const NodeId a_id = add(doc, g_id, testing::polyline_node({{0, 0}, {-50, -50}}, false, "A"));
  model::Node hidden = testing::polyline_node({{1, 100}, {1, 200}}, false, "H");
  hidden.visible = false;
  add(doc, page, hidden);
  model::Node locked = testing::polyline_node({{1, 100}, {1, 0}}, false, "L");
  locked.locked = true;
  add(doc, page, locked);
  const model::PageId other = commands::testing::add_page(doc, "Other");
  add(doc, other, testing::polyline_node({{1, 100}, {9, 9}}, false, "elsewhere"));

  Bench top(doc, ToolKind::Pen);
  top.run({"press:1,100", "release:1,100", "press:30,200", "release:30,200", "key:enter"});
  EXPECT_EQ(top.inner.selection(), (Ids{b_id}));
  EXPECT_EQ(top.path_of(b_id).node_count(), 3u);

  // Without B, the grouped path's end is found through the group's shift.
  model::testing::must_apply(doc, model::tx::Tx::make("rm").with(model::tx::TxOp::Remove{b_id}));
  Bench below(doc, ToolKind::Pen);
  below.run({"press:1,100", "release:1,100", "press:30,200", "release:30,200", "key:enter"});
  EXPECT_EQ(below.inner.selection(), (Ids{a_id}));
  EXPECT_EQ(below.path_of(a_id).node_count(), 3u);
  below.expect_undo_restores();
}

TEST(PenTool, HoverNamesWhatAClickWouldDo) {
  const Lines s;
  Bench b(s.doc, ToolKind::Pen);
  EXPECT_EQ(hover(b.states, b.host, {}, 500, 500, 1), CursorKind::PenPlace);
  EXPECT_EQ(hover(b.states, b.host, {}, 100, 5, 1), CursorKind::PenContinue);
  b.run({"press:500,500", "release:500,500", "press:600,500", "release:600,500"});
  EXPECT_EQ(hover(b.states, b.host, {}, 503, 500, 1), CursorKind::PenClose);
  EXPECT_EQ(hover(b.states, b.host, {}, 300, 3, 1), CursorKind::PenJoin);
  EXPECT_EQ(hover(b.states, b.host, {}, 400, 400, 1), CursorKind::PenPlace);
}

}  // namespace
}  // namespace commands::tools

namespace commands::tools {
namespace {

TEST(DrawingTools, ALockedDocumentShowsAndRecordsNothing) {
  model::Document doc;
  add(doc, doc.pages[0].id, testing::polyline_node({{0, 0}, {100, 0}}, false, "line"));
  doc.locked = true;
  struct Case {
    ToolKind tool;
    std::vector<std::string_view> words;
    std::size_t notes;
  };
  for (const Case& c : std::vector<Case>{
           {ToolKind::Pen,
            {"press:0,200", "release:0,200", "press:90,200", "release:90,200", "key:enter"},
            0},
           {ToolKind::Pencil, {"press:0,200", "move:50,200", "move:90,230", "release:90,230"}, 0},
           {ToolKind::Scissors, {"press:50,2"}, 1}}) {
    Bench b(doc, c.tool);
    for (std::string_view w : c.words) replay(b.states, b.host, testing::events({w}), 1.0);
    EXPECT_FALSE(b.host.preview_open());
    EXPECT_FALSE(b.states.gesture_in_progress());
    EXPECT_TRUE(b.steps().empty());
    EXPECT_TRUE(model::Document::diff(doc, b.doc()).empty());
    ASSERT_EQ(b.notes().size(), c.notes);
    if (c.notes == 1) {
      EXPECT_EQ(b.notes()[0].label, "Could not change the path");
      EXPECT_EQ(b.notes()[0].text,
                "The document is locked. Unlock it from the project menu (Unlock Document) to "
                "change it.");
    }
  }
}

}  // namespace
}  // namespace commands::tools
