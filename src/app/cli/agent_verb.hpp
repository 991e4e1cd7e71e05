#pragma once

// `agent <method> [json-params | -]`: one request to the running program
// over the agent socket, its answer printed as indented JSON; the usage and
// each method's help come from the method tables.

#include <iosfwd>
#include <span>
#include <string>

#include "agent/registry.hpp"

namespace agent::client {
class Client;
}

namespace app::cli {

// The parameters read from standard input stop here: the socket takes no
// longer request.
inline constexpr std::size_t kMaxParamsBytes = 64u << 20;

[[nodiscard]] std::string agent_usage_text();
[[nodiscard]] std::string method_help(const agent::registry::Method& method);

// `args` are the arguments after `agent`. True when the command failed (exit
// code 1). Failed writes are ignored.
[[nodiscard]] bool run_agent(std::span<const std::string> args, agent::client::Client& client,
                             std::ostream& out, std::ostream& err, std::istream& in);

}  // namespace app::cli
