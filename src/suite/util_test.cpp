#include "suite/util.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <thread>

#include "base/app_dirs_testing.hpp"

namespace suite::util {
namespace {

using namespace std::chrono_literals;

ProgramRun shell(std::string script) {
  return ProgramRun{"/bin/sh", {"-c", std::move(script)}, std::nullopt, std::nullopt, std::nullopt,
                    {}};
}

TEST(RunProgram, Outcomes) {
  base::testing::TempDir tmp("mql-run");
  struct Case {
    const char* name;
    ProgramRun run;
    ProgramResult want;
  };
  ProgramRun missing{
      (tmp.path / "absent").string(), {}, std::nullopt, std::nullopt, std::nullopt, {}};
  ProgramRun limited = shell("echo started; sleep 5; echo never");
  limited.time_limit = 1s;
  ProgramRun env_and_folder = shell("echo \"$A-$B\"; pwd; echo oops >&2; exit 3");
  env_and_folder.environment = {{"A", "1"}, {"B", "2"}, {"A", "3"}};
  env_and_folder.working_folder = tmp.path;
  ProgramRun by_name{"sh", {"-c", "exit 0"}, std::nullopt, std::nullopt, std::nullopt, {}};
  const Case cases[] = {
      {"a missing program", missing, {"", "No such file or directory", -1, true, false, false}},
      {"a one-second limit keeps what was printed",
       limited,
       {"started\n", "", -1, false, true, false}},
      {"exit 3, environment and folder",
       env_and_folder,
       {"3-2\n" + tmp.path.string() + "\n", "oops\n", 3, false, false, false}},
      {"a signal", shell("kill -TERM $$"), {"", "", -1, false, false, false}},
      {"found on PATH", by_name, {"", "", 0, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult r = run_program(c.run, nullptr);
    EXPECT_EQ(r.output, c.want.output);
    EXPECT_EQ(r.errors, c.want.errors);
    EXPECT_EQ(r.exit_code, c.want.exit_code);
    EXPECT_EQ(r.start_failed, c.want.start_failed);
    EXPECT_EQ(r.timed_out, c.want.timed_out);
    EXPECT_EQ(r.cancelled, c.want.cancelled);
  }
}

TEST(RunProgram, CancelAndLargeInput) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  base::testing::TempDir tmp("mql-run");
  const auto marker = tmp.path / "began";
  std::thread raiser([&] {
    // Raised once the program runs, so the cancel ends a running program.
    while (!std::filesystem::exists(marker)) std::this_thread::sleep_for(5ms);
    cancel->store(true);
  });
  const ProgramResult r =
      run_program(shell("echo up; touch '" + marker.string() + "'; sleep 30"), cancel);
  raiser.join();
  EXPECT_TRUE(r.cancelled);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_EQ(r.output, "up\n");

  // Far more than a pipe holds, in and out at once.
  std::string input;
  for (int i = 0; input.size() < (std::size_t{4} << 20); ++i) input += std::to_string(i) + "\n";
  ProgramRun cat{"cat", {}, std::nullopt, input, 30s, {}};
  const ProgramResult echoed =
      run_program(cat, cancel = std::make_shared<std::atomic<bool>>(false));
  EXPECT_EQ(echoed.exit_code, 0);
  EXPECT_TRUE(echoed.output == input) << echoed.output.size() << " of " << input.size();

  // A background child left holding the output does not hold up the result.
  const ProgramResult left = run_program(shell("echo $$; sleep 600 & exit 0"), nullptr);
  EXPECT_EQ(left.exit_code, 0);
  const pid_t group = static_cast<pid_t>(std::stol(left.output));
  ASSERT_GT(group, 1);
  ::kill(-group, SIGKILL);

  // A program that reads nothing does not stall on its input.
  ProgramRun deaf{"true", {}, std::nullopt, input, 30s, {}};
  EXPECT_EQ(run_program(deaf, nullptr).exit_code, 0);
}

}  // namespace
}  // namespace suite::util
