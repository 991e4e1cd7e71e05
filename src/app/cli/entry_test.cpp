#include "app/cli/entry.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace app::main {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "mql-entry-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

sockaddr_un address_of(const fs::path& p) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, p.c_str(), p.native().size());
  return addr;
}

// A listening socket at `path` with the given backlog; -1 on failure.
int listen_at(const fs::path& path, int backlog) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un addr = address_of(path);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Connects without blocking until the listener's queue refuses more; returns
// the queued client ends.
std::vector<int> fill_queue(const fs::path& path) {
  std::vector<int> clients;
  const sockaddr_un addr = address_of(path);
  for (int i = 0; i < 64; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      break;
    }
    clients.push_back(fd);
  }
  return clients;
}

TEST(DaemonConnect, NeverHangs) {
  TempDir dir;
  // A listener whose accept queue is full: a blocking connect waits forever.
  const fs::path full = dir.path / "full.sock";
  const int full_fd = listen_at(full, 0);
  ASSERT_GE(full_fd, 0);
  const std::vector<int> queued = fill_queue(full);
  ASSERT_FALSE(queued.empty());

  // A listener that never accepts but has room: the connection is made, and
  // a made connection of our own user is a running instance.
  const fs::path idle = dir.path / "idle.sock";
  const int idle_fd = listen_at(idle, 16);
  ASSERT_GE(idle_fd, 0);

  // Paths that are no socket, or a socket no one listens on.
  const fs::path plain = dir.path / "plain";
  std::ofstream(plain) << "not a socket";
  const fs::path fifo = dir.path / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path stale = dir.path / "stale.sock";
  ::close(listen_at(stale, 1));

  const std::pair<fs::path, bool> cases[] = {
      {full, false},
      {idle, true},
      {plain, false},
      {fifo, false},
      {dir.path, false},
      {stale, false},
      {dir.path / "missing.sock", false},
      {fs::path(std::string(200, 'x')), false},
      {fs::path(), false},
  };
  for (const auto& [path, expected] : cases) {
    auto check = std::async(std::launch::async,
                            [p = path] { return instance_answers(p, std::chrono::seconds(1)); });
    if (check.wait_for(2s) != std::future_status::ready) {
      ADD_FAILURE() << path << ": the check still waits after 2 s";
      // Closing the listener ends a connect blocked on it.
      ::close(full_fd);
      ::close(idle_fd);
      check.wait();
      return;
    }
    EXPECT_EQ(check.get(), expected) << path;
  }
  for (int fd : queued) ::close(fd);
  ::close(full_fd);
  ::close(idle_fd);
}

}  // namespace
}  // namespace app::main
