// Autosave and save together, killed at random moments: an editor process
// opens a document with autosave on short delays, reports "ready", then
// edits and saves in a loop until SIGKILL. A restart then runs the start-up
// recovery scan. Editor and restart each run in a fresh pid namespace where
// `unshare` can make one, so that both are pid 1, as sandboxed launches are.
//
// Over a 100 KB and a 1.5 MB document it counts: torn files (the document or
// an offered copy that does not decode), lost saved work (the file holds
// less than the last save reported), copies newer than the last save that
// were not offered, copies older than the saved file offered as newer, and
// temporaries left in the recovery folder after the restart's scan.

#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "app/mqli_map/load.hpp"
#include "app/session/autosave.hpp"
#include "app/session/session.hpp"
#include "base/atomic_write.hpp"
#include "base/process.hpp"
#include "model/tx/tx_testing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app::autosave::AutosaveConfig;
using app::session::Session;

constexpr const char* kEditorDir = "MQL_KILL_EDITOR_DIR";
constexpr const char* kScannerDir = "MQL_KILL_SCANNER_DIR";

void say(const std::string& line) {
  const std::string text = line + "\n";
  (void)!::write(1, text.data(), text.size());  // one write: lines never interleave
}

std::optional<std::size_t> nodes_in(const fs::path& p) {
  auto opened = app::mqli_map::load::open_document_file(p, "t", app::mqli_map::load::no_layout());
  if (!opened) return std::nullopt;
  return opened->loaded.document.nodes.size();
}

model::tx::Tx add_rect(const Session& s) {
  return model::tx::Tx::make("draw.shape")
      .append_child(s.committed(), model::Parent::page(s.current_page()),
                    model::testing::fresh(model::NodeKind::Tag::Rect, "R"));
}

// The editor: edits, and saves every ninth edit, until it is killed.
[[noreturn]] void run_editor(const fs::path& folder) {
  AutosaveConfig config;
  config.folder = folder / "state";
  config.quiet_delay = 3ms;
  config.longest_delay = 15ms;
  auto opened = Session::from_file(folder / "doc.mqli", config,
                                    [](const app::autosave::AutosaveSnapshot& snap, bool ok) {
                                      if (ok) say(fmt::format("wrote {}", snap.document.nodes.size()));
                                    });
  if (!opened) std::_Exit(3);
  Session& s = **opened;
  say("ready");
  std::minstd_rand random(static_cast<unsigned>(::getpid() ^ ::time(nullptr)));
  for (int i = 0;; ++i) {
    if (!s.commit(add_rect(s), "draw.shape")) std::_Exit(4);
    if (i % 9 == 8) {
      const auto out = s.save(std::nullopt, app::session::SaveMode::Overwrite);
      if (out.kind != app::session::SaveOutcome::Kind::Saved) std::_Exit(5);
      say(fmt::format("saved {}", s.committed().nodes.size()));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
  }
}

// The restart: the start-up scan, then what it offers and what it left.
[[noreturn]] void run_scanner(const fs::path& folder) {
  say(fmt::format("pid {}", ::getpid()));
  for (const auto& e : app::autosave::scan_recoverable(folder / "state",
                                                       app::autosave::kMaxAgeSeconds,
                                                       app::autosave::kBudgetBytes)) {
    say(fmt::format("offer {} {} {}", e.file_newer ? 1 : 0, e.key,
                    e.path ? *e.path : std::string("-")));
  }
  std::size_t temporaries = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder / "state" / "recover", ec))
    if (base::is_temporary_name(entry.path().filename().native())) ++temporaries;
  say(fmt::format("temporaries {}", temporaries));
  std::_Exit(0);
}

[[maybe_unused]] const bool child_role = [] {
  if (const char* dir = std::getenv(kEditorDir)) run_editor(dir);
  if (const char* dir = std::getenv(kScannerDir)) run_scanner(dir);
  return false;
}();

bool unshare_works() {
  base::process::Command c;
  c.program = "unshare";
  c.args = {"--pid", "--fork", "--kill-child", "--", "true"};
  c.time_limit = 10s;
  auto out = base::process::run(c);
  return out && out->exit_code == 0;
}

base::process::Command child_command(const char* role, const fs::path& folder, bool namespaces) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  base::process::Command c;
  if (namespaces) {
    c.program = "unshare";
    c.args = {"--pid", "--fork", "--kill-child", "--", self};
  } else {
    c.program = self;
  }
  c.env = std::vector<std::string>{fmt::format("{}={}", role, folder.string()),
                                   "PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                                   "HOME=" + (folder / "home").string(),
                                   "XDG_STATE_HOME=" + (folder / "xdg-state").string(),
                                   "MARQUELINE_STATE_DIR=" + (folder / "state").string()};
  c.stderr_mode = base::process::Stdio::Null;
  c.parent_death_signal = SIGKILL;
  return c;
}

std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    if (end == std::string::npos) break;  // a torn last line is no report
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::size_t number_after(std::string_view line, std::string_view prefix) {
  std::size_t n = 0;
  const auto digits = line.substr(prefix.size());
  (void)std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return n;
}

struct Counts {
  int trials = 0, torn = 0, lost = 0, unoffered = 0, older_as_newer = 0, temporaries = 0;
  int offered = 0, offered_older = 0, in_namespace = 0;
};

// A document of at least `bytes` bytes, saved at `path`.
void make_document(const fs::path& path, std::size_t bytes) {
  AutosaveConfig off;
  off.enabled = false;
  auto s = Session::new_document(off);
  for (;;) {
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(s->commit(add_rect(*s), "draw.shape"));
    ASSERT_EQ(s->save(path, app::session::SaveMode::Overwrite).kind,
              app::session::SaveOutcome::Kind::Saved);
    if (fs::file_size(path) >= bytes) return;
  }
}

void run_trials(const fs::path& root, std::size_t doc_bytes, int trials, bool namespaces,
                std::mt19937& random, Counts& counts) {
  const fs::path original = root / fmt::format("original-{}.mqli", doc_bytes);
  make_document(original, doc_bytes);
  for (int trial = 0; trial < trials; ++trial) {
    const fs::path folder = root / fmt::format("t{}-{}", doc_bytes, trial);
    fs::create_directories(folder / "home");
    fs::create_directories(folder / "state");
    const fs::path doc = folder / "doc.mqli";
    fs::copy_file(original, doc);

    auto editor = base::process::spawn(child_command(kEditorDir, folder, namespaces));
    ASSERT_TRUE(editor);
    // Kills only after the session said it is ready.
    std::string out;
    char buf[4096];
    while (out.find("ready\n") == std::string::npos) {
      const ssize_t n = ::read(editor->stdout_fd(), buf, sizeof buf);
      ASSERT_GT(n, 0) << "the editor never got ready";
      out.append(buf, static_cast<std::size_t>(n));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 400'000));
    editor->kill_group(SIGKILL);
    for (ssize_t n; (n = ::read(editor->stdout_fd(), buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<std::size_t>(n));
    (void)editor->wait();
    ++counts.trials;

    std::size_t saved = 0, wrote = 0;
    for (const std::string& line : lines_of(out)) {
      if (line.starts_with("saved ")) saved = std::max(saved, number_after(line, "saved "));
      if (line.starts_with("wrote ")) wrote = std::max(wrote, number_after(line, "wrote "));
    }

    auto restart = base::process::spawn(child_command(kScannerDir, folder, namespaces));
    ASSERT_TRUE(restart);
    std::string scan;
    for (ssize_t n; (n = ::read(restart->stdout_fd(), buf, sizeof buf)) > 0;)
      scan.append(buf, static_cast<std::size_t>(n));
    const auto status = restart->wait();
    ASSERT_TRUE(status && status->success()) << "the restart's scan failed";

    const auto file_nodes = nodes_in(doc);
    if (!file_nodes) {
      ++counts.torn;
      ADD_FAILURE() << "trial " << trial << ": the document does not decode";
      continue;
    }
    if (*file_nodes < saved) {
      ++counts.lost;
      ADD_FAILURE() << "trial " << trial << ": saved " << saved << ", the file holds " << *file_nodes;
    }
    std::size_t newest_offered = 0;
    for (const std::string& line : lines_of(scan)) {
      if (line == "pid 1") ++counts.in_namespace;
      if (line.starts_with("temporaries ")) {
        const std::size_t left = number_after(line, "temporaries ");
        counts.temporaries += static_cast<int>(left);
        EXPECT_EQ(left, 0u) << "trial " << trial;
      }
      if (!line.starts_with("offer ")) continue;
      const bool file_newer = line[6] == '1';
      const std::string key = line.substr(8, line.find(' ', 8) - 8);
      const auto copy_nodes = nodes_in(folder / "state" / "recover" / (key + ".mqli"));
      ++counts.offered;
      if (!copy_nodes) {
        ++counts.torn;
        ADD_FAILURE() << "trial " << trial << ": the copy " << key << " does not decode";
        continue;
      }
      if (file_newer) {
        ++counts.offered_older;
        continue;
      }
      newest_offered = std::max(newest_offered, *copy_nodes);
      if (*copy_nodes < *file_nodes && line.ends_with(doc.string())) {
        ++counts.older_as_newer;
        ADD_FAILURE() << "trial " << trial << ": a copy of " << *copy_nodes
                      << " nodes was offered as newer than the file of " << *file_nodes;
      }
    }
    // A copy the editor reported written, holding more than the file: work
    // the save did not hold, which the restart must offer.
    if (wrote > *file_nodes && newest_offered < wrote) {
      ++counts.unoffered;
      ADD_FAILURE() << "trial " << trial << ": a copy of " << wrote
                    << " nodes was written after the last save, but not offered";
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
}

TEST(AutosaveKill, AutosaveAndSaveKilledAtRandomMomentsLoseNothing) {
  std::string tmpl = (fs::temp_directory_path() / "mql-kill-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path root = tmpl;
  const bool namespaces = unshare_works();
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  Counts counts;
  constexpr int kTrialsPerDocument = 250;
  run_trials(root, 100 * 1024, kTrialsPerDocument, namespaces, random, counts);
  run_trials(root, 1536 * 1024, kTrialsPerDocument, namespaces, random, counts);
  std::printf(
      "kill trials: %d (restarts in a fresh pid namespace: %d), torn: %d, lost saved work: %d, "
      "newer copies not offered: %d, older copies offered as newer: %d, temporaries left: %d; "
      "copies offered: %d, of them marked older than the file: %d (seed %u)\n",
      counts.trials, counts.in_namespace, counts.torn, counts.lost, counts.unoffered,
      counts.older_as_newer, counts.temporaries, counts.offered, counts.offered_older, seed);
  EXPECT_GE(counts.trials, 500);
  if (namespaces) {
    EXPECT_EQ(counts.in_namespace, counts.trials);
  }
  // Kills that left a copy to recover: without them the test proves nothing.
  EXPECT_GT(counts.offered, 0);
  EXPECT_EQ(counts.torn, 0);
  EXPECT_EQ(counts.lost, 0);
  EXPECT_EQ(counts.unoffered, 0);
  EXPECT_EQ(counts.older_as_newer, 0);
  EXPECT_EQ(counts.temporaries, 0);
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
