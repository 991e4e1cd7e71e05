// Editing a text in the real program: keys through the window's own key
// order, the result read back from the saved file.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/private_session.hpp"
#include "app/testing/sandbox.hpp"
#include "base/process.hpp"

namespace app {
namespace {

using namespace testing;
namespace process = base::process;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(TextEditInTheProgram, TypeToolReturnEscapeSaveUndoAndClipboard) {
  PrivateDisplay display;
  PrivateBus bus;
  ASSERT_TRUE(display.ok()) << "Xvfb did not start";
  ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
  Sandbox sandbox;
  const auto file = sandbox.root() / "hello.mqli";
  std::ofstream(file)
      << R"({"background":"#ffffffff","format":"marqueline","guides":[],"height":400,"objects":[)"
         R"({"id":"00000000-0000-4000-8000-00000000000a","kind":"layer","name":"L"},)"
         R"({"id":"00000000-0000-4000-8000-0000000000b2","kind":"text","name":"T",)"
         R"("parent":"00000000-0000-4000-8000-00000000000a",)"
         R"("text":{"alignment":"left","family":"Sans Serif","size":24,"string":"Kept",)"
         R"("style":"Regular"},"transform":[1,0,0,1,50,60]}],"version":5,"width":400})";
  auto command = sandbox.command(
      {file.string()}, {"GSK_RENDERER=cairo", "MARQUELINE_NON_UNIQUE=1",
                        "DISPLAY=" + display.name(), "DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
  command.stdout_mode = process::Stdio::Null;
  command.stderr_mode = process::Stdio::Null;
  auto child = process::spawn(command);
  ASSERT_TRUE(child.has_value());
  std::optional<WindowInfo> shown;
  ASSERT_TRUE(eventually([&] { return (shown = display.shown_document_window()).has_value(); })) << sandbox.read_log();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto xdotool = [&](std::vector<std::string> args) {
    process::Command c;
    c.program = "xdotool";
    c.args = std::move(args);
    std::vector<std::string> env = process::current_environment();
    process::set_env(env, "DISPLAY", display.name());
    c.env = std::move(env);
    c.time_limit = std::chrono::seconds(10);
    const auto out = process::run(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return out && out->success();
  };
  const std::string id = std::to_string(shown->id);
  ASSERT_TRUE(xdotool({"windowfocus", "--sync", id}));
  // A new text with the Type tool: a press, typing, Escape.
  ASSERT_TRUE(xdotool({"key", "t"}));
  ASSERT_TRUE(xdotool({"mousemove", "--window", id, std::to_string(shown->width / 2),
                       std::to_string(shown->height / 2)}));
  ASSERT_TRUE(xdotool({"click", "1"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "40", "Hello"}));
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  // Still selected: Return edits it again with the caret at its end.
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "40", " world"}));
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  ASSERT_TRUE(xdotool({"key", "ctrl+s"}));
  EXPECT_TRUE(eventually(
      [&] { return read_file(file).find(R"("string":"Hello world")") != std::string::npos; },
      std::chrono::seconds(10)))
      << read_file(file) << sandbox.read_log();
  if (read_file(file).find("Hello world") == std::string::npos) {
    child->kill_group(SIGTERM);
    return;
  }
  ASSERT_TRUE(xdotool({"key", "ctrl+z"}));
  ASSERT_TRUE(xdotool({"key", "ctrl+s"}));
  EXPECT_TRUE(eventually(
      [&] { return read_file(file).find(R"("string":"Hello worl")") != std::string::npos; },
      std::chrono::seconds(10)))
      << "one undo takes back the last character only: " << read_file(file);

  // The desktop clipboard: Ctrl+V inserts what xclip put there, Ctrl+C of a
  // selection gives it back to xclip.
  const auto clip = [&](std::vector<std::string> args) {
    process::Command c;
    c.program = "xclip";
    c.args = std::move(args);
    std::vector<std::string> env = process::current_environment();
    process::set_env(env, "DISPLAY", display.name());
    c.env = std::move(env);
    c.time_limit = std::chrono::seconds(10);
    const auto out = process::run(c);
    return out && out->success() ? std::optional<std::string>(out->out) : std::nullopt;
  };
  const auto pasted = sandbox.root() / "pasted.txt";
  std::ofstream(pasted) << "!?";
  ASSERT_TRUE(clip({"-selection", "clipboard", "-i", pasted.string()}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(xdotool({"key", "ctrl+v"}));
  ASSERT_TRUE(xdotool({"key", "ctrl+a"}));
  ASSERT_TRUE(xdotool({"key", "ctrl+c"}));
  EXPECT_TRUE(eventually(
      [&] { return clip({"-selection", "clipboard", "-o"}) == std::optional<std::string>("Hello worl!?"); },
      std::chrono::seconds(10)))
      << clip({"-selection", "clipboard", "-o"}).value_or("<none>");
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  ASSERT_TRUE(xdotool({"key", "ctrl+s"}));
  EXPECT_TRUE(eventually(
      [&] { return read_file(file).find(R"("string":"Hello worl!?")") != std::string::npos; },
      std::chrono::seconds(10)))
      << read_file(file);
  display.request_close(shown->id);
  EXPECT_TRUE(eventually([&] {
    auto polled = child->try_wait();
    return polled && *polled;
  }));
}

}  // namespace
}  // namespace app
