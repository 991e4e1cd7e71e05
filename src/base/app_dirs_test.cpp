#include "base/app_dirs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "base/app_dirs_testing.hpp"

namespace base {
namespace {

namespace fs = std::filesystem;

using Vars = std::map<std::string, std::string>;

using base::testing::MapEnv;
using base::testing::TempDir;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

struct DirCase {
  const char* name;
  std::map<std::string, std::string> env;
  AppDirKind kind;
  std::string expected;
};

TEST(AppDirs, FollowOverrideThenXdgThenHome) {
  const DirCase cases[] = {
      {"absolute override, nothing appended",
       {{"MARQUELINE_DATA_DIR", "/srv/m"}},
       AppDirKind::Data,
       "/srv/m"},
      {"relative override ignored",
       {{"MARQUELINE_DATA_DIR", "rel/m"}, {"XDG_DATA_HOME", "/x"}},
       AppDirKind::Data,
       "/x/marqueline-beta"},
      {"empty override ignored",
       {{"MARQUELINE_DATA_DIR", ""}, {"XDG_DATA_HOME", "/x"}},
       AppDirKind::Data,
       "/x/marqueline-beta"},
      {"XDG with trailing slash",
       {{"XDG_STATE_HOME", "/x/"}},
       AppDirKind::State,
       "/x/marqueline-beta"},
      {"home fallback for cache",
       {{"HOME", "/home/u"}},
       AppDirKind::Cache,
       "/home/u/.cache/marqueline-beta"},
      {"relative XDG falls back to HOME",
       {{"XDG_CONFIG_HOME", "conf"}, {"HOME", "/home/u"}},
       AppDirKind::Config,
       "/home/u/.config/marqueline-beta"},
      {"HOME taken as it is",
       {{"HOME", "home"}},
       AppDirKind::State,
       "home/.local/state/marqueline-beta"},
      {"no HOME at all", {}, AppDirKind::Data, "/tmp/.local/share/marqueline-beta"},
      {"empty HOME", {{"HOME", ""}}, AppDirKind::Config, "/tmp/.config/marqueline-beta"},
      {"empty XDG and relative override",
       {{"XDG_CACHE_HOME", ""}, {"MARQUELINE_CACHE_DIR", "./c"}, {"HOME", "/h"}},
       AppDirKind::Cache,
       "/h/.cache/marqueline-beta"},
      {"each kind has its own variable",
       {{"MARQUELINE_STATE_DIR", "/s"}, {"MARQUELINE_CONFIG_DIR", "/c"}, {"HOME", "/h"}},
       AppDirKind::Config,
       "/c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app_dir_in(MapEnv(c.env), c.kind), fs::path(c.expected));
  }
}

TEST(AppDirs, ProcessEnvIgnoresTextThatIsNotUtf8) {
  ::setenv("MARQUELINE_STATE_DIR", "/bad\xff", 1);
  ::setenv("XDG_STATE_HOME", "/xdg", 1);
  EXPECT_EQ(app_dir(AppDirKind::State), fs::path("/xdg/marqueline-beta"));
  ::setenv("MARQUELINE_STATE_DIR", "/good", 1);
  EXPECT_EQ(app_dir(AppDirKind::State), fs::path("/good"));
  ::unsetenv("MARQUELINE_STATE_DIR");
  ::unsetenv("XDG_STATE_HOME");
}

TEST(AppDirs, LegacyFoldersAndTheLayoutUnderARoot) {
  MapEnv env(Vars{{"HOME", "/h"}, {"MARQUELINE_STATE_DIR", "/override"}, {"XDG_CONFIG_HOME", "/x"}});
  // The older release had no overrides of its own.
  EXPECT_EQ(legacy_app_dir_in(env, AppDirKind::State), fs::path("/h/.local/state/marqueline"));
  EXPECT_EQ(legacy_app_dir_in(env, AppDirKind::Config), fs::path("/x/marqueline"));
  MapEnv data(Vars{{"MARQUELINE_DATA_DIR", "/srv/m"}, {"XDG_DATA_HOME", "/d/"}});
  EXPECT_EQ(legacy_app_dir_in(data, AppDirKind::Data), fs::path("/d/marqueline"));
  EXPECT_EQ(app_dir_under("/r", AppDirKind::Cache), fs::path("/r/cache/marqueline-beta"));
  EXPECT_EQ(app_dir_under("/r", AppDirKind::State), fs::path("/r/state/marqueline-beta"));
  EXPECT_EQ(app_dir_under("/r", AppDirKind::Data), fs::path("/r/data/marqueline-beta"));
  EXPECT_EQ(app_dir_under("/r/", AppDirKind::Config), fs::path("/r/config/marqueline-beta"));
  // One override names the runtime folder for every name.
  MapEnv rt(Vars{{"MARQUELINE_RUNTIME_DIR", "rt"}});
  EXPECT_EQ(runtime_dir_named(rt, 1000, "marqueline"), fs::path("rt"));
  MapEnv none(Vars{});
  EXPECT_EQ(runtime_dir_named(none, 1000, "marqueline"), fs::path("/tmp/marqueline-1000"));
}

TEST(PrivateDirs, CreatesEveryMissingFolderOwnerOnly) {
  TempDir base;
  const mode_t old_umask = ::umask(0);  // a permissive umask must not widen them
  auto made = create_private_dirs(base.path / "a" / "b" / "c");
  ::umask(old_umask);
  ASSERT_TRUE(made.has_value()) << message(made.error());
  for (const auto& p : {base.path / "a", base.path / "a/b", base.path / "a/b/c"}) {
    EXPECT_EQ(mode_of(p), 0700u) << p;
  }
  // Existing folders are fine and stay as they were.
  fs::permissions(base.path / "a",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_TRUE(create_private_dirs(base.path / "a" / "b").has_value());
  EXPECT_EQ(mode_of(base.path / "a"), 0750u);

  std::ofstream(base.path / "file") << "x";
  auto blocked = create_private_dirs(base.path / "file");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().kind, FolderError::Kind::NotAFolder);
  auto under_file = create_private_dirs(base.path / "file" / "sub");
  ASSERT_FALSE(under_file.has_value());
  EXPECT_EQ(under_file.error().kind, FolderError::Kind::CreateFailed);
  EXPECT_NE(message(under_file.error()).find("file/sub"), std::string::npos);
}

TEST(PrivateDirs, SharedTmpFolderMustBeOursAndPrivate) {
  TempDir base;
  const fs::path fresh = base.path / "fresh";
  ASSERT_TRUE(claim_shared_tmp_dir(fresh).has_value());
  EXPECT_EQ(mode_of(fresh), 0700u);
  EXPECT_TRUE(claim_shared_tmp_dir(fresh).has_value()) << "our own folder is claimed again";

  const fs::path open = base.path / "open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const fs::path link = base.path / "link";
  fs::create_directory_symlink(fresh, link);
  const fs::path file = base.path / "file";
  std::ofstream(file) << "x";

  struct Case {
    fs::path path;
    FolderError::Kind kind;
  };
  std::vector<Case> cases = {
      {open, FolderError::Kind::OpenToOthers},
      {link, FolderError::Kind::Link},
      {file, FolderError::Kind::NotAFolder},
  };
  if (::geteuid() == 0) {
    const fs::path foreign = base.path / "foreign";
    fs::create_directory(foreign);
    fs::permissions(foreign, fs::perms::owner_all);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    cases.push_back({foreign, FolderError::Kind::NotOurs});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto r = claim_shared_tmp_dir(c.path);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(message(r.error()).back(), '.');
  }
}

TEST(PrivateDirs, RuntimeFolderIsPreparedWhereItIsNamed) {
  TempDir base;
  MapEnv with_override(Vars{{"MARQUELINE_RUNTIME_DIR", (base.path / "r" / "run").string()}});
  auto made = prepare_runtime_dir_with(with_override, ::getuid());
  ASSERT_TRUE(made.has_value()) << message(made.error());
  EXPECT_EQ(*made, base.path / "r" / "run");
  EXPECT_EQ(mode_of(*made), 0700u);

  MapEnv with_xdg(Vars{{"XDG_RUNTIME_DIR", base.path.string()}});
  made = prepare_runtime_dir_with(with_xdg, ::getuid());
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(*made, base.path / "marqueline-beta");
  EXPECT_EQ(mode_of(*made), 0700u);
}

TEST(PrivateDirs, TmpFallbackIsRefusedWhenSomeoneElseMadeIt) {
  // A uid of our own invention gives a /tmp name no real session uses.
  const uid_t fake_uid = 4000000000u - static_cast<uid_t>(::getpid());
  const fs::path fallback = "/tmp/marqueline-beta-" + std::to_string(fake_uid);
  std::error_code ec;
  fs::remove_all(fallback, ec);
  MapEnv none(Vars{});
  auto made = prepare_runtime_dir_with(none, fake_uid);
  ASSERT_TRUE(made.has_value()) << message(made.error());
  EXPECT_EQ(*made, fallback);
  EXPECT_EQ(mode_of(fallback), 0700u);

  fs::permissions(fallback, fs::perms::owner_all | fs::perms::group_all);
  auto refused = prepare_runtime_dir_with(none, fake_uid);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, FolderError::Kind::OpenToOthers);
  fs::remove_all(fallback, ec);

  fs::create_directory_symlink("/tmp", fallback);
  refused = prepare_runtime_dir_with(none, fake_uid);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, FolderError::Kind::Link);
  fs::remove(fallback, ec);
}

}  // namespace
}  // namespace base
