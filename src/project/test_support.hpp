#pragma once

// Temporary folders and small files for the project tests.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/app_dirs.hpp"
#include "base/app_dirs_testing.hpp"

namespace project::testing {

namespace fs = std::filesystem;

struct TempDir : base::testing::TempDir {
  TempDir() : base::testing::TempDir("mql-project") {}
};

inline void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// A hyprctl stand-in: records its arguments, one call a line, and answers
// "-j <query>" from answer-<query>.json (replaced by then-<query>.json
// once that was read) and commands from `reply` (with the
// exit code in `code`), else "ok".
struct FakeHyprctl {
  fs::path dir;
  fs::path program;
  explicit FakeHyprctl(const fs::path& folder, const char* name = "hyprctl")
      : dir(folder), program(folder / name) {
    write_file(program, R"SH(#!/bin/sh
d=$(dirname "$0")
for a in "$@"; do printf '%s\037' "$a"; done >> "$d/calls.log"
echo >> "$d/calls.log"
if [ "$1" = "-j" ]; then
  cat "$d/answer-$2.json"
  if [ -f "$d/then-$2.json" ]; then mv "$d/then-$2.json" "$d/answer-$2.json"; fi
  exit 0
fi
if [ -f "$d/stderr" ]; then cat "$d/stderr" >&2; fi
if [ -f "$d/reply" ]; then cat "$d/reply"; else echo ok; fi
if [ -f "$d/hang" ]; then sleep 30; fi
if [ -f "$d/code" ]; then exit "$(cat "$d/code")"; fi
exit 0
)SH");
    fs::permissions(program, fs::perms::owner_all);
  }
  // Every call so far, each as its argument list; the log starts afresh.
  std::vector<std::vector<std::string>> take_calls() {
    std::vector<std::vector<std::string>> calls;
    const std::string log = read_text(dir / "calls.log");
    fs::remove(dir / "calls.log");
    std::size_t start = 0;
    while (start < log.size()) {
      const std::size_t end = log.find('\n', start);
      std::vector<std::string> args;
      std::size_t a = start;
      for (std::size_t sep; (sep = log.find('\037', a)) < end; a = sep + 1)
        args.push_back(log.substr(a, sep - a));
      calls.push_back(std::move(args));
      start = end + 1;
    }
    return calls;
  }
  void set(const std::string& file, const std::string& text) { write_file(dir / file, text); }
  void clear(const std::string& file) { fs::remove(dir / file); }
};

using base::testing::MapEnv;

}  // namespace project::testing
