#include "app/facade/recent_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/app_dirs_testing.hpp"
#include "suite/settings/store.hpp"

namespace app::facade {
namespace {

namespace store = suite::settings::store;

std::vector<std::string> recent(const std::filesystem::path& folder) {
  const auto value = store::get_value(folder, kRecentFilesKey);
  if (!value) return {};
  const auto* list = std::get_if<std::vector<std::string>>(&value->value);
  return list ? *list : std::vector<std::string>{"(not a list)"};
}

TEST(RecentFiles, TenNewestFirstEachOnce) {
  base::testing::TempDir dir("mql-recent");
  remember_recent_file(dir.path, "/d/a.mqli");
  remember_recent_file(dir.path, "/d/b.mqli");
  remember_recent_file(dir.path, "/d/a.mqli");
  EXPECT_EQ(recent(dir.path), (std::vector<std::string>{"/d/a.mqli", "/d/b.mqli"}));
  remember_recent_file(dir.path, "/d/a.mqli");
  EXPECT_EQ(recent(dir.path), (std::vector<std::string>{"/d/a.mqli", "/d/b.mqli"}));

  for (int i = 0; i < 10; ++i) remember_recent_file(dir.path, "/d/" + std::to_string(i) + ".mqli");
  const std::vector<std::string> files = recent(dir.path);
  ASSERT_EQ(files.size(), 10u);
  EXPECT_EQ(files.front(), "/d/9.mqli");
  EXPECT_EQ(files.back(), "/d/0.mqli") << "the eleventh pushed the oldest out";
}

TEST(RecentFiles, AValueThatIsNoListStartsAFreshOne) {
  base::testing::TempDir dir("mql-recent");
  ASSERT_TRUE(store::set_value(dir.path, kRecentFilesKey, store::SettingValue{std::int64_t{3}}));
  remember_recent_file(dir.path, "/d/a.mqli");
  EXPECT_EQ(recent(dir.path), std::vector<std::string>{"/d/a.mqli"});
}

TEST(RecentFiles, AFailedWriteIsReported) {
  base::testing::TempDir dir("mql-recent");
  // A file where the settings folder should be.
  const std::filesystem::path blocked = dir.path / "file";
  std::ofstream(blocked) << "x";
  testing::internal::CaptureStderr();
  remember_recent_file(blocked / "config", "/d/a.mqli");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("marqueline-beta: recent files not saved: ", 0), 0u) << err;
}

}  // namespace
}  // namespace app::facade
