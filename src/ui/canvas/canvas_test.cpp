#include "ui/canvas/canvas.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <climits>
#include <cmath>
#include <memory>
#include <numbers>

#include "geom/path.hpp"
#include "render/test_support.hpp"
#include "text/test_support.hpp"
#include "ui/canvas/canvas_testing.hpp"

namespace ui::canvas {
namespace {

using namespace render::testing;
using testing::HostCall;
using testing::RecordingHost;
using testing::RecordingSurface;

class GtkTypes : public ::testing::Environment {
 public:
  void SetUp() override { (void)gtk_init_check(); }
};
[[maybe_unused]] const auto* const kTypes = ::testing::AddGlobalTestEnvironment(new GtkTypes);
const auto& kFonts = text::testing::use_test_fonts();

constexpr Modifiers kNone{};
constexpr Modifiers kShift{true, false, false};
constexpr Modifiers kCtrl{false, true, false};
constexpr Modifiers kAlt{false, false, true};

Node locked(Node n) {
  n.locked = true;
  return n;
}
Node hidden(Node n) {
  n.visible = false;
  return n;
}
Node named(Node n, std::string_view name) {
  n.name = model::SharedText(name);
  return n;
}

class CanvasLogic : public ::testing::Test {
 protected:
  DocBuilder b;
  std::shared_ptr<RecordingHost> host;
  RecordingSurface surface;
  base::CheckedCell<CanvasState> state;
  std::unique_ptr<Canvas> canvas;

  void build(std::vector<NodeId> selection = {}, double zoom = 1.0) {
    (void)kFonts;
    host = std::make_shared<RecordingHost>(b.doc, b.page);
    host->sel = std::move(selection);
    canvas.reset();
    state.borrow_mut().get() = CanvasState{};
    canvas = std::make_unique<Canvas>(host, surface, state);
    canvas->on_resized(1600, 1200);
    canvas->set_pan_zoom({0, 0}, zoom);
    host->calls.clear();
  }
  void click(double x, double y, Modifiers m = kNone) {
    canvas->on_press(m, 1, 1, x, y);
    canvas->on_release(m, x, y);
  }
  void drag(double x0, double y0, double x1, double y1, Modifiers m = kNone) {
    canvas->on_press(m, 1, 1, x0, y0);
    canvas->on_motion(m, x1, y1);
    canvas->on_release(m, x1, y1);
  }
  std::vector<NodeId> selected() const { return canvas->selection(); }
};

TEST_F(CanvasLogic, ClickSelectionRules) {
  const NodeId board = b.add(named(filled_rect(0, 0, 1, 1), "unused"));
  b.remove(board);
  const NodeId f = b.add(with_fill(frame(0, 0, 400, 400), rgb(1, 1, 1)));
  const NodeId on_board = b.add(filled_rect(10, 10, 50, 50), f);
  const NodeId g = b.add(group(), f);
  const NodeId in_group = b.add(filled_rect(100, 100, 150, 150), g);
  const NodeId lock = b.add(locked(filled_rect(500, 0, 550, 50)));
  const NodeId hid = b.add(hidden(group()));
  b.add(filled_rect(600, 0, 650, 50), hid);
  const NodeId lower = b.add(filled_rect(1000, 0, 1100, 100));
  const NodeId upper = b.add(filled_rect(1050, 0, 1150, 100));

  struct Case {
    const char* what;
    std::vector<NodeId> before;
    double x, y;
    Modifiers mods;
    std::vector<NodeId> after;
  };
  const Case cases[] = {
      {"empty board inside picks nothing and clears", {on_board}, 300, 300, kNone, {}},
      {"object right on a board", {}, 30, 30, kNone, {on_board}},
      {"object in a group on a board selects the group", {}, 120, 120, kNone, {g}},
      {"locked object is not picked", {}, 520, 20, kNone, {}},
      {"object in a hidden group is not picked", {}, 620, 20, kNone, {}},
      {"topmost of two", {}, 1075, 50, kNone, {upper}},
      {"alt picks the one behind", {}, 1075, 50, kAlt, {lower}},
      {"alt from the lower steps back to the upper on release", {lower}, 1075, 50, kAlt, {upper}},
      {"shift adds", {on_board}, 1075, 50, kShift, {on_board, upper}},
      {"shift removes", {on_board, upper}, 30, 30, kShift, {upper}},
      {"shift on empty canvas keeps", {on_board}, 1500, 1000, kShift, {on_board}},
      {"a click in a selection of three keeps the pressed one",
       {on_board, upper, lower},
       30,
       30,
       kNone,
       {on_board}},
      {"the same with shift removes it", {on_board, upper, lower}, 30, 30, kShift, {upper, lower}},
  };
  build();
  for (const Case& c : cases) {
    canvas->set_selection(c.before);
    click(c.x, c.y, c.mods);
    EXPECT_EQ(selected(), c.after) << c.what;
    EXPECT_EQ(host->sel, c.after) << c.what;
    EXPECT_TRUE(host->commits().empty()) << c.what;
  }
  EXPECT_EQ(canvas->pick_at(true, 520, 20), std::vector<NodeId>{lock});
  EXPECT_TRUE(canvas->pick_at(true, 620, 20).empty()) << "hidden stays hidden";
  (void)in_group;
}

TEST_F(CanvasLogic, EnteredGroupsAndDoubleClicks) {
  const NodeId f = b.add(with_fill(frame(0, 0, 400, 400), rgb(1, 1, 1)));
  const NodeId g = b.add(group(), f);
  const NodeId r = b.add(filled_rect(100, 100, 150, 150), g);
  const NodeId r2 = b.add(filled_rect(160, 100, 200, 150), g);
  const NodeId outer = b.add(Node::new_layer("Layer", rgb(0, 0, 1)));
  const NodeId board2 = b.add(with_fill(frame(500, 0, 700, 200), rgb(1, 1, 1)), outer);
  build();

  click(120, 120);
  EXPECT_EQ(selected(), std::vector<NodeId>{g});
  canvas->on_press(kNone, 2, 1, 120, 120);
  canvas->on_release(kNone, 120, 120);
  EXPECT_EQ(canvas->entered_group(), g);
  EXPECT_EQ(selected(), std::vector<NodeId>{r}) << "a double click enters and selects inside";
  click(180, 120);
  EXPECT_EQ(selected(), std::vector<NodeId>{r2}) << "clicks now select inside the group";

  // Escape leaves the group and selects it; then clears; then passes on.
  EXPECT_TRUE(canvas->on_key_pressed(GDK_KEY_Escape, kNone));
  EXPECT_EQ(canvas->entered_group(), std::nullopt);
  EXPECT_EQ(selected(), std::vector<NodeId>{g});
  EXPECT_TRUE(canvas->cancel());
  EXPECT_TRUE(selected().empty());
  EXPECT_FALSE(canvas->cancel()) << "nothing to cancel: the key goes on";

  // Enter on a selected group enters it and selects its children.
  canvas->set_selection({g});
  EXPECT_TRUE(canvas->on_key_pressed(GDK_KEY_Return, kNone));
  EXPECT_EQ(canvas->entered_group(), g);
  EXPECT_EQ(selected(), (std::vector<NodeId>{r, r2}));
  // A selection outside the group leaves it.
  host->sel = {f};
  canvas->on_document_changed(true);
  EXPECT_EQ(canvas->entered_group(), std::nullopt);

  // The empty inside of a board in a layer stays unpicked after entering
  // that layer.
  canvas->set_selection({outer});
  canvas->on_key_pressed(GDK_KEY_Return, kNone);
  EXPECT_EQ(canvas->entered_group(), outer);
  EXPECT_TRUE(canvas->pick_at(false, 600, 100).empty());
  (void)board2;
}

TEST_F(CanvasLogic, MarqueeSelectsWhatItMeetsAndALineItTouches) {
  const NodeId a = b.add(filled_rect(0, 0, 50, 50));
  const NodeId lock = b.add(locked(filled_rect(60, 0, 100, 50)));
  const NodeId far = b.add(filled_rect(500, 500, 550, 550));
  geom::BezPath line;
  line.push_back(geom::PathEl::move_to({700, 100}));
  line.push_back(geom::PathEl::line_to({800, 100}));
  const NodeId l = b.add(with_fill(path(line), rgb(0, 0, 0)));
  build();

  drag(-10, -10, 120, 60);
  EXPECT_EQ(selected(), std::vector<NodeId>{a}) << "locked objects stay out";
  drag(690, 90, 710, 100);
  EXPECT_EQ(selected(), std::vector<NodeId>{l}) << "touching a line without area selects it";
  drag(400, 400, 600, 600, kShift);
  EXPECT_EQ(selected(), (std::vector<NodeId>{l, far})) << "shift adds to the base";
  drag(1200, 1000, 1201, 1001);
  EXPECT_TRUE(selected().empty()) << "a click without drag clears";
  (void)lock;
}

class CanvasGesture : public CanvasLogic {
 protected:
  NodeId m;
  NodeId target;
  void SetUp() override {
    m = b.add(filled_rect(0, 0, 100, 100));
    target = b.add(filled_rect(203, 0, 300, 100));
  }
};

TEST_F(CanvasGesture, DragThresholdAndOneMoveStep) {
  build({m});
  drag(50, 50, 52.9, 50);
  EXPECT_EQ(host->count("move"), 0u);
  EXPECT_TRUE(host->commits().empty());
  EXPECT_FALSE(canvas->is_busy());

  drag(50, 50, 53, 50);
  ASSERT_EQ(host->count("move"), 1u);
  EXPECT_EQ(host->last("move")->m, geom::Affine::translate(3, 0));
  EXPECT_EQ(host->last("move")->ids, std::vector<NodeId>{m});
  EXPECT_EQ(host->commits(), std::vector<std::string>{"Move"});
  EXPECT_TRUE(canvas->engine()->floating_ids.empty()) << "live drawing ends at the commit";
}

TEST_F(CanvasGesture, AltAtDragStartCopies) {
  build({m});
  canvas->on_press(kNone, 1, 1, 50, 50);
  canvas->on_motion(kAlt, 60, 50);
  ASSERT_GE(host->count("copy"), 2u);
  EXPECT_EQ(host->calls.front().what, "copy");
  EXPECT_EQ(host->calls.front().m, geom::Affine::identity());
  canvas->on_motion(kNone, 70, 50);  // Alt let go: still a copy
  EXPECT_EQ(host->count("move"), 0u);
  EXPECT_EQ(host->last("copy")->ids, std::vector<NodeId>{m}) << "the originals, moved as copies";
  EXPECT_EQ(host->last("copy")->m, geom::Affine::translate(20, 0));
  canvas->on_release(kNone, 70, 50);
  EXPECT_EQ(host->commits(), std::vector<std::string>{"Copy"});

  host->calls.clear();
  canvas->on_press(kAlt, 1, 1, 50, 50);  // Alt at the press only
  canvas->on_motion(kNone, 60, 50);
  canvas->on_release(kNone, 60, 50);
  EXPECT_EQ(host->commits(), std::vector<std::string>{"Move"});
}

TEST_F(CanvasGesture, ShiftLocksTheAxisAndKeepsOnlyItsSnap) {
  build({m});
  // Shift at the press would toggle the object: it comes during the drag.
  canvas->on_press(kNone, 1, 1, 50, 50);
  canvas->on_motion(kShift, 60, 20);
  ASSERT_NE(host->last("move"), nullptr);
  EXPECT_EQ(host->last("move")->m, geom::Affine::translate(0, -30));
  canvas->on_release(kShift, 60, 20);
  EXPECT_TRUE(canvas->snapshot_state().snap_guides.empty());

  // Sideways next to the target: x snaps by 3, y stays 0 though the
  // middles would line up.
  host->calls.clear();
  canvas->on_press(kNone, 1, 1, 50, 50);
  canvas->on_motion(kShift, 150, 51);
  ASSERT_NE(host->last("move"), nullptr);
  EXPECT_EQ(host->last("move")->m, geom::Affine::translate(103, 0));
  const auto guides = canvas->snapshot_state().snap_guides;
  ASSERT_EQ(guides.size(), 1u);
  EXPECT_TRUE(guides[0].vertical);
  canvas->on_release(kShift, 150, 51);
}

TEST_F(CanvasGesture, SnapsWithinSixPixelsAndNeverWithCtrl) {
  struct Case {
    const char* what;
    double zoom;
    Modifiers mods;
    double pointer_dx;  // widget pixels
    double want_dx;     // document units
    bool guides;
  };
  const Case cases[] = {
      {"3 px short snaps", 1.0, kNone, 100, 103, true},
      {"6 px short snaps", 1.0, kNone, 97, 103, true},
      {"6.5 px short stays", 1.0, kNone, 96.5, 96.5, false},
      {"ctrl never snaps", 1.0, kCtrl, 100, 100, false},
      {"at zoom 2, 4 units are 8 px", 2.0, kNone, 198, 99, false},
      {"at zoom 2, 2.5 units are 5 px", 2.0, kNone, 201, 103, true},
  };
  for (const Case& c : cases) {
    build({m}, c.zoom);
    canvas->on_press(c.mods, 1, 1, 50 * c.zoom, 10 * c.zoom);
    canvas->on_motion(c.mods, 50 * c.zoom + c.pointer_dx, 10 * c.zoom);
    ASSERT_NE(host->last("move"), nullptr) << c.what;
    EXPECT_NEAR(host->last("move")->m.e, c.want_dx, 1e-9) << c.what;
    const auto guides = canvas->snapshot_state().snap_guides;
    const bool vertical = std::any_of(guides.begin(), guides.end(),
                                      [](const snap::SnapGuide& g) { return g.vertical; });
    EXPECT_EQ(vertical, c.guides) << c.what;
    if (c.mods.ctrl) {
      EXPECT_TRUE(guides.empty()) << c.what;
    }
    canvas->on_release(c.mods, 0, 0);
  }
}

TEST_F(CanvasGesture, EscapeEndsARunningGestureAndCancelsThePreview) {
  build({m});
  canvas->on_press(kNone, 1, 1, 50, 50);
  canvas->on_motion(kNone, 80, 50);
  ASSERT_TRUE(canvas->is_busy());
  ASSERT_TRUE(canvas->is_previewing());
  ASSERT_FALSE(canvas->engine()->floating_ids.empty());
  EXPECT_TRUE(canvas->on_key_pressed(GDK_KEY_Escape, kNone));
  EXPECT_FALSE(canvas->is_busy());
  EXPECT_FALSE(canvas->is_previewing());
  EXPECT_EQ(host->count("cancel"), 1u);
  EXPECT_TRUE(canvas->engine()->floating_ids.empty());
  EXPECT_TRUE(canvas->snapshot_state().snap_guides.empty());
  canvas->on_release(kNone, 80, 50);
  EXPECT_TRUE(host->commits().empty()) << "the release after Escape commits nothing";
  EXPECT_EQ(selected(), std::vector<NodeId>{m});

  // A sweep that never previewed cancels nothing on the host.
  host->calls.clear();
  canvas->on_press(kNone, 1, 1, 1000, 1000);
  canvas->on_motion(kNone, 1100, 1100);
  ASSERT_TRUE(canvas->snapshot_state().marquee);
  EXPECT_TRUE(canvas->cancel());
  EXPECT_FALSE(canvas->snapshot_state().marquee);
  EXPECT_EQ(host->count("cancel"), 0u);
}

TEST_F(CanvasGesture, HandlesResizeAndRotateAsOneStepEach) {
  build({m});
  // Handle 4 (bottom-right) by (10, 0) with Shift: 110 × 55 from the
  // top-left corner.
  canvas->on_press(kNone, 1, 1, 100, 100);
  canvas->on_motion(kShift, 110, 100);
  const HostCall* t = host->last("transform");
  ASSERT_NE(t, nullptr);
  ASSERT_NE(host->last("transform"), nullptr);
  EXPECT_NEAR(t->m.a, 1.1, 1e-12);
  EXPECT_NEAR(t->m.d, 1.1, 1e-12);
  EXPECT_NEAR(t->m.e, 0.0, 1e-12);
  // The readout reads the drawn bounds; this host leaves the document as it is.
  EXPECT_EQ(canvas->gesture_readout(), "100 × 100");
  canvas->on_release(kShift, 110, 100);
  EXPECT_EQ(host->commits(), std::vector<std::string>{"Resize"});

  // Shift pressed during a resize keeps the proportions at once.
  host->calls.clear();
  canvas->on_press(kNone, 1, 1, 100, 100);
  canvas->on_motion(kCtrl, 120, 100);
  EXPECT_NEAR(host->last("transform")->m.d, 1.0, 1e-12);
  EXPECT_TRUE(canvas->on_key_pressed(GDK_KEY_Shift_L, kNone));
  EXPECT_NEAR(host->last("transform")->m.d, 1.2, 1e-12);
  canvas->on_key_released(GDK_KEY_Shift_L, kNone);
  EXPECT_NEAR(host->last("transform")->m.d, 1.0, 1e-12);
  canvas->on_release(kNone, 120, 100);

  // Handle 3 with Alt on a rectangle widens both sides.
  host->calls.clear();
  canvas->on_press(kNone, 1, 1, 100, 50);
  canvas->on_motion(kAlt, 110, 50);
  EXPECT_NEAR(host->last("transform")->m.a, 1.2, 1e-12);
  EXPECT_NEAR(host->last("transform")->m.apply({50, 0}).x, 50, 1e-12);
  canvas->on_release(kAlt, 110, 50);

  // Rotate from just outside a corner: 50 degrees with Shift is 45.
  host->calls.clear();
  const geom::Point c{50, 50};
  const double a0 = std::atan2(110 - 50.0, 110 - 50.0);
  const double a1 = a0 + 50.0 * std::numbers::pi / 180.0;
  const double rad = std::hypot(60.0, 60.0);
  canvas->on_press(kNone, 1, 1, 110, 110);
  canvas->on_motion(kShift, c.x + rad * std::cos(a1), c.y + rad * std::sin(a1));
  const HostCall* rot = host->last("transform");
  ASSERT_NE(rot, nullptr);
  EXPECT_NEAR(std::atan2(rot->m.b, rot->m.a), std::numbers::pi / 4, 1e-9);
  canvas->on_release(kShift, 0, 0);
  EXPECT_EQ(host->commits(), std::vector<std::string>{"Rotate"});
}

TEST_F(CanvasGesture, AltOnAFrameKeepsTheOppositeEdge) {
  const NodeId f = b.add(with_fill(frame(400, 0, 500, 100), rgb(1, 1, 1)));
  build({f});
  canvas->on_press(kNone, 1, 1, 500, 50);
  canvas->on_motion(kAlt, 510, 50);
  EXPECT_EQ(canvas->snapshot_state().stretch_hint, true);
  EXPECT_NEAR(host->last("transform")->m.a, 1.1, 1e-12);
  EXPECT_NEAR(host->last("transform")->m.apply({400, 0}).x, 400, 1e-12) << "left edge stays";
  canvas->on_release(kAlt, 510, 50);
  EXPECT_EQ(canvas->snapshot_state().stretch_hint, std::nullopt);
}

TEST(TextEditorPlace, GrownByTenPixelsAndAtLeast24) {
  // A text at the origin that draws nothing, font size 20, zoom 1, no pan.
  const geom::Rect guess = estimated_text_bounds(geom::Affine::identity(), 20);
  EXPECT_EQ(guess, (geom::Rect{0, -20, 4, 6}));
  EXPECT_EQ(text_editor_place(guess, {0, 0}, 1), (EditorPlace{-10, -30, 24, 46}));
  EXPECT_EQ(text_editor_place({10, 10, 110, 40}, {5, 7}, 2), (EditorPlace{15, 17, 220, 80}));
  const geom::Rect moved = estimated_text_bounds(geom::Affine::translate(100, 50), 10);
  EXPECT_EQ(moved, (geom::Rect{100, 40, 103, 53}));
  const auto huge = text_editor_place({-1e300, -1e300, 1e300, 1e300}, {0, 0}, 1);
  EXPECT_EQ(huge.x, INT_MIN);
  EXPECT_EQ(huge.width, INT_MAX);
}

TEST_F(CanvasLogic, TextToolPressOnEmptyCanvasAsksForANewText) {
  b.add(at(render::testing::text("Hello", 40), geom::Affine::translate(100, 100)));
  build();
  canvas->set_tool("text");
  click(1000, 1000);
  ASSERT_NE(host->last("new_text"), nullptr);
  // Without a display there is no editor to open.
  EXPECT_FALSE(canvas->snapshot_state().text_edit);
  EXPECT_FALSE(canvas->is_busy());
}

TEST_F(CanvasLogic, CreationToolsDrawShapesFromTheSweep) {
  build();
  struct Case {
    const char* tool;
    geom::Point from, to;
    Modifiers mods;
    std::string kind;
    std::vector<double> want;  // empty: nothing drawn
  };
  const Case cases[] = {
      {"rectangle", {10, 10}, {50, 30}, kNone, "rectangle", {10, 10, 50, 30}},
      {"ellipse", {10, 10}, {50, 30}, kShift, "ellipse", {10, 10, 50, 50}},
      {"rectangle", {10, 10}, {50, 30}, kAlt, "rectangle", {-30, -10, 50, 30}},
      {"rectangle", {10, 10}, {11, 11}, kNone, "", {}},
      {"frame", {10.3, 10.3}, {10.3, 10.3}, kNone, "frame", {-40, -15, 60, 35}},
      {"line", {0, 0}, {10, 1}, kNone, "line", {0, 0, 10, 1}},
  };
  for (const Case& c : cases) {
    host->calls.clear();
    canvas->set_tool(c.tool);
    drag(c.from.x, c.from.y, c.to.x, c.to.y, c.mods);
    const HostCall* shape = host->last("shape");
    if (c.want.empty()) {
      EXPECT_EQ(shape, nullptr) << c.tool;
      continue;
    }
    ASSERT_NE(shape, nullptr) << c.tool;
    EXPECT_EQ(shape->label, c.kind);
    EXPECT_EQ(shape->numbers, c.want) << c.tool;
  }
  // A middle-button drag pans whatever the tool.
  canvas->on_press(kNone, 1, 2, 100, 100);
  canvas->on_motion(kNone, 130, 90);
  canvas->on_release(kNone, 130, 90);
  EXPECT_EQ(canvas->pan().x, 30);
  EXPECT_EQ(canvas->pan().y, -10);
  // The zoom tool's click doubles about the pointer; with Alt it halves.
  canvas->set_tool("zoom");
  click(200, 200);
  EXPECT_DOUBLE_EQ(canvas->zoom(), 2.0);
  click(200, 200, kAlt);
  EXPECT_DOUBLE_EQ(canvas->zoom(), 1.0);
}

TEST_F(CanvasLogic, TickRemovesItselfAtRestAndSkipsTheIdleGap) {
  b.add(filled_rect(0, 0, 50, 50));
  build();
  // Let the tiles settle.
  bool keep = true;
  std::int64_t now = 1'000'000;
  for (int i = 0; i < 5000 && keep; ++i) {
    keep = canvas->on_tick(now += 16'000);
    if (keep) g_usleep(300);
  }
  ASSERT_FALSE(keep);
  EXPECT_FALSE(canvas->snapshot_state().ticking);
  EXPECT_FALSE(canvas->snapshot_state().last_frame_time);
  const int added = surface.ticks_added;
  surface.ms = 180;
  surface.now = now;
  canvas->zoom_step(std::nullopt, 1);
  EXPECT_EQ(surface.ticks_added, added + 1) << "a zoom installs the tick again";
  canvas->zoom_step(std::nullopt, 1);
  EXPECT_EQ(surface.ticks_added, added + 1) << "once";
  const std::size_t samples = canvas->snapshot_state().frame_intervals.samples().size();
  EXPECT_TRUE(canvas->on_tick(now + 10'000));
  EXPECT_EQ(canvas->snapshot_state().frame_intervals.samples().size(), samples)
      << "the first tick after a rest records no interval";
  EXPECT_TRUE(canvas->on_tick(now + 26'000));
  ASSERT_EQ(canvas->snapshot_state().frame_intervals.samples().size(), samples + 1);
  EXPECT_EQ(canvas->snapshot_state().frame_intervals.samples().back(), 16.0);
}

}  // namespace
}  // namespace ui::canvas

namespace ui::canvas {
namespace {

using namespace render::testing;
using testing::RecordingHost;

TEST_F(CanvasLogic, HoverCursorsFollowHandlesAndZones) {
  const NodeId r = b.add(filled_rect(100, 100, 300, 200));
  const NodeId t = b.add(at(render::testing::text("Hi", 40), geom::Affine::translate(400, 400)));
  build({r});
  struct Case {
    double x, y;
    const char* cursor;
  };
  const Case cases[] = {
      {100, 100, "nwse-resize"},      {200, 100, "ns-resize"},   {300, 150, "ew-resize"},
      {300 + 12, 200 + 12, "rotate"}, {300, 100, "nesw-resize"}, {150, 150, "default"},
  };
  for (const Case& c : cases) {
    canvas->on_motion(kNone, c.x, c.y);
    ASSERT_FALSE(surface.cursors.empty());
    EXPECT_EQ(surface.cursors.back(), c.cursor) << c.x << ", " << c.y;
  }
  const std::size_t shown = surface.cursors.size();
  canvas->on_motion(kNone, 151, 151);
  EXPECT_EQ(surface.cursors.size(), shown) << "the same hover sets nothing again";

  canvas->set_selection({t});
  const auto box = canvas->selection_screen_bounds();
  ASSERT_TRUE(box);
  canvas->on_motion(kNone, box->center().x, box->y0);
  EXPECT_NE(surface.cursors.back(), "ns-resize") << "a text has no top handle";
  canvas->on_motion(kNone, box->x1, box->center().y);
  EXPECT_EQ(surface.cursors.back(), "ew-resize");
}

TEST_F(CanvasLogic, SpacePanShowsGrabOnceAndLeavesADragAlone) {
  build();
  canvas->set_space_pan(true);
  canvas->set_space_pan(true);
  EXPECT_EQ(std::count(surface.cursors.begin(), surface.cursors.end(), "grab"), 1);
  canvas->on_press(kNone, 1, 1, 10, 10);
  EXPECT_EQ(surface.cursors.back(), "grabbing");
  canvas->set_space_pan(false);
  EXPECT_EQ(surface.cursors.back(), "grabbing") << "the drag keeps its cursor";
  canvas->on_motion(kNone, 30, 40);
  EXPECT_EQ(canvas->pan().x, 20);
  EXPECT_EQ(canvas->pan().y, 30);
  canvas->on_release(kNone, 30, 40);
  EXPECT_EQ(surface.cursors.back(), "default");
}

TEST_F(CanvasLogic, DescriptionOfTheSelection) {
  const NodeId r = b.add(named(filled_rect(10.2, 20.7, 130.6, 101.3), "Card"));
  const NodeId s = b.add(filled_rect(500, 500, 510, 510));
  build();
  canvas->set_selection({r});
  EXPECT_EQ(surface.descriptions.back(), "Design canvas. Selected Card, 120 by 81, at 10, 21.");
  canvas->set_selection({r, s});
  EXPECT_EQ(surface.descriptions.back(), "Design canvas. 2 objects selected.");
  canvas->set_selection({});
  EXPECT_EQ(surface.descriptions.back(), "Design canvas. Nothing selected.");
}

// The selection's box and kinds are kept between asks, and follow every
// change of the selection and of the document.
TEST_F(CanvasLogic, SelectionBoxAndKindsFollowTheSelectionAndTheDocument) {
  const NodeId r = b.add(filled_rect(0, 0, 10, 10));
  const NodeId s = b.add(filled_rect(100, 100, 120, 110));
  const NodeId t = b.add(render::testing::text("Hi", 24));
  build({r});
  const auto box = [&] { return canvas->selection_bounds(); };
  ASSERT_TRUE(box().has_value());
  EXPECT_EQ(box()->x0, 0);
  EXPECT_EQ(box()->x1, 10);
  EXPECT_FALSE(canvas->selection_is_text_only());

  b.set(r, filled_rect(50, 0, 60, 10));  // moved by an edit
  host->doc = b.doc;
  canvas->on_document_changed(false);
  EXPECT_EQ(box()->x0, 50);

  canvas->set_selection({r, s});
  EXPECT_EQ(box()->x0, 50);
  EXPECT_EQ(box()->x1, 120);
  EXPECT_EQ(box()->y1, 110);

  host->sel = {t};  // chosen elsewhere: the layers list, an agent
  canvas->sync_from_host();
  EXPECT_TRUE(canvas->selection_is_text_only());
  EXPECT_LT(box()->x1, 100);

  canvas->set_selection({});
  EXPECT_FALSE(box().has_value());
  EXPECT_FALSE(canvas->selection_is_text_only());
}

TEST_F(CanvasLogic, EachPageKeepsItsViewport) {
  b.add(with_fill(frame(0, 0, 400, 300), rgb(1, 1, 1)));
  const model::PageId first = b.page;
  const model::PageId second = b.add_page();
  {
    Node f = with_fill(frame(1000, 1000, 1100, 1050), rgb(1, 1, 1));
    model::NodeEntry entry =
        model::Subtree::make(std::make_shared<const Node>(std::move(f))).entries.front();
    DocBuilder::must(b.doc, model::tx::Tx::make("add").append_child(
                                b.doc, model::Parent::page(second), std::move(entry)));
  }
  host = std::make_shared<RecordingHost>(b.doc, first);
  canvas.reset();
  state.borrow_mut().get() = CanvasState{};
  canvas = std::make_unique<Canvas>(host, surface, state);
  canvas->on_resized(800, 600);
  // The first board fitted at most at 100 %, centred in the view.
  EXPECT_EQ(canvas->zoom(), 1.0);
  EXPECT_EQ(canvas->doc_to_screen(200, 150).x, 400);
  canvas->set_pan_zoom({-33, 17}, 0.5);

  host->page = second;
  canvas->on_document_changed(false);
  // A page first visited is fitted to its first board, never past 100 %.
  EXPECT_EQ(canvas->zoom(), 1.0);
  EXPECT_EQ(canvas->doc_to_screen(1050, 1025).x, 400);
  canvas->set_pan_zoom({5, 6}, 2.0);

  host->page = first;
  canvas->on_document_changed(false);
  EXPECT_EQ(canvas->zoom(), 0.5);
  EXPECT_EQ(canvas->pan().x, -33);
  EXPECT_EQ(canvas->pan().y, 17);
  host->page = second;
  canvas->on_document_changed(false);
  EXPECT_EQ(canvas->zoom(), 2.0);
  EXPECT_EQ(canvas->pan().x, 5);
}

}  // namespace
}  // namespace ui::canvas
