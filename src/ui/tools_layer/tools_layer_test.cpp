#include "ui/tools_layer/tools_layer.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fmt/format.h>

#include "commands/geometry.hpp"
#include "commands/layout_edit.hpp"
#include "commands/tools/history_host.hpp"
#include "commands/tools/tool_host.hpp"
#include "render/test_support.hpp"
#include "text/test_support.hpp"
#include "ui/canvas/canvas_testing.hpp"
#include "ui/canvas/render_nodes_testing.hpp"
#include "commands/editable_path.hpp"

namespace ui::tools {
namespace {

namespace ct = ::commands::tools;
using canvas::Canvas;
using canvas::CanvasState;
using canvas::Modifiers;
using canvas::testing::RecordingHost;
using canvas::testing::RecordingSurface;
using namespace render::testing;

class GtkTypes : public ::testing::Environment {
 public:
  void SetUp() override { (void)gtk_init_check(); }
};
[[maybe_unused]] const auto* const kTypes = ::testing::AddGlobalTestEnvironment(new GtkTypes);
const auto& kFonts = text::testing::use_test_fonts();

constexpr Modifiers kNone{};
constexpr Modifiers kCtrl{false, true, false};

// The wrapped layer: logs every call with its arguments and answers `answer`.
class LogLayer final : public canvas::CanvasOverlay {
 public:
  std::vector<std::string> log;
  bool answer = false;

  void snapshot(Canvas&, GtkSnapshot*) override { log.push_back("snapshot"); }
  bool pressed(Canvas&, Modifiers m, int n, double x, double y) override {
    log.push_back(fmt::format("press {} {} {} {} {} {}", int(m.shift), int(m.ctrl), int(m.alt), n, x, y));
    return answer;
  }
  bool motion(Canvas&, Modifiers m, double x, double y) override {
    log.push_back(fmt::format("motion {} {} {} {} {}", int(m.shift), int(m.ctrl), int(m.alt), x, y));
    return answer;
  }
  bool released(Canvas&, Modifiers m, double x, double y) override {
    log.push_back(fmt::format("release {} {} {} {} {}", int(m.shift), int(m.ctrl), int(m.alt), x, y));
    return answer;
  }
  bool cancel(Canvas&) override {
    log.push_back("cancel");
    return answer;
  }
  bool key_pressed(Canvas&, unsigned keyval, Modifiers m) override {
    log.push_back(fmt::format("key {:x} {}", keyval, m.ctrl));
    return answer;
  }
  void key_released(Canvas&, unsigned keyval, Modifiers) override {
    log.push_back(fmt::format("key up {:x}", keyval));
  }
  void set_tool(std::string_view tool) override { log.push_back(fmt::format("tool {}", tool)); }
  void add_snap_targets(canvas::snap::SnapTargets&) override { log.push_back("targets"); }
  geom::Point snap_point(geom::Point d, geom::Point) override {
    log.push_back("snap");
    return d;
  }
};

// A tool that records what reaches it and takes what it is told to.
struct StubLog {
  std::vector<std::string> calls;
  bool take_press = true;
  bool take_keys = true;
  bool dragging = false;
};

class StubTool final : public ct::Tool {
 public:
  explicit StubTool(StubLog& log) : log_(log) {}
  bool gesture_in_progress() const override { return log_.dragging; }
  bool press(ct::ToolHost&, const ct::Pointer& p) override {
    log_.calls.push_back(fmt::format("press {} {} zoom {} shift {} alt {} ctrl {}", p.at.x,
                                     p.at.y, p.zoom, p.mods.shift, p.mods.alt, p.mods.ctrl));
    if (log_.take_press) log_.dragging = true;
    return log_.take_press;
  }
  ct::CursorKind hover(ct::ToolHost&, const ct::Pointer&) override {
    log_.calls.push_back("hover");
    return ct::CursorKind::PenPlace;
  }
  void drag(ct::ToolHost&, const ct::Pointer& p) override {
    log_.calls.push_back(fmt::format("drag {} {}", p.at.x, p.at.y));
  }
  void release(ct::ToolHost&, const ct::Pointer& p) override {
    log_.calls.push_back(fmt::format("release {} {}", p.at.x, p.at.y));
    log_.dragging = false;
  }
  bool key(ct::ToolHost&, ct::ToolKey key) override {
    log_.calls.push_back(fmt::format("key {}", static_cast<int>(key)));
    return log_.take_keys;
  }

 private:
  StubLog& log_;
};

class ToolsLayerTest : public ::testing::Test {
 protected:
  DocBuilder b;
  std::shared_ptr<RecordingHost> canvas_host;
  RecordingSurface surface;
  base::CheckedCell<CanvasState> state;
  std::unique_ptr<Canvas> canvas;
  std::optional<model::history::EditHistory> history;
  std::shared_ptr<ct::HistoryToolHost> tool_host;
  std::shared_ptr<LogLayer> next = std::make_shared<LogLayer>();
  StubLog stub;
  std::shared_ptr<ToolsLayer> layer;

  // Every tool kind of the layer is the stub unless `real`.
  void build(bool real = false) {
    (void)kFonts;
    canvas_host = std::make_shared<RecordingHost>(b.doc, b.page);
    canvas = std::make_unique<Canvas>(canvas_host, surface, state);
    canvas->on_resized(1600, 1200);
    history.emplace(model::history::EditHistory::make(b.doc, ::commands::auto_layout_hook));
    tool_host = std::make_shared<ct::HistoryToolHost>(*history, b.page);
    ct::ToolStates states =
        real ? ct::ToolStates()
             : ct::ToolStates([this](ct::ToolKind) -> std::unique_ptr<ct::Tool> {
                 return std::make_unique<StubTool>(stub);
               });
    layer = ToolsLayer::create(tool_host, next, std::move(states));
    ToolsLayer::attach(layer, *canvas);
    next->log.clear();
    surface.cursors.clear();
  }
};

TEST_F(ToolsLayerTest, WithNoToolOrSelectEveryEventReachesTheWrappedLayerUnchanged) {
  build();
  for (const char* tool : {"", "select", "hand"}) {
    if (*tool != '\0') canvas->set_tool(tool);
    next->log.clear();
    surface.cursors.clear();
    canvas->set_pan_zoom({10, 20}, 2.0);
    const Modifiers mods{true, true, false};
    EXPECT_FALSE(layer->pressed(*canvas, mods, 2, 30, 40));
    EXPECT_FALSE(layer->motion(*canvas, mods, 31, 41));
    EXPECT_FALSE(layer->released(*canvas, mods, 32, 42));
    EXPECT_FALSE(layer->key_pressed(*canvas, GDK_KEY_Return, mods));
    layer->key_released(*canvas, GDK_KEY_Return, mods);
    EXPECT_FALSE(layer->cancel(*canvas));
    const std::vector<std::string> want = {"press 1 1 0 2 30 40",  "motion 1 1 0 31 41",
                                           "release 1 1 0 32 42", "key ff0d true",
                                           "key up ff0d",          "cancel"};
    EXPECT_EQ(next->log, want) << tool;
    EXPECT_TRUE(surface.cursors.empty()) << tool << ": no hover cursor";
  }
  EXPECT_TRUE(stub.calls.empty()) << "no controller saw anything";
}

TEST_F(ToolsLayerTest, APressReachesTheControllerInDocumentUnitsWithTheToolsModifiers) {
  build();
  canvas->set_tool("pencil");
  canvas->set_pan_zoom({100, 50}, 2.0);
  next->log.clear();
  EXPECT_TRUE(layer->pressed(*canvas, kCtrl, 1, 300, 250));
  ASSERT_EQ(stub.calls.size(), 1u);
  EXPECT_EQ(stub.calls[0], "press 100 100 zoom 2 shift false alt false ctrl true");
  // The gesture keeps every motion and the release from the wrapped layer.
  EXPECT_TRUE(layer->motion(*canvas, kNone, 302, 254));
  EXPECT_TRUE(layer->released(*canvas, kNone, 304, 260));
  EXPECT_EQ(stub.calls.back(), "release 102 105");
  EXPECT_EQ(stub.calls[1], "drag 101 102");
  EXPECT_TRUE(next->log.empty());
  // A press the tool declines goes on.
  stub.take_press = false;
  EXPECT_FALSE(layer->pressed(*canvas, kNone, 1, 300, 250));
  EXPECT_EQ(next->log.back(), "press 0 0 0 1 300 250");
}

TEST_F(ToolsLayerTest, DirectSelectionOffersThePressToTheWrappedLayerFirst) {
  build();
  canvas->set_tool("direct_select");
  next->answer = true;
  EXPECT_TRUE(layer->pressed(*canvas, kNone, 1, 10, 10));
  EXPECT_TRUE(stub.calls.empty()) << "a guides-layer handle wins over the tool";
  next->answer = false;
  stub.take_press = false;
  next->log.clear();
  EXPECT_FALSE(layer->pressed(*canvas, kNone, 1, 10, 10));
  EXPECT_EQ(next->log.size(), 1u) << "declined once, not offered again";
  EXPECT_EQ(stub.calls.size(), 1u);
}

TEST_F(ToolsLayerTest, KeysAndTheirActions) {
  const struct {
    unsigned keyval;
    Modifiers mods;
    std::optional<ct::ToolKey> action;
  } cases[] = {
      {GDK_KEY_Return, kNone, ct::ToolKey::Enter},
      {GDK_KEY_Return, kCtrl, ct::ToolKey::Enter},
      {GDK_KEY_KP_Enter, kCtrl, ct::ToolKey::Enter},
      {GDK_KEY_Delete, kNone, ct::ToolKey::Delete},
      {GDK_KEY_KP_Delete, kNone, ct::ToolKey::Delete},
      {GDK_KEY_BackSpace, kNone, ct::ToolKey::Backspace},
      {GDK_KEY_BackSpace, kCtrl, std::nullopt},
      {GDK_KEY_Delete, kCtrl, std::nullopt},
      {GDK_KEY_KP_Delete, kCtrl, std::nullopt},
      {GDK_KEY_Escape, kNone, std::nullopt},
      {GDK_KEY_a, kNone, std::nullopt},
  };
  build();
  canvas->set_tool("pen");
  for (const auto& c : cases) {
    EXPECT_EQ(tool_key(c.keyval, c.mods), c.action) << std::hex << c.keyval;
    stub.calls.clear();
    next->log.clear();
    const bool used = layer->key_pressed(*canvas, c.keyval, c.mods);
    EXPECT_EQ(used, c.action.has_value()) << std::hex << c.keyval;
    EXPECT_EQ(stub.calls.size(), c.action ? 1u : 0u) << std::hex << c.keyval;
    EXPECT_EQ(next->log.size(), c.action ? 0u : 1u) << "the rest goes on";
  }
  // A key the tool declines goes on as well.
  stub.take_keys = false;
  next->log.clear();
  EXPECT_FALSE(layer->key_pressed(*canvas, GDK_KEY_Return, kNone));
  EXPECT_EQ(next->log, std::vector<std::string>{"key ff0d false"});
}

TEST_F(ToolsLayerTest, HoverCursorsAndThePensRedraws) {
  build();
  canvas->set_tool("pen");
  surface.cursors.clear();
  const int draws = surface.draws;
  EXPECT_FALSE(layer->motion(*canvas, kNone, 50, 50));
  ASSERT_FALSE(surface.cursors.empty());
  EXPECT_EQ(surface.cursors.back(), "pen");
  EXPECT_GT(surface.draws, draws) << "the pen's preview follows the pointer";
  EXPECT_EQ(next->log.back(), "motion 0 0 0 50 50");

  canvas->set_tool("scissors");
  const int before = surface.draws;
  surface.cursors.clear();
  (void)layer->motion(*canvas, kNone, 51, 50);
  EXPECT_EQ(surface.draws, before) << "other tools do not redraw on hover";
  EXPECT_EQ(surface.cursors, std::vector<std::string>{"pen"}) << "the stub answers PenPlace";

  canvas->set_space_pan(true);
  surface.cursors.clear();
  (void)layer->motion(*canvas, kNone, 52, 50);
  EXPECT_TRUE(surface.cursors.empty()) << "the canvas shows grab while panning";
}

TEST_F(ToolsLayerTest, ChoosingAnotherToolEndsARunningGestureButTheSameToolDoesNot) {
  const model::NodeId r = b.add(filled_rect(10, 10, 200, 200));
  (void)r;
  build(/*real=*/true);
  canvas->set_pan_zoom({0, 0}, 1.0);
  canvas->set_tool("pencil");
  ASSERT_TRUE(layer->pressed(*canvas, kNone, 1, 300, 300));
  for (int i = 1; i <= 10; ++i) (void)layer->motion(*canvas, kNone, 300 + 10 * i, 300 + 5 * i);
  ASSERT_TRUE(history->preview_open()) << "the pencil previews its stroke";
  canvas->set_tool("pencil");
  EXPECT_TRUE(history->preview_open()) << "choosing the same tool again changes nothing";
  canvas->set_tool("select");
  EXPECT_FALSE(history->preview_open()) << "no stray preview";
  EXPECT_EQ(history->live_preview(), nullptr);
  EXPECT_FALSE(layer->states().borrow()->gesture_in_progress());
  EXPECT_EQ(next->log.back(), "tool select");
}

TEST_F(ToolsLayerTest, APenGestureOnARealCanvasEndsAsOneDrawPathStep) {
  build(/*real=*/true);
  canvas->set_tool("pen");
  canvas->set_pan_zoom({100, 50}, 2.0);
  for (const auto& [x, y] : {std::pair{300.0, 250.0}, {500.0, 250.0}, {500.0, 450.0}}) {
    canvas->on_press(kNone, 1, 1, x, y);
    canvas->on_release(kNone, x, y);
  }
  EXPECT_TRUE(canvas->on_key_pressed(GDK_KEY_Return, kNone));
  EXPECT_EQ(tool_host->recorded(), std::vector<std::string>{"Draw Path"});
  EXPECT_FALSE(history->preview_open());
  // The path lies where the clicks were, in document units.
  std::optional<geom::Rect> box;
  for (const auto& [id, entry] : history->document().nodes_iter()) {
    if (b.doc.node(id) == nullptr) box = ::commands::node_world_bounds(history->document(), id);
  }
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(*box, (geom::Rect{100, 100, 200, 200}));
  EXPECT_TRUE(canvas_host->commits().empty()) << "the canvas's own gestures stayed out";
}

// --- The tools' marks

using canvas::testing::count;
using canvas::testing::Leaf;
using canvas::testing::leaves_of;

// Whether an anchor square's texture is filled (selected) rather than hollow.
bool solid(const Leaf& leaf) {
  guchar px[7 * 7 * 4];
  gdk_texture_download(leaf.texture, px, 7 * 4);
  const guchar* centre = &px[(3 * 7 + 3) * 4];  // B, G, R, A on little-endian
  return !(centre[0] == 255 && centre[1] == 255 && centre[2] == 255);
}

std::vector<Leaf> draw(ToolsLayer& layer, Canvas& canvas) {
  GtkSnapshot* snapshot = gtk_snapshot_new();
  layer.snapshot(canvas, snapshot);
  return leaves_of(snapshot);
}

model::Node corner_path(std::vector<geom::Point> points, bool smooth_middle = false) {
  geom::path::Subpath sub;
  for (const geom::Point p : points) sub.nodes.push_back(geom::path::PathNode::corner(p));
  if (smooth_middle) {
    auto& m = sub.nodes[1];
    m.in = m.anchor + geom::Point{-10, 0};
    m.out = m.anchor + geom::Point{10, 0};
    m.smooth = true;
  }
  model::Node n = ::commands::new_path_node(
      geom::path::VectorPath{{sub}, geom::FillRule::NonZero}, "P");
  n.strokes = std::make_shared<const std::vector<model::Stroke>>(
      std::vector{model::Stroke::solid({0, 0, 0, 1}, 1)});
  return n;
}

TEST_F(ToolsLayerTest, DirectSelectionMarksTheEditablePathsAndAMovedMarquee) {
  const model::NodeId p = b.add(corner_path({{100, 100}, {200, 100}, {200, 200}}));
  Node hidden = corner_path({{300, 100}, {400, 100}});
  hidden.visible = false;
  const model::NodeId h = b.add(std::move(hidden));
  Node locked = corner_path({{300, 300}, {400, 300}});
  locked.locked = true;
  const model::NodeId l = b.add(std::move(locked));
  build(/*real=*/true);
  canvas->set_pan_zoom({0, 0}, 1.0);
  tool_host->select({p, h, l});
  canvas->set_tool("direct_select");
  auto leaves = draw(*layer, *canvas);
  ASSERT_EQ(count(leaves, GSK_CAIRO_NODE), 1u) << "one outline: hidden and locked get none";
  ASSERT_EQ(count(leaves, GSK_TEXTURE_NODE), 3u);
  for (const Leaf& leaf : leaves) {
    if (leaf.type != GSK_TEXTURE_NODE) continue;
    EXPECT_FALSE(solid(leaf));
    EXPECT_EQ(leaf.bounds.size.width, 7);
  }
  EXPECT_EQ(leaves.back().bounds.origin.x, 196.5f) << "the last anchor, centred";

  // A marquee draws only once it has moved.
  ASSERT_TRUE(layer->pressed(*canvas, kNone, 1, 600, 600));
  EXPECT_EQ(count(draw(*layer, *canvas), GSK_COLOR_NODE), 0u);
  (void)layer->motion(*canvas, kNone, 640, 630);
  leaves = draw(*layer, *canvas);
  ASSERT_EQ(count(leaves, GSK_COLOR_NODE), 1u);
  const auto fill = std::find_if(leaves.begin(), leaves.end(),
                                 [](const Leaf& x) { return x.type == GSK_COLOR_NODE; });
  EXPECT_EQ(fill->bounds.origin.x, 600);
  EXPECT_EQ(fill->bounds.size.width, 40);
  EXPECT_EQ(fill->bounds.size.height, 30);
  EXPECT_NEAR(fill->color.alpha, 0.12, 1e-6);
  const std::size_t outlines = tool_host->selection().empty() ? 0 : 1;
  EXPECT_EQ(count(leaves, GSK_CAIRO_NODE), outlines + 4) << "the marquee's four edges";
  (void)layer->released(*canvas, kNone, 640, 630);
}

TEST_F(ToolsLayerTest, ASelectedAnchorIsSolidAndShowsOnlyHandlesOffItsPoint) {
  const model::NodeId p = b.add(corner_path({{100, 100}, {200, 100}, {300, 200}}, true));
  build(/*real=*/true);
  canvas->set_pan_zoom({0, 0}, 1.0);
  tool_host->select({p});
  canvas->set_tool("direct_select");
  // Select the corner anchor: solid, and no handles.
  ASSERT_TRUE(layer->pressed(*canvas, kNone, 1, 100, 100));
  (void)layer->released(*canvas, kNone, 100, 100);
  auto leaves = draw(*layer, *canvas);
  EXPECT_EQ(count(leaves, GSK_COLOR_NODE), 0u) << "a corner's handles sit on its point";
  std::vector<bool> states;
  for (const Leaf& l : leaves) {
    if (l.type == GSK_TEXTURE_NODE) states.push_back(solid(l));
  }
  EXPECT_EQ(states, (std::vector<bool>{true, false, false}));
  // The smooth anchor: two handle lines and two dots (ring and centre each).
  ASSERT_TRUE(layer->pressed(*canvas, kNone, 1, 200, 100));
  (void)layer->released(*canvas, kNone, 200, 100);
  leaves = draw(*layer, *canvas);
  EXPECT_EQ(count(leaves, GSK_COLOR_NODE), 4u);
  EXPECT_EQ(count(leaves, GSK_CAIRO_NODE), 3u) << "the outline and two handle lines";
}

TEST_F(ToolsLayerTest, ThePensOpenPathShowsEveryHandleAndHollowAnchors) {
  build(/*real=*/true);
  canvas->set_pan_zoom({0, 0}, 1.0);
  canvas->set_tool("pen");
  canvas->on_press(kNone, 1, 1, 100, 100);
  canvas->on_release(kNone, 100, 100);
  canvas->on_press(kNone, 1, 1, 200, 100);
  canvas->on_motion(kNone, 230, 120);
  canvas->on_release(kNone, 230, 120);
  const auto leaves = draw(*layer, *canvas);
  std::size_t anchors = 0;
  for (const Leaf& l : leaves) {
    if (l.type != GSK_TEXTURE_NODE) continue;
    ++anchors;
    EXPECT_FALSE(solid(l));
  }
  EXPECT_EQ(anchors, 2u);
  EXPECT_EQ(count(leaves, GSK_COLOR_NODE), 4u) << "the dragged anchor's two handle dots";
  canvas->set_tool("select");
  EXPECT_TRUE(draw(*layer, *canvas).empty()) << "the tool change ended the path";
}

TEST_F(ToolsLayerTest, AGradientWithoutHandlesAndIdleToolsDrawNothing) {
  b.add(corner_path({{100, 100}, {200, 100}}));
  build(/*real=*/true);
  for (const char* tool : {"gradient", "pencil", "scissors", "width", "eyedropper", "select"}) {
    canvas->set_tool(tool);
    EXPECT_TRUE(draw(*layer, *canvas).empty()) << tool;
  }
}

// A tool change repaints only when the tool left or the tool taken draws
// marks of its own.
TEST_F(ToolsLayerTest, ToolChangesRedrawOnlyForToolsWithMarks) {
  build(true);
  const struct {
    const char* tool;
    bool redraws;
  } steps[] = {
      {"rectangle", false},     {"ellipse", false},      {"pen", true},
      {"scissors", true},       {"direct_select", true}, {"direct_select", false},
      {"shape_builder", true},  {"gradient", true},      {"select", true},
      {"rectangle", false},
  };
  canvas->set_tool("select");
  for (const auto& step : steps) {
    const int before = surface.draws;
    canvas->set_tool(step.tool);
    EXPECT_EQ(surface.draws > before, step.redraws) << step.tool;
    EXPECT_EQ(next->log.back(), fmt::format("tool {}", step.tool)) << "the wrapped layer hears it";
  }
}

}  // namespace
}  // namespace ui::tools
