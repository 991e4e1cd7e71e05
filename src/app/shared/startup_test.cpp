#include "app/shared/startup.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <thread>

#include "app/mqli_map/load.hpp"
#include "app/session/agent_runs.hpp"
#include "app/testing/sandbox.hpp"
#include "base/channel.hpp"
#include "model/tx/tx_testing.hpp"

namespace app::shared {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using session::RunReport;
using Kinds = std::vector<ChangeKind>;

// A main window handle on a new document whose autosave writes into the
// sandbox's state folder; each finished write is told on a channel.
struct Window {
  std::shared_ptr<SharedHandle> handle;
  base::Receiver<std::string> written;
  Kinds heard;

  explicit Window(const fs::path& state) : Window(state, base::channel<std::string>()) {}
  Window(const fs::path& state, std::pair<base::Sender<std::string>, base::Receiver<std::string>> ch)
      : written(std::move(ch.second)) {
    session::AutosaveConfig config;
    config.folder = state;
    config.quiet_delay = 20ms;
    auto tell = std::move(ch.first);
    handle = SharedHandle::make(std::make_unique<Session>(
        mqli_map::load::new_document("Untitled"), config, std::nullopt,
        [tell](const autosave::AutosaveSnapshot& snap, bool ok) mutable {
          if (ok) tell.send(snap.key);
        }));
    handle->subscribe([this](ChangeKind k) { heard.push_back(k); });
  }
  void draw(std::string_view name) {
    handle->edit([&](Session& s) {
      ASSERT_TRUE(s.commit(model::tx::Tx::make("Draw").append_child(
                               s.committed(), model::Parent::page(s.current_page()),
                               model::testing::fresh(model::NodeKind::Tag::Rect, name)),
                           "test.draw"));
    });
  }
  std::string key() { return handle->read([](const Session& s) { return s.key(); }); }
  std::size_t nodes() { return handle->read([](const Session& s) { return s.committed().nodes.size(); }); }
  template <class F>
  auto read(F&& f) {
    return handle->read(std::forward<F>(f));
  }
};

void write_all(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(StartupOps, RecoveryIsOfferedRestoredOrNoted) {
  testing::Sandbox box;
  std::string old_key;
  std::size_t old_nodes = 0;
  {
    Window crashed(box.state_dir());
    crashed.draw("A");
    crashed.draw("B");
    old_key = crashed.key();
    ASSERT_EQ(crashed.written.receive_for(10s), old_key);
    old_nodes = crashed.nodes();
    // As if its process had died: the lock names no running process, and
    // the copy outlives the window.
    write_all(box.state_dir() / "recover" / (old_key + ".lock"), "0");
    fs::copy(box.state_dir() / "recover", box.root() / "kept", fs::copy_options::recursive);
  }
  fs::copy(box.root() / "kept", box.state_dir() / "recover",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);

  Window w(box.state_dir());
  EXPECT_EQ(read_autosave_folder(*w.handle), box.state_dir());
  const auto entries = read_recovery_entries(*w.handle);
  ASSERT_EQ(entries.size(), 1u) << "the window's own copy is not offered";
  EXPECT_EQ(entries[0].key, old_key);

  // Restore: the copy replaces the document, unsaved, and is gone from the folder.
  EXPECT_EQ(edit_restore_recovery(*w.handle, entries[0]), std::nullopt);
  EXPECT_EQ(w.heard, (Kinds{4, 7, 1, 2}));
  EXPECT_EQ(w.nodes(), old_nodes);
  EXPECT_TRUE(w.read([](const Session& s) { return s.unsaved(); }));
  EXPECT_NE(w.key(), old_key);
  EXPECT_FALSE(fs::exists(box.state_dir() / "recover" / (old_key + ".mqli")));
  EXPECT_TRUE(read_recovery_entries(*w.handle).empty());

  // A copy that does not read is refused; the window notes why.
  session::RecoveryEntry broken = entries[0];
  broken.copy_path = box.root() / "nowhere.mqli";
  const auto refused = edit_restore_recovery(*w.handle, broken);
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->empty());
  EXPECT_EQ(w.nodes(), old_nodes) << "the document stays";
  w.heard.clear();
  edit_note_recover_failure(*w.handle, *refused);
  EXPECT_EQ(w.heard, (Kinds{5}));
  const session::Note note = w.read([](const Session& s) { return s.notes().front(); });
  EXPECT_EQ(note.label, "Recover");
  EXPECT_EQ(note.text, *refused);
}

TEST(StartupOps, CloseAnswers) {
  struct Case {
    std::uint8_t answer;
    bool with_file;
    bool closes;
    bool saved;     // the file holds the edit
    bool noted;     // "Save" / "Use Save As ..."
  };
  const Case cases[] = {
      {0, true, false, false, false},    // Cancel
      {9, true, false, false, false},    // a dismissed prompt counts as Cancel
      {1, true, true, false, false},     // Don't Save
      {2, true, true, true, false},      // Save
      {2, false, false, false, true},    // Save without a file keeps the window
  };
  for (const Case& c : cases) {
    testing::Sandbox box;
    Window w(box.state_dir());
    const fs::path file = box.root() / "a.mqli";
    if (c.with_file) {
      w.handle->edit([&](Session& s) {
        ASSERT_EQ(s.save(file, session::SaveMode::Refuse).kind, session::SaveOutcome::Kind::Saved);
      });
    }
    w.draw("A");
    const std::string key = w.key();
    ASSERT_EQ(w.written.receive_for(10s), key);
    const fs::path copy = box.state_dir() / "recover" / (key + ".mqli");
    ASSERT_TRUE(fs::exists(copy));
    const std::size_t notes = w.read([](const Session& s) { return s.notes().size(); });

    EXPECT_EQ(edit_apply_close_answer(*w.handle, c.answer), c.closes) << int(c.answer);
    EXPECT_EQ(w.read([](const Session& s) { return s.unsaved(); }), !c.saved) << int(c.answer);
    if (c.saved) {
      session::AutosaveConfig off;
      off.enabled = false;
      auto reopened = Session::from_file(file, off);
      ASSERT_TRUE(reopened);
      EXPECT_EQ((*reopened)->committed().nodes.size(), w.nodes());
    }
    const auto last = w.read([](const Session& s) { return s.notes(); });
    EXPECT_EQ(last.size(), notes + (c.noted ? 1 : 0)) << int(c.answer);
    if (c.noted) {
      EXPECT_EQ(last.front().label, "Save");
      EXPECT_EQ(last.front().text, "Use Save As to choose a file, then close again.");
    }
    // Don't Save has the worker forget the recovery copy; Cancel keeps it.
    if (c.answer == 1) {
      for (int i = 0; i < 1000 && fs::exists(copy); ++i) std::this_thread::sleep_for(10ms);
      EXPECT_FALSE(fs::exists(copy));
    } else if (!c.closes) {
      EXPECT_TRUE(fs::exists(copy)) << int(c.answer);
    }
  }
}

TEST(StartupOps, LauncherReportsMoveTheCoopState) {
  testing::Sandbox box;
  Window w(box.state_dir());
  const auto coop = [&] { return w.read([](const Session& s) { return s.coop(); }); };
  const auto report = [](RunReport::Kind kind, std::string text = {}, std::string input = {}) {
    RunReport r;
    r.kind = kind;
    r.text = std::move(text);
    r.input = std::move(input);
    return r;
  };

  // Twenty lines of 1,000 characters: the newest fifteen fit in 16,000.
  std::vector<RunReport> batch{report(RunReport::Kind::Started)};
  for (char c = 'a'; c < 'a' + 20; ++c) batch.push_back(report(RunReport::Kind::Text, std::string(1000, c)));
  w.heard.clear();
  edit_apply_launcher_events(*w.handle, batch);
  EXPECT_EQ(w.heard, (Kinds{9, 3}));
  session::CoopState now = coop();
  EXPECT_TRUE(now.direct);
  ASSERT_EQ(now.output_lines.size(), 15u);
  EXPECT_EQ(now.output_lines.front()[0], 'f');
  EXPECT_EQ(now.output_lines.back()[0], 't');

  // Our methods name what the agent does; the agent's own tools keep it.
  edit_apply_launcher_events(*w.handle, {report(RunReport::Kind::ToolUsed, "mcp__marqueline__rename", "{}")});
  EXPECT_EQ(coop().status_line, "Claude: Naming layers\u2026");
  edit_apply_launcher_events(*w.handle, {report(RunReport::Kind::ToolUsed, "Bash", "{}")});
  EXPECT_EQ(coop().activity, "Naming layers");

  // A crash is noted; the status clears without a proposal.
  RunReport crashed = report(RunReport::Kind::Ended, "boom");
  crashed.stop = RunReport::Stop::Crashed;
  edit_apply_launcher_events(*w.handle, {crashed});
  now = coop();
  EXPECT_FALSE(now.direct);
  EXPECT_TRUE(now.activity.empty());
  EXPECT_TRUE(now.output_lines.empty());
  EXPECT_TRUE(now.status_line.empty());
  session::Note note = w.read([](const Session& s) { return s.notes().front(); });
  EXPECT_EQ(note.label, "Claude stopped");
  EXPECT_EQ(note.text, "boom");

  // Stopped by the user: no note. A proposal still open is finished for review.
  const std::size_t notes = w.read([](const Session& s) { return s.notes().size(); });
  w.handle->edit([](Session& s) { ASSERT_TRUE(s.begin_proposal("")); });
  RunReport stopped = report(RunReport::Kind::Ended, "");
  stopped.stop = RunReport::Stop::ByUser;
  w.heard.clear();
  edit_apply_launcher_events(*w.handle, {stopped});
  EXPECT_EQ(w.read([](const Session& s) { return s.notes().size(); }), notes);
  const auto proposal = w.read([](const Session& s) {
    return std::pair{s.proposal()->ready, s.proposal()->summary};
  });
  EXPECT_TRUE(proposal.first);
  EXPECT_EQ(proposal.second, "Claude stopped before it finished.");
  EXPECT_EQ(coop().status_line, "Waiting for your review");
  EXPECT_EQ(w.heard, (Kinds{10, 7, 2, 8, 9, 3}));

  // A clean end with the proposal already finished keeps it waiting.
  RunReport clean = report(RunReport::Kind::Ended, "done");
  clean.answered = true;
  edit_apply_launcher_events(*w.handle, {clean});
  EXPECT_EQ(coop().status_line, "Waiting for your review");
  EXPECT_EQ(w.read([](const Session& s) { return s.notes().size(); }), notes);
}

TEST(StartupOps, AgentHookIsReplacedAndTheOldOneReleased) {
  testing::Sandbox box;
  Window w(box.state_dir());
  auto first_state = std::make_shared<std::vector<std::string>>();
  std::weak_ptr<std::vector<std::string>> first_alive = first_state;
  edit_install_agent_hook(*w.handle, [asked = std::move(first_state)](std::string_view task) {
    asked->emplace_back(task);
    return std::optional<std::string>{};
  });
  EXPECT_FALSE(first_alive.expired());
  EXPECT_EQ(w.read([](const Session& s) { return s.agent_hook()("tidy up"); }), std::nullopt);
  EXPECT_EQ(*first_alive.lock(), std::vector<std::string>{"tidy up"});

  edit_install_agent_hook(*w.handle, [](std::string_view) {
    return std::optional<std::string>("There is nothing to ask the agent.");
  });
  EXPECT_TRUE(first_alive.expired());
  EXPECT_EQ(w.read([](const Session& s) { return s.agent_hook()(""); }),
            "There is nothing to ask the agent.");
}

TEST(AgentActivity, LabelsByMethodAndStyleWords) {
  struct Case {
    std::string_view method, params;
    std::optional<std::string> label;
  };
  const Case cases[] = {
      {"distribute", "", "Arranging"},
      {"rename", "", "Naming layers"},
      {"render", "{}", "Checking how it looks"},
      {"zoom", "{}", std::nullopt},
      {"set_style", R"({"fontWeight":700,"fill":"#fff"})", "Changing fonts"},  // first rule wins
      {"update_object", R"({"content":"Hi"})", "Changing text"},
      {"set_style", R"({"content":"Hi"})", "Changing the style"},  // text rule skips set_style
      {"apply_color", R"({"value":"colour"})", "Changing colours"},  // values count too
      {"set_style", R"({"cornerRadius":4})", "Rounding corners"},
      {"replace_objects", "", "Changing the style"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(session::agent_activity_label(c.method, c.params), c.label) << c.method << c.params;
  }
  EXPECT_EQ(session::describe_agent_tool("mcp__marqueline__render", "{}"), "Checking how it looks");
  EXPECT_EQ(session::describe_agent_tool("mcp__render", "{}"), std::nullopt);
  EXPECT_EQ(session::describe_agent_tool("Read", "{}"), std::nullopt);
}

}  // namespace
}  // namespace app::shared
