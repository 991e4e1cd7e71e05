#pragma once

// The caller's side of the agent socket: one blocking connection, made on the
// first call and kept while it stays healthy, with the hello said on every
// connection it opens when configured to. Every failure to reach the program
// is a ToolError with code -32003 and a sentence a person can act on.
// One caller on one thread.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "agent/wire.hpp"

namespace agent::client {

enum class ClientRole : std::uint8_t { Person, Agent };

// The time limits the callers give a call: each single read waits at most this.
inline constexpr std::chrono::seconds kCallTimeout{120};
inline constexpr std::chrono::seconds kHelloTimeout{5};

class Client {
 public:
  // No hello, the owner of the listener must be this user.
  explicit Client(std::filesystem::path socket_path);
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The `agent` command line: a hello as an agent only when
  // MARQUELINE_AGENT_TOKEN is set and not empty, with that token.
  [[nodiscard]] static Client from_env();
  // Always greets as an agent; the token when MARQUELINE_AGENT_TOKEN holds one.
  void load_token();
  // Greets with `role` and, when given, `token` on every new connection.
  void set_hello(ClientRole role, std::optional<std::string> token);

  // Whose listener to talk to (the tests name another user's).
  void set_expected_owner(uid_t uid) { owner_ = uid; }

  // Sends one request and waits for its answer: the result object (an empty
  // object when the result is missing or not an object) or the error.
  // `params` none leaves them out of the request.
  [[nodiscard]] std::expected<nlohmann::json, ToolError> call(
      std::string_view method, const std::optional<nlohmann::json>& params,
      std::chrono::nanoseconds timeout = kCallTimeout);

  [[nodiscard]] const std::filesystem::path& socket_path() const { return path_; }
  [[nodiscard]] bool connected() const { return fd_ >= 0; }

 private:
  std::optional<ToolError> connect(std::string_view method, std::chrono::nanoseconds timeout);
  void say_hello();
  void drop();
  // The next complete line in the buffer, without its LF; none when there is none.
  std::optional<std::string_view> next_buffered_line();

  std::filesystem::path path_;
  int fd_ = -1;
  std::string buffer_;
  std::size_t head_ = 0;       // consumed bytes at the front of buffer_
  std::size_t scanned_ = 0;    // bytes from head_ known to hold no LF
  bool hello_ = false;
  ClientRole role_ = ClientRole::Person;
  std::optional<std::string> token_;
  uid_t owner_;
  std::uint64_t next_id_ = 1;
};

// The socket's error sentences.
[[nodiscard]] ToolError not_running(const std::filesystem::path& socket_path);
[[nodiscard]] ToolError closed_before_answering();
[[nodiscard]] ToolError no_answer_in_time(std::string_view method);
[[nodiscard]] ToolError listener_of_another_user(const std::filesystem::path& socket_path);

}  // namespace agent::client
