#include "base/atomic_write.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/process.hpp"

namespace base {
namespace {

namespace fs = std::filesystem;
using Faults = detail::AtomicWriteFaults;

class AtomicWriteTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = testing::TempDir() + "mql-atomic-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    detail::atomic_write_faults() = {};
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void write_plain(const fs::path& p, std::string_view bytes, mode_t mode) {
    std::ofstream(p, std::ios::binary) << bytes;
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }

  fs::path dir_;
};

// Sets the umask for one test and puts it back.
struct ScopedUmask {
  explicit ScopedUmask(mode_t m) : old(::umask(m)) {}
  ~ScopedUmask() { ::umask(old); }
  mode_t old;
};

TEST_F(AtomicWriteTest, NewFileGetsContentsAndMode0600WhateverTheUmask) {
  for (mode_t mask : {0000, 0022, 0077, 0777}) {
    SCOPED_TRACE(mask);
    ScopedUmask umask(mask);
    const fs::path target = dir_ / ("new-" + std::to_string(mask));
    ASSERT_TRUE(atomic_write(target, "hello\n"));
    EXPECT_EQ(read(target), "hello\n");
    EXPECT_EQ(mode_of(target), 0600u);
  }
}

TEST_F(AtomicWriteTest, ExistingFileKeepsItsMode) {
  for (mode_t mode : {0644, 0640, 0400, 0755}) {
    SCOPED_TRACE(mode);
    const fs::path target = dir_ / ("old-" + std::to_string(mode));
    write_plain(target, "old contents that are longer than the new", mode);
    ASSERT_TRUE(atomic_write(target, "new"));
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(mode_of(target), mode);
  }
  EXPECT_EQ(entries().size(), 4u) << "no temporary left behind";
}

TEST_F(AtomicWriteTest, WritesLargeAndBinaryContentsWhole) {
  std::string big(3 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  const fs::path target = dir_ / "big.bin";
  ASSERT_TRUE(atomic_write(target, big));
  EXPECT_EQ(read(target), big);
  ASSERT_TRUE(atomic_write(target, ""));
  EXPECT_EQ(read(target), "");
}

TEST_F(AtomicWriteTest, FailureBeforeTheRenameLeavesTheOldFileByteForByte) {
  const std::string old_bytes("old\0bytes\xFF\n", 11);
  const fs::path target = dir_ / "doc.mqli";
  struct Case {
    Faults::Step fault;
    AtomicWriteError::Step reported;
  };
  for (const Case c : {Case{Faults::Step::CreateTemporary, AtomicWriteError::Step::CreateTemporary},
                       Case{Faults::Step::Write, AtomicWriteError::Step::Write},
                       Case{Faults::Step::Sync, AtomicWriteError::Step::Sync},
                       Case{Faults::Step::Rename, AtomicWriteError::Step::Rename}}) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    write_plain(target, old_bytes, 0644);
    detail::atomic_write_faults() = {c.fault, ENOSPC};
    const auto r = atomic_write(target, std::string(100000, 'n'));
    detail::atomic_write_faults() = {};
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().step, c.reported);
    EXPECT_EQ(r.error().error_number, ENOSPC);
    EXPECT_EQ(r.error().path, target);
    EXPECT_EQ(read(target), old_bytes);
    EXPECT_EQ(mode_of(target), 0644u);
    EXPECT_EQ(entries(), std::set<std::string>{"doc.mqli"}) << "temporary removed";
    const std::string m = message(r.error());
    EXPECT_NE(m.find(target.string()), std::string::npos) << m;
    EXPECT_NE(m.find("No space left on device"), std::string::npos) << m;
  }
}

TEST_F(AtomicWriteTest, FolderFlushFailureIsReportedAfterTheReplace) {
  const fs::path target = dir_ / "f";
  write_plain(target, "old", 0644);
  detail::atomic_write_faults() = {Faults::Step::SyncFolder, EIO};
  const auto r = atomic_write(target, "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().step, AtomicWriteError::Step::SyncFolder);
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(entries(), std::set<std::string>{"f"});
}

TEST_F(AtomicWriteTest, StaleTemporaryOfTheSameNameIsLeftAlone) {
  const fs::path target = dir_ / "notes.txt";
  const std::string stale = ".notes.txt.mql-save-" + std::to_string(::getpid()) + ".tmp";
  write_plain(dir_ / stale, "someone else's", 0600);
  ASSERT_TRUE(atomic_write(target, "mine"));
  EXPECT_EQ(read(target), "mine");
  EXPECT_EQ(read(dir_ / stale), "someone else's");
  EXPECT_EQ(entries(), (std::set<std::string>{"notes.txt", stale}));
}

// A pid no process has: a child that has ended and been reaped.
pid_t gone_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

TEST_F(AtomicWriteTest, TemporariesOfGoneWritersAreRemovedByTheNextWrite) {
  const fs::path target = dir_ / "notes.txt";
  const std::string gone = std::to_string(gone_pid());
  process::Command sleeper;
  sleeper.program = "sleep";
  sleeper.args = {"30"};
  auto live = process::spawn(sleeper);
  ASSERT_TRUE(live);
  const std::string stale = ".notes.txt.mql-save-" + gone + ".tmp";
  const std::string stale_retry = ".notes.txt.mql-save-" + gone + "-3.tmp";
  const std::string locked = ".notes.txt.mql-save-" + gone + "-4.tmp";
  const std::set<std::string> kept{
      ".notes.txt.mql-save-" + std::to_string(live->pid()) + ".tmp",   // a live writer's
      ".notes.txt.mql-save-" + std::to_string(::getpid()) + "-1.tmp",  // this process's
      locked,  // a writer whose pid we cannot see (another namespace) holds its lock
      ".other.txt.mql-save-" + gone + ".tmp",   // another target's
      ".notes.txt." + gone + ".tmp",            // not our shape
      ".notes.txt.mql-save-" + gone + "x.tmp",  // not our shape
      ".notes.txt.mql-save-.tmp",
  };
  for (const std::string& name : kept) write_plain(dir_ / name, "x", 0600);
  write_plain(dir_ / stale, "x", 0600);
  write_plain(dir_ / stale_retry, "x", 0600);
  fs::create_directory(dir_ / (".notes.txt.mql-save-" + gone + "-5.tmp"));
  fs::create_symlink("notes.txt", dir_ / (".notes.txt.mql-save-" + gone + "-6.tmp"));
  const int lock_fd = ::open((dir_ / locked).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock_fd, 0);
  ASSERT_EQ(::flock(lock_fd, LOCK_EX | LOCK_NB), 0);

  // Writers named by pid and start time: a restart that got the same pid
  // (a fresh pid namespace) or a reused pid is not the writer.
  const std::string self = std::to_string(::getpid());
  const std::uint64_t my_start = self_identity().start;
  const auto live_start = start_of(live->pid());
  ASSERT_TRUE(live_start);
  const std::string restart = ".notes.txt.mql-save-" + self + "." + std::to_string(my_start + 1) + ".tmp";
  const std::string reused = ".notes.txt.mql-save-" + std::to_string(live->pid()) + "." +
                             std::to_string(*live_start + 7) + "-2.tmp";
  const std::string running = ".notes.txt.mql-save-" + std::to_string(live->pid()) + "." +
                              std::to_string(*live_start) + ".tmp";
  const std::string mine = ".notes.txt.mql-save-" + self + "." + std::to_string(my_start) + "-9.tmp";
  for (const std::string& name : {restart, reused, running, mine}) write_plain(dir_ / name, "x", 0600);
  std::set<std::string> expected = kept;
  expected.insert({running, mine});

  // The gone writers' temporaries go before the write, so even a write that
  // fails leaves none of them.
  detail::atomic_write_faults() = {Faults::Step::Rename, EIO};
  ASSERT_FALSE(atomic_write(target, "failed"));
  detail::atomic_write_faults() = {};
  EXPECT_FALSE(fs::exists(dir_ / stale));
  EXPECT_FALSE(fs::exists(dir_ / restart));
  EXPECT_FALSE(fs::exists(dir_ / reused));

  ASSERT_TRUE(atomic_write(target, "saved"));
  ::close(lock_fd);
  EXPECT_EQ(read(target), "saved");
  expected.insert({"notes.txt", ".notes.txt.mql-save-" + gone + "-5.tmp",
                   ".notes.txt.mql-save-" + gone + "-6.tmp"});
  EXPECT_EQ(entries(), expected);
}

// A process is told by pid, start time and boot: a restart that gets the
// same pid (pid 1 in a fresh namespace, every time) is not the process
// that wrote a lock or a temporary before it.
TEST(ProcessIdentity, ARestartWithTheSamePidIsNotTheOwner) {
  const ProcessIdentity& self = self_identity();
  ASSERT_EQ(self.pid, ::getpid());
  ASSERT_GT(self.start, 0u);
  EXPECT_EQ(identity_from_text(to_text(self)), self);
  EXPECT_TRUE(still_runs(self));

  ProcessIdentity restart_before = self;
  restart_before.start = self.start - 1;
  ProcessIdentity other_boot = self;
  other_boot.boot = "not-this-boot";
  const pid_t gone = gone_pid();
  const ProcessIdentity cases[] = {
      restart_before,
      other_boot,
      ProcessIdentity{gone, self.start, self.boot},
      ProcessIdentity{1, self.start + 12345, self.boot},
  };
  for (const ProcessIdentity& id : cases) {
    SCOPED_TRACE(to_text(id));
    EXPECT_FALSE(still_runs(id));
  }
  for (const char* text : {"", "12", "12 x b", "0 5 b", "12 5 b extra", "-3 5 b"}) {
    EXPECT_EQ(identity_from_text(text), std::nullopt) << text;
  }
}

// Reading never waits on a FIFO and refuses what is not a regular file.
TEST_F(AtomicWriteTest, ReadRegularFileRefusesFifosFoldersAndOversizedFiles) {
  write_plain(dir_ / "f", "bytes", 0600);
  EXPECT_EQ(read_regular_file(dir_ / "f", 5), "bytes");
  EXPECT_EQ(read_regular_file(dir_ / "f", 4).error(), std::errc::file_too_large);
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_regular_file(dir_ / "fifo", 100).error(), std::errc::invalid_argument);
  EXPECT_EQ(read_regular_file(dir_, 100).error(), std::errc::is_a_directory);
  EXPECT_EQ(read_regular_file(dir_ / "none", 100).error(), std::errc::no_such_file_or_directory);
}

TEST_F(AtomicWriteTest, LongNamesStillFitTheTemporary) {
  const fs::path target = dir_ / std::string(255, 'x');
  ASSERT_TRUE(atomic_write(target, "ok"));
  EXPECT_EQ(read(target), "ok");
}

// Links are followed: the file they point at is replaced and keeps its mode;
// the links stay links.
TEST_F(AtomicWriteTest, SymlinkChainsAreFollowedAndKept) {
  fs::create_directory(dir_ / "real");
  const fs::path real = dir_ / "real" / "config.toml";
  write_plain(real, "old", 0640);
  fs::create_symlink("real/config.toml", dir_ / "hop");  // relative
  fs::create_symlink(dir_ / "hop", dir_ / "link");       // absolute, to a link
  ASSERT_TRUE(atomic_write(dir_ / "link", "new"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "hop"));
  EXPECT_EQ(read(real), "new");
  EXPECT_EQ(mode_of(real), 0640u);
  EXPECT_EQ(entries(), (std::set<std::string>{"real", "hop", "link"}));
}

TEST_F(AtomicWriteTest, DanglingLinkCreatesItsDestination) {
  fs::create_symlink("made.txt", dir_ / "dangling");
  ASSERT_TRUE(atomic_write(dir_ / "dangling", "x"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling"));
  EXPECT_EQ(read(dir_ / "made.txt"), "x");
  EXPECT_EQ(mode_of(dir_ / "made.txt"), 0600u);
}

TEST_F(AtomicWriteTest, UnwritableTargetsAreErrorsThatNameThePath) {
  fs::create_directory(dir_ / "folder");
  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  struct Case {
    fs::path target;
    AtomicWriteError::Step step;
  };
  for (const Case& c : {Case{dir_ / "folder", AtomicWriteError::Step::NotARegularFile},
                        Case{dir_ / "loop-a", AtomicWriteError::Step::ResolveTarget},
                        Case{dir_ / "missing" / "f", AtomicWriteError::Step::CreateTemporary},
                        Case{"/dev/null", AtomicWriteError::Step::NotARegularFile}}) {
    SCOPED_TRACE(c.target);
    const auto r = atomic_write(c.target, "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().step, c.step);
    const std::string m = message(r.error());
    EXPECT_TRUE(m.starts_with("Could not save \"")) << m;
    EXPECT_TRUE(m.ends_with(".")) << m;
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
}

// The kill test's saver: a copy of this test program started with this
// variable naming a target writes "r" to its standard output, then saves
// there in a loop, writing "s" after each save, until it is killed.
constexpr const char* kSaverTarget = "MQL_ATOMIC_WRITE_SAVER_TARGET";
constexpr std::size_t kDocumentSize = 1 << 20;

// Every version has the same size; its number opens and closes it and picks
// the filler, so that a mix of two versions or a short file shows.
std::string document(unsigned version) {
  const std::string head = "version " + std::to_string(version) + "\n";
  std::string doc = head;
  doc.resize(kDocumentSize - head.size(), static_cast<char>('a' + version % 26));
  return doc + head;
}

std::optional<unsigned> version_of(const std::string& doc) {
  unsigned v = 0;
  if (std::sscanf(doc.c_str(), "version %u\n", &v) != 1) return std::nullopt;
  return v;
}

[[maybe_unused]] const bool saver = [] {
  const char* target = std::getenv(kSaverTarget);
  if (!target) return false;
  if (::write(STDOUT_FILENO, "r", 1) != 1) std::_Exit(4);
  for (unsigned v = 1;; ++v) {
    if (!atomic_write(target, document(v))) std::_Exit(3);
    if (::write(STDOUT_FILENO, "s", 1) != 1) std::_Exit(4);
  }
}();

// Savers killed at random moments, many of them inside their first save:
// the file is always one whole version, and at most the last killed save's
// temporary is left, since each save first removes what killed ones left
// (not only a save that completes).
TEST(AtomicWrite, KillLeavesNoLitter) {
  // A killed process loses nothing the kernel already has, so the disk plays
  // no part: memory-backed storage, where there is some, keeps flushes short.
  const std::string base = fs::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0
                               ? std::string("/dev/shm/")
                               : testing::TempDir();
  std::string tmpl = base + "mql-kill-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  const fs::path target = dir / "doc.mqli";
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(atomic_write(target, document(0)));
  const auto save_time = std::chrono::steady_clock::now() - started;

  process::Command saver_command;
  saver_command.program = "/proc/self/exe";
  saver_command.env = process::current_environment();
  process::set_env(*saver_command.env, kSaverTarget, target.string());
  saver_command.stderr_mode = process::Stdio::Inherit;
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  // From the saver's start to two saves later: every step of a save.
  std::uniform_int_distribution<long> delay_us(
      0, 2 * std::chrono::duration_cast<std::chrono::microseconds>(save_time).count() + 1000);
  constexpr int kTrials = 200;
  int torn = 0;
  std::size_t most_left = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    auto child = process::spawn(saver_command);
    ASSERT_TRUE(child) << process::message(child.error());
    char ready = 0;
    ASSERT_EQ(::read(child->stdout_fd(), &ready, 1), 1) << "the saver never started";
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    child->kill_group(SIGKILL);
    const auto status = child->wait();
    ASSERT_TRUE(status);
    ASSERT_EQ(status->signal, SIGKILL) << "the saver failed on its own";

    const std::string now = [&] {
      std::ifstream in(target, std::ios::binary);
      return std::string{std::istreambuf_iterator<char>(in), {}};
    }();
    const std::optional<unsigned> v = version_of(now);
    if (!v || now != document(*v)) ++torn;
    std::size_t left = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path() != target) ++left;
    }
    most_left = std::max(most_left, left);
  }
  std::cout << "kill trials: " << kTrials << ", torn: " << torn
            << ", leftover temporaries: at most " << most_left << " (seed " << seed << ")\n";
  EXPECT_EQ(torn, 0);
  EXPECT_LE(most_left, 1u);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace base
