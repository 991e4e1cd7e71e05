#pragma once

// For tests of the picture door and its callers: running a check in a child
// process and reading its peak memory, and running the tools that make
// fixtures.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/process.hpp"

namespace io::import::testing {

// Runs `body` in a child process: whether it answered true, and the child's
// peak resident memory in MiB.
inline std::pair<bool, long> in_child(const std::function<bool()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body() ? 0 : 1);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, usage.ru_maxrss / 1024};
}

// Runs a program; empty when it worked, else what went wrong.
inline std::string run_tool(const std::vector<std::string>& argv) {
  base::process::Command command;
  command.program = argv.front();
  command.args.assign(argv.begin() + 1, argv.end());
  command.time_limit = std::chrono::seconds(120);
  const auto ran = base::process::run(command);
  if (!ran) return base::process::message(ran.error());
  if (ran->exit_code != 0) return argv.front() + " failed: " + ran->err;
  return {};
}

}  // namespace io::import::testing
