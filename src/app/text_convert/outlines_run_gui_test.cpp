#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "app/session/session.hpp"
#include "app/shared/shared.hpp"
#include "app/testing/sandbox.hpp"
#include "app/text_convert/outlines_run.hpp"
#include "app/window/app_state.hpp"
#include "app/window/main_window.hpp"
#include "app/window/window_keys.hpp"
#include "model/node.hpp"
#include "model/rich_text.hpp"
#include "model/tx/tx.hpp"

namespace app::text_convert {
namespace {

using model::NodeId;
using model::NodeKind;
using Clock = std::chrono::steady_clock;

bool pump(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

// A main window over a new document holding one area text of one long
// paragraph and a rectangle, the text selected.
struct OutlinesWindow {
  app::testing::Sandbox box;
  std::shared_ptr<shared::SharedHandle> shared;
  GtkApplication* application = nullptr;
  std::shared_ptr<window::AppState> state;
  window::MainWindow built;
  NodeId text{};
  NodeId box_id{};

  explicit OutlinesWindow(const char* app_id, std::size_t bytes) {
    session::AutosaveConfig no_autosave;
    no_autosave.enabled = false;
    shared = shared::SharedHandle::make(session::Session::new_document(no_autosave));
    application = gtk_application_new(app_id, G_APPLICATION_NON_UNIQUE);
    (void)g_application_register(G_APPLICATION(application), nullptr, nullptr);
    state = window::AppState::create(shared, box.root() / "config");
    built = window::build_main_window(application, shared, state);
    window::connect_facade(built.window, state, built.canvas_view, built.guides);
    std::string words;
    for (std::size_t i = 0; words.size() < bytes; ++i) words += "word" + std::to_string(i % 997) + " ";
    model::rich::TextRun run = model::rich::TextRun::make(words);
    run.area = model::rich::TextArea{600, 100};
    shared->edit([&](session::Session& s) {
      model::NodeEntry t = model::Subtree::make(std::make_shared<const model::Node>(model::Node::make(
                                                    "T", NodeKind(NodeKind::Text{std::move(run)}))))
                               .entries.front();
      text = t.id;
      model::NodeKind::Rect r;
      r.rect = {0, 0, 10, 10};
      model::NodeEntry b =
          model::Subtree::make(std::make_shared<const model::Node>(model::Node::make("B", NodeKind(r))))
              .entries.front();
      box_id = b.id;
      const model::Parent page = model::Parent::page(s.current_page());
      const model::Document& doc = s.committed();
      model::tx::Tx tx = model::tx::Tx::make("add").append_child(doc, page, std::move(t));
      ASSERT_TRUE(s.commit(std::move(tx), "add"));
      ASSERT_TRUE(s.commit(model::tx::Tx::make("add").append_child(s.committed(), page, std::move(b)),
                           "add"));
      s.select_nodes({text});
    });
  }
  ~OutlinesWindow() {
    gtk_window_destroy(built.window);
    g_object_unref(application);
  }

  [[nodiscard]] NodeKind::Tag kind_of(NodeId id) const {
    return shared->read(
        [&](const session::Session& s) { return s.committed().node(id)->node->kind.tag(); });
  }
  [[nodiscard]] std::size_t undo_steps() const {
    return shared->read([](const session::Session& s) { return s.history().undo_count(); });
  }
};

// Holds the worker before its layout until opened.
struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::atomic<bool> reached = false;
  std::function<void()> hold() {
    return [this] {
      reached = true;
      opened.wait();
    };
  }
};

// While the outlines are being made, a key press is answered by the window;
// the outlines then land as one undo step that undo takes back whole.
TEST(OutlinesOffThread, KeyAnsweredDuringTheWorkThenOneUndoStep) {
  ASSERT_TRUE(gtk_init_check()) << "no display";
  OutlinesWindow w("io.github.marqueline.OutlinesKeyTest", 200 * 1024);
  const std::size_t steps = w.undo_steps();
  Gate gate;
  std::optional<session::TextAnswer> landed;
  ASSERT_FALSE(create_outlines_in_background(
      w.shared, [&](session::TextAnswer a) { landed = std::move(a); }, gate.hold()));
  ASSERT_TRUE(pump([&] { return gate.reached.load(); }, std::chrono::seconds(30)));

  // Ctrl+A through the window's key handling, from the main loop.
  bool answered = false;
  const auto pressed = Clock::now();
  double answer_ms = 0;
  auto press = [&] {
    answered = w.state->key_pressed(window::KeyEvent{"a", GDK_KEY_a, true, false, false, false});
    answer_ms = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
  };
  g_idle_add_once([](gpointer p) { (*static_cast<decltype(press)*>(p))(); }, &press);
  ASSERT_TRUE(pump([&] { return answer_ms > 0; }, std::chrono::seconds(30)));
  RecordProperty("key_answer_ms", std::to_string(answer_ms));
  EXPECT_TRUE(answered);
  EXPECT_FALSE(landed.has_value()) << "the key waited for the outlines";
  EXPECT_EQ(w.kind_of(w.text), NodeKind::Tag::Text);
  // Select All took both objects and whatever a new document starts with.
  EXPECT_GE(w.shared->read([](const session::Session& s) { return s.selection().size(); }), 2u);

  gate.open.set_value();
  ASSERT_TRUE(pump([&] { return landed.has_value(); }, std::chrono::seconds(120)));
  EXPECT_EQ(*landed, (session::TextAnswer{false, "Create Outlines"}));
  EXPECT_NE(w.kind_of(w.text), NodeKind::Tag::Text);
  EXPECT_EQ(w.undo_steps(), steps + 1);
  w.shared->edit([](session::Session& s) { ASSERT_TRUE(s.undo()); });
  EXPECT_EQ(w.kind_of(w.text), NodeKind::Tag::Text);
}

// A text edited while its outlines are made is left as edited: nothing
// lands, no undo step, and the answer says why.
TEST(OutlinesOffThread, ChangedTextUnderneathIsNotReplaced) {
  ASSERT_TRUE(gtk_init_check()) << "no display";
  OutlinesWindow w("io.github.marqueline.OutlinesConflictTest", 2 * 1024);
  Gate gate;
  std::optional<session::TextAnswer> landed;
  ASSERT_FALSE(create_outlines_in_background(
      w.shared, [&](session::TextAnswer a) { landed = std::move(a); }, gate.hold()));
  ASSERT_TRUE(pump([&] { return gate.reached.load(); }, std::chrono::seconds(30)));
  w.shared->edit([&](session::Session& s) {
    model::Node edited = *s.committed().node(w.text)->node;
    edited.name = model::Node::make("Edited", NodeKind::Tag::Rect).name;
    ASSERT_TRUE(s.commit(model::tx::Tx::make("rename").with(model::tx::TxOp::SetNode{
                             std::make_shared<const model::Node>(std::move(edited)), w.text}),
                         "rename"));
  });
  const std::size_t steps = w.undo_steps();
  gate.open.set_value();
  ASSERT_TRUE(pump([&] { return landed.has_value(); }, std::chrono::seconds(60)));
  EXPECT_TRUE(landed->refused);
  EXPECT_NE(landed->text.find("not applied"), std::string::npos) << landed->text;
  EXPECT_EQ(w.kind_of(w.text), NodeKind::Tag::Text);
  EXPECT_EQ(w.undo_steps(), steps);
}

// The window's action: refused at once with nothing selected; else it
// returns before the outlines land, and their answer becomes the newest note.
TEST(OutlinesOffThread, WindowActionRunsInTheBackgroundAndNotes) {
  ASSERT_TRUE(gtk_init_check()) << "no display";
  OutlinesWindow w("io.github.marqueline.OutlinesActionTest", 4 * 1024);
  w.shared->edit([](session::Session& s) { s.select_nodes({}); });
  const window::ActionOutcome none = w.state->run_action("text.create_outlines");
  EXPECT_EQ(none.success, 0);
  EXPECT_EQ(none.text, "No type is selected");

  w.shared->edit([&](session::Session& s) { s.select_nodes({w.text}); });
  const window::ActionOutcome started = w.state->run_action("text.create_outlines");
  EXPECT_EQ(started.success, 1);
  ASSERT_TRUE(pump([&] { return w.kind_of(w.text) != NodeKind::Tag::Text; },
                   std::chrono::seconds(60)));
  const session::Note newest =
      w.shared->read([](const session::Session& s) { return s.notes().front(); });
  EXPECT_EQ(newest.label, "Create Outlines");
  EXPECT_EQ(newest.text, "Create Outlines");
}

}  // namespace
}  // namespace app::text_convert
