#include "app/session/autosave.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/log/log.hpp"
#include "app/mqli_map/load.hpp"
#include "app/session/session.hpp"
#include "app/testing/sandbox.hpp"
#include "base/atomic_write.hpp"
#include "base/channel.hpp"
#include "base/process.hpp"
#include "model/tx/tx_testing.hpp"

namespace app::autosave {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using session::Session;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void write_all(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}
unsigned mode_of(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

struct Write {
  std::string thread;
  std::string key;
  bool ok = false;
};

// A session with autosave on short delays; each write is reported on a
// channel the test waits on.
struct Fixture {
  testing::Sandbox box;
  base::Sender<Write> sender;
  base::Receiver<Write> writes;
  std::unique_ptr<Session> s;

  explicit Fixture(std::chrono::milliseconds quiet = 40ms,
                   std::chrono::milliseconds longest = 10s)
      : Fixture(base::channel<Write>(), quiet, longest) {}

  Fixture(std::pair<base::Sender<Write>, base::Receiver<Write>> ch,
          std::chrono::milliseconds quiet, std::chrono::milliseconds longest)
      : sender(std::move(ch.first)), writes(std::move(ch.second)) {
    AutosaveConfig config;
    config.folder = box.state_dir();
    config.quiet_delay = quiet;
    config.longest_delay = longest;
    auto tell = sender;
    s = std::make_unique<Session>(mqli_map::load::new_document("Untitled"), config, std::nullopt,
                                  [tell](const AutosaveSnapshot& snap, bool ok) mutable {
                                    char name[32] = {};
                                    pthread_getname_np(pthread_self(), name, sizeof name);
                                    tell.send(Write{name, snap.key, ok});
                                  });
  }
  fs::path recover() const { return box.state_dir() / "recover"; }
  fs::path file(std::string_view ext) const { return recover() / (s->key() + std::string(ext)); }
  void edit(std::string_view name = "R") {
    model::tx::Tx tx = model::tx::Tx::make("draw.shape")
                           .append_child(s->committed(), model::Parent::page(s->current_page()),
                                         model::testing::fresh(model::NodeKind::Tag::Rect, name));
    ASSERT_TRUE(s->commit(std::move(tx), "draw.shape"));
  }
  std::optional<Write> next_write(std::chrono::milliseconds within = 10s) {
    return writes.receive_for(within);
  }
};

TEST(Autosave, WritesTheCopyAndRecordOnItsOwnThreadAfterTheQuietDelay) {
  Fixture f;
  EXPECT_EQ(mode_of(f.recover()), 0700u);
  EXPECT_EQ(read_all(f.file(".lock")), base::to_text(base::self_identity()));
  f.edit("A");
  f.edit("B");
  const auto w = f.next_write();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->thread, "autosave");
  EXPECT_NE(w->thread, [] {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::string(name);
  }());
  EXPECT_EQ(w->key, f.s->key());
  EXPECT_TRUE(w->ok);
  // Two quick edits, one write.
  EXPECT_FALSE(f.writes.try_receive());
  for (const char* ext : {".mqli", ".json", ".lock"}) EXPECT_EQ(mode_of(f.file(ext)), 0600u) << ext;
  const auto record = nlohmann::json::parse(read_all(f.file(".json")));
  EXPECT_TRUE(record["path"].is_null());
  EXPECT_TRUE(record["size"].is_null());
  EXPECT_TRUE(record["mtime"].is_null());
  EXPECT_GT(record["time"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(read_all(f.file(".json")).find(' '), std::string::npos);
  auto copy = mqli_map::load::open_document_file(f.file(".mqli"), "c", mqli_map::load::no_layout());
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(copy->loaded.document.nodes.size(), f.s->committed().nodes.size());
}

TEST(Autosave, ContinuousEditingIsWrittenByTheLongestDelay) {
  // Edits come faster than the quiet delay: only the longest delay writes.
  Fixture f(300ms, 120ms);
  int edits = 0;
  const auto end = std::chrono::steady_clock::now() + 1200ms;
  while (std::chrono::steady_clock::now() < end) {
    f.edit();
    ++edits;
    std::this_thread::sleep_for(20ms);
  }
  int written = 0;
  while (f.writes.try_receive()) ++written;
  EXPECT_GE(written, 2);
  EXPECT_LT(written, edits);
}

TEST(Autosave, SavingForgetsTheCopyButKeepsTheLock) {
  Fixture f;
  f.edit();
  ASSERT_TRUE(f.next_write());
  ASSERT_TRUE(fs::exists(f.file(".mqli")));
  const fs::path doc = f.box.root() / "doc.mqli";
  ASSERT_EQ(f.s->save(doc, session::SaveMode::Refuse).kind, session::SaveOutcome::Kind::Saved);
  const fs::path lock = f.file(".lock"), copy = f.file(".mqli"), record = f.file(".json");
  f.s.reset();  // the worker handles what was sent before it stops
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(fs::exists(record));
  EXPECT_TRUE(fs::exists(lock));
}

TEST(Autosave, StopDropsAPendingSnapshotAndForgetOfAnotherKeyKeepsIt) {
  Fixture f(60s, 60s);
  f.edit();
  const fs::path copy = f.file(".mqli");
  f.s.reset();
  EXPECT_FALSE(fs::exists(copy));

  Fixture g;
  write_all(g.recover() / "other.mqli", "x");
  write_all(g.recover() / "other.lock", "1");
  g.edit();
  g.s->apply_close_answer(session::CloseAnswer::KeepOpen);
  ASSERT_TRUE(g.next_write());
  EXPECT_TRUE(fs::exists(g.file(".mqli")));
  // Discarding on close forgets the key.
  const fs::path gcopy = g.file(".mqli");
  EXPECT_TRUE(g.s->apply_close_answer(session::CloseAnswer::Discard));
  g.s.reset();
  EXPECT_FALSE(fs::exists(gcopy));
  EXPECT_TRUE(fs::exists(g.recover() / "other.mqli"));
}

// ---------------------------------------------------------------- the scan

struct ScanFolder {
  testing::Sandbox box;
  fs::path recover = box.state_dir() / "recover";
  std::uint64_t now = static_cast<std::uint64_t>(::time(nullptr));

  ScanFolder() { fs::create_directories(recover); }
  void entry(const std::string& key, std::optional<std::string> record,
             std::optional<std::string> lock, std::size_t copy_bytes = 10) {
    if (copy_bytes > 0) write_all(recover / (key + ".mqli"), std::string(copy_bytes, 'x'));
    if (record) write_all(recover / (key + ".json"), *record);
    if (lock) write_all(recover / (key + ".lock"), *lock);
  }
  std::string record(std::uint64_t age) const {
    return nlohmann::json{{"mtime", {5, 6}}, {"path", "/d/x.mqli"}, {"size", 7},
                          {"time", now - age}}
        .dump();
  }
  std::vector<std::string> keys(std::uint64_t budget = kBudgetBytes) const {
    std::vector<std::string> out;
    for (const RecoveryEntry& e : scan_recoverable(box.state_dir(), kMaxAgeSeconds, budget)) {
      out.push_back(e.key);
    }
    return out;
  }
  bool gone(const std::string& key) const {
    for (const char* ext : {".mqli", ".json", ".lock"}) {
      if (fs::exists(recover / (key + ext))) return false;
    }
    return true;
  }
};

// A child that has exited but that nobody reaped yet.
struct Zombie {
  pid_t pid = ::fork();
  Zombie() {
    if (pid == 0) ::_exit(0);
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  }
  ~Zombie() { ::waitpid(pid, nullptr, 0); }
};

TEST(AutosaveScan, LocksDecideWhoseCopiesAreOffered) {
  ScanFolder f;
  Zombie zombie;
  pid_t reaped = ::fork();
  if (reaped == 0) ::_exit(0);
  ::waitpid(reaped, nullptr, 0);
  struct Case {
    std::string key;
    std::optional<std::string> lock;
    bool offered;
  };
  const base::ProcessIdentity& self = base::self_identity();
  base::process::Command sleeper;
  sleeper.program = "sleep";
  sleeper.args = {"30"};
  auto live = base::process::spawn(sleeper);
  ASSERT_TRUE(live);
  const auto live_start = base::start_of(live->pid());
  ASSERT_TRUE(live_start);
  const std::vector<Case> cases = {
      // This process by its whole identity: the owner.
      {"own", base::to_text(self), false},
      // A live process by its identity, whatever its name.
      {"live", base::to_text({live->pid(), *live_start, self.boot}), false},
      // This pid with another start time, or on another boot: a restart in
      // a fresh pid namespace gets the same pid every time; it is not the
      // owner, so the copy is offered at once.
      {"restart", base::to_text({self.pid, self.start + 1, self.boot}), true},
      {"other-boot", base::to_text({self.pid, self.start, "other-boot"}), true},
      // An older build's bare pid: this process's own is a restart's too.
      {"bare-own", std::to_string(::getpid()), true},
      {"bare-own-spaced", " +" + std::to_string(::getpid()) + "\n", true},
      {"zombie", std::to_string(zombie.pid), true},
      {"gone", std::to_string(reaped), true},
      // Process 1 runs, but it is not this program: its id was reused.
      {"other-program", "1", true},
      {"zero", "0", true},
      {"negative", "-5", true},
      {"text", "abc", true},
      {"empty", "", true},
      {"none", std::nullopt, true},
  };
  for (const Case& c : cases) f.entry(c.key, f.record(10), c.lock);
  // A lock file its owner holds locked: the owner runs, even where its text
  // tells nothing (another pid namespace).
  f.entry("held", f.record(10), std::string("garbage"));
  const int held = ::open((f.recover / "held.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const auto offered = f.keys();
  ::close(held);
  EXPECT_EQ(std::find(offered.begin(), offered.end(), "held"), offered.end());
  for (const Case& c : cases) {
    EXPECT_EQ(std::find(offered.begin(), offered.end(), c.key) != offered.end(), c.offered)
        << c.key;
    EXPECT_TRUE(fs::exists(f.recover / (c.key + ".mqli"))) << c.key;
  }
  const auto entries = scan_recoverable(f.box.state_dir(), kMaxAgeSeconds, kBudgetBytes);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].path, "/d/x.mqli");
  EXPECT_EQ(entries[0].stamp, (FileStamp{5, 6, 7}));
}

TEST(AutosaveScan, StaleRecordsGoAndOldCopiesAreOfferedOnceMore) {
  ScanFolder f;
  const fs::path logs = f.box.root() / "logs";
  fs::create_directories(logs);
  log::init(logs);
  f.entry("no-copy", f.record(10), "0", 0);
  f.entry("not-json", std::string("{nope"), "0");
  f.entry("no-time", std::string(R"({"path":null})"), "0");
  f.entry("old", f.record(kMaxAgeSeconds + 100), "0");
  f.entry("three-mtime", R"({"mtime":[1,2,3],"path":null,"size":4,"time":)" +
                             std::to_string(f.now) + "}",
          std::nullopt);
  // Killed between the copy and its record.
  f.entry("copy-only", std::nullopt, std::nullopt);

  const auto first = scan_recoverable(f.box.state_dir(), kMaxAgeSeconds, kBudgetBytes);
  std::vector<std::string> keys;
  for (const auto& e : first) keys.push_back(e.key);
  std::sort(keys.begin(), keys.end());
  // A copy whose record is cut short or lacks its time is offered as one
  // without a record is: by its own time, never deleted unseen.
  EXPECT_EQ(keys, (std::vector<std::string>{"copy-only", "no-time", "not-json", "old",
                                            "three-mtime"}));
  for (const auto& e : first) {
    if (e.key == "three-mtime" || e.key == "not-json") {
      EXPECT_FALSE(e.stamp) << e.key;
    }
  }
  EXPECT_TRUE(f.gone("no-copy"));
  for (const char* key : {"not-json", "no-time"}) EXPECT_TRUE(fs::exists(f.recover / (std::string(key) + ".mqli")));

  // The second scan deletes the old copy, and says so in the log.
  EXPECT_EQ(f.keys().size(), 4u);
  EXPECT_TRUE(f.gone("old"));
  std::string logged;
  for (const std::string& line : log::read_tail(logs, 50)) logged += line + "\n";
  EXPECT_NE(logged.find((f.recover / "old.mqli").string()), std::string::npos) << logged;
}

TEST(AutosaveScan, TheBudgetDropsTheOldestAndReturnsNewestFirst) {
  ScanFolder f;
  f.entry("oldest", f.record(300), "0", 100);
  f.entry("middle", f.record(200), "0", 100);
  f.entry("newest", f.record(100), "0", 100);
  EXPECT_EQ(f.keys(), (std::vector<std::string>{"newest", "middle", "oldest"}));
  // Past the budget, the oldest is offered a last time, then deleted.
  EXPECT_EQ(f.keys(250), (std::vector<std::string>{"newest", "middle", "oldest"}));
  EXPECT_EQ(f.keys(250), (std::vector<std::string>{"newest", "middle"}));
  EXPECT_TRUE(f.gone("oldest"));
}

TEST(AutosaveScan, ABoundedLookAtAHostileFolder) {
  ScanFolder f;
  // A huge record is not read whole; it counts as unreadable, and its copy
  // is offered by its own time.
  f.entry("huge", std::string(1 << 20, '['), "0");
  EXPECT_EQ(f.keys(), std::vector<std::string>{"huge"});
  EXPECT_TRUE(fs::exists(f.recover / "huge.mqli"));
  // A FIFO in place of a record or lock is never waited on.
  ASSERT_EQ(::mkfifo((f.recover / "fifo.json").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((f.recover / "fifo.lock").c_str(), 0600), 0);
  write_all(f.recover / "fifo.mqli", "x");
  EXPECT_EQ(f.keys().size(), 2u);
  // A missing folder gives nothing.
  EXPECT_TRUE(scan_recoverable(f.box.root() / "nowhere", kMaxAgeSeconds, kBudgetBytes).empty());
}

TEST(AutosaveRecovery, RestoreOpensTheCopyAsUnsavedUnderANewKey) {
  Fixture f;
  f.edit("A");
  ASSERT_TRUE(f.next_write());
  const std::string old_key = f.s->key();
  // Make the copy look like another, dead process's: a lock file in place
  // of the one this process holds.
  ASSERT_TRUE(base::atomic_write(f.file(".lock"), "0"));
  std::unique_ptr<Session> other;
  {
    AutosaveConfig config;
    config.folder = f.box.state_dir();
    config.enabled = false;
    other = Session::new_document(config);
  }
  const auto entries = other->recovery_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key, old_key);
  ASSERT_TRUE(other->restore_recovery(entries[0]));
  EXPECT_TRUE(other->unsaved());
  EXPECT_NE(other->key(), old_key);
  EXPECT_EQ(other->committed().nodes.size(), f.s->committed().nodes.size());
  EXPECT_FALSE(fs::exists(f.recover() / (old_key + ".mqli")));
}

TEST(AutosaveScan, ADryRunListsWhatTheScanWouldAndChangesNothing) {
  ScanFolder f;
  f.entry("fresh", f.record(10), "0");
  f.entry("old", f.record(kMaxAgeSeconds + 100), "0");
  f.entry("not-json", std::string("{nope"), "0");
  f.entry("big", f.record(20), "0", 300);
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(f.recover)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto dry_keys = [&](std::uint64_t budget) {
    std::vector<std::string> out;
    for (const RecoveryEntry& e :
         scan_recoverable(f.box.state_dir(), kMaxAgeSeconds, budget, true)) {
      out.push_back(e.key);
    }
    return out;
  };
  const auto before = listing();
  for (int i = 0; i < 3; ++i) {
    // The old copy is past both limits: its last offer is used up by one.
    EXPECT_EQ(dry_keys(250), (std::vector<std::string>{"not-json", "fresh", "big"}));
    EXPECT_EQ(listing(), before);
  }
  // The real scan lists the same, using up the big copy's last offer: the
  // dry run goes first, whatever order a compiler gives arguments.
  const std::vector<std::string> dry = dry_keys(250);
  EXPECT_EQ(f.keys(250), dry);
  EXPECT_EQ(dry_keys(250), (std::vector<std::string>{"not-json", "fresh"}));
  EXPECT_EQ(f.keys(250), (std::vector<std::string>{"not-json", "fresh"}));
}

// The lock is looked at before the age: a running owner's copy is neither
// offered nor deleted, however old, and gets no last-offer marker.
TEST(AutosaveScan, ARunningOwnersOldCopyIsLeftAlone) {
  ScanFolder f;
  f.entry("mine", f.record(kMaxAgeSeconds * 3), base::to_text(base::self_identity()));
  for (int scan = 0; scan < 3; ++scan) EXPECT_TRUE(f.keys().empty());
  EXPECT_TRUE(fs::exists(f.recover / "mine.mqli"));
  EXPECT_TRUE(fs::exists(f.recover / "mine.json"));
  EXPECT_FALSE(fs::exists(f.recover / "mine.offered"));
}

// Killed writers' temporaries go at the scan; a live writer's stays and
// counts against the folder's budget; a dry run removes nothing.
TEST(AutosaveScan, TemporariesOfGoneWritersGoAndLiveOnesCountInTheBudget) {
  ScanFolder f;
  f.entry("doc", f.record(10), "0", 100);
  const base::ProcessIdentity& self = base::self_identity();
  const std::string dead = fmt::format(".doc.mqli.mql-save-{}.{}.tmp", self.pid, self.start + 1);
  const std::string dead_record = fmt::format(".doc.json.mql-save-{}.{}-2.tmp", self.pid, self.start + 1);
  const std::string live = fmt::format(".doc.mqli.mql-save-{}.{}-7.tmp", self.pid, self.start);
  write_all(f.recover / dead, std::string(500, 'x'));
  write_all(f.recover / dead_record, "{");
  write_all(f.recover / live, std::string(200, 'x'));
  const auto dry = scan_recoverable(f.box.state_dir(), kMaxAgeSeconds, kBudgetBytes, true);
  EXPECT_EQ(dry.size(), 1u);
  EXPECT_TRUE(fs::exists(f.recover / dead));

  // 100 bytes of copy and 200 of a live writer's temporary are past a
  // budget of 250: the copy is offered a last time, then goes.
  EXPECT_EQ(f.keys(250), std::vector<std::string>{"doc"});
  EXPECT_FALSE(fs::exists(f.recover / dead));
  EXPECT_FALSE(fs::exists(f.recover / dead_record));
  EXPECT_TRUE(fs::exists(f.recover / live));
  EXPECT_TRUE(f.keys(250).empty());
  EXPECT_TRUE(fs::exists(f.recover / live));
}

// A copy whose record names a file stamp the file no longer has was taken
// before the file was written again: it is not offered as newer work.
TEST(AutosaveScan, ACopyOlderThanItsSavedFileSaysSo) {
  ScanFolder f;
  const fs::path doc = f.box.root() / "doc.mqli";
  write_all(doc, "saved");
  const FileStamp now = *read_file_stamp(doc);
  const auto record = [&](const FileStamp& s) {
    return nlohmann::json{{"mtime", {s.secs, s.nanos}},
                          {"path", doc.string()},
                          {"size", s.size},
                          {"time", f.now}}
        .dump();
  };
  f.entry("same", record(now), "0");
  f.entry("before-save", record(FileStamp{now.secs - 5, now.nanos, now.size}), "0");
  f.entry("other-size", record(FileStamp{now.secs, now.nanos, now.size + 1}), "0");
  std::map<std::string, bool> newer;
  for (const RecoveryEntry& e : scan_recoverable(f.box.state_dir(), kMaxAgeSeconds, kBudgetBytes))
    newer[e.key] = e.file_newer;
  EXPECT_EQ(newer, (std::map<std::string, bool>{
                       {"same", false}, {"before-save", true}, {"other-size", true}}));
  // A file that is gone makes no claim.
  fs::remove(doc);
  for (const RecoveryEntry& e : scan_recoverable(f.box.state_dir(), kMaxAgeSeconds, kBudgetBytes))
    EXPECT_FALSE(e.file_newer) << e.key;
}

// Polls the worker's count; the worker updates it on its own thread.
std::uint64_t settled_count(const Session& s, std::uint64_t want) {
  for (int i = 0; i < 1000 && s.recoverable_count() != want; ++i) std::this_thread::sleep_for(10ms);
  return s.recoverable_count();
}

TEST(AutosaveRecovery, TheSessionKeepsTheCountOfRecoverableCopies) {
  Fixture f;
  EXPECT_EQ(settled_count(*f.s, 0), 0u);
  f.edit();
  ASSERT_TRUE(f.next_write());
  const std::string copy = read_all(f.file(".mqli"));
  const auto crashed = [&](const std::string& key) {
    write_all(f.recover() / (key + ".mqli"), copy);
    write_all(f.recover() / (key + ".json"),
              nlohmann::json{{"mtime", nullptr},
                             {"path", nullptr},
                             {"size", nullptr},
                             {"time", static_cast<std::uint64_t>(::time(nullptr))}}
                  .dump());
    write_all(f.recover() / (key + ".lock"), "0");
  };
  crashed("a");
  crashed("b");
  // Reading the count reads no folder: the new copies show after the next
  // write. The session's own copy, locked by this process, never counts.
  EXPECT_EQ(f.s->recoverable_count(), 0u);
  f.edit();
  ASSERT_TRUE(f.next_write());
  EXPECT_EQ(f.s->recoverable_count(), 2u);

  // A session starting on the folder counts when its worker starts.
  AutosaveConfig config;
  config.folder = f.box.state_dir();
  const auto other = Session::new_document(config);
  EXPECT_EQ(settled_count(*other, 2), 2u);

  // Restoring one removes it from the folder and from the count.
  const auto entries = f.s->recovery_entries();
  ASSERT_EQ(entries.size(), 2u);
  ASSERT_TRUE(f.s->restore_recovery(entries[0]));
  EXPECT_EQ(settled_count(*f.s, 1), 1u);
}

}  // namespace
}  // namespace app::autosave
