#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main/window_process.hpp"
#include "app/testing/private_session.hpp"
#include "app/testing/sandbox.hpp"

namespace app::main {
namespace {

using namespace app::testing;
namespace process = base::process;

constexpr const char* kTitle = "Untitled \u2014 Marqueline";

TEST(WindowProcessWindows, ASecondProcessOpensItsOwnWindowBesideTheFirst) {
  PrivateDisplay display;
  PrivateBus bus;
  ASSERT_TRUE(display.ok()) << "Xvfb did not start";
  ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
  Sandbox sandbox;
  const std::vector<std::string> session{"GSK_RENDERER=cairo", "DISPLAY=" + display.name(),
                                         "DBUS_SESSION_BUS_ADDRESS=" + bus.address()};
  const auto ours = [&] {
    std::vector<WindowInfo> out;
    for (WindowInfo& w : display.shown_windows()) {
      if (w.title == kTitle) out.push_back(std::move(w));
    }
    return out;
  };

  process::Command first_command = sandbox.command({}, session);
  first_command.stdout_mode = process::Stdio::Null;
  first_command.stderr_mode = process::Stdio::Null;
  auto first = process::spawn(first_command);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(eventually([&] { return ours().size() == 1; }));
  ASSERT_TRUE(eventually([&] { return bus.name_has_owner(kApplicationId); }));

  // The command as the window builds it, run in the sandbox's environment:
  // what it adds is the two variables.
  process::Command command = window_process_command(kBinary, std::nullopt, NewSize{640, 480});
  std::vector<std::string> env = sandbox.env();
  for (const std::string& entry : session) {
    process::set_env(env, entry.substr(0, entry.find('=')), entry.substr(entry.find('=') + 1));
  }
  for (const std::string& entry : *command.env) {
    if (entry.starts_with("MARQUELINE_NON_UNIQUE=") || entry.starts_with("MARQUELINE_NEW_SIZE=")) {
      env.push_back(entry);
    }
  }
  ASSERT_EQ(env.size(), sandbox.env().size() + session.size() + 2);
  command.env = std::move(env);
  command.stdout_mode = process::Stdio::Null;
  command.stderr_mode = process::Stdio::Null;
  ASSERT_EQ(start_window_process(command), std::nullopt);

  // A unique launch would only have brought the first window forward.
  EXPECT_TRUE(eventually([&] { return ours().size() == 2; }));
  EXPECT_TRUE(first->running());

  for (const WindowInfo& w : ours()) display.request_close(w.id);
  EXPECT_TRUE(eventually([&] { return ours().empty(); }));
}

}  // namespace
}  // namespace app::main
