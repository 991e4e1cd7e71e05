#pragma once

// The method tables agents read: methods.json, coop_methods.json and the
// pages table, parsed once on first use and shared read-only afterwards.

#include <expected>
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

// Reads one table text: a JSON array of entries, each an object with "name",
// "group", "description", "inputSchema" and, optionally, "mcp" (true when
// absent), or an array of those values in that order. A key given twice, a
// missing or mistyped member refuses the table, with the reason.
[[nodiscard]] std::expected<std::vector<Method>, std::string> read_table(std::string_view text);
// As read_table; a malformed table is a programming error that stops
// the process with `what` and the reason.
[[nodiscard]] std::vector<Method> parse_table(std::string_view text, std::string_view what);

[[nodiscard]] const std::vector<Method>& methods();
[[nodiscard]] const std::vector<Method>& coop_methods();
// methods.json, then coop_methods.json.
[[nodiscard]] const Method* find(std::string_view name);
[[nodiscard]] std::vector<const Method*> all();

// Methods a connection that said it is an agent may call: those offered
// through MCP and the session methods the socket answers. Page methods are
// not among them.
[[nodiscard]] bool open_to_agents(std::string_view name);

}  // namespace agent::registry

namespace agent::pages {

[[nodiscard]] const std::vector<registry::Method>& table();
[[nodiscard]] bool contains(std::string_view name);

}  // namespace agent::pages
