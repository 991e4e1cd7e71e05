#pragma once

// Test support (header only) for the export tests: a fresh folder that goes
// with the test, what it holds, and another program's output.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/process.hpp"

namespace exporter::testing {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "mql-export-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_all, ignored);
    fs::remove_all(path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The names directly inside, sorted.
  [[nodiscard]] std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// What the program wrote on standard output (and standard error when
// `with_errors`); a failure to run or a failed exit fails the test.
inline std::string program_output(const std::string& program, std::vector<std::string> args,
                                  bool with_errors = false) {
  base::process::Command cmd;
  cmd.program = program;
  cmd.args = std::move(args);
  cmd.time_limit = std::chrono::seconds(60);
  auto r = base::process::run(cmd);
  if (!r) {
    ADD_FAILURE() << program << ": " << base::process::message(r.error());
    return {};
  }
  EXPECT_TRUE(r->success()) << program << ": " << r->err;
  return with_errors ? r->out + r->err : r->out;
}

// Every file below `folder`, relative, sorted, as find lists them.
inline std::vector<std::string> file_tree(const fs::path& folder) {
  base::process::Command cmd;
  cmd.program = "find";
  cmd.args = {".", "-type", "f"};
  cmd.cwd = folder;
  auto r = base::process::run(cmd);
  EXPECT_TRUE(r && r->success());
  std::vector<std::string> out;
  std::size_t at = 0;
  while (r && at < r->out.size()) {
    const std::size_t end = r->out.find('\n', at);
    out.push_back(r->out.substr(at + 2, end - at - 2));
    at = end + 1;
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace exporter::testing
