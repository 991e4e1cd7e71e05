#include "app/browser/downloads.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "base/app_dirs_testing.hpp"

namespace app::browser {
namespace {

// Sets or removes a variable for the test's duration.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
    g_reload_user_special_dirs_cache();
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DownloadsDir, TheDesktopsFolderElseHomeElseTmp) {
  base::testing::TempDir dir("mql-downloads");
  const std::filesystem::path config = dir.path / "config";
  std::filesystem::create_directories(config);
  EnvVar xdg("XDG_CONFIG_HOME", config.string());

  {
    EnvVar home("HOME", (dir.path / "home").string());
    g_reload_user_special_dirs_cache();
    EXPECT_EQ(downloads_dir(), dir.path / "home" / "Downloads");
  }
  {
    EnvVar home("HOME", std::nullopt);
    g_reload_user_special_dirs_cache();
    EXPECT_EQ(downloads_dir(), std::filesystem::path("/tmp/Downloads"));
  }
  std::ofstream(config / "user-dirs.dirs")
      << "XDG_DOWNLOAD_DIR=\"" << (dir.path / "Fetched").string() << "\"\n";
  g_reload_user_special_dirs_cache();
  EXPECT_EQ(downloads_dir(), dir.path / "Fetched");
}

}  // namespace
}  // namespace app::browser
