#include "project/paths.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "project/test_support.hpp"

namespace project {
namespace {

using testing::MapEnv;
using testing::TempDir;
namespace fs = std::filesystem;

std::vector<std::string> fields(const ProjectPaths& p) {
  return {p.state.string(),  p.cache.string(),       p.runtime.string(),  p.old_runtime.string(),
          p.config.string(), p.config_base.string(), p.old_state.string()};
}

TEST(ProjectPaths, ResolvesEachFolderByItsRules) {
  TempDir tmp;
  const std::string run = tmp.path.string();
  testing::write_file(tmp.path / "plain", "x");
  fs::create_directory(tmp.path / "rel");
  const fs::path old_cwd = fs::current_path();
  fs::current_path(tmp.path);
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"home and runtime folder",
       {{"HOME", "/home/a"}, {"XDG_RUNTIME_DIR", run}},
       {"/home/a/.local/state/marqueline-beta", "/home/a/.cache/marqueline-beta",
        run + "/marqueline-beta", run + "/marqueline", "/home/a/.config/marqueline-beta",
        "/home/a/.config", "/home/a/.local/state/marqueline"}},
      {"runtime folder that is a file",
       {{"HOME", "/h"}, {"XDG_RUNTIME_DIR", (tmp.path / "plain").string()}},
       {"/h/.local/state/marqueline-beta", "/h/.cache/marqueline-beta",
        "/tmp/marqueline-beta-1000", "/tmp/marqueline-1000", "/h/.config/marqueline-beta",
        "/h/.config", "/h/.local/state/marqueline"}},
      {"relative runtime folder that exists, overrides and relative XDG bases",
       {{"HOME", "/h"},
        {"XDG_RUNTIME_DIR", "rel"},
        {"MARQUELINE_STATE_DIR", "relative/state"},
        {"MARQUELINE_CACHE_DIR", "/c"},
        {"XDG_CONFIG_HOME", ""},
        {"XDG_STATE_HOME", "state-rel"}},
       {"/h/.local/state/marqueline-beta", "/c", "rel/marqueline-beta", "rel/marqueline",
        "/h/.config/marqueline-beta", "/h/.config", "/h/.local/state/marqueline"}},
      {"one runtime override for both",
       {{"MARQUELINE_RUNTIME_DIR", "rt"}},
       {"/tmp/.local/state/marqueline-beta", "/tmp/.cache/marqueline-beta", "rt", "rt",
        "/tmp/.config/marqueline-beta", "/tmp/.config", "/tmp/.local/state/marqueline"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fields(ProjectPaths::resolve_as(MapEnv(c.env), 1000)), c.expected);
  }
  fs::current_path(old_cwd);
}

TEST(ProjectPaths, UnderRootAndDerivedFiles) {
  EXPECT_EQ(fields(ProjectPaths::under_root("/r")),
            (std::vector<std::string>{"/r/state/marqueline-beta", "/r/cache/marqueline-beta",
                                      "/r/runtime/marqueline-beta", "/r/runtime/marqueline",
                                      "/r/config/marqueline-beta", "/r/config",
                                      "/r/state/marqueline"}));
  ProjectPaths p;
  p.state = "/s";
  p.cache = "/c";
  EXPECT_EQ(paths::index_file(p), fs::path("/s/project-index.json"));
  EXPECT_EQ(paths::views_file(p, "k"), fs::path("/s/views/k.json"));
  EXPECT_EQ(paths::thumbnail_file(p, "k"), fs::path("/c/thumbs/k.png"));
}

TEST(ProjectPaths, RefusesUnsafeKeys) {
  ProjectPaths p = ProjectPaths::under_root("/r");
  for (const std::string& key :
       {std::string(), std::string("a/b"), std::string("/abs"), std::string(".."),
        std::string("../x"), std::string("a..b"), std::string("k\0x", 3)}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(paths::views_file(p, key));
    EXPECT_FALSE(paths::thumbnail_file(p, key));
  }
  EXPECT_TRUE(paths::views_file(p, "5b0e6d1c-84f3-4a27-b9d2-3c7a91e0f5a4"));
}

}  // namespace
}  // namespace project
