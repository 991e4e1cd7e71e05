// A real canvas in a real window under the test display.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/process.hpp"
#include "base/uuid.hpp"
#include "render/test_support.hpp"
#include "text/test_support.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/canvas_testing.hpp"
#include "ui/canvas/canvas_view.hpp"
#include "ui/canvas/display_testing.hpp"
#include "ui/canvas/mql_canvas.hpp"
#include "ui/canvas/overlay.hpp"

namespace ui::canvas {
namespace {

using namespace render::testing;
using testing::RecordingHost;

// Runs the main loop until `done` holds or the time is up.
bool pump(const std::function<bool()>& done,
          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

void settle(int ms = 100) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

// A rectangle named "Card" at (50, 10)–(100, 30).
Node named_rect() {
  Node n = filled_rect(50, 10, 100, 30);
  n.name = model::SharedText("Card");
  return n;
}

// Counts what reaches the layer in front of the canvas, consuming nothing.
class CountingOverlay final : public CanvasOverlay {
 public:
  int presses = 0;
  int releases = 0;
  void snapshot(Canvas&, GtkSnapshot*) override {}
  bool pressed(Canvas&, Modifiers, int, double, double) override {
    ++presses;
    return false;
  }
  bool motion(Canvas&, Modifiers, double, double) override { return false; }
  bool released(Canvas&, Modifiers, double, double) override {
    ++releases;
    return false;
  }
  bool cancel(Canvas&) override { return false; }
  bool key_pressed(Canvas&, unsigned, Modifiers) override { return false; }
  void key_released(Canvas&, unsigned, Modifiers) override {}
  void set_tool(std::string_view) override {}
  void add_snap_targets(snap::SnapTargets&) override {}
  geom::Point snap_point(geom::Point delta, geom::Point) override { return delta; }
};

class CanvasWidget : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check()) << "no display";
    (void)text::testing::use_test_fonts();
  }

  DocBuilder b;
  std::shared_ptr<RecordingHost> host;
  GtkWidget* window = nullptr;
  GtkWidget* canvas = nullptr;

  void open(std::vector<NodeId> selection = {}, GdkDisplay* display = nullptr) {
    host = std::make_shared<RecordingHost>(b.doc, b.page);
    host->sel = std::move(selection);
    window = gtk_window_new();
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_title(GTK_WINDOW(window), "mql-canvas-gui-test");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    if (display != nullptr) gtk_window_set_display(GTK_WINDOW(window), display);
    canvas = new_canvas(host);
    gtk_window_set_child(GTK_WINDOW(window), canvas);
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(pump([&] {
      return gtk_widget_get_mapped(canvas) && gtk_widget_get_width(canvas) >= 800 &&
             gtk_widget_get_height(canvas) >= 600;
    }));
    settle();
  }
  void TearDown() override {
    if (window != nullptr) gtk_window_destroy(GTK_WINDOW(window));
    settle(20);
  }
  Canvas& logic() { return *logic_of(MQL_CANVAS(canvas)); }
  bool ticking() { return private_of(MQL_CANVAS(canvas)).state.borrow()->ticking; }
};

// Every event the display server made so far, handled: a round trip to
// the server, then what arrived dispatched. xdotool has closed its own
// connection (a round trip too) before it returns, so what it did is in.
void handle_sent_events(GdkDisplay* display) {
  gdk_display_sync(display);
  for (int i = 0; i < 10000 && g_main_context_pending(nullptr); ++i) {
    g_main_context_iteration(nullptr, FALSE);
  }
}

// Steps in order, each waiting for what it needs rather than for a while.
TEST_F(CanvasWidget, OneReleasePerPressWhenAPopoverGrabsThePointer) {
  b.add(filled_rect(0, 0, 50, 50));
  // The real pointer moves: on a server of this test's own.
  testing::PrivateDisplay x;
  ASSERT_NE(x.display(), nullptr) << "Xvfb did not start";
  open({}, x.display());
  const base::process::Outcome found =
      x.xdotool({"search", "--sync", "--name", "^mql-canvas-gui-test$"});
  ASSERT_TRUE(found.success()) << found.err;
  const std::string xid = found.out.substr(0, found.out.find('\n'));
  const auto xdotool = [&](std::vector<std::string> args) {
    const base::process::Outcome out = x.xdotool(std::move(args));
    ASSERT_TRUE(out.success()) << out.err;
  };
  auto overlay = std::make_shared<CountingOverlay>();
  logic().set_overlay(overlay);
  xdotool({"mousemove", "--window", xid, "400", "300"});
  handle_sent_events(x.display());
  xdotool({"mousedown", "1"});
  handle_sent_events(x.display());
  ASSERT_TRUE(pump([&] { return overlay->presses == 1; }, std::chrono::seconds(60)));
  // A popover that takes the pointer while the button is down: shown, its
  // grab made (a request with a reply) and what the grab sent handled.
  GtkWidget* popover = gtk_popover_new();
  gtk_popover_set_child(GTK_POPOVER(popover), gtk_label_new("menu"));
  gtk_popover_set_autohide(GTK_POPOVER(popover), TRUE);
  gtk_widget_set_parent(popover, canvas);
  const GdkRectangle at{400, 300, 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(popover), &at);
  gtk_popover_popup(GTK_POPOVER(popover));
  ASSERT_TRUE(pump([&] { return gtk_widget_get_mapped(popover); }, std::chrono::seconds(60)));
  handle_sent_events(x.display());
  xdotool({"mouseup", "1"});
  handle_sent_events(x.display());
  ASSERT_TRUE(pump([&] { return overlay->releases >= 1; }, std::chrono::seconds(60)));
  // Whatever the button's release made has been handled: no second one.
  handle_sent_events(x.display());
  EXPECT_EQ(overlay->presses, 1);
  EXPECT_EQ(overlay->releases, 1);
  EXPECT_FALSE(logic().is_busy());
  gtk_popover_popdown(GTK_POPOVER(popover));
  gtk_widget_unparent(popover);
  gtk_window_destroy(GTK_WINDOW(window));
  window = nullptr;
  settle(20);
}

TEST_F(CanvasWidget, TickRemovesItselfAfterASettledZoom) {
  b.add(filled_rect(0, 0, 200, 100));
  open();
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
  ASSERT_TRUE(pump([&] { return !ticking(); })) << "a resting canvas stops ticking";
  const double before = logic().zoom();
  logic().zoom_step(std::nullopt, 1);
  EXPECT_TRUE(ticking());
  EXPECT_TRUE(private_of(MQL_CANVAS(canvas)).state.borrow()->view.animation);
  ASSERT_TRUE(pump([&] { return !ticking(); }));
  EXPECT_DOUBLE_EQ(logic().zoom(), before * 1.25);
  const CanvasState s = logic().snapshot_state();
  EXPECT_FALSE(s.view.animation);
  EXPECT_FALSE(s.last_frame_time);
}

std::vector<std::uint8_t> pixels(GdkTexture* texture) {
  const int w = gdk_texture_get_width(texture);
  const int h = gdk_texture_get_height(texture);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
  gdk_texture_download(texture, out.data(), static_cast<gsize>(w) * 4);
  return out;
}

TEST_F(CanvasWidget, DotTileIsRenderedOncePerScale) {
  GdkTexture* one = overlay::dot_grid_tile(1);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(gdk_texture_get_width(one), 280);
  EXPECT_EQ(gdk_texture_get_height(one), 280);
  const std::vector<std::uint8_t> px = pixels(one);
  const auto alpha = [&](int x, int y) {
    return px[(static_cast<std::size_t>(y) * 280 + x) * 4 + 3];
  };
  EXPECT_GT(alpha(14, 14), 0) << "a dot's centre";
  EXPECT_GT(alpha(266, 266), 0) << "the last dot";
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(28, 14), 0) << "between dots";
  EXPECT_EQ(alpha(279, 279), 0);
  GdkTexture* again = overlay::dot_grid_tile(1);
  EXPECT_EQ(again, one) << "the same texture object";
  GdkTexture* two = overlay::dot_grid_tile(2);
  EXPECT_EQ(gdk_texture_get_width(two), 560);
  EXPECT_EQ(gdk_texture_get_height(two), 560);
  const std::vector<std::uint8_t> px2 = pixels(two);
  EXPECT_GT(px2[(static_cast<std::size_t>(28) * 560 + 28) * 4 + 3], 0);
  EXPECT_EQ(px2[(static_cast<std::size_t>(28) * 560 + 56) * 4 + 3], 0);
  GdkTexture* zero = overlay::dot_grid_tile(0);
  EXPECT_NE(zero, one) << "scale 0 is its own entry";
  EXPECT_EQ(gdk_texture_get_width(zero), 280);
  EXPECT_EQ(pixels(zero), px);
  for (GdkTexture* t : {one, again, two, zero}) g_object_unref(t);
}

// The canvas drawn by the cairo renderer, as pixels (B, G, R, A rows).
std::vector<std::uint8_t> frame_of(GtkWidget* canvas, int w, int h) {
  GtkSnapshot* snapshot = gtk_snapshot_new();
  GTK_WIDGET_GET_CLASS(canvas)->snapshot(canvas, snapshot);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  GskRenderer* renderer = gsk_cairo_renderer_new();
  EXPECT_TRUE(gsk_renderer_realize(renderer, nullptr, nullptr));
  const graphene_rect_t viewport =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
  GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
  std::vector<std::uint8_t> out = pixels(texture);
  g_object_unref(texture);
  gsk_render_node_unref(node);
  gsk_renderer_unrealize(renderer);
  g_object_unref(renderer);
  return out;
}

TEST_F(CanvasWidget, BackdropGradientAndDotsFollowThePan) {
  open();
  logic().set_pan_zoom({0, 0}, 1.0);
  const std::vector<std::uint8_t> a = frame_of(canvas, 800, 600);
  const auto at = [](const std::vector<std::uint8_t>& px, int x, int y, int c) {
    return static_cast<int>(px[(static_cast<std::size_t>(y) * 800 + x) * 4 + c]);
  };
  // Near the gradient's centre: its first stop (23, 33, 58), opaque.
  EXPECT_NEAR(at(a, 400, 48, 2), 23, 3);
  EXPECT_NEAR(at(a, 400, 48, 1), 33, 3);
  EXPECT_NEAR(at(a, 400, 48, 0), 58, 3);
  EXPECT_EQ(at(a, 400, 48, 3), 255);
  // A dot centre at 14 + 28k is lighter than the gap beside it.
  EXPECT_GT(at(a, 14 + 28 * 5, 14 + 28 * 3, 0), at(a, 28 * 5, 14 + 28 * 3, 0));
  // Darker towards the corners.
  EXPECT_LT(at(a, 2, 598, 0), at(a, 400, 48, 0));
  // Panning by 28 leaves the dots where they were.
  logic().set_pan_zoom({28, -56}, 1.0);
  const std::vector<std::uint8_t> b = frame_of(canvas, 800, 600);
  for (const auto& [x, y] :
       {std::pair{14 + 28 * 5, 14 + 28 * 3}, std::pair{28 * 5, 14}, std::pair{266, 266}}) {
    EXPECT_EQ(at(a, x, y, 0), at(b, x, y, 0)) << x << ", " << y;
  }
  // Half a pitch moves them.
  logic().set_pan_zoom({14, 0}, 1.0);
  const std::vector<std::uint8_t> c = frame_of(canvas, 800, 600);
  EXPECT_NE(at(a, 14 + 28 * 5, 14 + 28 * 3, 0), at(c, 14 + 28 * 5, 14 + 28 * 3, 0));
}

// The node the canvas draws first (the backdrop's gradient, as GTK
// flattens the kept backdrop into the canvas's own list).
GskRenderNode* first_node_of(GtkWidget* canvas) {
  GtkSnapshot* snapshot = gtk_snapshot_new();
  GTK_WIDGET_GET_CLASS(canvas)->snapshot(canvas, snapshot);
  GskRenderNode* root = gtk_snapshot_free_to_node(snapshot);
  if (root == nullptr) return nullptr;
  GskRenderNode* first = gsk_render_node_get_node_type(root) == GSK_CONTAINER_NODE
                             ? gsk_container_node_get_child(root, 0)
                             : root;
  gsk_render_node_unref(root);  // the canvas keeps the backdrop alive
  return first;
}

// A redraw that leaves the view appends the very nodes it drew before,
// which GTK's diff of two frames skips without looking: a tool's marks or a
// selection change repaint their own pixels, not the whole canvas.
TEST_F(CanvasWidget, RedrawsKeepTheBackdropNodeUntilTheViewMovesIt) {
  open();
  logic().set_pan_zoom({0, 0}, 1.0);
  GskRenderNode* first = first_node_of(canvas);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(gsk_render_node_get_node_type(first), GSK_CAIRO_NODE);
  logic().set_tool("pen");
  EXPECT_EQ(first_node_of(canvas), first);
  // A pan by whole dot pitches draws the same pixels.
  logic().set_pan_zoom({28, -56}, 1.0);
  EXPECT_EQ(first_node_of(canvas), first);
  logic().set_pan_zoom({14, 0}, 1.0);
  GskRenderNode* moved = first_node_of(canvas);
  EXPECT_NE(moved, first);
  gtk_window_set_default_size(GTK_WINDOW(window), 700, 500);
  ASSERT_TRUE(pump([&] { return gtk_widget_get_width(canvas) == 700; }));
  GskRenderNode* resized = first_node_of(canvas);
  EXPECT_NE(resized, moved);
  graphene_rect_t bounds;
  gsk_render_node_get_bounds(resized, &bounds);
  EXPECT_EQ(bounds.size.width, 700);
  EXPECT_EQ(bounds.size.height, 500);
}

TEST_F(CanvasWidget, OutlinesForAtMostTwoHundredSelectedObjects) {
  std::vector<NodeId> ids;
  for (int i = 0; i < 201; ++i) {
    const double x = (i % 20) * 30.0;
    const double y = (i / 20) * 30.0;
    ids.push_back(b.add(filled_rect(x, y, x + 20, y + 20)));
  }
  open();
  logic().set_pan_zoom({10, 10}, 1.0);
  logic().set_selection({ids.begin(), ids.begin() + 200});
  OverlayPlan plan = plan_selection_overlay(logic());
  EXPECT_EQ(plan.outlines.size(), 200u);
  ASSERT_TRUE(plan.box);
  EXPECT_EQ(plan.outlines.front().x0, 10 - 0.5);
  EXPECT_EQ(plan.handles.size(), 8u);
  EXPECT_EQ(plan.label, "200 objects");
  logic().set_selection(ids);
  plan = plan_selection_overlay(logic());
  EXPECT_TRUE(plan.outlines.empty());
  EXPECT_TRUE(plan.box) << "the box is still drawn";
  // Drawing the plan goes through without a fault.
  gtk_widget_queue_draw(canvas);
  settle(100);
}

TEST_F(CanvasWidget, OverlayPlanGuidesLabelAndPreview) {
  const NodeId r = b.add(named_rect());
  open({r});
  logic().set_pan_zoom({0, 0}, 2.0);
  logic().set_insets({300, 0, 0, 0});
  private_of(MQL_CANVAS(canvas)).state.borrow_mut()->snap_guides = {{10.3, 0, 10, true}};
  OverlayPlan plan = plan_selection_overlay(logic());
  ASSERT_EQ(plan.guides.size(), 1u);
  EXPECT_EQ(plan.guides[0].x0, 21);
  EXPECT_EQ(plan.guides[0].x1, 22);
  EXPECT_EQ(plan.label, "Card");
  EXPECT_EQ(plan.label_at.x, 304) << "kept clear of the left panel";
  logic().on_press({}, 1, 1, 120, 40);
  logic().on_motion({}, 140, 40);
  plan = plan_selection_overlay(logic());
  EXPECT_TRUE(plan.previewing);
  EXPECT_EQ(plan.label, "Δx 0  Δy 0 · preview") << "the host here moves nothing";
  logic().on_release({}, 140, 40);
}

TEST_F(CanvasWidget, CanvasViewCases) {
  const NodeId free_rect = b.add(filled_rect(10, 10, 60, 60));
  const NodeId lock = b.add(filled_rect(300, 300, 350, 350));
  {
    Node n = b.node(lock);
    n.locked = true;
    b.set(lock, n);
  }
  const NodeId empty = b.add(group());
  open();
  CanvasView view(canvas);
  logic().set_pan_zoom({0, 0}, 1.0);

  view.set_tool("hand");
  EXPECT_TRUE(view.is_panning());
  view.set_tool("select");
  EXPECT_FALSE(view.is_panning());
  view.set_space_pan(true);
  EXPECT_TRUE(view.is_panning());
  view.set_space_pan(false);

  EXPECT_FALSE(view.screen_bounds_of("not-a-uuid"));
  EXPECT_FALSE(view.screen_bounds_of(base::to_string(base::uuid_v4())));
  EXPECT_FALSE(view.screen_bounds_of(base::to_string(*b.doc.uuid_of(empty)))) << "draws nothing";
  const std::string id = base::to_string(*b.doc.uuid_of(free_rect));
  const auto bounds = view.screen_bounds_of(id);
  ASSERT_TRUE(bounds);
  EXPECT_EQ(bounds->origin.x, 10);
  EXPECT_EQ(bounds->size.width, 50);
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(view.screen_bounds_of(upper)) << "upper case reads too";

  EXPECT_EQ(view.ids_at(320, 320), std::vector<std::string>{base::to_string(*b.doc.uuid_of(lock))})
      << "a locked object when nothing unlocked is there";
  EXPECT_EQ(view.ids_at(30, 30), std::vector<std::string>{id});

  EXPECT_FALSE(view.is_busy());
  logic().on_press({}, 1, 1, 500, 500);
  logic().on_motion({}, 550, 550);
  EXPECT_TRUE(view.is_busy()) << "a marquee runs";
  logic().on_release({}, 550, 550);
  EXPECT_FALSE(view.is_busy());

  int heard = 0;
  view.add_view_listener([&] { ++heard; });
  view.set_outline(false);
  EXPECT_EQ(heard, 0) << "the current value changes nothing";
  view.set_outline(true);
  EXPECT_TRUE(view.outline());
  EXPECT_EQ(heard, 1);
  view.set_insets(0, 0, 0, 0);
  EXPECT_EQ(heard, 1);
  view.set_insets(10, 0, 0, 0);
  EXPECT_EQ(heard, 2);
  EXPECT_EQ(view.insets().left, 10);

  std::vector<std::optional<std::string>> told;
  view.set_selection_listener([&](std::optional<std::string> uuid) { told.push_back(uuid); });
  logic().set_selection({free_rect});
  logic().set_selection({free_rect, lock});
  logic().set_selection({});
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], id);
  EXPECT_EQ(told[1], std::nullopt);

  const auto p = view.doc_point_to_widget(5, 6);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, 5);
  view.zoom_to_centre(2.0);
  EXPECT_FALSE(view.is_text_editing());
  EXPECT_FALSE(view.text_editor_key(GDK_KEY_a, GdkModifierType(0)));
  GtkWidget* w = view.widget();
  EXPECT_EQ(w, canvas);
  g_object_unref(w);
}

}  // namespace
}  // namespace ui::canvas
