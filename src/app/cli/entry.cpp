#include "app/cli/entry.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "agent/client.hpp"
#include "agent/mcp/mcp.hpp"
#include "agent/paths.hpp"
#include "app/cli/agent_verb.hpp"
#include "app/cli/dispatch.hpp"
#include "app/cli/gl.hpp"
#include "base/release_later.hpp"
#include "app/log/log.hpp"
#include "app/main/launch.hpp"
#include "commands/text_measure.hpp"
#include "ui/canvas/measure_text.hpp"

namespace app::main {

bool instance_answers(const std::filesystem::path& socket_path, std::chrono::milliseconds limit) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& path = socket_path.native();
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());

  // Non-blocking: a listener whose accept queue is full would otherwise hold
  // a blocking connect for as long as it pleases.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  if (!answers && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, static_cast<int>(limit.count()));
    } while (ready < 0 && errno == EINTR);
    int err = 0;
    socklen_t err_len = sizeof err;
    answers = ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &err_len) == 0 && err == 0;
  }
  if (answers) {
    // A listener of another user (possible for the /tmp fallback) does not
    // count.
    ucred peer{};
    socklen_t len = sizeof peer;
    answers = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::getuid();
  }
  ::close(fd);
  return answers;
}


int main(int argc, char** argv) {
  base::free_small_blocks_at_once();
  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);

  if (!args.empty() && args.front() == "--gl-probe") {
    return gl::probe_child(args.size() > 1 && args[1] == gl::kDriverFilesFlag);
  }

  log::init(agent::app_dir(agent::AppDirKind::State));

  // The socket's clients open no display: no GL check for them.
  if (!args.empty() && args.front() == "agent") {
    // A reader that went away loses the answer; it does not kill us.
    (void)std::signal(SIGPIPE, SIG_IGN);
    auto client = agent::client::Client::from_env();
    const bool failed = cli::run_agent(std::span<const std::string>(args).subspan(1), client,
                                       std::cout, std::cerr, std::cin);
    return failed ? 1 : 0;
  }
  if (!args.empty() && args.front() == "--mcp") {
    auto client = agent::client::Client::from_env();
    return agent::mcp::serve(STDIN_FILENO, STDOUT_FILENO, client);
  }
  // Works even when the file was replaced or removed since we started.
  gl::Check gl_check = gl::Check::begin("/proc/self/exe", gl::cache_file());

  if (!args.empty() && cli::is_verb(args.front())) {
    // A verb and whatever it starts see the settled renderer.
    (void)gl_check.settle();
    const std::string& first = args.front();
    if (first == "setup") return cli::report_unavailable(first);
    if (auto code = cli::dispatch(args)) return *code;
  }

  (void)commands::set_text_measure(ui::canvas::measure_text);

  LaunchParams params;
  if (std::find(args.begin(), args.end(), "--daemon") != args.end()) {
    // Already running: nothing is passed on, not even files.
    if (instance_answers(agent::socket_path(), std::chrono::seconds(1))) return 0;
    params.daemon = true;
  }
  for (const auto& a : args) {
    if (!a.starts_with("--")) params.files.push_back(a);
  }
  const LaunchEnv launch_env = take_launch_env();
  params.new_size = launch_env.new_size;
  return run_application(std::move(params), launch_env.non_unique,
                         [&gl_check] { (void)gl_check.settle_without_waiting(); });
}

}  // namespace app::main
