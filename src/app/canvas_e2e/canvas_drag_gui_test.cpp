// The canvas end to end: a real pointer drag on a real window, through the
// window's canvas host, into the session's history.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/canvas_e2e/e2e_testing.hpp"
#include "app/canvas_host/canvas_host.hpp"
#include "app/session/session.hpp"
#include "app/shared/shared.hpp"
#include "base/process.hpp"
#include "commands/geometry.hpp"
#include "model/node.hpp"
#include "model/tx/tx.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/display_testing.hpp"
#include "ui/canvas/mql_canvas.hpp"

namespace app {
namespace {

using session::Session;

using e2e::pump;
using e2e::settle;

// Notes what reaches the canvas, consuming nothing.
class Trace final : public ui::canvas::CanvasOverlay {
 public:
  std::string log;
  void snapshot(ui::canvas::Canvas&, GtkSnapshot*) override {}
  bool pressed(ui::canvas::Canvas&, ui::canvas::Modifiers, int n, double x, double y) override {
    log += "press " + std::to_string(n) + " " + std::to_string(x) + "," + std::to_string(y) + "; ";
    return false;
  }
  bool motion(ui::canvas::Canvas&, ui::canvas::Modifiers, double x, double y) override {
    log += "motion " + std::to_string(x) + "," + std::to_string(y) + "; ";
    return false;
  }
  bool released(ui::canvas::Canvas&, ui::canvas::Modifiers, double x, double y) override {
    log += "release " + std::to_string(x) + "," + std::to_string(y) + "; ";
    return false;
  }
  bool cancel(ui::canvas::Canvas&) override { return false; }
  bool key_pressed(ui::canvas::Canvas&, unsigned, ui::canvas::Modifiers) override { return false; }
  void key_released(ui::canvas::Canvas&, unsigned, ui::canvas::Modifiers) override {}
  void set_tool(std::string_view) override {}
  void add_snap_targets(ui::canvas::snap::SnapTargets&) override {}
  geom::Point snap_point(geom::Point delta, geom::Point) override { return delta; }
};

TEST(CanvasDrag, RectangleDraggedFortyPixelsLandsFortyUnitsRightAsOneStep) {
  ASSERT_TRUE(gtk_init_check()) << "no display";
  session::AutosaveConfig no_autosave;
  no_autosave.enabled = false;
  auto handle = shared::SharedHandle::make(Session::new_document(no_autosave));
  model::NodeId rect;
  handle->edit([&](Session& s) {
    model::NodeKind::Rect r;
    r.rect = {100, 100, 200, 150};
    model::Node node = model::Node::with_fill(model::Node::make("Box", model::NodeKind(r)),
                                              model::paint::Rgba{0.2f, 0.4f, 0.9f, 1.0f});
    model::Subtree sub = model::Subtree::make(std::make_shared<const model::Node>(node));
    rect = sub.entries.front().id;
    const model::Parent page = model::Parent::page(s.current_page());
    const model::ChildList* kids = s.committed().children(page);
    ASSERT_TRUE(s.commit(model::tx::Tx::make("add").with(model::tx::TxOp::Insert{
                             page, std::move(sub.entries), kids ? kids->size() : 0}),
                         "add"));
  });
  auto host = canvas_host::CanvasHostImpl::make(handle);
  // The real pointer moves: on a server of this test's own.
  ui::canvas::testing::PrivateDisplay x;
  ASSERT_NE(x.display(), nullptr) << "Xvfb did not start";
  const auto xdotool = [&](std::vector<std::string> args) { return x.xdotool(std::move(args)); };

  GtkWidget* window = gtk_window_new();
  gtk_window_set_display(GTK_WINDOW(window), x.display());
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_title(GTK_WINDOW(window), "mql-canvas-drag-test");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget* canvas = ui::canvas::new_canvas(host);
  gtk_window_set_child(GTK_WINDOW(window), canvas);
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(
      pump([&] { return gtk_widget_get_mapped(canvas) && gtk_widget_get_width(canvas) >= 800; },
           std::chrono::seconds(10)));
  settle(100);
  ui::canvas::Canvas& logic = *ui::canvas::logic_of(MQL_CANVAS(canvas));
  logic.set_pan_zoom({0, 0}, 1.0);
  auto trace = std::make_shared<Trace>();
  logic.set_overlay(trace);

  const base::process::Outcome found =
      xdotool({"search", "--sync", "--name", "^mql-canvas-drag-test$"});
  ASSERT_TRUE(found.success()) << found.err;
  const std::string xid = found.out.substr(0, found.out.find('\n'));
  const auto steps = [&] {
    return handle->read([](const Session& s) { return s.history().undo_count(); });
  };
  const std::size_t before = steps();

  ASSERT_TRUE(xdotool({"mousemove", "--window", xid, "150", "125"}).success());
  settle(50);
  ASSERT_TRUE(xdotool({"mousedown", "1"}).success());
  // Held past the double-click time before it moves, as a slow hand does.
  settle(600);
  for (const char* x : {"160", "170", "180", "190"}) {
    ASSERT_TRUE(xdotool({"mousemove", "--window", xid, x, "125"}).success());
    settle(30);
  }
  ASSERT_TRUE(xdotool({"mouseup", "1"}).success());
  ASSERT_TRUE(pump([&] { return steps() == before + 1; }, std::chrono::seconds(5))) << trace->log;
  settle(100);

  EXPECT_EQ(steps(), before + 1) << "one undo step";
  const std::string label = handle->read(
      [](const Session& s) { return std::string(s.history().last_step()->forward.label.view()); });
  EXPECT_EQ(label, "Move");
  const geom::Rect box = handle->read(
      [&](const Session& s) { return commands::node_world_bounds(s.committed(), rect); });
  EXPECT_NEAR(box.x0, 140, 1e-9);
  EXPECT_NEAR(box.x1, 240, 1e-9);
  EXPECT_NEAR(box.y0, 100, 1e-9);
  gtk_window_destroy(GTK_WINDOW(window));
  settle(20);
}

}  // namespace
}  // namespace app
