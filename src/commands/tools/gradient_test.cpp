#include "commands/tools/gradient.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "commands/tools/edit_tools_testing.hpp"
#include "commands/tools/tool_testing.hpp"
#include "model/tx/apply.hpp"

namespace commands::tools {
namespace {

using namespace commands::testing;
using geom::Point;
using model::paint::GradientStop;
using model::paint::Linear;
using model::paint::Radial;

constexpr model::Rgba kRed{1, 0, 0, 1};
constexpr model::Rgba kBlue{0, 0, 1, 1};

model::Node with_paint(model::Node node, model::Paint paint) {
  node.paints = std::make_shared<const std::vector<model::Paint>>(std::vector{std::move(paint)});
  return node;
}

model::Paint linear(Point start, Point end, std::vector<GradientStop> stops) {
  model::Paint p = model::Paint::solid(kRed);
  p.kind = Linear{start, end, model::paint::make_stops(std::move(stops))};
  return p;
}

GradientDrag drag_on(const model::Document& doc, NodeId target, GradientHandle handle, Point press,
                     std::size_t stop = 0) {
  return GradientDrag{doc, handle, stop, target, press, true};
}

TEST(GradientTool, SolidFillBecomesATwoStopLinearGradient) {
  model::Document doc;
  // A 100 by 50 box at (10, 20) on the page.
  const NodeId id = add(doc, doc.pages[0].id, rect_node({10, 20, 110, 70}));
  EXPECT_FALSE(gradient_handles(doc, std::vector{id}, 1));  // solid: nothing to draw

  const auto tx = gradient_tx(drag_on(doc, id, GradientHandle::Create, {10, 45}), {110, 45}, false,
                              std::nullopt);
  ASSERT_TRUE(tx);
  EXPECT_EQ(tx->label, "Gradient");
  const auto after = model::tx::apply(doc, *tx);
  ASSERT_TRUE(after);
  const model::Paint& paint = after->document.node(id)->node->paints->front();
  const auto* lin = std::get_if<Linear>(&paint.kind);
  ASSERT_NE(lin, nullptr);
  EXPECT_EQ(lin->start, (Point{0, 0.5}));
  EXPECT_EQ(lin->end, (Point{1, 0.5}));
  EXPECT_EQ(*lin->stops, (std::vector<GradientStop>{{0.0f, kRed}, {1.0f, {1, 1, 1, 1}}}));

  const auto handles = gradient_handles(after->document, std::vector{id}, 2);
  ASSERT_TRUE(handles);
  EXPECT_EQ(handles->start, (Point{10, 45}));
  EXPECT_EQ(handles->end, (Point{110, 45}));
  ASSERT_EQ(handles->stops.size(), 2u);
  // 14 screen pixels beside the line: 7 units at zoom 2, on the normal (0, 1).
  EXPECT_EQ(handles->stops[1].point, (Point{110, 52}));
}

TEST(GradientTool, GrabOrderAmongNearbyHandles) {
  model::Document doc;
  const NodeId id = add(
      doc, doc.pages[0].id,
      with_paint(
          rect_node({0, 0, 100, 100}),
          linear({0, 0.5}, {1, 0.5}, {{0.0f, kRed}, {0.5f, kBlue}, {0.52f, kRed}, {1, kBlue}})));
  const model::Node& node = *doc.node(id)->node;
  ASSERT_FALSE(node.paints->empty());
  struct Case {
    Point p;
    double zoom;
    std::optional<GradientHandle> handle;
    std::size_t stop = 0;
  };
  const Case cases[] = {
      // Stops at 0.5 and 0.52 sit at (50, 64) and (52, 64): the earlier wins.
      {{51, 64}, 1, GradientHandle::Stop, 1},
      {{100, 50}, 1, GradientHandle::End},
      {{0, 50}, 1, GradientHandle::Start},
      {{0, 57}, 1, GradientHandle::Stop, 0},  // exactly 7 px from stop 0 at (0, 64)
      {{0, 56.5}, 1, GradientHandle::Start},  // 7.5 px from the stop, 6.5 from the start
      {{-8, 50}, 1, std::nullopt},
      {{0, 53.4}, 2, GradientHandle::Start},  // at zoom 2 the stop sits at (0, 57)
      {{50, 50}, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto grab = grab_handle(doc, id, c.p, c.zoom);
    ASSERT_EQ(grab.has_value(), c.handle.has_value()) << c.p.x << "," << c.p.y;
    if (!grab) continue;
    EXPECT_EQ(grab->handle, *c.handle) << c.p.x << "," << c.p.y;
    if (grab->handle == GradientHandle::Stop) {
      EXPECT_EQ(grab->stop_index, c.stop);
    }
  }

  // A gradient 4 units long: within reach of both ends, the end is grabbed.
  model::Document tiny;
  const NodeId t = add(tiny, tiny.pages[0].id,
                       with_paint(rect_node({0, 0, 100, 100}),
                                  linear({0.5, 0.5}, {0.54, 0.5}, {{0, kRed}, {1, kBlue}})));
  const auto grab = grab_handle(tiny, t, {52, 50}, 1);
  ASSERT_TRUE(grab);
  EXPECT_EQ(grab->handle, GradientHandle::End);
}

TEST(GradientTool, StopsClampAndKeepTheirOrder) {
  model::Document doc;
  const NodeId id = add(doc, doc.pages[0].id,
                        with_paint(rect_node({0, 0, 100, 100}),
                                   linear({0, 0.5}, {1, 0.5}, {{0.2f, kRed}, {0.8f, kBlue}})));
  struct Case {
    Point p;
    std::vector<float> offsets;
  };
  const Case cases[] = {
      {{150, 0}, {1.0f, 0.8f}},    // past the end: 1, and the stops cross without re-sorting
      {{-40, 90}, {0.0f, 0.8f}},   // before the start
      {{25, 300}, {0.25f, 0.8f}},  // projected on the line
  };
  for (const Case& c : cases) {
    const auto paint =
        dragged_paint(drag_on(doc, id, GradientHandle::Stop, {20, 64}, 0), c.p, false);
    ASSERT_TRUE(paint);
    const auto& stops = *std::get<Linear>(paint->kind).stops;
    EXPECT_EQ(stops[0].offset, c.offsets[0]) << c.p.x;
    EXPECT_EQ(stops[1].offset, c.offsets[1]) << c.p.x;
  }
}

TEST(GradientTool, ShiftSnapsTheLineToFortyFiveDegrees) {
  model::Document doc;
  const NodeId id = add(
      doc, doc.pages[0].id,
      with_paint(rect_node({0, 0, 100, 100}), linear({0, 0}, {0.5, 0}, {{0, kRed}, {1, kBlue}})));
  // The end dragged to (40, 30) from the start at (0, 0): 37 degrees snaps to
  // 45 at the pointer's distance 50.
  const auto paint = dragged_paint(drag_on(doc, id, GradientHandle::End, {50, 0}), {40, 30}, true);
  ASSERT_TRUE(paint);
  const Point end = std::get<Linear>(paint->kind).end * 100.0;
  EXPECT_NEAR(end.x, 50 / std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(end.y, 50 / std::sqrt(2.0), 1e-9);
  // Without Shift the pointer is followed.
  const auto free = dragged_paint(drag_on(doc, id, GradientHandle::End, {50, 0}), {40, 30}, false);
  EXPECT_EQ(std::get<Linear>(free->kind).end, (Point{0.4, 0.3}));
  // A new line along 10 degrees snaps onto the horizontal exactly.
  const auto flat =
      dragged_paint(drag_on(doc, id, GradientHandle::Create, {0, 50}), {100, 50 + 17.6}, true);
  EXPECT_EQ(std::get<Linear>(flat->kind).start, (Point{0, 0.5}));
  EXPECT_EQ(std::get<Linear>(flat->kind).end.y, 0.5);
}

TEST(GradientTool, RadialStaysRadialAndDegenerateBoxesAreSafe) {
  model::Document doc;
  model::Paint radial = model::Paint::solid(kRed);
  radial.kind = Radial{{0.5, 0.5}, {1, 0.5}, model::paint::make_stops({{0, kRed}, {1, kBlue}})};
  const NodeId id = add(doc, doc.pages[0].id, with_paint(rect_node({0, 0, 100, 100}), radial));
  const auto paint =
      dragged_paint(drag_on(doc, id, GradientHandle::End, {100, 50}), {50, 0}, false);
  ASSERT_TRUE(paint);
  ASSERT_TRUE(std::holds_alternative<Radial>(paint->kind));
  EXPECT_EQ(std::get<Radial>(paint->kind).end, (Point{0.5, 0}));

  // A box without width: x maps to 0.5; nothing divides by zero.
  const NodeId flat = add(doc, doc.pages[0].id, rect_node({10, 0, 10, 100}));
  const auto line =
      dragged_paint(drag_on(doc, flat, GradientHandle::Create, {10, 0}), {30, 100}, false);
  ASSERT_TRUE(line);
  EXPECT_EQ(std::get<Linear>(line->kind).start, (Point{0.5, 0}));
  EXPECT_EQ(std::get<Linear>(line->kind).end, (Point{0.5, 1}));
  // A missing target gives nothing.
  EXPECT_FALSE(dragged_paint(drag_on(doc, NodeId{999999}, GradientHandle::Create, {}), {}, false));
}

// --- Gestures through the dispatch --------------------------------------------

using tools::testing::Bench;
using Steps = std::vector<std::string>;

TEST(GradientGesture, DragCreatesAndReleaseCommits) {
  model::Document doc;
  const NodeId id = add(doc, doc.pages[0].id, rect_node({0, 0, 100, 100}));
  Bench bench(doc, ToolKind::Gradient, {id});
  bench.run({"press:0,50", "move:2,50"});
  EXPECT_FALSE(bench.history.preview_open());  // 2 px: nothing yet
  bench.run({"move:100,50", "move:40,10", "move:100,50"});
  ASSERT_EQ(bench.host.previews.size(), 3u);
  expect_same_effect(doc, bench.host.previews[0], bench.host.previews[2]);
  bench.run({"release:100,50"});
  EXPECT_EQ(bench.steps(), (Steps{"Gradient"}));
  const auto handles = gradient_handles(bench.doc(), std::vector{id}, 1);
  ASSERT_TRUE(handles);
  EXPECT_EQ(handles->start, (Point{0, 50}));
  EXPECT_EQ(handles->end, (Point{100, 50}));
  // Dragging the end stop past the line's end keeps it at 1; the start
  // stop dragged in moves.
  bench.run({"press:0,64", "move:30,64", "release:30,64"});
  const auto moved = gradient_handles(bench.doc(), std::vector{id}, 1);
  EXPECT_FLOAT_EQ(static_cast<float>(moved->stops[0].offset), 0.3f);
  bench.expect_undo_restores();
}

TEST(GradientGesture, ReleaseWithinThreePixelsLeavesNoStep) {
  model::Document doc;
  const NodeId id = add(doc, doc.pages[0].id, rect_node({0, 0, 100, 100}));
  Bench bench(doc, ToolKind::Gradient, {id});
  bench.run({"press:50,50", "move:51,51", "release:52,52"});
  EXPECT_TRUE(bench.steps().empty());
  EXPECT_TRUE(model::content_equal(bench.doc(), doc));
  EXPECT_FALSE(bench.states.gesture_in_progress());
  // Zoomed in, 3 pixels are fewer units.
  bench.run({"press:50,50", "move:51,50", "release:51,50"}, 4);
  EXPECT_EQ(bench.steps(), (Steps{"Gradient"}));
}

TEST(GradientGesture, PressOnAnotherObjectRetargets) {
  model::Document doc;
  const NodeId a = add(doc, doc.pages[0].id, rect_node({0, 0, 100, 100}));
  const NodeId b = add(doc, doc.pages[0].id, rect_node({200, 0, 300, 100}));
  Bench bench(doc, ToolKind::Gradient, {a});
  bench.run({"press:250,50", "move:290,50"});
  EXPECT_EQ(bench.inner.selection(), (std::vector<NodeId>{b}));
  EXPECT_TRUE(bench.history.preview_open());
  EXPECT_TRUE(key_command(bench.states, bench.host, ToolKey::Escape));
  // The selection change stays; the document is as before.
  EXPECT_EQ(bench.inner.selection(), (std::vector<NodeId>{b}));
  EXPECT_TRUE(model::content_equal(bench.doc(), doc));
  EXPECT_FALSE(key_command(bench.states, bench.host, ToolKey::Escape));
  // Nothing under the pointer and no selection: no drag starts.
  bench.inner.select({});
  EXPECT_TRUE(press(bench.states, bench.host, {}, 1, 500, 500, 1));
  EXPECT_FALSE(bench.states.gesture_in_progress());
  // A tool change mid-drag cancels the preview.
  bench.inner.select({a});
  bench.run({"press:10,10", "move:90,90"});
  set_tool(bench.states, bench.host, ToolKind::DirectSelect);
  EXPECT_FALSE(bench.history.preview_open());
  EXPECT_FALSE(bench.states.gesture_in_progress());
  EXPECT_TRUE(bench.steps().empty());
}

}  // namespace
}  // namespace commands::tools
