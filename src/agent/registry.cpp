#include "agent/registry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/check.hpp"
#include "base/json.hpp"

namespace agent::registry {
namespace tables {
extern const std::string_view methods;
extern const std::string_view coop_methods;
extern const std::string_view pages;
}  // namespace tables

using nlohmann::json;

namespace {
// The tables are part of the program: a bad one is a programming error.
template <class... A>
void require(bool ok, fmt::format_string<A...> f, A&&... args) {
  if (!ok) {
    const std::string msg = fmt::format(f, std::forward<A>(args)...);
    base::check_failed(__FILE__, __LINE__, "the method table is valid", msg.c_str());
  }
}
}  // namespace

std::vector<Method> parse_table(std::string_view text, std::string_view what) {
  auto parsed = base::json::parse(text);
  require(parsed.has_value(), "{} is valid: {}", what,
          parsed ? std::string() : base::json::message(parsed.error()));
  require(parsed->is_array(), "{} is valid: not an array", what);
  std::vector<Method> out;
  for (const auto& entry : *parsed) {
    const auto text_of = [&](const char* key) {
      auto it = entry.find(key);
      require(it != entry.end() && it->is_string(), "{} is valid: an entry lacks \"{}\"", what,
              key);
      return it->get<std::string>();
    };
    Method m;
    m.name = text_of("name");
    m.group = text_of("group");
    m.description = text_of("description");
    auto schema = entry.find("inputSchema");
    require(schema != entry.end() && schema->is_object(), "{} is valid: {} lacks \"inputSchema\"",
            what, m.name);
    m.input_schema = *schema;
    if (auto mcp = entry.find("mcp"); mcp != entry.end()) {
      require(mcp->is_boolean(), "{} is valid: {} has a bad \"mcp\"", what, m.name);
      m.mcp = mcp->get<bool>();
    }
    out.push_back(std::move(m));
  }
  return out;
}

const std::vector<Method>& methods() {
  static const std::vector<Method> table = parse_table(tables::methods, "methods.json");
  return table;
}

const std::vector<Method>& coop_methods() {
  static const std::vector<Method> table = parse_table(tables::coop_methods, "coop_methods.json");
  return table;
}

const Method* find(std::string_view name) {
  for (const auto* list : {&methods(), &coop_methods()}) {
    for (const auto& m : *list) {
      if (m.name == name) return &m;
    }
  }
  return nullptr;
}

std::vector<const Method*> all() {
  std::vector<const Method*> out;
  for (const auto* list : {&methods(), &coop_methods()}) {
    for (const auto& m : *list) out.push_back(&m);
  }
  return out;
}

bool open_to_agents(std::string_view name) {
  // Answered by the socket itself; the table lists only some of them.
  constexpr std::array<std::string_view, 4> kSession = {"client_hello", "events_wait",
                                                         "events_subscribe", "status_follow"};
  if (std::find(kSession.begin(), kSession.end(), name) != kSession.end()) return true;
  const Method* m = find(name);
  return m != nullptr && m->mcp;
}

}  // namespace agent::registry

namespace agent::pages {

const std::vector<registry::Method>& table() {
  static const std::vector<registry::Method> list =
      registry::parse_table(registry::tables::pages, "the pages table");
  return list;
}

bool contains(std::string_view name) {
  const auto& list = table();
  return std::any_of(list.begin(), list.end(), [&](const auto& m) { return m.name == name; });
}

}  // namespace agent::pages
