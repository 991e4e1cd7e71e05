#include "agent/paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "base/app_dirs_testing.hpp"

namespace agent {
namespace {

namespace fs = std::filesystem;

using Vars = std::map<std::string, std::string>;

using base::testing::MapEnv;
using base::testing::TempDir;

TEST(RuntimePaths, SocketAndRuntimeFolderFollowTheirRules) {
  TempDir xdg;
  const fs::path file = xdg.path / "file";
  std::ofstream(file) << "x";
  const std::string dir = xdg.path.string();
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string runtime;
    std::string socket;
  };
  const Case cases[] = {
      {"XDG runtime folder",
       {{"XDG_RUNTIME_DIR", dir}},
       dir + "/marqueline-beta",
       dir + "/marqueline-beta.sock"},
      {"trailing slash joins once",
       {{"XDG_RUNTIME_DIR", dir + "/"}},
       dir + "/marqueline-beta",
       dir + "/marqueline-beta.sock"},
      {"overrides are independent",
       {{"XDG_RUNTIME_DIR", dir},
        {"MARQUELINE_RUNTIME_DIR", "rel/run"},
        {"MARQUELINE_SOCKET", "/s/x.sock"}},
       "rel/run",
       "/s/x.sock"},
      {"empty overrides ignored",
       {{"XDG_RUNTIME_DIR", dir}, {"MARQUELINE_RUNTIME_DIR", ""}, {"MARQUELINE_SOCKET", ""}},
       dir + "/marqueline-beta",
       dir + "/marqueline-beta.sock"},
      {"XDG names a file",
       {{"XDG_RUNTIME_DIR", file.string()}},
       "/tmp/marqueline-beta-1000",
       "/tmp/marqueline-beta-1000/marqueline-beta.sock"},
      {"XDG names nothing",
       {{"XDG_RUNTIME_DIR", dir + "/missing"}},
       "/tmp/marqueline-beta-1000",
       "/tmp/marqueline-beta-1000/marqueline-beta.sock"},
      {"nothing set", {}, "/tmp/marqueline-beta-1000", "/tmp/marqueline-beta-1000/marqueline-beta.sock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MapEnv env(c.env);
    EXPECT_EQ(runtime_dir_with(env, 1000), fs::path(c.runtime));
    EXPECT_EQ(socket_path_with(env, 1000), fs::path(c.socket));
  }
}

TEST(RuntimePaths, RelativeXdgFolderThatExistsIsUsed) {
  TempDir base;
  const fs::path old = fs::current_path();
  fs::current_path(base.path);
  fs::create_directory("run");
  MapEnv env(Vars{{"XDG_RUNTIME_DIR", "run"}});
  EXPECT_EQ(socket_path_with(env, 7), fs::path("run/marqueline-beta.sock"));
  EXPECT_EQ(runtime_dir_with(env, 7), fs::path("run/marqueline-beta"));
  fs::current_path(old);
}

}  // namespace
}  // namespace agent
