#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>

#include "base/process.hpp"
#include "render/test_support.hpp"
#include "text/test_support.hpp"
#include "ui/canvas/canvas_testing.hpp"
#include "ui/canvas/mql_canvas.hpp"
#include "ui/canvas/mql_canvas_object.hpp"

namespace ui::canvas {
namespace {

using namespace render::testing;
using testing::RecordingHost;

class Gtk : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(gtk_init_check()); }
};
[[maybe_unused]] const auto* const kGtk = ::testing::AddGlobalTestEnvironment(new Gtk);
const auto& kFonts = text::testing::use_test_fonts();

// Runs the main context until `done` or the time runs out.
bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

GtkWidget* make_canvas(const model::Document& doc, model::PageId page) {
  (void)kFonts;
  return GTK_WIDGET(g_object_ref_sink(new_canvas(std::make_shared<RecordingHost>(doc, page))));
}

TEST(CanvasAccessibility, ObjectsAreBuiltWhenStaleAndLinkedTopmostFirst) {
  DocBuilder b;
  b.add(filled_rect(0, 0, 10, 10));
  b.add(filled_rect(20, 0, 40, 10));
  GtkWidget* widget = make_canvas(b.doc, b.page);
  Canvas* logic = logic_of(MQL_CANVAS(widget));
  logic->on_resized(800, 600);
  logic->set_pan_zoom({0, 0}, 1.0);
  const auto objects = accessible_objects(MQL_CANVAS(widget));
  ASSERT_EQ(objects.size(), 2u);
  auto* top = MQL_CANVAS_OBJECT(objects[0].get());
  EXPECT_EQ(accessible_bounds(top), (Bounds{20, 0, 20, 10}));
  EXPECT_EQ(next_accessible_sibling(top).get(), objects[1].get());
  EXPECT_EQ(accessible_parent(top).get(), G_OBJECT(widget));
  EXPECT_EQ(accessible_objects(MQL_CANVAS(widget))[0].get(), objects[0].get())
      << "not rebuilt while fresh";
  logic->set_pan_zoom({100, 0}, 2.0);
  const auto moved = accessible_objects(MQL_CANVAS(widget));
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_NE(moved[0].get(), objects[0].get()) << "a pan replaces the stale list";
  EXPECT_EQ(accessible_bounds(MQL_CANVAS_OBJECT(moved[0].get())), (Bounds{140, 0, 40, 20}));
  g_object_unref(widget);
  EXPECT_EQ(accessible_parent(top).get(), nullptr) << "the canvas is gone";
}

TEST(CanvasWarmUp, RunsOncePerRealize) {
  DocBuilder b;
  GtkWidget* widget = make_canvas(b.doc, b.page);
  const auto& p = private_of(MQL_CANVAS(widget));
  GtkWidget* first = gtk_window_new();
  gtk_window_set_child(GTK_WINDOW(first), widget);
  gtk_window_present(GTK_WINDOW(first));
  ASSERT_TRUE(spin_until([&] { return p.renderer_preparations == 1; }, std::chrono::seconds(10)));
  (void)spin_until([] { return false; }, std::chrono::seconds(0));
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(p.renderer_preparations, 1u);
  gtk_window_set_child(GTK_WINDOW(first), nullptr);
  GtkWidget* second = gtk_window_new();
  gtk_window_set_child(GTK_WINDOW(second), widget);
  gtk_window_present(GTK_WINDOW(second));
  EXPECT_TRUE(spin_until([&] { return p.renderer_preparations == 2; }, std::chrono::seconds(10)));
  gtk_window_destroy(GTK_WINDOW(first));
  gtk_window_destroy(GTK_WINDOW(second));
  g_object_unref(widget);
}

TEST(CanvasWarmUp, ACanvasGoneBeforeTheIdleIsLeftAlone) {
  DocBuilder b;
  GtkWidget* widget = make_canvas(b.doc, b.page);
  GObject* watched = G_OBJECT(widget);
  gobject::WeakRef weak(watched);
  GtkWidget* window = gtk_window_new();
  gtk_window_set_child(GTK_WINDOW(window), widget);
  g_object_unref(widget);
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(gtk_widget_get_realized(widget));
  gtk_window_destroy(GTK_WINDOW(window));
  EXPECT_FALSE(weak.get()) << "the scheduled warm-up holds no reference";
  for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
}

// The canvas's name as a screen reader reads it, from a Python client on
// the run's private bus.
TEST(CanvasAccessibility, TheCanvasLabelReadOverAtSpi) {
  if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  // The session bus is the test run's own (dbus-run-session); it starts
  // the accessibility bus that GTK and the client meet on.
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no private session bus";
  if (g_get_prgname() == nullptr) g_set_prgname("mql-canvas-a11y-test");
  DocBuilder b;
  GtkWidget* widget = make_canvas(b.doc, b.page);
  GtkWidget* window = gtk_window_new();
  gtk_window_set_child(GTK_WINDOW(window), widget);
  gtk_window_present(GTK_WINDOW(window));

  static constexpr const char* kClient = R"(
import sys, time, pyatspi
want = sys.argv[1]
for attempt in range(100):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.name != want:
            continue
        stack, seen = [app], 0
        while stack and seen < 10000:
            node = stack.pop()
            seen += 1
            try:
                if node.name == "Canvas":
                    print(node.getRoleName() + "|" + node.name + "|" + node.description)
                    sys.exit(0)
                stack.extend(c for c in node if c is not None)
            except Exception:
                pass
    time.sleep(0.1)
sys.exit(1)
)";
  base::process::Command client;
  client.program = "/usr/bin/python3";
  client.args = {"-c", kClient, g_get_prgname()};
  auto child = base::process::spawn(client);
  ASSERT_TRUE(child.has_value());
  std::optional<base::process::ExitStatus> status;
  std::string out;
  const bool ended = spin_until(
      [&] {
        auto s = child->try_wait();
        if (s && *s) status = **s;
        return status.has_value();
      },
      std::chrono::seconds(30));
  if (!ended) child->kill_group(SIGKILL);
  char buf[512];
  for (ssize_t n; (n = ::read(child->stdout_fd(), buf, sizeof buf)) > 0;) out.append(buf, n);
  EXPECT_TRUE(ended);
  EXPECT_EQ(out, "image|Canvas|Design canvas.\n");

  gtk_window_destroy(GTK_WINDOW(window));
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace
}  // namespace ui::canvas
