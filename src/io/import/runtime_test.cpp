#include "io/import/runtime.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace io::import {
namespace {

namespace fs = std::filesystem;

class ImportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("mql-import-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, std::string_view bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  fs::path dir_;
};

TEST(FileName, IsTheLastComponentOrNothing) {
  const std::pair<fs::path, std::string> cases[] = {
      {"/tmp/logo.svg", "logo.svg"},        {"a/b/", "b"}, {"", ""}, {"/", ""}, {"a/..", ""},
      {"x/\xff.mqli", "\xEF\xBF\xBD.mqli"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(file_name_of(path), name) << path;
  EXPECT_EQ(file_error("/x/logo.svg", "This is not an SVG file."),
            "\u201clogo.svg\u201d: This is not an SVG file.");
  EXPECT_EQ(file_error("", "Bad."), "\u201c\u201d: Bad.");
}

TEST_F(ImportFiles, TheLimitIsInclusive) {
  const fs::path at = write("at.mqli", "0123456789");
  const fs::path over = write("over.mqli", "0123456789A");
  const auto read = read_file_limited(at, 10);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), 10u);
  const auto refused = read_file_limited(over, 10);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "\u201cover.mqli\u201d is too large to import.");
  EXPECT_EQ(read_file_limited(write("empty", ""), 0)->size(), 0u);
}

// The end is found by a short read into one buffer of the measured size and a
// byte more: a large file is never copied into a second, larger buffer.
TEST_F(ImportFiles, ReadsTheWholeFileIntoOneBuffer) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536},
                                 std::size_t{(3u << 20) + 7}}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    const auto read = read_file_limited(write("f.mqli", bytes), 8u << 20);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(std::string(read->begin(), read->end()), bytes);
    EXPECT_LE(read->capacity(), size + 1) << "the buffer grew to find the end";
  }
  // A file whose size says nothing (the kernel's) is still read to its end.
  const auto status = read_file_limited("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_NE(std::string(status->begin(), status->end()).find("VmHWM:"), std::string::npos);
}

TEST_F(ImportFiles, OneByteOverTheFormatsLimitIsRefusedUnread) {
  const std::uint64_t limit = *import_limit("mqli");
  EXPECT_EQ(limit, 268'435'456u);
  // Sparse: the size is there without the bytes, and nothing reads them.
  const fs::path big = dir_ / "big.mqli";
  { std::ofstream(big) << ""; }
  fs::resize_file(big, limit + 1);
  const auto start = std::chrono::steady_clock::now();
  const auto refused = read_file_limited(big, limit);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "\u201cbig.mqli\u201d is too large to import.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(ImportFiles, OnlyRegularFilesAreRead) {
  const fs::path fifo = dir_ / "pipe.mqli";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Neither may block or read without end: run them with a deadline.
  auto pipe = std::async(std::launch::async, [&] { return read_file_limited(fifo, 1 << 20); });
  auto zero =
      std::async(std::launch::async, [] { return read_file_limited("/dev/zero", 1 << 20); });
  ASSERT_EQ(pipe.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(zero.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto p = pipe.get();
  const auto z = zero.get();
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error(), "\u201cpipe.mqli\u201d could not be opened: it is not a regular file");
  ASSERT_FALSE(z.has_value());
  EXPECT_EQ(z.error(), "\u201czero\u201d could not be opened: it is not a regular file");
}

TEST_F(ImportFiles, OpenFailuresCarryTheSystemsReason) {
  const auto missing = read_file_limited(dir_ / "missing.mqli", 100);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(),
            "\u201cmissing.mqli\u201d could not be opened: No such file or directory (os error 2)");
  const auto folder = read_file_limited(dir_, 100);
  ASSERT_FALSE(folder.has_value());
  EXPECT_NE(folder.error().find("Is a directory (os error 21)"), std::string::npos)
      << folder.error();
}

TEST(Notes, KeepTheFirstOfEqualTexts) {
  std::vector<std::string> notes;
  add_note(notes, "B");
  add_note(notes, "A");
  add_note_owned(notes, "B");
  add_note(notes, "a");
  add_note(notes, "");
  EXPECT_EQ(notes, (std::vector<std::string>{"B", "A", "a", ""}));
}

using Result = std::expected<int, std::string>;

TEST(ImportThread, JobsRunOnANamedWorkerWithALargeStack) {
  struct Seen {
    std::string name;
    std::size_t stack = 0;
    bool other_thread = false;
  };
  const pthread_t caller = pthread_self();
  auto result = run_job_on_import_thread(std::string("bytes"), [&](std::string bytes) {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    pthread_attr_t attr;
    std::size_t stack = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    return std::expected<Seen, std::string>(
        Seen{std::string(name) + ":" + bytes, stack, !pthread_equal(caller, pthread_self())});
  });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->name, "mql-import:bytes");
  EXPECT_GE(result->stack, kImportStackBytes);
  EXPECT_TRUE(result->other_thread);
}

TEST(ImportThread, DeepRecursionFitsTheWorkersStack) {
  // About 40 MiB of frames: far past a default thread stack.
  struct Deep {
    static int dive(int n) {
      volatile char frame[1024];
      frame[0] = static_cast<char>(n);
      return n == 0 ? frame[0] : dive(n - 1) + (frame[0] != 0 ? 1 : 0);
    }
  };
  auto result = run_job_on_import_thread(40'000, [](int n) { return Result(Deep::dive(n)); });
  ASSERT_TRUE(result.has_value());
}

TEST(ImportThread, FailuresBecomeOneSentence) {
  const auto returned = run_job_on_import_thread(
      1, [](int) { return Result(std::unexpect, "This is not an SVG file."); });
  EXPECT_EQ(returned.error(), "This is not an SVG file.");

  const auto library = run_job_on_import_thread(1, [](int) -> Result {
    return nlohmann::json::parse("{not json").get<int>();  // throws
  });
  EXPECT_EQ(library.error(), kImportFailed);

  const auto range = run_job_on_import_thread(std::vector<int>{1},
                                              [](std::vector<int> v) { return Result(v.at(5)); });
  EXPECT_EQ(range.error(), kImportFailed);

  const auto memory = run_job_on_import_thread(1, [](int) -> Result { throw std::bad_alloc(); });
  EXPECT_EQ(memory.error(), kImportFailed);
}

TEST(ImportThread, ASlotHandsItsArgumentsOutOnce) {
  ImportJobSlot<std::string> slot("once");
  auto job = [](std::string s) { return Result(static_cast<int>(s.size())); };
  const auto first = run_on_import_thread(slot, job);
  EXPECT_EQ(first.outcome, ImportThreadOutcome::Finished);
  EXPECT_EQ(*first.result, Result(4));
  const auto second = run_on_import_thread(slot, job);
  EXPECT_EQ(second.outcome, ImportThreadOutcome::NoResult);
  EXPECT_FALSE(second.result);
}

}  // namespace
}  // namespace io::import
