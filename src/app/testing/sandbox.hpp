#pragma once

// Test support (header only, included by tests): runs the real executable in
// a fresh folder, with every application and XDG folder pointing inside it.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/process.hpp"
#include "base/testing/test_paths.hpp"


namespace app::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const fs::path kBinary = fs::path(MQL_BINARY_DIR) / "marqueline-beta";

class Sandbox {
 public:
  Sandbox() {
    std::string tmpl = (fs::temp_directory_path() / "mql-app-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    for (const char* sub : {"home", "state", "data", "cache", "config", "xdg-state", "xdg-data",
                            "xdg-cache", "xdg-config", "run"}) {
      fs::create_directories(root_ / sub);
    }
    fs::permissions(root_ / "run", fs::perms::owner_all);
  }
  ~Sandbox() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  [[nodiscard]] const fs::path& root() const { return root_; }
  [[nodiscard]] fs::path state_dir() const { return root_ / "state"; }
  [[nodiscard]] fs::path xdg_runtime_dir() const { return root_ / "run"; }

  // The environment every run gets: nothing of ours leaks in.
  [[nodiscard]] std::vector<std::string> env() const {
    const auto at = [&](const char* sub) { return (root_ / sub).string(); };
    return {
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "LANG=C.UTF-8",
        "HOME=" + at("home"),
        "XDG_STATE_HOME=" + at("xdg-state"),
        "XDG_DATA_HOME=" + at("xdg-data"),
        "XDG_CACHE_HOME=" + at("xdg-cache"),
        "XDG_CONFIG_HOME=" + at("xdg-config"),
        "XDG_RUNTIME_DIR=" + at("run"),
        "MARQUELINE_STATE_DIR=" + at("state"),
        "MARQUELINE_DATA_DIR=" + at("data"),
        "MARQUELINE_CACHE_DIR=" + at("cache"),
        "MARQUELINE_CONFIG_DIR=" + at("config"),
        "MARQUELINE_RUNTIME_DIR=" + (root_ / "run" / "marqueline-beta").string(),
        // No accessibility bus in the private session.
        "GTK_A11Y=none",
        "NO_AT_BRIDGE=1",
    };
  }

  [[nodiscard]] base::process::Command command(
      std::vector<std::string> args, const std::vector<std::string>& extra_env = {}) const {
    base::process::Command c;
    c.program = kBinary.string();
    c.args = std::move(args);
    auto e = env();
    for (const auto& entry : extra_env) {
      const auto eq = entry.find('=');
      base::process::set_env(e, entry.substr(0, eq), entry.substr(eq + 1));
    }
    c.env = std::move(e);
    c.cwd = root_;
    c.time_limit = 60s;
    return c;
  }

  [[nodiscard]] base::process::Outcome run(std::vector<std::string> args,
                                           const std::vector<std::string>& extra_env = {}) const {
    auto r = base::process::run(command(std::move(args), extra_env));
    if (r) return *r;
    base::process::Outcome failed;
    failed.exit_code = -1;
    failed.err = message(r.error());
    return failed;
  }

  [[nodiscard]] std::string read_log() const {
    std::ifstream in(state_dir() / "app.log", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  fs::path root_;
};

// Polls `done` every 20 ms until it holds or `limit` passes (generous: tests
// run side by side on busy machines).
template <class F>
bool eventually(F&& done, std::chrono::milliseconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace app::testing
