// A real child process edits and saves a document with autosave on short
// delays and is killed with SIGKILL at a random moment. Afterwards the
// document file and every offered recovery copy must decode, and together
// they must hold at least the newest state the child reported written.

#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "app/mqli_map/load.hpp"
#include "app/session/session.hpp"
#include "app/testing/sandbox.hpp"
#include "base/process.hpp"
#include "model/tx/tx_testing.hpp"

namespace app::autosave {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using session::Session;

constexpr const char* kChildDir = "MQL_CRASH_CHILD_DIR";

void say(const std::string& line) {
  const std::string text = line + "\n";
  (void)!::write(1, text.data(), text.size());  // one write: lines never interleave
}

std::optional<std::size_t> nodes_in(const fs::path& p) {
  auto opened = mqli_map::load::open_document_file(p, "t", mqli_map::load::no_layout());
  if (!opened) return std::nullopt;
  return opened->loaded.document.nodes.size();
}

// The child's body: started only by the test below.
TEST(AutosaveCrash, DISABLED_ChildEditsAndSaves) {
  const char* dir = std::getenv(kChildDir);
  ASSERT_NE(dir, nullptr);
  const fs::path folder(dir);
  AutosaveConfig config;
  config.folder = folder / "state";
  config.quiet_delay = 3ms;
  config.longest_delay = 15ms;
  auto opened = Session::from_file(folder / "doc.mqli", config,
                                   [](const AutosaveSnapshot& snap, bool ok) {
                                     if (ok) say(fmt::format("wrote {}", snap.document.nodes.size()));
                                   });
  ASSERT_TRUE(opened) << opened.error();
  Session& s = **opened;
  say("ready");
  std::minstd_rand random(static_cast<unsigned>(::getpid()));
  for (int i = 0;; ++i) {
    model::tx::Tx tx = model::tx::Tx::make("draw.shape")
                           .append_child(s.committed(), model::Parent::page(s.current_page()),
                                         model::testing::fresh(model::NodeKind::Tag::Rect, "R"));
    ASSERT_TRUE(s.commit(std::move(tx), "draw.shape"));
    if (i % 9 == 8) {
      const auto out = s.save(std::nullopt, session::SaveMode::Overwrite);
      ASSERT_EQ(out.kind, session::SaveOutcome::Kind::Saved) << out.error;
      say(fmt::format("saved {}", s.committed().nodes.size()));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
  }
}

struct Trial {
  std::size_t reported = 0;  // the newest state the child said was on disk
  bool ready = false;
};

Trial read_reports(base::process::Child& child) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(child.stdout_fd(), buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  Trial t;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) break;  // a torn last line is no report
    const std::string_view line(out.data() + start, end - start);
    start = end + 1;
    if (line == "ready") t.ready = true;
    for (std::string_view prefix : {"wrote ", "saved "}) {
      if (!line.starts_with(prefix)) continue;
      std::size_t n = 0;
      const auto digits = line.substr(prefix.size());
      if (std::from_chars(digits.data(), digits.data() + digits.size(), n).ec == std::errc()) {
        t.reported = std::max(t.reported, n);
      }
    }
  }
  return t;
}

TEST(AutosaveCrash, KillAtRandomMoments) {
  constexpr int kTrials = 200;
  std::mt19937 random(12345);
  int torn = 0, lost = 0, trials = 0, offered = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    testing::Sandbox box;
    const fs::path doc = box.root() / "doc.mqli";
    {
      AutosaveConfig off;
      off.enabled = false;
      auto first = Session::new_document(off);
      ASSERT_EQ(first->save(doc, session::SaveMode::Refuse).kind, session::SaveOutcome::Kind::Saved);
    }
    base::process::Command c;
    c.program = fs::read_symlink("/proc/self/exe").string();
    c.args = {"--gtest_also_run_disabled_tests",
              "--gtest_filter=AutosaveCrash.DISABLED_ChildEditsAndSaves", "--gtest_brief=1"};
    c.env = std::vector<std::string>{fmt::format("{}={}", kChildDir, box.root().string()),
                                     "PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                                     "HOME=" + (box.root() / "home").string()};
    c.stderr_mode = base::process::Stdio::Null;
    c.parent_death_signal = SIGKILL;
    auto child = base::process::spawn(c);
    ASSERT_TRUE(child);
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 400));
    child->kill_group(SIGKILL);
    const Trial t = read_reports(*child);
    (void)child->wait();
    ++trials;

    std::size_t held = 0;
    const auto file_nodes = nodes_in(doc);
    if (!file_nodes) {
      ++torn;
      ADD_FAILURE() << "trial " << trial << ": the document file does not decode";
    } else {
      held = *file_nodes;
    }
    for (const RecoveryEntry& e :
         scan_recoverable(box.state_dir(), kMaxAgeSeconds, kBudgetBytes)) {
      const auto copy_nodes = nodes_in(e.copy_path);
      if (!copy_nodes) {
        ++torn;
        ADD_FAILURE() << "trial " << trial << ": " << e.copy_path << " does not decode";
        continue;
      }
      held = std::max(held, *copy_nodes);
      ++offered;
    }
    if (held < t.reported) {
      ++lost;
      ADD_FAILURE() << "trial " << trial << ": reported " << t.reported << ", found " << held;
    }
  }
  std::printf("kill trials: %d, torn: %d, lost: %d\n", trials, torn, lost);
  EXPECT_GE(trials, 200);
  // Kills that left a copy to recover: without them the test proves nothing.
  EXPECT_GT(offered, 0);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace app::autosave
