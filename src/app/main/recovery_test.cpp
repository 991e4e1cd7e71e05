#include "app/main/recovery.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "app/dialogs/scripted_dialogs.hpp"
#include "app/session/session.hpp"
#include "app/shared/shared.hpp"
#include "app/shared/startup.hpp"
#include "app/testing/sandbox.hpp"
#include "model/node.hpp"
#include "model/tx/tx.hpp"

namespace app::main {
namespace {

namespace fs = std::filesystem;
using session::Session;

void write_all(const fs::path& p, const std::string& text) {
  std::ofstream(p) << text;
}

// A recovery folder of copies left by a process that is gone, and the
// session of the process that starts now.
class RecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(recover_);
    // A real document to restore: one rectangle, saved by a session.
    session::AutosaveConfig off;
    off.enabled = false;
    auto maker = Session::new_document(off);
    model::NodeKind::Rect r;
    r.rect = {0, 0, 40, 30};
    model::Subtree sub = model::Subtree::make(
        std::make_shared<const model::Node>(model::Node::make("Box", model::NodeKind(r))));
    const model::Parent page = model::Parent::page(maker->current_page());
    ASSERT_TRUE(maker->commit(
        model::tx::Tx::make("add").with(model::tx::TxOp::Insert{page, std::move(sub.entries), 0}),
        "add"));
    copy_nodes_ = maker->committed().nodes.size();
    ASSERT_EQ(maker->save(box_.root() / "copy.mqli", session::SaveMode::Refuse).kind,
              session::SaveOutcome::Kind::Saved);
    std::ifstream in(box_.root() / "copy.mqli");
    copy_text_.assign(std::istreambuf_iterator<char>(in), {});

    session::AutosaveConfig config;
    config.folder = box_.state_dir();
    config.enabled = false;
    shared_ = shared::SharedHandle::make(Session::new_document(config));
  }

  // A copy of `age` seconds whose document had `path` (none: never saved).
  void copy(const std::string& key, std::uint64_t age, std::optional<std::string> path,
            bool readable = true) {
    const auto now = static_cast<std::uint64_t>(::time(nullptr));
    write_all(recover_ / (key + ".mqli"), readable ? copy_text_ : std::string("{not a document"));
    nlohmann::json record{{"mtime", nullptr}, {"size", nullptr}, {"time", now - age}};
    record["path"] = path ? nlohmann::json(*path) : nlohmann::json(nullptr);
    write_all(recover_ / (key + ".json"), record.dump());
    write_all(recover_ / (key + ".lock"), "0");
  }
  [[nodiscard]] bool kept(const std::string& key) const {
    return fs::exists(recover_ / (key + ".mqli")) && fs::exists(recover_ / (key + ".json"));
  }
  [[nodiscard]] RecoveryPrompt prompt() const { return RecoveryPrompt{shared_, dialogs_, nullptr}; }
  [[nodiscard]] std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& shown : dialogs_->shown()) out.push_back(shown.alert.message);
    return out;
  }

  testing::Sandbox box_;
  fs::path recover_ = box_.state_dir() / "recover";
  std::string copy_text_;
  std::size_t copy_nodes_ = 0;
  std::shared_ptr<shared::SharedHandle> shared_;
  std::shared_ptr<dialogs::ScriptedDialogs> dialogs_ = std::make_shared<dialogs::ScriptedDialogs>();
};

// A copy taken before its file was written again is not offered as the
// newer work: the question says the file may be newer.
TEST_F(RecoveryTest, ACopyOlderThanItsFileSaysSo) {
  autosave::RecoveryEntry entry;
  entry.key = "k";
  entry.path = "/d/poster.mqli";
  entry.copy_path = recover_ / "k.mqli";
  entry.file_newer = true;
  offer_recovery(prompt(), {entry});
  ASSERT_EQ(dialogs_->shown().size(), 1u);
  EXPECT_EQ(dialogs_->shown().front().alert.detail,
            "The file was saved after this copy was taken, so the copy may be older than the "
            "file.");
  EXPECT_EQ(dialogs_->shown().front().alert.message, "Recover unsaved work on poster.mqli?");
}

TEST_F(RecoveryTest, ThreeCopiesAreAskedOneAfterAnotherLastListedFirst) {
  copy("first", 300, "/d/first.mqli");
  copy("never", 200, std::nullopt);
  copy("third", 100, "/d/third.mqli");
  auto entries = shared::read_recovery_entries(*shared_);
  ASSERT_EQ(entries.size(), 3u);
  std::vector<std::string> expected;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    expected.push_back("Recover unsaved work on " + recovery_display_name(*it) + "?");
  }
  offer_recovery(prompt(), entries);
  // Each only after the answer before: Later, Escape, a closed alert.
  ASSERT_EQ(dialogs_->shown().size(), 1u);
  ASSERT_TRUE(dialogs_->press(0));
  ASSERT_EQ(dialogs_->shown().size(), 2u);
  ASSERT_TRUE(dialogs_->escape());
  ASSERT_EQ(dialogs_->shown().size(), 3u);
  ASSERT_TRUE(dialogs_->dismiss());
  EXPECT_EQ(dialogs_->open(), 0u);
  EXPECT_EQ(messages(), expected);
  EXPECT_NE(std::find(expected.begin(), expected.end(), "Recover unsaved work on Untitled?"),
            expected.end())
      << "a copy never saved is Untitled";
  const dialogs::Alert& alert = dialogs_->shown().front().alert;
  EXPECT_EQ(alert.detail, "Marqueline closed before this document was saved.");
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Later", "Discard", "Restore"}));
  EXPECT_EQ(alert.cancel_button, 0);
  EXPECT_EQ(alert.default_button, 2);
  // Kept for the next start, and offered again then.
  for (const char* key : {"first", "never", "third"}) EXPECT_TRUE(kept(key)) << key;
  EXPECT_EQ(shared::read_recovery_entries(*shared_).size(), 3u);
  EXPECT_FALSE(shared_->read([](const Session& s) { return s.unsaved(); }));
}

TEST_F(RecoveryTest, DiscardDeletesTheCopyAndRestorePutsItInPlaceUnsaved) {
  // Listed newest first: the older is asked about first.
  copy("gone", 100, "/d/gone.mqli");
  copy("back", 200, "/d/back.mqli");
  offer_recovery(prompt(), shared::read_recovery_entries(*shared_));
  ASSERT_EQ(messages().front(), "Recover unsaved work on back.mqli?");
  ASSERT_TRUE(dialogs_->press(2));  // Restore
  ASSERT_TRUE(dialogs_->press(1));  // Discard
  EXPECT_FALSE(fs::exists(recover_ / "gone.mqli"));
  EXPECT_FALSE(fs::exists(recover_ / "gone.json"));
  EXPECT_FALSE(fs::exists(recover_ / "back.mqli")) << "a restored copy is the document now";
  const auto [unsaved, path, nodes] = shared_->read([](const Session& s) {
    return std::tuple{s.unsaved(), s.path().value_or(""), s.committed().nodes.size()};
  });
  EXPECT_TRUE(unsaved);
  EXPECT_EQ(path, fs::path("/d/back.mqli"));
  EXPECT_EQ(nodes, copy_nodes_);
}

TEST_F(RecoveryTest, ACopyThatCannotBeReadLeavesANoteAndTheRestAreStillAsked) {
  copy("ok", 100, "/d/ok.mqli");
  copy("broken", 200, "/d/broken.mqli", false);
  offer_recovery(prompt(), shared::read_recovery_entries(*shared_));
  ASSERT_EQ(messages().front(), "Recover unsaved work on broken.mqli?");
  ASSERT_TRUE(dialogs_->press(2));
  const auto notes = shared_->read([](const Session& s) { return s.notes(); });
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.back().label, "Recover");
  EXPECT_FALSE(notes.back().text.empty());
  EXPECT_EQ(dialogs_->open(), 1u) << "the next copy is asked about";
  ASSERT_TRUE(dialogs_->press(0));
  EXPECT_FALSE(shared_->read([](const Session& s) { return s.unsaved(); }));
}

TEST_F(RecoveryTest, TheScanRunsOnceTheLoopIsIdleAndAsksNothingWithoutCopies) {
  schedule_recovery_scan(prompt());
  EXPECT_TRUE(dialogs_->shown().empty()) << "not before the loop is idle";
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_TRUE(dialogs_->shown().empty());
  copy("left", 100, "/d/left.mqli");
  schedule_recovery_scan(prompt());
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  ASSERT_EQ(messages(), (std::vector<std::string>{"Recover unsaved work on left.mqli?"}));
  ASSERT_TRUE(dialogs_->press(0));
}

}  // namespace
}  // namespace app::main
