#pragma once

// The agent socket server: a Unix stream socket private to the user, served
// by one thread ("mql-agent-socket") that frames JSON-RPC lines, answers the
// session methods itself and hands every other method to the window's
// thread, which takes them from the request channel (`drain`) and answers
// each through its reply.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/events.hpp"
#include "agent/signal.hpp"
#include "agent/wire.hpp"
#include "base/channel.hpp"

namespace agent::server {

// Lines longer than this without a newline close the connection.
inline constexpr std::size_t kMaxPending = 67108864;
inline constexpr std::size_t kReadBuffer = 65536;
// Partial lines of all connections stay under this many bytes (give or take
// one short read per connection).
inline constexpr std::size_t kPendingBudget = 268435456;
// What one request may take in memory once parsed; past it the request is
// refused unparsed.
inline constexpr std::size_t kRequestBudget = 100663296;
// Answers made and not yet taken by their clients, all connections
// together: past it the window leaves further requests queued.
inline constexpr std::size_t kOutputBudget = 268435456;

namespace detail {
struct ReplyState;
struct Output;
}

// The one answer to a handed-off request. Dropping it unanswered answers
// "The app dropped the request.". Sending writes the answer's line at once,
// on the sender's thread, so the value is freed there and the socket thread
// only copies bytes.
class Reply {
 public:
  explicit Reply(std::shared_ptr<detail::ReplyState> state) : state_(std::move(state)) {}
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&& o) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();
  void send(Outcome outcome);
  // Whether the client hung up while the request waited: nobody would read
  // the answer.
  [[nodiscard]] bool abandoned() const;

 private:
  std::shared_ptr<detail::ReplyState> state_;
};

struct AgentRequest {
  std::string method;
  nlohmann::json params;
  Reply reply;
  bool is_agent = false;
  bool launched = false;
};

// The launch tokens of the agent runs the window started.
class Tokens {
 public:
  void add(std::string token);
  [[nodiscard]] bool contains(std::string_view token) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> tokens_;
};

struct StartOptions {
  // Called on the server thread after a request went into the channel.
  std::function<void()> waker;
  // One line for the application log ("WARN").
  std::function<void(std::string_view)> warn;
  // The user whose connections are served; the process's real user when none.
  std::optional<uid_t> user;
  // A connection that completes no request for this long is closed, unless
  // it follows the status or the events and has no partial line.
  std::chrono::milliseconds idle_timeout{std::chrono::minutes(2)};
  // A client that takes no byte of its answer for this long is closed.
  std::chrono::milliseconds write_timeout{std::chrono::seconds(10)};
  // At most this many connections at once; 0: as many as the descriptor
  // limit allows after the program's own reserve.
  std::size_t max_connections = 0;
  // Answers made and not yet taken by their clients, all connections together.
  std::size_t output_budget = kOutputBudget;
};

struct Runtime;

class AgentServer {
 public:
  // Refuses when another instance answers at `path`, or when the path holds
  // something other than a socket of this user. The texts are the reasons
  // the caller logs after "no agent socket: ".
  [[nodiscard]] static std::expected<std::unique_ptr<AgentServer>, std::string> start(
      const std::filesystem::path& path, StartOptions options);
  // Stops the thread (connections close unanswered) and removes the socket.
  ~AgentServer();
  AgentServer(const AgentServer&) = delete;
  AgentServer& operator=(const AgentServer&) = delete;

  // The requests waiting now go to `handler`, in the order sent (those whose
  // client hung up are dropped unseen), while the
  // answers not yet taken by their clients stay within kOutputBudget; the
  // rest wait until clients take their answers (the waker runs again then).
  // Stops at `until` (checked between requests): true when it stopped there
  // with requests left.
  bool drain(
      const std::function<void(AgentRequest)>& handler,
      std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max());
  // The window stops taking requests: methods handed over answer
  // "Marqueline is shutting down.".
  void close_requests() { requests_->close(); }

  void add_launch_token(std::string token) { tokens_->add(std::move(token)); }
  // The window's answer to "status_get": the socket answers the status
  // from it and pushes it to the followers when it differs from the last.
  void publish_status(nlohmann::json status);
  // How many connections are served at once.
  [[nodiscard]] std::size_t connection_limit() const;
  [[nodiscard]] const std::shared_ptr<events::EventHub>& events() const { return hub_; }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  AgentServer() = default;

  std::filesystem::path path_;
  std::optional<base::Receiver<AgentRequest>> requests_;
  // Taken by a drain that ran out of time: the next drain's first.
  std::optional<AgentRequest> held_;
  std::shared_ptr<Tokens> tokens_;
  std::shared_ptr<ChangeSignal> status_;
  std::shared_ptr<events::EventHub> hub_;
  std::shared_ptr<detail::Output> output_;
  std::shared_ptr<Runtime> runtime_;
  std::thread thread_;
};

// Binds a listening socket at `path` through a fresh private folder beside
// it, so that the path never shows a socket open to others. The descriptor,
// or the error text.
[[nodiscard]] std::expected<int, std::string> bind_private(const std::filesystem::path& path);

}  // namespace agent::server
