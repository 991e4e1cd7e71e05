#include "app/main/launch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>

#include "app/window/main_window.hpp"

namespace app::main {
namespace {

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
  EXPECT_EQ(window::window_title(window::kUntitledName), "Untitled — Marqueline");
  EXPECT_EQ(window::window_title("poster.mqli"), "poster.mqli — Marqueline");
}

}  // namespace
}  // namespace app::main
