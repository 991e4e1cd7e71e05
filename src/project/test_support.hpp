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

using base::testing::MapEnv;

}  // namespace project::testing
