#pragma once

// The Model Context Protocol served on standard input and output: the
// protocol's own requests are answered here, the tool list comes from the
// method tables and every tool call goes to the running program over the
// agent socket.

#include <nlohmann/json.hpp>
#include <string_view>

#include "agent/registry.hpp"
#include "agent/wire.hpp"

namespace agent::client {
class Client;
}

namespace agent::mcp {

inline constexpr std::string_view kProtocolVersion = "2025-06-18";
// A request line past this size is answered with an error and skipped.
inline constexpr std::size_t kMaxLineBytes = 64u << 20;
// A rendered picture past this size is left out of a tool result.
inline constexpr std::uintmax_t kMaxImageBytes = 8u << 20;

// How tool calls reach the program.
class ToolForwarder {
 public:
  virtual ~ToolForwarder() = default;
  [[nodiscard]] virtual Outcome call(std::string_view method, const nlohmann::json& arguments) = 0;
};

// Forwards through the agent client, 120 seconds a call.
class ClientForwarder final : public ToolForwarder {
 public:
  explicit ClientForwarder(client::Client& client) : client_(client) {}
  [[nodiscard]] Outcome call(std::string_view method, const nlohmann::json& arguments) override;

 private:
  client::Client& client_;
};

[[nodiscard]] nlohmann::json tool_entry(const registry::Method& method);
[[nodiscard]] Outcome handle(ToolForwarder& tools, std::string_view method,
                             const nlohmann::json& params);

// Serves requests read from `in_fd` until it ends or fails, answering on
// `out_fd`; failed writes are ignored. Returns the exit status, 0.
int serve(int in_fd, int out_fd, ToolForwarder& tools);
// As above through `client`, which is made to greet as an agent.
int serve(int in_fd, int out_fd, client::Client& client);

}  // namespace agent::mcp
