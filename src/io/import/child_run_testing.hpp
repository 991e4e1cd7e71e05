#pragma once

// For hostile-file tests: a body run in a child process of its own, with the
// line it answers, how much its peak resident memory grew and how long it
// took.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <new>
#include <string>

namespace io::import::testing {

struct ChildRun {
  int status = -1;
  std::string outcome;
  double grown_bytes = 0;  // peak resident memory above the child's start
  double seconds = 0;

  [[nodiscard]] bool exited() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

inline double peak_rss_bytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024;
}

// Runs `body` in a child; a failed allocation answers "out of memory".
inline ChildRun run_in_child(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const double before = peak_rss_bytes();
    std::string line;
    try {
      line = body();
    } catch (const std::bad_alloc&) {
      line = "out of memory";
    }
    line = fmt::format("{}\n{}", peak_rss_bytes() - before, line);
    [[maybe_unused]] const auto n = ::write(fds[1], line.data(), line.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, std::size_t(n));
  ::close(fds[0]);
  ChildRun run;
  if (pid < 0 || ::waitpid(pid, &run.status, 0) != pid) return {};
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::size_t nl = out.find('\n');
  if (nl == std::string::npos) return run;
  run.grown_bytes = std::stod(out.substr(0, nl));
  run.outcome = out.substr(nl + 1);
  return run;
}

}  // namespace io::import::testing
