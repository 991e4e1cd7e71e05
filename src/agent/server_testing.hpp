#pragma once

// Test support (header only): a blocking client of the agent socket, and a
// stand-in for the window's thread that answers handed-off requests.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "agent/server.hpp"

namespace agent::testing {

class Client {
 public:
  explicit Client(const std::filesystem::path& path, int timeout_s = 20) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    timeval tv{timeout_s, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  [[nodiscard]] bool connected() const { return connected_; }
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // The next line without its LF; none at end of stream or time-out.
  std::optional<std::string> line() {
    while (true) {
      if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string out = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return out;
      }
      char chunk[65536];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Whether the server closed its side (nothing more comes).
  bool closed() {
    if (!buffer_.empty()) return false;
    char c;
    return ::recv(fd_, &c, 1, 0) == 0;
  }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

// Answers every handed-off request on a thread of its own, as the window
// does on its main loop: through the server's drain.
class FakeApp {
 public:
  using Handler = std::function<void(server::AgentRequest&)>;
  explicit FakeApp(Handler handler) : handler_(std::move(handler)) {}
  ~FakeApp() { stop(); }

  std::function<void()> waker() {
    return [this] {
      {
        std::lock_guard lock(mutex_);
        woken_ = true;
      }
      cv_.notify_one();
    };
  }
  void run(server::AgentServer& server) {
    thread_ = std::thread([this, &server] {
      while (!stopping_) {
        {
          std::unique_lock lock(mutex_);
          cv_.wait_for(lock, std::chrono::milliseconds(50), [&] { return woken_ || stopping_.load(); });
          woken_ = false;
        }
        server.drain([&](server::AgentRequest r) { handler_(r); });
      }
    });
  }
  void stop() {
    stopping_ = true;
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  Handler handler_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace agent::testing
