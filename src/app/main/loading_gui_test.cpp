#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "agent/paths.hpp"
#include "app/log/log.hpp"
#include "app/main/launch.hpp"
#include "app/main/loading.hpp"
#include "app/testing/sandbox.hpp"
#include "io/import/doc.hpp"
#include "io/mqli/decode.hpp"

namespace app::main {
namespace {

namespace fs = std::filesystem;
using namespace io::mqli;
using Clock = std::chrono::steady_clock;

// Enough objects that building the document takes the worker a while.
constexpr std::size_t kObjects = 20'000;

// Layers of groups holding rectangles, drawn paths and captions.
std::string large_document() {
  MqliDocument doc = io::import::doc::new_document(1440, 900);
  Uuid group = doc.objects[0].id;
  for (std::size_t i = 1; doc.objects.size() < kObjects; ++i) {
    const double x = static_cast<double>(i % 140) * 10;
    const double y = static_cast<double>(i / 140 % 90) * 10;
    MqliObject o;
    if (i % 200 == 1) {
      o = io::import::doc::new_object(MqliObjectKind::Group);
      o.parent = doc.objects[0].id;
      group = o.id;
      doc.objects.push_back(std::move(o));
      continue;
    }
    switch (i % 4) {
      case 0:
        o = io::import::doc::new_object(MqliObjectKind::Text);
        o.text->string = "Caption " + std::to_string(i);
        o.transform = {1, 0, 0, 1, x, y};
        break;
      case 1: {
        o = io::import::doc::new_object(MqliObjectKind::Path);
        MqliRectShape r;
        r.x = x;
        r.y = y;
        r.width = 8;
        r.height = 6;
        io::import::doc::set_shape(o, r);
        break;
      }
      default: {
        o = io::import::doc::new_object(MqliObjectKind::Path);
        MqliContour c;
        for (int k = 0; k < 5; ++k) {
          MqliPathNode n;
          n.anchor = {x + 2 * k, y + (k % 2)};
          if (k % 2) n.out_handle = Point{n.anchor.x + 1, n.anchor.y - 1};
          c.nodes.push_back(n);
        }
        o.path.contours = {c};
        break;
      }
    }
    o.name = "Object " + std::to_string(i);
    o.parent = group;
    o.fill = MqliPaint::solid(MqliColor{static_cast<std::uint8_t>(i), 80, 160, 255});
    doc.objects.push_back(std::move(o));
  }
  return encode_document(doc);
}

bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

struct Ticks {
  std::optional<gint64> last;
  gint64 longest = 0;
  int count = 0;
  bool recording = false;
};

gboolean on_tick(GtkWidget*, GdkFrameClock*, gpointer data) {
  auto* ticks = static_cast<Ticks*>(data);
  const gint64 now = g_get_monotonic_time();
  if (ticks->recording) {
    if (ticks->last) ticks->longest = std::max(ticks->longest, now - *ticks->last);
    ++ticks->count;
  }
  ticks->last = now;
  return G_SOURCE_CONTINUE;
}

// The text of the loading card's label; empty without a card.
std::string card_text(GtkWidget* root) {
  std::vector<GtkWidget*> stack{root};
  GtkWidget* card = nullptr;
  while (!stack.empty() && card == nullptr) {
    GtkWidget* w = stack.back();
    stack.pop_back();
    if (gtk_widget_has_css_class(w, "loading-card")) card = w;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
      stack.push_back(c);
    }
  }
  if (card == nullptr) return {};
  for (GtkWidget* c = gtk_widget_get_first_child(card); c; c = gtk_widget_get_next_sibling(c)) {
    if (GTK_IS_LABEL(c)) return gtk_label_get_text(GTK_LABEL(c));
  }
  return {};
}

// This process's folders, the program's log among them, in `box`.
void use_folders_of(const app::testing::Sandbox& box) {
  for (const std::string& entry : box.env()) {
    const auto eq = entry.find('=');
    if (entry.starts_with("MARQUELINE_") || entry.starts_with("XDG_") ||
        entry.starts_with("HOME=")) {
      ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
  }
  ::setenv("GSK_RENDERER", "cairo", 1);
  log::init(box.state_dir());
}

// The first activation of an application in this process, with the large
// file to open, in folders of its own.
class LaunchLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    use_folders_of(box);
    std::ofstream(file, std::ios::binary) << large_document();
    ASSERT_TRUE(gtk_init_check()) << "no display";
  }
  void TearDown() override {
    if (application != nullptr) g_object_unref(application);
  }

  // The main window, up at once; null when the application did not start.
  GtkWindow* launch(const char* id) {
    application = gtk_application_new(id, G_APPLICATION_NON_UNIQUE);
    if (!g_application_register(G_APPLICATION(application), nullptr, nullptr)) return nullptr;
    build_window_state(application, {file.string()}, false, std::nullopt);
    GList* windows = gtk_application_get_windows(application);
    return windows != nullptr ? GTK_WINDOW(windows->data) : nullptr;
  }

  app::testing::Sandbox box;
  const fs::path file = box.root() / "Large.mqli";
  GtkApplication* application = nullptr;
};

// The launch's file opens behind a card in a window that is already up; the
// window's frame clock keeps ticking while the scene fills in afterwards
// (the longest gap is recorded, not judged: figures belong to benchmarks).
TEST_F(LaunchLoading, WindowShowsProgressThenTheDocumentWhileFramesKeepComing) {
  GtkWindow* window = launch("io.github.marqueline.LoadingTest");
  ASSERT_NE(window, nullptr);
  g_object_ref(window);

  // Up at once, with the card, the content holding back.
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
  ASSERT_TRUE(is_loading(window));
  EXPECT_FALSE(fs::exists(agent::socket_path())) << "agents would edit the document being replaced";
  GtkWidget* content = gtk_window_get_child(window);
  ASSERT_TRUE(GTK_IS_OVERLAY(content));
  GtkWidget* main_child = gtk_overlay_get_child(GTK_OVERLAY(content));
  EXPECT_FALSE(gtk_widget_get_sensitive(main_child));
  EXPECT_EQ(card_text(content), opening_text(file));
  EXPECT_EQ(opening_text(file), "Opening \u201cLarge.mqli\u201d\u2026");
  EXPECT_EQ(gtk_window_get_title(window), std::string("Untitled \u2014 Marqueline"));

  Ticks ticks;
  gtk_widget_add_tick_callback(GTK_WIDGET(window), on_tick, &ticks, nullptr);
  ASSERT_TRUE(pump([&] { return !is_loading(window); }, std::chrono::seconds(120)));
  EXPECT_EQ(gtk_window_get_title(window), std::string("Large \u2014 Marqueline"));
  EXPECT_TRUE(gtk_widget_get_sensitive(main_child));
  EXPECT_EQ(card_text(content), "") << "the card is gone";
  EXPECT_TRUE(fs::exists(agent::socket_path())) << "agents come in once the document is there";

  // From the document's first frame, for as long again as the scene takes.
  const auto logged = [&] { return box.read_log().find(std::string(kOpenedPrefix)) != std::string::npos; };
  ASSERT_TRUE(pump(logged, std::chrono::seconds(60))) << box.read_log();
  ticks.recording = true;
  ticks.last.reset();
  const auto until = Clock::now() + std::chrono::seconds(3);
  (void)pump([&] { return Clock::now() > until; }, std::chrono::seconds(10));
  EXPECT_GT(ticks.count, 1) << "the frame clock stopped";
  RecordProperty("objects", std::to_string(kObjects));
  RecordProperty("longest_frame_gap_ms", std::to_string(ticks.longest / 1000));
  std::printf("longest frame-clock gap after the first frame: %lld ms (%zu objects)\n",
              static_cast<long long>(ticks.longest / 1000), kObjects);

  gtk_window_destroy(window);
  g_object_unref(window);
}

// A window closed while its file loads takes the work with it: the worker is
// waited for, and nothing arrives later for a window that is gone.
TEST_F(LaunchLoading, ClosingTheWindowWhileItLoadsDropsTheDocument) {
  GtkWindow* window = launch("io.github.marqueline.LoadingCloseTest");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(is_loading(window));
  gtk_window_destroy(window);
  EXPECT_EQ(gtk_application_get_windows(application), nullptr);
  const auto until = Clock::now() + std::chrono::seconds(2);
  (void)pump([&] { return Clock::now() > until; }, std::chrono::seconds(10));
  EXPECT_EQ(box.read_log().find(std::string(kOpenedPrefix)), std::string::npos) << box.read_log();
  EXPECT_FALSE(fs::exists(agent::socket_path())) << "the window's parts were wired to a closed window";
}

}  // namespace
}  // namespace app::main
