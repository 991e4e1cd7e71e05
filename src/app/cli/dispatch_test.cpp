#include "app/cli/dispatch.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstring>

#include "agent/paths.hpp"
#include "app/testing/sandbox.hpp"

namespace app::cli {
namespace {

using namespace app::testing;

// Written out here, not built the way the program builds it.
constexpr std::string_view kUsage =
    "Usage: marqueline-beta [FILE...]\n"
    "       marqueline-beta <command> [args]\n"
    "\n"
    "With no command, opens the first file (or a new document) in Marqueline's window\n"
    "and names the other files, which it does not open.\n"
    "\n"
    "Commands:\n"
    "  agent <method> [JSON]   Call an agent method; `agent --help` lists them.\n"
    "  --mcp                   Serve the agent methods as an MCP server on stdio.\n"
    "  status [--follow]       Print what Marqueline is doing, as JSON.\n"
    "  island <verb>           Desktop commands: mode, activity, new and more.\n"
    "  setup                   Check and set up Tarnhol integration and helpers.\n"
    "  design <verb>           Design mode: inspect and restyle the desktop and apps.\n"
    "  desk [show|window|toggle|hide]\n"
    "                          Open the Desk canvas.\n"
    "  daemon [start|stop|status]\n"
    "                          Run Marqueline in the background (also: --daemon).\n"
    "  reset                   Turn design mode off and restore keys and workspaces.\n"
    "\n"
    "Options:\n"
    "  -h, --help              Print this help and exit.\n"
    "  -V, --version           Print the version and exit.\n"
    "  --daemon [FILE...]      Start the app in the background, with no window.\n"
    "\n"
    "Run `marqueline-beta <command> --help` for a command's own help.\n";

struct PrintCase {
  std::vector<std::string> args;
  std::string_view out;
};

TEST(CommandLine, HelpAndVersionPrintTheirTextsAndSucceed) {
  Sandbox sandbox;
  const PrintCase cases[] = {
      {{"--help"}, kUsage},
      {{"-h"}, kUsage},
      {{"-h", "anything", "--daemon"}, kUsage},
      {{"--version"}, "marqueline-beta 0.2.3-beta.5\n"},
      {{"-V", "extra"}, "marqueline-beta 0.2.3-beta.5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const auto r = sandbox.run(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(CommandLine, VerbsOfLaterSubsystemsSayTheyAreMissing) {
  Sandbox sandbox;
  for (const char* verb :
       {"setup", "design", "island", "status", "desk", "reset", "daemon"}) {
    SCOPED_TRACE(verb);
    const auto r = sandbox.run({verb, "--help"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, fmt::format("“{}” is not available in this build.\n", verb));
  }
}

TEST(CommandLine, DaemonFlagLeavesWhenAnInstanceAnswers) {
  Sandbox sandbox;
  const auto socket_path = sandbox.xdg_runtime_dir() / "marqueline-beta.sock";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);

  // A document name before the flag is not passed on either.
  const auto start = std::chrono::steady_clock::now();
  const auto r = sandbox.run({"drawing.mqli", "--daemon"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");

  ::fcntl(listener, F_SETFL, O_NONBLOCK);
  const int conn = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(conn, 0) << "the program never connected";
  char buf[16];
  EXPECT_EQ(::read(conn, buf, sizeof buf), 0) << "something was sent to the instance";
  ::close(conn);
  ::close(listener);
}

}  // namespace
}  // namespace app::cli
