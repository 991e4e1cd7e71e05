#pragma once

// For hostile-file tests: a body run in a child process of its own, with the
// line it answers, how much its peak resident memory grew and how long it
// took.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/sanitized.hpp"
#include "io/import/table.hpp"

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

// The import's answer in a child: "imported, N objects, notes: ..." or the
// error.
inline ChildRun import_in_child(const std::filesystem::path& file) {
  return run_in_child([&] {
    const auto r = import_file(file);
    if (!r) return r.error();
    std::string line = fmt::format("imported, {} objects, notes:", r->document.objects.size());
    for (const auto& n : r->notes) line += " " + n;
    return line;
  });
}

// A hostile file and what importing it answers: an import when `expected`
// is empty, else a refusal holding it; `note` among the notes when given.
struct HostileRow {
  const char* name;
  std::function<void(const std::filesystem::path&)> write;
  std::string_view expected;
  std::string_view note = {};
};

// Writes each row's file into `dir`, imports it in a child of its own and
// checks the answer, and that the child's peak grew by less than twice the
// file plus `allowance` (not under the sanitizers, whose shadow counts);
// prints the table of sizes, peaks and times. Answers how many rows were
// imported: fewer than given when a row stopped the run.
[[nodiscard]] inline std::size_t expect_hostile_rows(const std::vector<HostileRow>& rows, const std::filesystem::path& dir,
                                std::string_view extension, double allowance) {
  namespace fs = std::filesystem;
  std::string table =
      fmt::format("{:<48} {:>9} {:>9} {:>7}  {}\n", "file", "KB", "peak+ MB", "seconds", "outcome");
  std::size_t imported = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const HostileRow& row = rows[i];
    SCOPED_TRACE(row.name);
    const fs::path file = dir / fmt::format("hostile-{}.{}", i, extension);
    row.write(file);
    if (!fs::exists(file)) {
      ADD_FAILURE() << row.name << ": no file was written";
      break;
    }
    const double size = static_cast<double>(fs::file_size(file));
    const ChildRun r = import_in_child(file);
    fs::remove(file);
    if (!r.exited()) {
      ADD_FAILURE() << row.name << ": the child did not end well, status " << r.status;
      break;
    }
    ++imported;
    if (row.expected.empty()) {
      EXPECT_TRUE(r.outcome.starts_with("imported")) << r.outcome;
    } else {
      EXPECT_NE(r.outcome.find(std::string(row.expected)), std::string::npos) << r.outcome;
    }
    if (!row.note.empty()) {
      EXPECT_NE(r.outcome.find(std::string(row.note)), std::string::npos) << r.outcome;
    }
    table += fmt::format("{:<48} {:>9.1f} {:>9.1f} {:>7.2f}  {}\n", row.name, size / 1024,
                         r.grown_bytes / 1e6, r.seconds, r.outcome.substr(0, 90));
    if (!base::testing::kSanitized) {
      EXPECT_LT(r.grown_bytes, 2 * size + allowance);
    }
  }
  std::fputs(table.c_str(), stdout);
  return imported;
}

}  // namespace io::import::testing
