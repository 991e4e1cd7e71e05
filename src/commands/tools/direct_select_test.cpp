#include "commands/tools/direct_select.hpp"

#include <gtest/gtest.h>

#include "commands/select_ops.hpp"
#include "commands/tools/edit_tools_testing.hpp"
#include "commands/tools/tool_testing.hpp"
#include "model/tx/apply.hpp"

namespace commands::tools::direct {
namespace {

using namespace commands::testing;
using geom::Point;
using geom::path::VectorPath;

VectorPath path_in(const model::Document& doc, NodeId id) {
  return *editable_path(*doc.node(id)->node);
}

model::Document applied(const model::Document& doc, const model::tx::Tx& tx) {
  auto out = model::tx::apply(doc, tx);
  EXPECT_TRUE(out.has_value());
  return out ? out->document : doc;
}

// One open path with a smooth middle anchor whose handles stick out 10 to
// each side.
struct SmoothFixture {
  model::Document doc;
  NodeId path;
  SmoothFixture() {
    VectorPath p = corner_path({{0, 0}, {100, 0}, {200, 0}});
    auto& mid = p.subpaths[0].nodes[1];
    mid.in = {90, 0};
    mid.out = {110, 0};
    mid.smooth = true;
    path = add(doc, doc.pages[0].id, path_node(p));
  }
};

TEST(DirectHitTest, ScreenPixelThresholds) {
  SmoothFixture f;
  const std::vector<NodeId> sel{f.path};
  PointList mid_selected;
  mid_selected.push_back({0, 1, f.path});
  struct Case {
    const char* what;
    Point p;
    double zoom;
    const PointList* selected;
    std::optional<HandlePart> part;  // none: no hit
    std::size_t index = 0;
  };
  PointList none;
  const Case cases[] = {
      {"6 px from an anchor", {6, 0}, 1, &none, HandlePart::Anchor, 0},
      {"7 px from an anchor", {7, 0}, 1, &none, std::nullopt},
      {"3 units at zoom 2 is 6 px", {0, 3}, 2, &none, HandlePart::Anchor, 0},
      {"3.5 units at zoom 2 is 7 px", {0, 3.5}, 2, &none, std::nullopt},
      // Handles of an unselected anchor are not there to grab.
      {"handle of an unselected anchor", {110, 0}, 1, &none, std::nullopt},
      {"handle of a selected anchor", {110, 0}, 1, &mid_selected, HandlePart::Out, 1},
      {"in handle of a selected anchor", {90, 1}, 1, &mid_selected, HandlePart::In, 1},
  };
  for (const Case& c : cases) {
    const auto hit = hit_test(f.doc, sel, *c.selected, c.p, c.zoom);
    ASSERT_EQ(hit.has_value(), c.part.has_value()) << c.what;
    if (!hit) continue;
    EXPECT_EQ(hit->part, *c.part) << c.what;
    EXPECT_EQ(hit->index, c.index) << c.what;
    EXPECT_EQ(hit->node, f.path) << c.what;
  }
  // Nothing is hit on a path that is not selected.
  EXPECT_FALSE(hit_test(f.doc, {}, none, {0, 0}, 1));
}

TEST(DirectHitTest, HandleWinsWithinHalfAPixel) {
  struct Case {
    double gap_px;  // handle to anchor, screen pixels
    HandlePart expected;
  };
  for (const Case c : {Case{0.4, HandlePart::Out}, Case{0.6, HandlePart::Anchor}}) {
    for (const double zoom : {1.0, 4.0}) {
      model::Document doc;
      VectorPath p = corner_path({{0, 0}, {50, 0}});
      p.subpaths[0].nodes[0].out = {c.gap_px / zoom, 0};
      const NodeId id = add(doc, doc.pages[0].id, path_node(p));
      PointList sel;
      sel.push_back({0, 0, id});
      const auto hit = hit_test(doc, std::vector{id}, sel, {0, 0}, zoom);
      ASSERT_TRUE(hit);
      EXPECT_EQ(hit->part, c.expected) << c.gap_px << " px at zoom " << zoom;
    }
  }
  // A handle lying on its anchor is never hit.
  model::Document doc;
  const NodeId id = add(doc, doc.pages[0].id, path_node(corner_path({{0, 0}, {50, 0}})));
  PointList sel;
  sel.push_back({0, 0, id});
  EXPECT_EQ(hit_test(doc, std::vector{id}, sel, {0, 0}, 1)->part, HandlePart::Anchor);
}

TEST(DirectMovePoints, OffsetIsConvertedIntoTheNodesCoordinates) {
  model::Document doc;
  const NodeId group =
      add(doc, doc.pages[0].id, group_node(geom::Affine::translate(5, 5) * geom::Affine::scale(2)));
  VectorPath p = corner_path({{0, 0}, {10, 0}});
  p.subpaths[0].nodes[1].in = {8, 0};
  const NodeId path = add(doc, group, path_node(p));
  const std::vector<PointRef> refs{{0, 1, path}, {0, 1, path}, {0, 7, path}, {3, 0, path}};
  const model::Document after = applied(doc, move_points_tx(doc, refs, {10, 4}, std::nullopt));
  const VectorPath moved = path_in(after, path);
  // Half the page offset inside a group scaled by 2; listed twice, moved once;
  // refs past the path are skipped.
  EXPECT_EQ(moved.subpaths[0].nodes[1].anchor, (Point{15, 2}));
  EXPECT_EQ(moved.subpaths[0].nodes[1].in, (Point{13, 2}));
  EXPECT_EQ(moved.subpaths[0].nodes[0].anchor, (Point{0, 0}));
  // A rectangle's anchors turn it into a path.
  const NodeId rect = add(doc, doc.pages[0].id, rect_node({0, 0, 10, 10}));
  const model::Document r =
      applied(doc, move_points_tx(doc, std::vector<PointRef>{{0, 0, rect}}, {1, 1}, std::nullopt));
  EXPECT_EQ(r.node(rect)->node->kind.tag(), model::NodeKind::Tag::Path);
}

TEST(DirectSetNodePart, SmoothAnchorSwingsItsOtherHandle) {
  VectorPath p = corner_path({{0, 0}, {100, 0}});
  auto& n = p.subpaths[0].nodes[1];
  n.in = {90, 0};  // length 10
  n.out = {120, 0};
  n.smooth = true;
  VectorPath swung = p;
  ASSERT_TRUE(set_node_part(swung, 0, 1, HandlePart::Out, {100, 30}, false));
  const auto& s = swung.subpaths[0].nodes[1];
  EXPECT_EQ(s.out, (Point{100, 30}));
  EXPECT_NEAR(s.in.x, 100, 1e-12);
  EXPECT_NEAR(s.in.y, -10, 1e-12);  // opposite, keeping its own length
  EXPECT_TRUE(s.smooth);

  VectorPath alt = p;
  ASSERT_TRUE(set_node_part(alt, 0, 1, HandlePart::Out, {100, 30}, true));
  EXPECT_EQ(alt.subpaths[0].nodes[1].in, (Point{90, 0}));
  EXPECT_FALSE(alt.subpaths[0].nodes[1].smooth);

  // A corner keeps its other handle; a missing anchor is refused.
  VectorPath corner = p;
  corner.subpaths[0].nodes[1].smooth = false;
  ASSERT_TRUE(set_node_part(corner, 0, 1, HandlePart::In, {100, 5}, false));
  EXPECT_EQ(corner.subpaths[0].nodes[1].out, (Point{120, 0}));
  EXPECT_FALSE(set_node_part(corner, 0, 9, HandlePart::In, {0, 0}, false));
}

TEST(DirectDeletePoints, SubpathsAndNodesLeftTooShortGo) {
  model::Document doc;
  VectorPath two = corner_path({{0, 0}, {10, 0}, {20, 0}});
  two.subpaths.push_back(corner_subpath({{0, 50}, {10, 50}, {20, 50}}, false));
  const NodeId a = add(doc, doc.pages[0].id, path_node(two));
  const NodeId b = add(doc, doc.pages[0].id, path_node(corner_path({{0, 0}, {5, 5}})));

  // All but one anchor of a subpath: the subpath goes, the other stays.
  auto tx = delete_points_tx(doc, std::vector<PointRef>{{1, 2, a}, {1, 0, a}}, std::nullopt);
  ASSERT_TRUE(tx);
  EXPECT_EQ(tx->label, "Delete Anchor Point");
  model::Document after = applied(doc, *tx);
  const VectorPath left = path_in(after, a);
  ASSERT_EQ(left.subpaths.size(), 1u);
  EXPECT_EQ(left.subpaths[0].nodes.size(), 3u);

  // Every anchor of a path: the path itself goes.
  tx = delete_points_tx(doc, std::vector<PointRef>{{0, 0, b}, {0, 1, b}}, std::nullopt);
  ASSERT_TRUE(tx);
  after = applied(doc, *tx);
  EXPECT_EQ(after.node(b), nullptr);

  // The middle anchor: the others close up in order.
  tx = delete_points_tx(doc, std::vector<PointRef>{{0, 1, a}}, std::nullopt);
  after = applied(doc, *tx);
  EXPECT_EQ(path_in(after, a).subpaths[0].nodes[1].anchor, (Point{20, 0}));

  // Refs naming nothing give no transaction.
  EXPECT_FALSE(delete_points_tx(doc, std::vector<PointRef>{{0, 9, a}, {0, 0, NodeId{999999}}},
                                std::nullopt));
}

TEST(DirectMarquee, MinimumEdgesInsideMaximumEdgesOutside) {
  model::Document doc;
  const NodeId a = add(doc, doc.pages[0].id, path_node(corner_path({{0, 0}, {10, 0}, {10, 10}})));
  const NodeId b = add(doc, doc.pages[0].id, path_node(corner_path({{20, 0}, {30, 0}})));
  const NodeId far = add(doc, doc.pages[0].id, path_node(corner_path({{100, 100}, {110, 100}})));
  std::vector<NodeId> nodes;
  PointList points;
  // x from 10 to 20: a's anchors at x = 10 are in, b's at x = 20 are not;
  // y from 0 to 10: y = 10 is out.
  marquee_select(doc, doc.pages[0].id, {10, 0, 20, 10}, nodes, points);
  EXPECT_EQ(nodes, (std::vector<NodeId>{a}));
  EXPECT_EQ(points.items(), (std::vector<PointRef>{{0, 1, a}}));

  // Across both paths: topmost first, adding to what was there.
  marquee_select(doc, doc.pages[0].id, {5, -1, 25, 1}, nodes, points);
  EXPECT_EQ(nodes, (std::vector<NodeId>{a, b}));
  EXPECT_EQ(points.items(), (std::vector<PointRef>{{0, 1, a}, {0, 0, b}}));
  (void)far;
}

// --- Gestures through the dispatch --------------------------------------------

using tools::testing::Bench;

struct TwoPaths {
  model::Document doc;
  NodeId a;
  NodeId b;
  TwoPaths() {
    a = add(doc, doc.pages[0].id, path_node(corner_path({{0, 0}, {100, 0}, {100, 100}})));
    b = add(doc, doc.pages[0].id, path_node(corner_path({{200, 0}, {300, 0}})));
  }
};

const DirectSelectState& state_of(const Bench& bench) {
  return bench.states.tool_as<DirectSelectTool>(ToolKind::DirectSelect)->state();
}

Point anchor(const model::Document& doc, NodeId id, std::size_t i) {
  return path_in(doc, id).subpaths[0].nodes[i].anchor;
}

TEST(DirectGesture, ThreePixelThresholdThenOneMovePointsStep) {
  struct Case {
    double zoom;
    const char* move;  // in document units
    Point expected;    // anchor 1 after the release
    std::size_t steps;
  };
  const Case cases[] = {
      {1, "move:102,0", {100, 0}, 0},  // 2 px: a click
      {1, "move:103,0", {103, 0}, 1},
      {2, "move:101.4,0", {100, 0}, 0},  // 2.8 px at zoom 2
      {2, "move:101.5,0", {101.5, 0}, 1},
  };
  for (const Case& c : cases) {
    TwoPaths f;
    Bench bench(f.doc, ToolKind::DirectSelect, {f.a});
    bench.run({"press:100,0", c.move, "release:0,0"}, c.zoom);
    EXPECT_EQ(anchor(bench.doc(), f.a, 1), c.expected) << c.move;
    EXPECT_EQ(bench.steps().size(), c.steps) << c.move;
    if (c.steps == 1) {
      EXPECT_EQ(bench.steps()[0], "Move Points");
    }
    EXPECT_EQ(state_of(bench).selected_points.items(), (std::vector<PointRef>{{0, 1, f.a}}));
    bench.expect_undo_restores();
  }
}

TEST(DirectGesture, ShiftKeepsTheLargerComponent) {
  struct Case {
    const char* move;
    Point expected;
  };
  const Case cases[] = {{"move:110,4,shift", {110, 0}},
                        {"move:104,10,shift", {100, 10}},
                        {"move:107,7,shift", {107, 0}},
                        {"move:104,-10,shift", {100, -10}}};
  for (const Case& c : cases) {
    TwoPaths f;
    Bench bench(f.doc, ToolKind::DirectSelect, {f.a});
    bench.run({"press:100,0", c.move, "release:0,0"});
    EXPECT_EQ(anchor(bench.doc(), f.a, 1), c.expected) << c.move;
  }
}

TEST(DirectGesture, EveryMoveStartsFromThePressDocument) {
  TwoPaths f;
  Bench bench(f.doc, ToolKind::DirectSelect, {f.a});
  bench.run({"press:100,0", "move:120,10", "move:150,40", "move:120,10"});
  ASSERT_EQ(bench.host.previews.size(), 3u);
  expect_same_effect(f.doc, bench.host.previews[0], bench.host.previews[2]);
  bench.run({"release:120,10"});
  EXPECT_EQ(anchor(bench.doc(), f.a, 1), (Point{120, 10}));
  EXPECT_EQ(bench.steps(), (std::vector<std::string>{"Move Points"}));
  bench.expect_undo_restores();
}

TEST(DirectGesture, ShiftClickTogglesAnchors) {
  TwoPaths f;
  Bench bench(f.doc, ToolKind::DirectSelect, {f.a});
  bench.run({"press:100,0", "release:100,0", "press:0,0,shift", "release:0,0"});
  EXPECT_EQ(state_of(bench).selected_points.items(),
            (std::vector<PointRef>{{0, 1, f.a}, {0, 0, f.a}}));
  // Shift on a selected anchor deselects it and starts no drag.
  bench.run({"press:100,0,shift"});
  EXPECT_FALSE(bench.states.gesture_in_progress());
  EXPECT_EQ(state_of(bench).selected_points.items(), (std::vector<PointRef>{{0, 0, f.a}}));
  // Both selected anchors follow a drag of one of them.
  bench.run({"press:100,0,shift", "release:100,0", "press:0,0", "move:5,5", "release:5,5"});
  EXPECT_EQ(anchor(bench.doc(), f.a, 0), (Point{5, 5}));
  EXPECT_EQ(anchor(bench.doc(), f.a, 1), (Point{105, 5}));
  EXPECT_EQ(anchor(bench.doc(), f.a, 2), (Point{100, 100}));
}

TEST(DirectGesture, BodyClickSelectsThePathAndABodyDragMovesIt) {
  TwoPaths f;
  Bench bench(f.doc, ToolKind::DirectSelect, {f.a});
  // A plain click on b's body: b alone selected, no anchors.
  bench.run({"press:250,0", "release:250,0"});
  EXPECT_EQ(bench.inner.selection(), (std::vector<NodeId>{f.b}));
  EXPECT_TRUE(state_of(bench).selected_points.empty());
  EXPECT_TRUE(bench.steps().empty());
  // Dragging the body moves all its anchors.
  bench.run({"press:250,0", "move:250,20", "release:250,20"});
  EXPECT_EQ(anchor(bench.doc(), f.b, 0), (Point{200, 20}));
  EXPECT_EQ(anchor(bench.doc(), f.b, 1), (Point{300, 20}));
  EXPECT_EQ(state_of(bench).selected_points.size(), 2u);
  // Shift-click on a's body adds a to the selection and its anchors.
  bench.run({"press:50,0,shift", "release:50,0"});
  EXPECT_EQ(bench.inner.selection(), (std::vector<NodeId>{f.b, f.a}));
  EXPECT_EQ(state_of(bench).selected_points.size(), 5u);
  bench.expect_undo_restores();
}

TEST(DirectGesture, MarqueeSelectsAnchorsAndPaths) {
  TwoPaths f;
  Bench bench(f.doc, ToolKind::DirectSelect, {f.a});
  bench.run({"press:100,0", "release:100,0"});
  // A click in empty space clears both selections.
  bench.run({"press:150,50", "release:150,50"});
  EXPECT_TRUE(bench.inner.selection().empty());
  EXPECT_TRUE(state_of(bench).selected_points.empty());
  // A marquee over parts of both paths.
  bench.run({"press:90,-10", "move:210,10"});
  EXPECT_EQ(marquee_rect(state_of(bench)), (geom::Rect{90, -10, 210, 10}));
  bench.run({"release:210,10"});
  EXPECT_FALSE(marquee_rect(state_of(bench)));
  EXPECT_EQ(bench.inner.selection(), (std::vector<NodeId>{f.b, f.a}));
  EXPECT_EQ(state_of(bench).selected_points.items(),
            (std::vector<PointRef>{{0, 0, f.b}, {0, 1, f.a}}));
  // A marquee that never passed the threshold selects nothing new.
  bench.run({"press:150,50", "move:151,51", "release:151,51"});
  EXPECT_TRUE(bench.inner.selection().empty());
  EXPECT_TRUE(bench.steps().empty());
}

TEST(DirectGesture, TextClickStartsAMarqueeThatAdds) {
  TwoPaths f;
  model::Node text = node_of(model::NodeKind::Tag::Text, "T");
  text.transform = geom::Affine::translate(400, 0);
  const NodeId t = add(f.doc, f.doc.pages[0].id, std::move(text));
  Bench bench(f.doc, ToolKind::DirectSelect, {f.a});
  bench.run({"press:100,0", "release:100,0"});
  const auto under = select_ops::objects_at_point(f.doc, f.doc.pages[0].id, 401, 1, 1);
  ASSERT_EQ(under, (std::vector<NodeId>{t}));
  bench.run({"press:401,1", "move:390,50", "release:390,50"});
  // No anchor inside: the selections stay as they were.
  EXPECT_EQ(bench.inner.selection(), (std::vector<NodeId>{f.a}));
  EXPECT_EQ(state_of(bench).selected_points.items(), (std::vector<PointRef>{{0, 1, f.a}}));
  bench.run({"press:401,1", "move:199,-5", "release:199,-5"});
  EXPECT_EQ(bench.inner.selection(), (std::vector<NodeId>{f.a, f.b}));
  EXPECT_EQ(state_of(bench).selected_points.items(),
            (std::vector<PointRef>{{0, 1, f.a}, {0, 0, f.b}, {0, 1, f.b}}));
}

TEST(DirectGesture, HandleDragSwingsTheSmoothPartner) {
  SmoothFixture f;
  Bench bench(f.doc, ToolKind::DirectSelect, {f.path});
  bench.run({"press:100,0", "release:100,0", "press:110,0", "move:100,10", "release:100,10"});
  EXPECT_EQ(bench.steps(), (std::vector<std::string>{"Move Handle"}));
  const auto n = path_in(bench.doc(), f.path).subpaths[0].nodes[1];
  EXPECT_EQ(n.out, (Point{100, 10}));
  EXPECT_NEAR(n.in.x, 100, 1e-12);
  EXPECT_NEAR(n.in.y, -10, 1e-12);
  // Shift turns the handle onto 45 degrees; Alt leaves the partner and
  // makes a corner.
  bench.run({"press:100,10", "move:108,19,shift,alt", "release:108,19"});
  const auto m = path_in(bench.doc(), f.path).subpaths[0].nodes[1];
  EXPECT_NEAR(m.out.x - 100, m.out.y, 1e-9);
  EXPECT_NEAR(m.in.y, -10, 1e-12);
  EXPECT_FALSE(m.smooth);
  bench.expect_undo_restores();
}

TEST(DirectGesture, EscapeAndToolChangeCancelThePreview) {
  for (const bool tool_change : {false, true}) {
    TwoPaths f;
    Bench bench(f.doc, ToolKind::DirectSelect, {f.a});
    bench.run({"press:100,0", "release:100,0", "press:100,0", "move:140,0"});
    ASSERT_TRUE(bench.history.preview_open());
    if (tool_change) {
      set_tool(bench.states, bench.host, ToolKind::Pen);
    } else {
      EXPECT_TRUE(key_command(bench.states, bench.host, ToolKey::Escape));
    }
    EXPECT_FALSE(bench.history.preview_open());
    EXPECT_FALSE(bench.states.gesture_in_progress());
    EXPECT_TRUE(model::content_equal(bench.doc(), f.doc));
    EXPECT_TRUE(bench.steps().empty());
    // Escape keeps the anchors; leaving the tool empties them.
    EXPECT_EQ(state_of(bench).selected_points.empty(), tool_change);
    // A release after the cancel does nothing.
    bench.run({"release:140,0"});
    EXPECT_TRUE(bench.steps().empty());
  }
  TwoPaths f;
  Bench bench(f.doc, ToolKind::DirectSelect, {f.a});
  EXPECT_FALSE(key_command(bench.states, bench.host, ToolKey::Escape));
}

TEST(DirectGesture, DeleteKeyRemovesSelectedAnchors) {
  TwoPaths f;
  Bench bench(f.doc, ToolKind::DirectSelect, {f.a});
  EXPECT_FALSE(key_command(bench.states, bench.host, ToolKey::Delete));
  bench.run({"press:100,0", "release:100,0"});
  EXPECT_TRUE(key_command(bench.states, bench.host, ToolKey::Backspace));
  EXPECT_EQ(bench.steps(), (std::vector<std::string>{"Delete Anchor Point"}));
  EXPECT_EQ(path_in(bench.doc(), f.a).subpaths[0].nodes.size(), 2u);
  EXPECT_TRUE(state_of(bench).selected_points.empty());
  EXPECT_FALSE(key_command(bench.states, bench.host, ToolKey::Enter));
  bench.expect_undo_restores();
}

}  // namespace
}  // namespace commands::tools::direct
