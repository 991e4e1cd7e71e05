#include "base/atomic_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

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
  const std::string stale = ".notes.txt." + std::to_string(::getpid()) + ".tmp";
  write_plain(dir_ / stale, "someone else's", 0600);
  ASSERT_TRUE(atomic_write(target, "mine"));
  EXPECT_EQ(read(target), "mine");
  EXPECT_EQ(read(dir_ / stale), "someone else's");
  EXPECT_EQ(entries(), (std::set<std::string>{"notes.txt", stale}));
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

}  // namespace
}  // namespace base
