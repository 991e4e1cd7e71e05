#include "base/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace base::process {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Command prog(std::string program, std::vector<std::string> args = {}) {
  Command c;
  c.program = std::move(program);
  c.args = std::move(args);
  return c;
}

Command sh(std::string script) {
  Command c;
  c.program = "/bin/sh";
  c.args = {"-c", std::move(script)};
  return c;
}

// A process that is gone, or a zombie whose parent has not reaped it yet, no
// longer runs.
bool stops_running_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') {
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

pid_t parse_pid(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  pid_t pid = 0;
  std::from_chars(text.data(), text.data() + text.size(), pid);
  return pid;
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "mql-process-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

struct EndCase {
  const char* name;
  Command command;
  std::optional<int> exit_code;
  std::optional<int> signal;
  std::string out;
  std::string err;
};

TEST(ProcessRun, ReportsHowRealProgramsEnd) {
  const EndCase cases[] = {
      {"true", prog("/bin/true"), 0, std::nullopt, "", ""},
      {"false", prog("/bin/false"), 1, std::nullopt, "", ""},
      {"found in PATH", prog("true"), 0, std::nullopt, "", ""},
      {"exit code", sh("exit 7"), 7, std::nullopt, "", ""},
      {"signal", sh("kill -TERM $$"), std::nullopt, SIGTERM, "", ""},
      {"both streams", sh("echo out; echo err >&2; echo more"), 0, std::nullopt, "out\nmore\n",
       "err\n"},
      {"arguments stay whole", prog("/bin/echo", {"a b", "$HOME", "*"}), 0, std::nullopt,
       "a b $HOME *\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(c.command);
    ASSERT_TRUE(r.has_value()) << message(r.error());
    EXPECT_EQ(r->exit_code, c.exit_code);
    EXPECT_EQ(r->signal, c.signal);
    EXPECT_FALSE(r->timed_out);
    EXPECT_EQ(r->out, c.out);
    EXPECT_EQ(r->err, c.err);
  }
}

TEST(ProcessRun, RoundTripsOneMebibyteThroughStandardInput) {
  std::string data(1 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131) ^ (i >> 9));
  Command c = prog("/bin/cat");
  c.stdin_mode = Stdio::Pipe;
  c.stdin_data = data;
  auto r = run(c);
  ASSERT_TRUE(r.has_value()) << message(r.error());
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_TRUE(r->out == data) << "got " << r->out.size() << " bytes";
}

TEST(ProcessRun, ReadsBothStreamsAtOnce) {
  // A reader that drained standard output first would wait forever here: the
  // child blocks on a full standard error pipe before writing any output.
  auto r = run(sh("head -c 1048576 /dev/zero >&2; head -c 1048576 /dev/zero"));
  ASSERT_TRUE(r.has_value()) << message(r.error());
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->out.size(), 1u << 20);
  EXPECT_EQ(r->err.size(), 1u << 20);
}

TEST(ProcessRun, ChildThatStopsReadingDoesNotKillUs) {
  Command c = prog("/bin/true");
  c.stdin_mode = Stdio::Pipe;
  c.stdin_data = std::string(4 << 20, 'x');
  auto r = run(c);
  ASSERT_TRUE(r.has_value()) << message(r.error());
  EXPECT_EQ(r->exit_code, 0);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "a SIGPIPE was left pending";
}

TEST(ProcessRun, TimeLimitKillsTheWholeGroup) {
  // The grandchild holds the output pipe open, so only killing the group ends
  // the run.
  Command c = sh("sleep 30 & echo $!; wait");
  c.time_limit = 300ms;
  const auto start = std::chrono::steady_clock::now();
  auto r = run(c);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r.has_value()) << message(r.error());
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->signal, SIGKILL);
  EXPECT_FALSE(r->exit_code.has_value());
  EXPECT_LT(took, 5s);
  const pid_t grandchild = parse_pid(r->out);
  ASSERT_GT(grandchild, 0) << r->out;
  EXPECT_TRUE(stops_running_within(grandchild, 3s)) << "the sleeping grandchild survived";
}

TEST(ProcessRun, FinishesBeforeTheTimeLimit) {
  Command c = sh("echo done");
  c.time_limit = 10s;
  auto r = run(c);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->out, "done\n");
}

TEST(ProcessRun, FollowsTheChildNotItsPipes) {
  // The background sleep keeps the output pipe open long after the shell is
  // gone; the run must end with the shell, keep what it wrote and report its
  // own exit, not a timeout.
  struct Case {
    const char* script;
    std::string out;
    int exit_code;
  };
  const Case cases[] = {
      {"sleep 6 & echo started", "started\n", 0},
      {"sleep 6 & echo half; exit 3", "half\n", 3},
      {"(sleep 6; echo late) & printf '%s' now", "now", 0},
  };
  for (const auto& c : cases) {
    Command cmd = sh(c.script);
    cmd.time_limit = 20s;
    const auto start = std::chrono::steady_clock::now();
    auto r = run(cmd);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r.has_value()) << message(r.error());
    EXPECT_FALSE(r->timed_out) << c.script;
    EXPECT_EQ(r->exit_code, c.exit_code) << c.script;
    EXPECT_EQ(r->out, c.out) << c.script;
    EXPECT_LT(took, 3s) << c.script << ": waited for the background child";
  }
  // Without a time limit it must not wait either.
  auto r = run(sh("sleep 6 >/dev/null 2>&1 & sleep 6 & echo started"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out, "started\n");
  EXPECT_TRUE(r->success());
}

TEST(ProcessRun, OutputIsCapped) {
  // `yes` writes as fast as it can until the time limit ends it.
  Command flood = prog("yes");
  flood.time_limit = 1500ms;
  flood.output_limit = 1 << 20;
  auto r = run(flood);
  ASSERT_TRUE(r.has_value()) << message(r.error());
  EXPECT_TRUE(r->timed_out);
  EXPECT_LE(r->out.size(), flood.output_limit);
  EXPECT_EQ(r->out.size(), flood.output_limit) << "keeps up to the cap";
  EXPECT_TRUE(r->out_truncated);
  EXPECT_FALSE(r->err_truncated);
  EXPECT_EQ(r->out.substr(0, 4), "y\ny\n");

  // Each stream has its own cap; output within it is whole and not flagged.
  Command both = sh("head -c 5000 /dev/zero; head -c 100 /dev/zero >&2");
  both.output_limit = 1000;
  auto b = run(both);
  ASSERT_TRUE(b.has_value());
  EXPECT_TRUE(b->success()) << "the child is never stalled by the cap";
  EXPECT_EQ(b->out.size(), 1000U);
  EXPECT_TRUE(b->out_truncated);
  EXPECT_EQ(b->err.size(), 100U);
  EXPECT_FALSE(b->err_truncated);

  // The default cap keeps ordinary output whole.
  auto whole = run(sh("head -c 3000000 /dev/zero"));
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->out.size(), 3000000U);
  EXPECT_FALSE(whole->out_truncated);
}

TEST(ProcessRun, EnvironmentIsExactlyWhatWasGiven) {
  ::setenv("MQL_PROCESS_TEST_INHERITED", "yes", 1);
  Command explicit_env = prog("/usr/bin/env");
  explicit_env.env = std::vector<std::string>{"FOO=bar", "EMPTY="};
  auto r = run(explicit_env);
  ASSERT_TRUE(r.has_value()) << message(r.error());
  EXPECT_EQ(r->out, "FOO=bar\nEMPTY=\n");

  Command inherited = prog("/usr/bin/env");
  r = run(inherited);
  ASSERT_TRUE(r.has_value());
  EXPECT_NE(r->out.find("MQL_PROCESS_TEST_INHERITED=yes\n"), std::string::npos);
  ::unsetenv("MQL_PROCESS_TEST_INHERITED");
}

TEST(ProcessRun, RunsInTheGivenFolder) {
  TempDir dir;
  Command c = prog("/bin/pwd");
  c.cwd = dir.path;
  auto r = run(c);
  ASSERT_TRUE(r.has_value()) << message(r.error());
  EXPECT_EQ(r->out, dir.path.string() + "\n");
}

TEST(ProcessRun, ChildLeadsItsOwnGroupUnlessAskedNotTo) {
  const auto group_of_child = [](bool new_group) {
    Command c = sh("cut -d' ' -f5 /proc/$$/stat");
    c.new_process_group = new_group;
    auto r = run(c);
    EXPECT_TRUE(r.has_value());
    return r ? parse_pid(r->out) : 0;
  };
  auto r = run(sh("echo $$; cut -d' ' -f5 /proc/$$/stat"));
  ASSERT_TRUE(r.has_value());
  const auto nl = r->out.find('\n');
  EXPECT_EQ(parse_pid(r->out.substr(0, nl)), parse_pid(r->out.substr(nl + 1)));
  EXPECT_EQ(group_of_child(false), ::getpgrp());
  EXPECT_NE(group_of_child(true), ::getpgrp());
}

TEST(ProcessRun, ChildLeadsANewSessionOnRequest) {
  // Fields 5 and 6 of stat: the process group and the session.
  Command c = sh("echo $$; cut -d' ' -f5,6 /proc/$$/stat");
  c.new_session = true;
  auto r = run(c);
  ASSERT_TRUE(r.has_value());
  const auto nl = r->out.find('\n');
  const std::string pid = r->out.substr(0, nl);
  EXPECT_EQ(r->out.substr(nl + 1), pid + " " + pid + "\n");
  EXPECT_NE(parse_pid(pid), ::getsid(0));
}

TEST(ProcessRun, NoDescriptorLeaksIntoTheChild) {
  const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 3);
  auto r = run(sh("test -e /proc/$$/fd/" + std::to_string(leaked)));
  ::close(leaked);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->exit_code, 1) << "descriptor " << leaked << " reached the child";
}

TEST(ProcessRun, IgnoredSignalsAreNotPassedOn) {
  // We ignore SIGPIPE (and GTK others); the child must get default handling.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGTERM, &ignore, &old);
  auto r = run(sh("kill -TERM $$; echo survived"));
  ::sigaction(SIGTERM, &old, nullptr);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->signal, SIGTERM);
  EXPECT_EQ(r->out, "");
}

struct StartFailure {
  const char* name;
  Command command;
  ErrorKind kind;
};

TEST(ProcessRun, ReportsWhatCannotStart) {
  TempDir dir;
  const fs::path not_executable = dir.path / "plain.txt";
  std::ofstream(not_executable) << "#!/bin/sh\necho hi\n";
  Command in_missing_folder = prog("/bin/true");
  in_missing_folder.cwd = dir.path / "nowhere";
  const StartFailure cases[] = {
      {"missing path", prog("/nonexistent/marqueline-prog"), ErrorKind::NotFound},
      {"missing name", prog("marqueline-no-such-program"), ErrorKind::NotFound},
      {"not executable", prog(not_executable.string()), ErrorKind::NotFound},
      {"folder", prog(dir.path.string()), ErrorKind::NotFound},
      {"missing working folder", in_missing_folder, ErrorKind::StartFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(c.command);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, c.kind);
    const std::string text = message(r.error());
    EXPECT_NE(text.find("“" + c.command.program + "”"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '.');
  }
}

TEST(ProcessSpawn, PollsKillsAndReaps) {
  Command c = prog("/bin/sleep", {"30"});
  auto child = spawn(c);
  ASSERT_TRUE(child.has_value()) << message(child.error());
  auto first = child->try_wait();
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(first->has_value());
  EXPECT_TRUE(child->running());

  child->kill_group(SIGTERM);
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGTERM);
  EXPECT_FALSE(child->running());
  // Once reaped, polling answers the same status and killing does nothing.
  auto again = child->try_wait();
  ASSERT_TRUE(again.has_value() && again->has_value());
  EXPECT_EQ((*again)->signal, SIGTERM);
  child->kill_group(SIGKILL);
}

TEST(ProcessSpawn, DroppingARunningChildKillsAndReapsIt) {
  pid_t pid = 0;
  {
    auto child = spawn(prog("/bin/sleep", {"30"}));
    ASSERT_TRUE(child.has_value());
    pid = child->pid();
  }
  // Reaped, not a zombie: the pid no longer exists for us.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(ProcessSpawn, StreamsThroughPipes) {
  Command c = prog("/bin/cat");
  c.stdin_mode = Stdio::Pipe;
  auto child = spawn(c);
  ASSERT_TRUE(child.has_value());
  ASSERT_TRUE(child->write_stdin("line one\n").has_value());
  child->close_stdin();
  std::string out;
  char buf[64];
  ssize_t n;
  while ((n = ::read(child->stdout_fd(), buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
  EXPECT_EQ(out, "line one\n");
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->success());
  EXPECT_EQ(::fcntl(child->stdout_fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST(ProcessSpawn, WritingToAClosedInputIsAnErrorNotASignal) {
  Command c = prog("/bin/true");
  c.stdin_mode = Stdio::Pipe;
  auto child = spawn(c);
  ASSERT_TRUE(child.has_value());
  ASSERT_TRUE(child->wait().has_value());
  auto w = child->write_stdin("nobody reads this");
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().error_number, EPIPE);
}

TEST(ProcessSpawn, ParentDeathSignalReachesTheChild) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t middle = ::fork();
  ASSERT_GE(middle, 0);
  if (middle == 0) {
    ::close(report[0]);
    Command c = prog("/bin/sleep", {"30"});
    c.parent_death_signal = SIGKILL;
    c.stdout_mode = Stdio::Null;
    c.stderr_mode = Stdio::Null;
    auto child = spawn(c);
    const pid_t pid = child ? child->pid() : -1;
    (void)!::write(report[1], &pid, sizeof pid);
    // Leave without running destructors: only the death signal may end it.
    ::_exit(0);
  }
  ::close(report[1]);
  pid_t sleeper = -1;
  ASSERT_EQ(::read(report[0], &sleeper, sizeof sleeper), ssize_t(sizeof sleeper));
  ::close(report[0]);
  int status = 0;
  ::waitpid(middle, &status, 0);
  ASSERT_GT(sleeper, 0);
  EXPECT_TRUE(stops_running_within(sleeper, 3s));
  ::kill(sleeper, SIGKILL);  // in case it survived
}

TEST(ProcessFind, OverrideVariableThenPath) {
  TempDir dir;
  const fs::path tool = dir.path / "fake-tool";
  std::ofstream(tool) << "#!/bin/sh\n";
  fs::permissions(tool, fs::perms::owner_all);
  const fs::path plain = dir.path / "plain";
  std::ofstream(plain) << "";

  ::setenv("MARQUELINE_TEST_TOOL", tool.c_str(), 1);
  EXPECT_EQ(find_program("MARQUELINE_TEST_TOOL", "sh"), tool);
  ::setenv("MARQUELINE_TEST_TOOL", plain.c_str(), 1);
  EXPECT_EQ(find_program("MARQUELINE_TEST_TOOL", "sh"), std::nullopt) << "not executable";
  ::setenv("MARQUELINE_TEST_TOOL", (dir.path / "missing").c_str(), 1);
  EXPECT_EQ(find_program("MARQUELINE_TEST_TOOL", "sh"), std::nullopt) << "missing override";
  ::setenv("MARQUELINE_TEST_TOOL", "", 1);
  auto sh_path = find_program("MARQUELINE_TEST_TOOL", "sh");
  ASSERT_TRUE(sh_path.has_value()) << "empty override falls back to PATH";
  EXPECT_TRUE(sh_path->is_absolute());
  ::unsetenv("MARQUELINE_TEST_TOOL");
  EXPECT_EQ(find_program("MARQUELINE_TEST_TOOL", "marqueline-no-such-program"), std::nullopt);

  // A relative PATH entry never counts, even when it would match.
  const std::string old_path = std::getenv("PATH");
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir.path);
  ::setenv("PATH", ".:", 1);
  EXPECT_EQ(find_program("", "fake-tool"), std::nullopt);
  ::setenv("PATH", dir.path.c_str(), 1);
  EXPECT_EQ(find_program("", "fake-tool"), tool);
  ::setenv("PATH", old_path.c_str(), 1);
  fs::current_path(old_cwd);
}

TEST(ProcessEnv, SetAndEraseReplaceWholeKeys) {
  std::vector<std::string> env{"A=1", "AB=2", "B=", "A=dup"};
  set_env(env, "A", "3");
  EXPECT_EQ(env, (std::vector<std::string>{"AB=2", "B=", "A=3"}));
  erase_env(env, "B");
  EXPECT_EQ(env, (std::vector<std::string>{"AB=2", "A=3"}));
  set_env(env, "C", "x=y");
  EXPECT_EQ(env.back(), "C=x=y");
}

}  // namespace
}  // namespace base::process
