#include <gtest/gtest.h>
#include <gtk/gtk.h>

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
#include "model/node.hpp"
#include "model/tx/tx.hpp"
#include "ui/gobject.hpp"

namespace app::close {
namespace {

namespace fs = std::filesystem;
using session::Session;

bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

// A document in a folder of the test's own whose autosave writes its
// recovery copy at once.
class CloseTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check()) << "no display";
    std::string tmpl = (fs::temp_directory_path() / "mql-close-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
  }
  void TearDown() override {
    shared_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void start(std::optional<fs::path> file = std::nullopt) {
    session::AutosaveConfig config;
    config.folder = root_ / "state";
    config.quiet_delay = std::chrono::milliseconds(1);
    config.longest_delay = std::chrono::milliseconds(5);
    std::unique_ptr<Session> s;
    if (file) {
      auto opened = Session::from_file(*file, config);
      ASSERT_TRUE(opened) << opened.error();
      s = std::move(*opened);
    } else {
      s = Session::new_document(config);
    }
    shared_ = shared::SharedHandle::make(std::move(s));
  }

  void add_rect() {
    shared_->edit([&](Session& s) {
      model::NodeKind::Rect r;
      r.rect = {10, 10, 60, 40};
      model::Subtree sub = model::Subtree::make(
          std::make_shared<const model::Node>(model::Node::make("Box", model::NodeKind(r))));
      const model::Parent page = model::Parent::page(s.current_page());
      const model::ChildList* kids = s.committed().children(page);
      ASSERT_TRUE(s.commit(model::tx::Tx::make("add").with(model::tx::TxOp::Insert{
                               page, std::move(sub.entries), kids ? kids->size() : 0}),
                           "add"));
    });
  }

  [[nodiscard]] fs::path copy_path() const {
    const std::string key = shared_->read([](const Session& s) { return s.key(); });
    return root_ / "state" / "recover" / (key + ".mqli");
  }
  [[nodiscard]] bool unsaved() const {
    return shared_->read([](const Session& s) { return s.unsaved(); });
  }

  // A shown window with the close question connected; `alive` turns false
  // when it is destroyed.
  GtkWindow* window(bool& alive) {
    GtkWindow* w = GTK_WINDOW(gtk_window_new());
    alive = true;
    g_signal_connect(
        w, "destroy",
        G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = false; }), &alive);
    connect_close_request(w, shared_, dialogs_);
    gtk_window_present(w);
    return w;
  }

  fs::path root_;
  std::shared_ptr<shared::SharedHandle> shared_;
  std::shared_ptr<dialogs::ScriptedDialogs> dialogs_ = std::make_shared<dialogs::ScriptedDialogs>();
};

TEST_F(CloseTest, NothingUnsavedClosesAtOnceAndDropsTheRecoveryCopy) {
  start();
  // A copy of this document from before its last save.
  fs::create_directories(copy_path().parent_path());
  for (const char* ext : {".mqli", ".json"}) {
    std::ofstream(fs::path(copy_path()).replace_extension(ext)) << "{}";
  }
  ASSERT_FALSE(unsaved());
  bool alive = false;
  GtkWindow* w = window(alive);
  gtk_window_close(w);
  EXPECT_FALSE(alive) << "closed without a question";
  EXPECT_TRUE(dialogs_->shown().empty());
  EXPECT_TRUE(pump([&] { return !fs::exists(copy_path()); }, std::chrono::seconds(5)));
}

TEST_F(CloseTest, CancelEscapeAndDismissalKeepTheWindowAndAskAgain) {
  start();
  add_rect();
  bool alive = false;
  GtkWindow* w = window(alive);
  using Answer = bool (*)(dialogs::ScriptedDialogs&);
  const Answer answers[] = {
      [](dialogs::ScriptedDialogs& d) { return d.press(0); },
      [](dialogs::ScriptedDialogs& d) { return d.escape(); },
      [](dialogs::ScriptedDialogs& d) { return d.dismiss(); },
  };
  std::size_t asked = 0;
  for (Answer answer : answers) {
    gtk_window_close(w);
    ASSERT_TRUE(alive);
    ASSERT_EQ(dialogs_->shown().size(), ++asked);
    EXPECT_EQ(dialogs_->shown().back().parent, w);
    // A second request while the question is open asks nothing more.
    gtk_window_close(w);
    EXPECT_EQ(dialogs_->open(), 1u);
    ASSERT_TRUE(answer(*dialogs_));
    EXPECT_TRUE(alive);
    EXPECT_TRUE(unsaved());
  }
  const dialogs::Alert& alert = dialogs_->shown().front().alert;
  EXPECT_EQ(alert.message, "Save changes to Untitled?");
  EXPECT_EQ(alert.detail, "Your changes are kept for recovery unless you discard them.");
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Cancel", "Don’t Save", "Save"}));
  EXPECT_EQ(alert.cancel_button, 0);
  EXPECT_EQ(alert.default_button, 2);
  gtk_window_destroy(w);
}

TEST_F(CloseTest, DontSaveClosesAndDropsTheRecoveryCopy) {
  start();
  add_rect();
  ASSERT_TRUE(pump([&] { return fs::exists(copy_path()); }, std::chrono::seconds(5)));
  bool alive = false;
  GtkWindow* w = window(alive);
  gtk_window_close(w);
  ASSERT_TRUE(alive);
  ASSERT_TRUE(dialogs_->press(1));
  EXPECT_FALSE(alive);
  EXPECT_TRUE(pump([&] { return !fs::exists(copy_path()); }, std::chrono::seconds(5)));
}

TEST_F(CloseTest, SaveWithoutAFileKeepsTheWindowWithANote) {
  start();
  add_rect();
  bool alive = false;
  GtkWindow* w = window(alive);
  gtk_window_close(w);
  ASSERT_TRUE(dialogs_->press(2));
  EXPECT_TRUE(alive);
  EXPECT_TRUE(unsaved());
  const auto note = shared_->read([](const Session& s) {
    return s.notes().empty()
               ? std::pair<std::string, std::string>{}
               : std::pair{std::string(s.notes().back().label), std::string(s.notes().back().text)};
  });
  EXPECT_EQ(note.first, "Save");
  EXPECT_EQ(note.second, "Use Save As to choose a file, then close again.");
  gtk_window_destroy(w);
}

TEST_F(CloseTest, SaveWithAFileSavesAndCloses) {
  // A file of our own first: a new document saved where the test says.
  start();
  const fs::path file = root_ / "poster.mqli";
  shared_->edit([&](Session& s) {
    ASSERT_EQ(s.save(file, session::SaveMode::Refuse).kind, session::SaveOutcome::Kind::Saved);
  });
  shared_.reset();
  start(file);
  add_rect();
  bool alive = false;
  GtkWindow* w = window(alive);
  gtk_window_close(w);
  ASSERT_EQ(dialogs_->shown().size(), 1u);
  EXPECT_EQ(dialogs_->shown().front().alert.message, "Save changes to poster.mqli?");
  ASSERT_TRUE(dialogs_->press(2));
  EXPECT_FALSE(alive);
  EXPECT_FALSE(unsaved());
  session::AutosaveConfig off;
  off.enabled = false;
  auto reopened = Session::from_file(file, off);
  ASSERT_TRUE(reopened);
  EXPECT_EQ((*reopened)->committed().nodes.size(),
            shared_->read([](const Session& s) { return s.committed().nodes.size(); }));
}

// What one run of the application saw after an agent asked the window to
// close.
struct AgentClose {
  CloseTest* test = nullptr;
  GtkApplication* application = nullptr;
  bool shown = true;
  GtkWindow* window = nullptr;
  bool alive = false;
  bool timed_out = false;
  bool visible_at_timeout = false;
};

TEST_F(CloseTest, AnAgentsCloseAsksWhileUnsavedAndQuitsOnceTheWindowIsGone) {
  struct Case {
    const char* name;
    bool unsaved;
    bool shown;
    bool quits;
  };
  for (const Case c : {Case{"unsaved, shown: asks, stays", true, true, false},
                       Case{"saved, hidden (daemon): closes and quits", false, false, true}}) {
    SCOPED_TRACE(c.name);
    start();
    if (c.unsaved) add_rect();
    dialogs_ = std::make_shared<dialogs::ScriptedDialogs>();
    AgentClose run;
    run.test = this;
    run.shown = c.shown;
    GtkApplication* application =
        gtk_application_new("io.github.marqueline.CloseTest", G_APPLICATION_NON_UNIQUE);
    run.application = application;
    g_signal_connect(application, "activate", G_CALLBACK(+[](GtkApplication* app, gpointer data) {
                       auto& r = *static_cast<AgentClose*>(data);
                       r.window = GTK_WINDOW(gtk_application_window_new(app));
                       r.alive = true;
                       g_signal_connect(r.window, "destroy",
                                        G_CALLBACK(+[](GtkWidget*, gpointer flag) {
                                          *static_cast<bool*>(flag) = false;
                                        }),
                                        &r.alive);
                       connect_close_request(r.window, r.test->shared_, r.test->dialogs_);
                       if (r.shown) gtk_window_present(r.window);
                       // Kept running by a hold, as a daemon is.
                       g_application_hold(G_APPLICATION(app));
                       // The agent's quit_app, through the hook start-up installs.
                       main::install_quit_hook(r.window, *r.test->shared_);
                       const agent::Outcome answer =
                           r.test->shared_->edit([](Session& s) { return main::quit_app(s); });
                       EXPECT_EQ(std::get<nlohmann::json>(answer),
                                 (nlohmann::json{{"quitting", true}}));
                     }),
                     &run);
    const guint timer = g_timeout_add(
        4000,
        +[](gpointer data) -> gboolean {
          auto& r = *static_cast<AgentClose*>(data);
          r.timed_out = true;
          r.visible_at_timeout = r.alive && gtk_widget_get_visible(GTK_WIDGET(r.window));
          // Don't Save, inside the loop, lets the window go.
          r.test->dialogs_->press(1);
          g_application_quit(G_APPLICATION(r.application));
          return G_SOURCE_REMOVE;
        },
        &run);
    EXPECT_EQ(g_application_run(G_APPLICATION(application), 0, nullptr), 0);
    if (!run.timed_out) g_source_remove(timer);
    EXPECT_EQ(run.timed_out, !c.quits);
    EXPECT_EQ(dialogs_->shown().size(), c.unsaved ? 1u : 0u);
    if (c.unsaved) {
      EXPECT_TRUE(run.visible_at_timeout);
    }
    if (c.quits) {
      EXPECT_FALSE(run.alive) << "closed before the quit";
    }
    if (run.alive) gtk_window_destroy(run.window);
    g_object_unref(application);
  }
}

TEST_F(CloseTest, AnAgentsQuitWithoutAWindowIsRefused) {
  start();
  const auto quit = [&] { return shared_->edit([](Session& s) { return main::quit_app(s); }); };
  const agent::ToolError refused{std::string(main::kNoWindowToQuit), agent::kMissing};
  EXPECT_EQ(std::get<agent::ToolError>(quit()), refused) << "no hook installed";
  GtkWindow* w = GTK_WINDOW(gtk_window_new());
  main::install_quit_hook(w, *shared_);
  gtk_window_destroy(w);
  EXPECT_EQ(std::get<agent::ToolError>(quit()), refused) << "the window is gone";
}

}  // namespace
}  // namespace app::close
