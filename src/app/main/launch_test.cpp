#include "app/main/launch.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/session/session.hpp"
#include "app/testing/sandbox.hpp"
#include "app/window/main_window.hpp"
#include "ui/shell/shell.hpp"

namespace app::main {
namespace {

namespace fs = std::filesystem;

TEST(NewSize, ParsesWidthXHeightWithinRange) {
  struct Case {
    const char* text;
    std::optional<NewSize> size;
  };
  const Case cases[] = {
      {"800x600", NewSize{800, 600}},
      {"1e3x1e3", NewSize{1000, 1000}},
      {"1x1000000", NewSize{1, 1000000}},
      {"0.5e1x12.25", NewSize{5, 12.25}},
      {"+800x600", NewSize{800, 600}},
      {"800X600", std::nullopt},
      {"0x600", std::nullopt},
      {"800x0", std::nullopt},
      {"0.99x600", std::nullopt},
      {"1000001x600", std::nullopt},
      {"800x600x7", std::nullopt},
      {" 800x600", std::nullopt},
      {"800x600 ", std::nullopt},
      {"800 x600", std::nullopt},
      {"infx600", std::nullopt},
      {"800xinf", std::nullopt},
      {"nanx600", std::nullopt},
      {"-800x600", std::nullopt},
      {"800x", std::nullopt},
      {"x600", std::nullopt},
      {"800", std::nullopt},
      {"", std::nullopt},
      {"1e400x600", std::nullopt},
      {"0x1p3x600", std::nullopt},
      {"++800x600", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_new_size(c.text), c.size);
  }
}

TEST(LaunchEnv, IsReadOnceAndRemoved) {
  struct Case {
    const char* non_unique;
    const char* new_size;
    bool expect_non_unique;
    std::optional<NewSize> expect_size;
  };
  const Case cases[] = {
      {"", "800x600", true, NewSize{800, 600}},
      {"1", "800X600", true, std::nullopt},
      {nullptr, "bad\xff", false, std::nullopt},
      {nullptr, nullptr, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.new_size ? c.new_size : "(unset)");
    if (c.non_unique) ::setenv("MARQUELINE_NON_UNIQUE", c.non_unique, 1);
    if (c.new_size) ::setenv("MARQUELINE_NEW_SIZE", c.new_size, 1);
    const LaunchEnv env = take_launch_env();
    EXPECT_EQ(env.non_unique, c.expect_non_unique);
    EXPECT_EQ(env.new_size, c.expect_size);
    EXPECT_EQ(std::getenv("MARQUELINE_NON_UNIQUE"), nullptr);
    EXPECT_EQ(std::getenv("MARQUELINE_NEW_SIZE"), nullptr);
  }
}

TEST(MainWindow, TitleNamesTheDocument) {
  EXPECT_EQ(ui::shell::window_title("Untitled", false), "Untitled — Marqueline");
  EXPECT_EQ(ui::shell::window_title("poster.mqli", false), "poster.mqli — Marqueline");
  EXPECT_EQ(ui::shell::window_title("poster", true), "● poster — Marqueline");
}

// The launch's file is opened into the session once the window is up: the
// session starts empty either way, and only without a file at the size asked.
TEST(StartSession, GivesTheNewSizeOnlyToADocumentWithoutAFile) {
  session::AutosaveConfig off;
  off.enabled = false;
  struct Case {
    const char* name;
    std::vector<std::string> files;
    bool sized;
  };
  const Case cases[] = {
      {"no file takes the size", {}, true},
      {"a file to open keeps its own", {"a.svg", "b.mqli"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = start_session(c.files, NewSize{1234, 567}, off);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->path(), std::nullopt);
    EXPECT_FALSE(s->unsaved());
    const auto& file = s->loaded_record().file;
    EXPECT_EQ(file.width == 1234 && file.height == 567, c.sized);
  }
}

TEST(StartSession, TellsOfEveryFileItDidNotOpenAndKeepsTheNameOfAMissingOne) {
  app::testing::Sandbox box;
  const fs::path a = box.root() / "a.mqli";
  session::AutosaveConfig off;
  off.enabled = false;
  ASSERT_EQ(session::Session::new_document(off)->save(a, session::SaveMode::Refuse).kind,
            session::SaveOutcome::Kind::Saved);
  std::ofstream(box.root() / "broken.mqli") << "{";
  const fs::path missing = box.root() / "poster.mqli";
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> messages;
    std::optional<fs::path> path;
  };
  const Case cases[] = {
      // A file that exists opens into the session once the window is up.
      {"one file", {a.string()}, {}, std::nullopt},
      {"three files: the first, and the others named",
       {a.string(), (box.root() / "b.mqli").string(), "c.png"},
       {"Opened a.mqli only; not opened: b.mqli, c.png."},
       std::nullopt},
      {"a missing file keeps its name",
       {missing.string()},
       {"\u201cposter.mqli\u201d was not found."},
       missing},
      {"an unreadable file is the loader's to report",
       {(box.root() / "broken.mqli").string()},
       {},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StartNotice> notices;
    auto s = start_session(c.files, std::nullopt, off, &notices);
    ASSERT_NE(s, nullptr);
    std::vector<std::string> messages;
    for (const StartNotice& n : notices) {
      messages.push_back(n.message);
      EXPECT_FALSE(n.detail.empty());
    }
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(s->path(), c.path);
    EXPECT_FALSE(s->unsaved());
  }
  // Save writes the missing file under the name given.
  auto s = start_session({missing.string()}, std::nullopt, off);
  EXPECT_EQ(session::title_from_path(*s->path()), "poster");
  EXPECT_EQ(s->save(std::nullopt, session::SaveMode::Refuse).kind,
            session::SaveOutcome::Kind::Saved);
  EXPECT_TRUE(fs::exists(missing));
}

TEST(PruneCaptures, KeepsTheTwentyNewestAndWhatIsNotThirtyDaysOld) {
  app::testing::Sandbox box;
  const fs::path folder = box.root() / "captures";
  fs::create_directories(folder);
  const std::int64_t now = 2'000'000'000;
  constexpr std::int64_t kDay = 86'400;
  // 25 entries: the 20 newest are an hour apart; then one exactly 30 days
  // old, then four older ones.
  std::vector<std::pair<std::string, std::int64_t>> entries;
  for (int i = 0; i < 20; ++i) entries.emplace_back("new" + std::to_string(i), now - 3600 * i);
  entries.emplace_back("edge", now - 30 * kDay);
  for (int i = 0; i < 4; ++i)
    entries.emplace_back("old" + std::to_string(i), now - (31 + i) * kDay);
  for (const auto& [name, mtime] : entries) {
    std::ofstream(folder / name) << "x";
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), times, 0), 0);
  }
  prune_captures(folder, now);
  for (const auto& [name, mtime] : entries) {
    EXPECT_EQ(fs::exists(folder / name), !name.starts_with("old")) << name;
  }
  prune_captures(box.root() / "missing", now);  // no folder: nothing to do
}

}  // namespace
}  // namespace app::main
