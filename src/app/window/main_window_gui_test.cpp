#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/dialogs/scripted_dialogs.hpp"
#include "app/main/close.hpp"
#include "app/session/session.hpp"
#include "app/shared/shared.hpp"
#include "app/testing/private_session.hpp"
#include "app/testing/sandbox.hpp"
#include "app/window/app_state.hpp"
#include "app/window/main_window.hpp"
#include "app/window/shot_testing.hpp"
#include "app/window/window_keys.hpp"
#include "base/process.hpp"
#include "model/node.hpp"
#include "model/tx/tx.hpp"
#include "ui/canvas/canvas_view.hpp"

// After gtest: Xlib defines names gtest uses.
#include <gdk/x11/gdkx.h>
#include "base/testing/test_paths.hpp"

namespace app::window {
namespace {

namespace fs = std::filesystem;
using namespace app::window::testing;

bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

// What the X server shows of the window, as `import -window` takes it.
std::optional<Image> grab(Display* x, ::Window id) {
  XWindowAttributes attrs{};
  if (XGetWindowAttributes(x, id, &attrs) == 0) return std::nullopt;
  XImage* shot = XGetImage(x, id, 0, 0, static_cast<unsigned>(attrs.width),
                           static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
  if (shot == nullptr) return std::nullopt;
  Image img;
  img.width = attrs.width;
  img.height = attrs.height;
  img.pixels.reserve(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height));
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      img.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(shot, x, y)) & 0xffffffu);
    }
  }
  XDestroyImage(shot);
  return img;
}

TEST(MainWindow, CanvasMatchesEngineRender) {
  // The canvas as the cairo renderer draws it, on a screen the 1440 x 900
  // window fits.
  ::setenv("GSK_RENDERER", "cairo", 1);
  ASSERT_TRUE(gtk_init_check()) << "no display";
  app::testing::PrivateDisplay x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  GdkDisplay* display = gdk_display_open(x.name().c_str());
  ASSERT_NE(display, nullptr);
  app::testing::Sandbox box;
  const fs::path doc = box.root() / "shot.mqli";
  const fs::path png = box.root() / "engine.png";
  std::ofstream(doc) << kShotDocument;

  base::process::Command render;
  render.program = std::string(MQL_BINARY_DIR) + "/mql-render";
  render.args = {doc.string(), png.string()};
  render.time_limit = std::chrono::seconds(60);
  const auto rendered = base::process::run(render);
  ASSERT_TRUE(rendered && rendered->exit_code == 0) << (rendered ? rendered->err : "");
  const std::optional<Image> engine = read_png(png.string());
  ASSERT_TRUE(engine);
  ASSERT_EQ(engine->width, kBoardWidth);
  ASSERT_EQ(engine->height, kBoardHeight);

  session::AutosaveConfig no_autosave;
  no_autosave.enabled = false;
  auto opened = session::Session::from_file(doc, no_autosave);
  ASSERT_TRUE(opened) << opened.error();
  auto shared = shared::SharedHandle::make(std::move(*opened));
  GtkApplication* application =
      gtk_application_new("io.github.marqueline.ShotTest", G_APPLICATION_NON_UNIQUE);
  ASSERT_TRUE(g_application_register(G_APPLICATION(application), nullptr, nullptr));
  MainWindow built =
      build_main_window(application, shared, AppState::create(shared, box.root() / "config"));
  GtkWindow* window = built.window;
  gtk_window_set_display(window, display);
  EXPECT_STREQ(gtk_window_get_title(window), "shot — Marqueline");
  gtk_window_present(window);
  ASSERT_TRUE(
      pump([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }, std::chrono::seconds(20)));
  ui::canvas::CanvasView& view = *built.canvas_view;
  Display* xd = gdk_x11_display_get_xdisplay(display);
  const ::Window id = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
  // Drawn and settled: the first fit done, no tile outstanding, and two
  // pictures in a row alike.
  std::optional<Image> shot;
  std::optional<Image> before;
  ASSERT_TRUE(pump(
      [&] {
        pump([] { return false; }, std::chrono::milliseconds(300));
        if (view.is_busy()) return false;
        before = std::move(shot);
        shot = grab(xd, id);
        return shot && before && shot->pixels == before->pixels && find_red(*shot).has_value();
      },
      std::chrono::seconds(60)))
      << "no steady picture of the board";
  EXPECT_DOUBLE_EQ(view.zoom(), 1.0) << "the first fit never enlarges";
  const std::optional<RedSpot> red = find_red(*shot);
  ASSERT_TRUE(red) << "no red rectangle on screen";
  EXPECT_NEAR(red->width, kRedWidth, 1) << "zoom 1";
  const Difference d = compare_board(*shot, red->x - kRedLeft, red->y - kRedTop, *engine);
  EXPECT_LE(d.mean, 2.0);
  EXPECT_LE(d.share_over_32, 0.005);
  RecordProperty("mean_difference", std::to_string(d.mean));
  RecordProperty("share_over_32", std::to_string(d.share_over_32));

  gtk_window_destroy(window);
  pump([] { return false; }, std::chrono::milliseconds(50));
  g_object_unref(application);
  gdk_display_close(display);
}

TEST(MainWindow, TitleFollowsEditsAndSaves) {
  ASSERT_TRUE(gtk_init_check()) << "no display";
  app::testing::Sandbox box;
  session::AutosaveConfig no_autosave;
  no_autosave.enabled = false;
  auto shared = shared::SharedHandle::make(session::Session::new_document(no_autosave));
  GtkApplication* application =
      gtk_application_new("io.github.marqueline.TitleTest", G_APPLICATION_NON_UNIQUE);
  ASSERT_TRUE(g_application_register(G_APPLICATION(application), nullptr, nullptr));
  GtkWindow* window =
      build_main_window(application, shared, AppState::create(shared, box.root() / "config"))
          .window;
  EXPECT_STREQ(gtk_window_get_title(window), "Untitled — Marqueline");
  shared->edit([](session::Session& s) {
    model::NodeKind::Rect r;
    r.rect = {10, 10, 60, 40};
    model::Subtree sub = model::Subtree::make(
        std::make_shared<const model::Node>(model::Node::make("Box", model::NodeKind(r))));
    const model::Parent page = model::Parent::page(s.current_page());
    ASSERT_TRUE(s.commit(
        model::tx::Tx::make("add").with(model::tx::TxOp::Insert{page, std::move(sub.entries), 0}),
        "add"));
  });
  EXPECT_STREQ(gtk_window_get_title(window), "● Untitled — Marqueline");
  shared->edit([&](session::Session& s) {
    EXPECT_EQ(s.save(box.root() / "poster.mqli", session::SaveMode::Refuse).kind,
              session::SaveOutcome::Kind::Saved);
  });
  EXPECT_STREQ(gtk_window_get_title(window), "poster — Marqueline");
  shared->edit([](session::Session& s) { ASSERT_TRUE(s.undo()); });
  EXPECT_STREQ(gtk_window_get_title(window), "● poster — Marqueline");
  gtk_window_destroy(window);
  g_object_unref(application);
}

// The runner sends view commands to the window's canvas; their refusals
// keep their own sentence.
// A main window over a new document, its facade connected, as start-up
// builds it.
struct FacadeWindow {
  app::testing::Sandbox box;
  std::shared_ptr<shared::SharedHandle> shared;
  GtkApplication* application = nullptr;
  std::shared_ptr<AppState> state;
  MainWindow built;

  explicit FacadeWindow(const char* id) {
    session::AutosaveConfig no_autosave;
    no_autosave.enabled = false;
    shared = shared::SharedHandle::make(session::Session::new_document(no_autosave));
    application = gtk_application_new(id, G_APPLICATION_NON_UNIQUE);
    (void)g_application_register(G_APPLICATION(application), nullptr, nullptr);
    state = AppState::create(shared, box.root() / "config");
    built = build_main_window(application, shared, state);
    connect_facade(built.window, state, built.canvas_view, built.guides);
  }
  ~FacadeWindow() { g_object_unref(application); }
};

TEST(MainWindow, ViewCommandsRunOnTheCanvas) {
  ASSERT_TRUE(gtk_init_check()) << "no display";
  FacadeWindow w("io.github.marqueline.ViewTest");
  auto& [box, shared, application, state, built] = w;
  gtk_window_present(built.window);
  ASSERT_TRUE(pump([&] { return gtk_widget_get_mapped(GTK_WIDGET(built.window)); },
                   std::chrono::seconds(20)));
  ui::canvas::CanvasView& view = *built.canvas_view;
  pump([&] { return !view.is_busy(); }, std::chrono::seconds(10));

  const double before = view.zoom();
  EXPECT_EQ(state->run_action("view.zoom_in"), (ActionOutcome{"Zoomed in", 1}));
  // Zoom steps glide.
  EXPECT_TRUE(pump([&] { return view.zoom() > before; }, std::chrono::seconds(5)));
  pump([] { return false; }, std::chrono::milliseconds(400));
  const double zoomed = view.zoom();
  EXPECT_EQ(state->run_action("view.zoom_out"), (ActionOutcome{"Zoomed out", 1}));
  EXPECT_TRUE(pump([&] { return view.zoom() < zoomed; }, std::chrono::seconds(5)));
  pump([] { return false; }, std::chrono::milliseconds(400));
  EXPECT_EQ(state->run_action("view.actual_size"), (ActionOutcome{"Actual size", 1}));
  EXPECT_TRUE(pump([&] { return view.zoom() == 1.0; }, std::chrono::seconds(5)));

  EXPECT_EQ(state->run_action("rulers.unit.furlong"),
            (ActionOutcome{"furlong is not a ruler unit", 0}));
  EXPECT_EQ(state->run_action("view.zoom_selection"),
            (ActionOutcome{"Select something to zoom to", 0}));
  EXPECT_DOUBLE_EQ(view.zoom(), 1.0) << "a refused view command leaves the view";
  EXPECT_FALSE(shared->read([](const session::Session& s) { return s.unsaved(); }))
      << "view commands are no document steps";

  gtk_window_destroy(built.window);
  pump([] { return false; }, std::chrono::milliseconds(50));
}

// Co-op ends with the window: after the unsaved-changes question let it go,
// never while the window stays.
TEST(MainWindow, CoopEndsOnlyWhenTheWindowCloses) {
  ASSERT_TRUE(gtk_init_check()) << "no display";
  // In start-up's order: the facade, then the question.
  FacadeWindow w("io.github.marqueline.CoopCloseTest");
  auto& [box, shared, application, state, built] = w;
  auto dialogs = std::make_shared<dialogs::ScriptedDialogs>();
  close::connect_close_request(built.window, shared, dialogs);
  bool alive = true;
  g_signal_connect(
      built.window, "destroy",
      G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = false; }), &alive);
  gtk_window_present(built.window);
  EXPECT_EQ(state->run_action("coop.on").success, 1);
  ASSERT_TRUE(state->coop_on());
  shared->edit([](session::Session& s) {
    ASSERT_TRUE(s.commit(model::tx::Tx::make("Rename").with(
                             model::tx::TxOp::SetDocumentInfo{model::SharedText("Poster"), false}),
                         "file.rename"));
  });

  gtk_window_close(built.window);
  ASSERT_EQ(dialogs->open(), 1u);
  ASSERT_TRUE(dialogs->press(0));  // Cancel
  EXPECT_TRUE(alive);
  EXPECT_TRUE(state->coop_on()) << "the window stayed, and so does co-op";

  gtk_window_close(built.window);
  ASSERT_TRUE(dialogs->press(1));  // Don't Save
  EXPECT_FALSE(alive);
  EXPECT_FALSE(state->coop_on());
  pump([] { return false; }, std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace app::window
