#include "commands/tools/shape_builder_tool.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "commands/geometry.hpp"
#include "commands/tools/edit_tools_testing.hpp"
#include "commands/tools/tool_testing.hpp"

namespace commands::tools::builder {
namespace {

using namespace commands::testing;
using tools::testing::Bench;
using Steps = std::vector<std::string>;

// Two overlapping rectangles: r1 (0, 0)–(100, 100) below r2 (50, 20)–(150, 120).
// Regions: r1's outer part, the lens (50, 20)–(100, 100), r2's outer part.
struct Overlap {
  model::Document doc;
  NodeId r1;
  NodeId r2;
  Overlap() {
    r1 = add(doc, doc.pages[0].id, rect_node({0, 0, 100, 100}, "r1"));
    model::Node second = rect_node({50, 20, 150, 120}, "r2");
    second.paints = std::make_shared<const std::vector<model::Paint>>(
        std::vector{model::Paint::solid({0, 0, 1, 1})});
    r2 = add(doc, doc.pages[0].id, std::move(second));
  }
};

const ShapeBuilderState& state_of(const Bench& bench) {
  return bench.states.tool_as<ShapeBuilderTool>(ToolKind::ShapeBuilder)->state();
}

// The page boxes of the selected nodes, rounded, in selection order.
std::vector<geom::Rect> selected_boxes(const Bench& bench) {
  std::vector<geom::Rect> out;
  for (const NodeId id : bench.inner.selection()) {
    const geom::Rect b = node_world_bounds(bench.doc(), id);
    out.push_back({std::round(b.x0), std::round(b.y0), std::round(b.x1), std::round(b.y1)});
  }
  return out;
}

TEST(ShapeBuilderGesture, MergesRemovesAndClicks) {
  struct Case {
    const char* what;
    std::vector<std::string_view> events;
    std::vector<geom::Rect> shapes;  // the selected new shapes' boxes
    double zoom = 1.0;
  };
  const Case cases[] = {
      // Lens and r1's outer part become one shape; r2's outer part another.
      {"drag",
       {"press:75,60", "move:25,60", "release:25,60"},
       {{50, 20, 150, 120}, {0, 0, 100, 100}}},
      // With Alt at the press only the untouched outer part stays.
      {"alt drag", {"press:75,60,alt", "move:25,60", "release:25,60"}, {{50, 20, 150, 120}}},
      // Alt taken at the press: pressing it later changes nothing.
      {"alt later",
       {"press:75,60", "move:25,60,alt", "release:25,60"},
       {{50, 20, 150, 120}, {0, 0, 100, 100}}},
      // A click on the lens: three shapes.
      {"click",
       {"press:75,60", "release:75,60"},
       {{0, 0, 100, 100}, {50, 20, 100, 100}, {50, 20, 150, 120}}},
      // Below three pixels the gesture is a click.
      {"short drag",
       {"press:75,60", "move:77,60", "release:77,60"},
       {{0, 0, 100, 100}, {50, 20, 100, 100}, {50, 20, 150, 120}}},
      // Zoomed in, a short way is more pixels. With Alt a drag removes what it
      // crossed (the lens); a click removes the region at the release.
      {"zoomed drag",
       {"press:75,60,alt", "move:75.75,60", "release:25,60"},
       {{0, 0, 100, 100}, {50, 20, 150, 120}},
       4},
      {"zoomed click",
       {"press:75,60,alt", "move:75.7,60", "release:25,60"},
       {{50, 20, 100, 100}, {50, 20, 150, 120}},
       4},
  };
  for (const Case& c : cases) {
    Overlap f;
    Bench bench(f.doc, ToolKind::ShapeBuilder, {f.r1, f.r2});
    for (const std::string_view e : c.events) bench.run({e}, c.zoom);
    EXPECT_EQ(bench.steps(), (Steps{"Shape Builder"})) << c.what;
    EXPECT_EQ(bench.doc().node(f.r1), nullptr) << c.what;
    EXPECT_EQ(bench.doc().node(f.r2), nullptr) << c.what;
    std::vector<geom::Rect> boxes = selected_boxes(bench);
    auto by_corner = [](const geom::Rect& a, const geom::Rect& b) {
      return std::tie(a.x0, a.y0, a.x1, a.y1) < std::tie(b.x0, b.y0, b.x1, b.y1);
    };
    std::vector<geom::Rect> expected = c.shapes;
    std::sort(boxes.begin(), boxes.end(), by_corner);
    std::sort(expected.begin(), expected.end(), by_corner);
    EXPECT_EQ(boxes, expected) << c.what;
    EXPECT_EQ(bench.doc().pages[0].children.size(), c.shapes.size()) << c.what;
    EXPECT_TRUE(state_of(bench).highlight.empty());
    EXPECT_FALSE(bench.states.gesture_in_progress());
    bench.expect_undo_restores();
  }
}

TEST(ShapeBuilderGesture, NewShapesTakeTheLatestCoveringStyle) {
  Overlap f;
  Bench bench(f.doc, ToolKind::ShapeBuilder, {f.r1, f.r2});
  bench.run({"press:75,60", "release:75,60"});
  const model::Document& doc = bench.doc();
  for (const NodeId id : bench.inner.selection()) {
    const model::Node& n = *doc.node(id)->node;
    EXPECT_EQ(n.kind.tag(), model::NodeKind::Tag::Path);
    const geom::Rect b = node_world_bounds(doc, id);
    const bool r1_only = b.x0 < 25;
    // The lens and r2's part are covered by r2 last: its blue.
    EXPECT_EQ(n.paints->front(),
              model::Paint::solid(r1_only ? model::Rgba{1, 0, 0, 1} : model::Rgba{0, 0, 1, 1}));
    EXPECT_EQ(n.name, r1_only ? "r1" : "r2");
  }
}

TEST(ShapeBuilderGesture, ShiftRectangleIsTakenAfreshOnEveryMove) {
  Overlap f;
  Bench bench(f.doc, ToolKind::ShapeBuilder, {f.r1, f.r2});
  bench.run({"press:25,60,shift", "move:75,60"});
  EXPECT_EQ(state_of(bench).touched_regions.size(), 2u);
  EXPECT_EQ(state_of(bench).highlight.size(), 2u);
  bench.run({"move:30,62", "move:75,60"});
  ASSERT_EQ(state_of(bench).touched_regions.size(), 2u);
  // Shrinking released the lens; growing again gives the same edit as before.
  ASSERT_EQ(bench.host.previews.size(), 3u);
  expect_same_effect(f.doc, bench.host.previews[0], bench.host.previews[2]);
  bench.run({"move:30,62", "release:30,62"});
  // Only r1's outer part was touched: it and the other regions become shapes.
  EXPECT_EQ(bench.steps(), (Steps{"Shape Builder"}));
  EXPECT_EQ(bench.inner.selection().size(), 3u);
  bench.expect_undo_restores();
}

TEST(ShapeBuilderGesture, NothingTouchedOrEscapeLeavesNoStep) {
  {
    // Out in the open: no region, no step, no preview.
    Overlap f;
    Bench bench(f.doc, ToolKind::ShapeBuilder, {f.r1, f.r2});
    bench.run({"press:200,200", "move:250,250", "release:250,250"});
    EXPECT_TRUE(bench.steps().empty());
    EXPECT_FALSE(bench.history.preview_open());
  }
  {
    // A drag that touched the lens, then Escape: the press-time document.
    Overlap f;
    Bench bench(f.doc, ToolKind::ShapeBuilder, {f.r1, f.r2});
    bench.run({"move:75,60"});
    EXPECT_TRUE(state_of(bench).highlight.empty());  // no gesture, no highlight
    bench.run({"press:75,60", "move:25,60"});
    EXPECT_TRUE(bench.history.preview_open());
    EXPECT_FALSE(state_of(bench).highlight.empty());
    EXPECT_TRUE(key_command(bench.states, bench.host, ToolKey::Escape));
    EXPECT_FALSE(bench.history.preview_open());
    EXPECT_TRUE(state_of(bench).highlight.empty());
    EXPECT_TRUE(model::content_equal(bench.doc(), f.doc));
    EXPECT_FALSE(key_command(bench.states, bench.host, ToolKey::Escape));
    // A tool change mid-gesture does the same.
    bench.run({"press:75,60", "move:25,60"});
    set_tool(bench.states, bench.host, ToolKind::Width);
    EXPECT_FALSE(bench.history.preview_open());
    EXPECT_FALSE(bench.states.gesture_in_progress());
    EXPECT_TRUE(bench.steps().empty());
  }
  {
    // No shape in the selection: the press is not used.
    Overlap f;
    Bench bench(f.doc, ToolKind::ShapeBuilder);
    EXPECT_FALSE(press(bench.states, bench.host, {}, 1, 75, 60, 1));
    EXPECT_TRUE(bench.notes().empty());
  }
}

TEST(ShapeBuilderGesture, TwentyFiveShapesAreTooMany) {
  for (const std::size_t n : {24u, 25u}) {
    model::Document doc;
    std::vector<NodeId> ids;
    for (std::size_t i = 0; i < n; ++i) {
      const double x = static_cast<double>(i) * 20;
      ids.push_back(add(doc, doc.pages[0].id, rect_node({x, 0, x + 10, 10})));
    }
    Bench bench(doc, ToolKind::ShapeBuilder, ids);
    const bool used = press(bench.states, bench.host, {}, 1, 5, 5, 1);
    EXPECT_EQ(used, n == 24) << n;
    EXPECT_EQ(bench.states.gesture_in_progress(), n == 24) << n;
    if (n == 25) {
      ASSERT_EQ(bench.notes().size(), 1u);
      EXPECT_EQ(bench.notes()[0].label, kTooManyShapes);
    } else {
      EXPECT_TRUE(bench.notes().empty());
    }
  }
}

TEST(ShapeBuilderResult, ShapesGoIntoTheAnchorsParentCoordinates) {
  model::Document doc;
  const NodeId group = add(doc, doc.pages[0].id,
                           group_node(geom::Affine::translate(10, 0) * geom::Affine::scale(2)));
  const NodeId a = add(doc, group, rect_node({0, 0, 50, 50}));
  const NodeId b = add(doc, group, rect_node({25, 10, 75, 60}));
  Bench bench(doc, ToolKind::ShapeBuilder, {group});
  // The lens is (60, 20)–(110, 100) on the page.
  bench.run({"press:80,60", "release:80,60"});
  ASSERT_EQ(bench.steps(), (Steps{"Shape Builder"}));
  const model::Document& after = bench.doc();
  EXPECT_EQ(after.node(a), nullptr);
  EXPECT_EQ(after.node(b), nullptr);
  ASSERT_EQ(after.node(group)->children.size(), 3u);
  for (const NodeId id : bench.inner.selection()) {
    EXPECT_EQ(after.node(id)->parent, model::Parent::node(group));
    EXPECT_EQ(after.node(id)->node->transform, geom::Affine::identity());
  }
  const NodeId lens = bench.inner.selection()[1];
  const geom::Rect in_group = node_bounds_in(after, lens);
  EXPECT_NEAR(in_group.x0, 25, 1e-6);
  EXPECT_NEAR(in_group.y1, 50, 1e-6);
  bench.expect_undo_restores();
}

}  // namespace
}  // namespace commands::tools::builder
