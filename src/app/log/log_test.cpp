#include "app/log/log.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace app::log {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "mql-log-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += piece;
  return s;
}

// A 60-character message naming its writer.
std::string fmt_line(int thread, int i) {
  std::string s = "thread " + std::to_string(thread) + " line " + std::to_string(i) + " ";
  s.resize(60, 'z');
  return s;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// "YYYYMMDD-HHMMSS LEVEL message\n": checks the shape and returns the message.
std::string message_of_line(const std::string& line, std::string_view level) {
  EXPECT_GE(line.size(), 17u);
  for (std::size_t i = 0; i < 15; ++i) {
    if (i == 8) {
      EXPECT_EQ(line[i], '-') << line;
    } else {
      EXPECT_TRUE(line[i] >= '0' && line[i] <= '9') << line;
    }
  }
  EXPECT_EQ(line.substr(15, level.size() + 2), " " + std::string(level) + " ") << line;
  EXPECT_EQ(line.back(), '\n');
  return line.substr(17 + level.size(), line.size() - 18 - level.size());
}

TEST(LogMessage, CollapsesWhiteSpaceAndCutsAtFourHundredCharacters) {
  const std::string e_acute = "\xC3\xA9";
  const std::string smile = "\xF0\x9F\x99\x82";
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"only white space", " \t\n\r\v\f ", ""},
      {"line break, tab and run of spaces", "one\ntwo\tthree   four ", "one two three four"},
      {"leading white space", "  \n lead", "lead"},
      {"Unicode white space",
       "a\xC2\x85"
       "b\xC2\xA0"
       "c\xE3\x80\x80"
       "d\xE2\x80\xA8"
       "e\x0B"
       "f",
       "a b c d e f"},
      {"not white space",
       "a\xE2\x80\x8B"
       "b",
       "a\xE2\x80\x8B"
       "b"},  // zero width space
      {"long text is cut", repeat("x", 1000), repeat("x", 400)},
      {"400 multi-byte characters stay whole", repeat(e_acute, 400), repeat(e_acute, 400)},
      {"cut counts characters, not bytes", repeat(smile, 401), repeat(smile, 400)},
      {"collapsed spaces count once", repeat("ab   ", 200) + "z", repeat("ab ", 133) + "a"},
      {"cut right after a joining space", repeat("a", 399) + "   b", repeat("a", 399) + " "},
      {"invalid bytes read as U+FFFD",
       "bad\xFF"
       "byte",
       "bad\xEF\xBF\xBD"
       "byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_message(c.in), c.out);
  }
}

TEST(LogTimestamp, IsLocalTimeInFifteenCharacters) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  struct Case {
    const char* tz;
    std::time_t when;
    const char* text;
  };
  const Case cases[] = {
      {"UTC0", 0, "19700101-000000"},
      {"XYZ-05:45", 0, "19700101-054500"},
      {"XYZ-05:45", 1700000000, "20231115-035820"},
      {"ABC+10", 1700000000, "20231114-121320"},
      {"UTC0", 4102444799, "20991231-235959"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    EXPECT_EQ(timestamp_at(c.when), c.text);
  }
  if (old) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  EXPECT_EQ(timestamp().size(), 15u);
}

TEST(LogAppend, WritesOneLinePerMessageIntoAPrivateFile) {
  TempDir dir;
  const fs::path file = dir.path / "state" / "deeper" / "app.log";
  const mode_t old_umask = ::umask(0);
  append_to(file, kWarn, "  first\tmessage \n");
  append_to(file, kAgent, "run ended: x, code 0. ok");
  ::umask(old_umask);

  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
  EXPECT_EQ(mode_of(file.parent_path().parent_path()), 0700u);

  std::istringstream lines(slurp(file));
  std::string line;
  std::vector<std::string> got;
  while (std::getline(lines, line)) got.push_back(line + "\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(message_of_line(got[0], "WARN"), "first message");
  EXPECT_EQ(message_of_line(got[1], "AGENT"), "run ended: x, code 0. ok");
}

TEST(LogAppend, BlankMessageTouchesNothing) {
  TempDir dir;
  const fs::path file = dir.path / "app.log";
  append_to(file, kError, " \n\t ");
  EXPECT_FALSE(fs::exists(file));

  // Not even the rotation of an oversized log.
  write_file(file, std::string(kRotateAbove + 1, 'x'));
  append_to(file, kError, "\n");
  EXPECT_EQ(fs::file_size(file), kRotateAbove + 1);
  EXPECT_FALSE(fs::exists(dir.path / "log.old"));
}

TEST(LogAppend, MovesToLogOldOnlyAboveTheLimit) {
  TempDir dir;
  const fs::path file = dir.path / "app.log";
  const fs::path old = dir.path / "log.old";
  write_file(old, "previous generation\n");

  write_file(file, std::string(kRotateAbove, 'x'));
  append_to(file, kNote, "Save: at the limit");
  EXPECT_GT(fs::file_size(file), kRotateAbove) << "exactly 131072 bytes is not moved";
  EXPECT_EQ(slurp(old), "previous generation\n");

  const std::string big(kRotateAbove + 1, 'y');
  write_file(file, big);
  append_to(file, kNote, "Save: above the limit");
  EXPECT_EQ(slurp(old), big) << "log.old is replaced by the moved log";
  const std::string fresh = slurp(file);
  EXPECT_EQ(message_of_line(fresh, "NOTE"), "Save: above the limit");
}

TEST(LogAppend, ThreadsNeverMixTheirLines) {
  TempDir dir;
  const fs::path file = dir.path / "app.log";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) append_to(file, kNote, fmt_line(t, i));
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream lines(slurp(file));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    const std::string msg = message_of_line(line + "\n", "NOTE");
    EXPECT_EQ(msg.size(), 60u) << msg;
  }
  EXPECT_EQ(count, 400);
}

TEST(LogTail, CompletesFromTheOlderGeneration) {
  TempDir dir;
  std::string old_text, new_text;
  for (int i = 1; i <= 100; ++i) old_text += "old " + std::to_string(i) + "\n";
  for (int i = 1; i <= 5; ++i) new_text += "new " + std::to_string(i) + "\n";
  write_file(dir.path / "log.old", old_text);
  write_file(dir.path / "app.log", new_text);

  const auto tail = read_tail(dir.path, 20);
  ASSERT_EQ(tail.size(), 20u);
  EXPECT_EQ(tail.front(), "old 86");
  EXPECT_EQ(tail[14], "old 100");
  EXPECT_EQ(tail[15], "new 1");
  EXPECT_EQ(tail.back(), "new 5");

  // Enough lines in app.log: log.old is not consulted.
  const auto short_tail = read_tail(dir.path, 3);
  EXPECT_EQ(short_tail, (std::vector<std::string>{"new 3", "new 4", "new 5"}));
}

TEST(LogTail, SkipsBlankLinesAndKeepsTheRestAsWritten) {
  TempDir dir;
  write_file(dir.path / "app.log", "\n   \n  indented \r\nplain\r\n\t\r\nbad\xFF\nno line end");
  EXPECT_EQ(read_tail(dir.path, 10),
            (std::vector<std::string>{"  indented ", "plain", "bad\xEF\xBF\xBD", "no line end"}));

  TempDir empty;
  EXPECT_TRUE(read_tail(empty.path, 20).empty());
  EXPECT_TRUE(read_tail(empty.path / "missing", 20).empty());
}

TEST(LogTail, ReadsOnlyTheLastWindowOfALargeFile) {
  TempDir dir;
  // 70,000 bytes: the first kept line starts inside a three-byte character.
  std::string text = "first line\n" + repeat("\xE2\x82\xAC", 23330) + "\nlast line\n";
  write_file(dir.path / "app.log", text);
  const auto tail = read_tail(dir.path, 5);
  ASSERT_EQ(tail.size(), 2u);
  EXPECT_NE(tail[0], "first line");
  EXPECT_TRUE(tail[0].starts_with("\xEF\xBF\xBD")) << "a cut character reads as U+FFFD";
  EXPECT_EQ(tail[1], "last line");
}

// The process-wide path is set once per process: checked in a child process.
TEST(LogProcessWide, InitOnceThenAppendAndReportError) {
  TempDir dir;
  const fs::path first = dir.path / "first";
  const fs::path second = dir.path / "second";
  EXPECT_EXIT(
      {
        append(kError, "before init");  // dropped
        init(first);
        init(second);
        append(kWarn, "after init");
        report_error("no agent socket: refused");
        const std::string text = slurp(first / "app.log");
        const bool ok = !fs::exists(second) && text.find("before init") == std::string::npos &&
                        text.find(" WARN after init\n") != std::string::npos &&
                        text.find(" ERROR no agent socket: refused\n") != std::string::npos;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "marqueline-beta: no agent socket: refused\n");
}

}  // namespace
}  // namespace app::log
