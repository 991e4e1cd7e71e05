#include "app/main/window_process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/app_dirs_testing.hpp"

namespace app::main {
namespace {

std::vector<std::string> entries_named(const base::process::Command& c, std::string_view name) {
  std::vector<std::string> out;
  for (const std::string& e : *c.env) {
    if (e.starts_with(std::string(name) + "=")) out.push_back(e);
  }
  return out;
}

TEST(WindowProcess, SizeTexts) {
  struct Case {
    std::string text;
    std::optional<NewSize> size;
  } const cases[] = {
      {"1280x800", NewSize{1280, 800}}, {"1e3x2.5e2", NewSize{1000, 250}},
      {"1440.5x900", NewSize{1440.5, 900}}, {"1280X800", std::nullopt},
      {"1280x", std::nullopt},          {"0x800", std::nullopt},
      {"1280x1000001", std::nullopt},   {"1280 x 800", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_new_size(c.text), c.size) << c.text;

  // What the starter writes reads back as the same size.
  for (const NewSize& size : {NewSize{1440.5, 900}, NewSize{1280, 800}, NewSize{0.1 + 0.2 + 1, 7}}) {
    const auto c = window_process_command("/bin/true", std::nullopt, size);
    const std::vector<std::string> sizes = entries_named(c, "MARQUELINE_NEW_SIZE");
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(parse_new_size(sizes[0].substr(sizes[0].find('=') + 1)), size) << sizes[0];
  }
  EXPECT_EQ(entries_named(window_process_command("/bin/true", std::nullopt, NewSize{1440.5, 900}),
                          "MARQUELINE_NEW_SIZE"),
            std::vector<std::string>{"MARQUELINE_NEW_SIZE=1440.5x900"});
}

TEST(WindowProcess, TheChildGetsItsOwnVariablesAndNotTheParentsSize) {
  ::setenv("MARQUELINE_NEW_SIZE", "10x10", 1);
  ::setenv("MQL_WINDOW_PROCESS_TEST", "kept", 1);
  const auto sized = window_process_command("/opt/m", std::nullopt, NewSize{1280, 800});
  const auto plain = window_process_command("/opt/m", std::filesystem::path("-a.mqli"), std::nullopt);
  ::unsetenv("MARQUELINE_NEW_SIZE");
  ::unsetenv("MQL_WINDOW_PROCESS_TEST");

  EXPECT_EQ(sized.program, "/opt/m");
  EXPECT_TRUE(sized.args.empty()) << "no file, no argument";
  EXPECT_EQ(entries_named(sized, "MARQUELINE_NEW_SIZE"),
            std::vector<std::string>{"MARQUELINE_NEW_SIZE=1280x800"});
  EXPECT_TRUE(entries_named(plain, "MARQUELINE_NEW_SIZE").empty());
  for (const auto* c : {&sized, &plain}) {
    EXPECT_EQ(entries_named(*c, "MARQUELINE_NON_UNIQUE"),
              std::vector<std::string>{"MARQUELINE_NON_UNIQUE=1"});
    EXPECT_EQ(entries_named(*c, "MQL_WINDOW_PROCESS_TEST"),
              std::vector<std::string>{"MQL_WINDOW_PROCESS_TEST=kept"});
    EXPECT_TRUE(c->new_session);
  }
  EXPECT_EQ(plain.args, std::vector<std::string>{"./-a.mqli"});
  EXPECT_EQ(window_process_command("/opt/m", std::filesystem::path("/d/a.mqli"), std::nullopt).args,
            std::vector<std::string>{"/d/a.mqli"});
}

TEST(WindowProcess, TheChildRunsDetachedAndAFailureSaysSo) {
  base::testing::TempDir dir("mql-window-process");
  const std::filesystem::path out = dir.path / "env";
  auto command = window_process_command("/bin/sh", std::nullopt, NewSize{300, 200});
  command.args = {"-c", "{ cut -d' ' -f6 /proc/$$/stat; echo $$; env; } > \"$0.part\" && mv \"$0.part\" \"$0\"",
                  out.string()};
  EXPECT_EQ(start_window_process(command), std::nullopt);
  std::string text;
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(out);
  text.assign(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(text.find("MARQUELINE_NEW_SIZE=300x200\n"), std::string::npos) << text;
  EXPECT_NE(text.find("MARQUELINE_NON_UNIQUE=1\n"), std::string::npos) << text;
  // It leads its own session: its session id is its pid.
  std::istringstream lines(text);
  std::string sid, pid;
  std::getline(lines, sid);
  std::getline(lines, pid);
  EXPECT_EQ(sid, pid);

  command.program = (dir.path / "missing").string();
  EXPECT_EQ(start_window_process(command), "Could not start another window.");
}

}  // namespace
}  // namespace app::main
