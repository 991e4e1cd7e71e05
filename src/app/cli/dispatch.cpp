#include "app/cli/dispatch.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace app::cli {
namespace {

struct UsageLine {
  std::string_view synopsis;
  std::string_view description;
};

constexpr std::array<UsageLine, 9> kCommands{{
    {"agent <method> [JSON]", "Call an agent method; `agent --help` lists them."},
    {"--mcp", "Serve the agent methods as an MCP server on stdio."},
    {"status [--follow]", "Print what Marqueline is doing, as JSON."},
    {"island <verb>", "Desktop commands: mode, activity, new and more."},
    {"setup", "Check and set up Tarnhol integration and helpers."},
    {"design <verb>", "Design mode: inspect and restyle the desktop and apps."},
    {"desk [show|window|toggle|hide]", "Open the Desk canvas."},
    {"daemon [start|stop|status]", "Run Marqueline in the background (also: --daemon)."},
    {"reset", "Turn design mode off and restore keys and workspaces."},
}};

constexpr std::array<UsageLine, 3> kOptions{{
    {"-h, --help", "Print this help and exit."},
    {"-V, --version", "Print the version and exit."},
    {"--daemon [FILE...]", "Start the app in the background, with no window."},
}};

// Descriptions start in column 27; a synopsis too long for that gets its
// description on the next line.
constexpr std::size_t kDescriptionColumn = 26;

void append_entry(std::string& out, const UsageLine& line) {
  const std::size_t used = 2 + line.synopsis.size();
  out += "  ";
  out += line.synopsis;
  if (used < kDescriptionColumn) {
    out.append(kDescriptionColumn - used, ' ');
  } else {
    out += '\n';
    out.append(kDescriptionColumn, ' ');
  }
  out += line.description;
  out += '\n';
}

// The verbs whose subsystems are not part of this build.
constexpr std::array<std::string_view, 6> kWaitingVerbs{"desk",   "reset",  "status",
                                                        "island", "design", "daemon"};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string usage_text() {
  std::string out;
  out += fmt::format("Usage: {} [FILE...]\n", kProgramName);
  out += fmt::format("       {} <command> [args]\n", kProgramName);
  out +=
      "\nWith no command, opens the first file (or a new document) in Marqueline's window\n"
      "and names the other files, which it does not open.\n";
  out += "\nCommands:\n";
  for (const auto& line : kCommands) append_entry(out, line);
  out += "\nOptions:\n";
  for (const auto& line : kOptions) append_entry(out, line);
  out += fmt::format("\nRun `{} <command> --help` for a command's own help.\n", kProgramName);
  return out;
}

std::string unavailable_message(std::string_view verb) {
  return fmt::format("“{}” is not available in this build.", verb);
}

int report_unavailable(std::string_view verb) {
  (void)write_all(STDERR_FILENO, unavailable_message(verb) + "\n");
  return 2;
}

bool is_verb(std::string_view first) {
  static constexpr std::string_view kOthers[] = {"-h",    "--help", "-V",   "--version",
                                                 "setup", "--mcp",  "agent"};
  return std::find(std::begin(kOthers), std::end(kOthers), first) != std::end(kOthers) ||
         std::find(kWaitingVerbs.begin(), kWaitingVerbs.end(), first) != kWaitingVerbs.end();
}

std::optional<int> dispatch(std::span<const std::string> args) {
  if (args.empty()) return std::nullopt;
  const std::string_view first = args.front();
  if (first == "-h" || first == "--help") {
    // A closed or full standard output is the reader's problem, not a failure
    // to print help.
    (void)write_all(STDOUT_FILENO, usage_text());
    return 0;
  }
  if (first == "-V" || first == "--version") {
    (void)write_all(STDOUT_FILENO, fmt::format("{}\n", kVersionLine));
    return 0;
  }
  for (const auto verb : kWaitingVerbs) {
    if (first == verb) return report_unavailable(verb);
  }
  return std::nullopt;
}

}  // namespace app::cli
