#pragma once

// The method tables agents read: methods.json, coop_methods.json and the
// pages table, parsed once on first use and shared read-only afterwards.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace agent::registry {

struct Method {
  std::string name;
  std::string group;
  std::string description;
  nlohmann::json input_schema;
  bool mcp = true;
};

// Parses one table text; a malformed table is a programming error that stops
// the process with `what` and the reason.
[[nodiscard]] std::vector<Method> parse_table(std::string_view text, std::string_view what);

[[nodiscard]] const std::vector<Method>& methods();
[[nodiscard]] const std::vector<Method>& coop_methods();
// methods.json, then coop_methods.json.
[[nodiscard]] const Method* find(std::string_view name);
[[nodiscard]] std::vector<const Method*> all();

// Methods a connection that said it is an agent may call: those offered
// through MCP, the page methods and the session methods the socket answers.
[[nodiscard]] bool open_to_agents(std::string_view name);

}  // namespace agent::registry

namespace agent::pages {

[[nodiscard]] const std::vector<registry::Method>& table();
[[nodiscard]] bool contains(std::string_view name);

}  // namespace agent::pages
