#include "agent/registry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <expected>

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

namespace {

// One entry: an object with the five keys (any other key is passed over), or
// an array of the values in field order.
std::expected<Method, std::string> read_entry(const json& entry) {
  Method m;
  if (entry.is_array()) {
    if (entry.size() < 4 || entry.size() > 5) return std::unexpected("an entry has the wrong length");
    for (std::size_t i = 0; i < 3; ++i) {
      if (!entry[i].is_string()) return std::unexpected("an entry's first three values must be texts");
    }
    m.name = entry[0].get<std::string>();
    m.group = entry[1].get<std::string>();
    m.description = entry[2].get<std::string>();
    m.input_schema = entry[3];
    if (entry.size() == 5) {
      if (!entry[4].is_boolean()) return std::unexpected(m.name + " has a bad \"mcp\"");
      m.mcp = entry[4].get<bool>();
    }
    return m;
  }
  if (!entry.is_object()) return std::unexpected("an entry is neither an object nor an array");
  for (const char* key : {"name", "group", "description"}) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) {
      return std::unexpected(fmt::format("an entry lacks \"{}\"", key));
    }
  }
  m.name = entry["name"].get<std::string>();
  m.group = entry["group"].get<std::string>();
  m.description = entry["description"].get<std::string>();
  auto schema = entry.find("inputSchema");
  if (schema == entry.end()) return std::unexpected(m.name + " lacks \"inputSchema\"");
  m.input_schema = *schema;
  if (auto mcp = entry.find("mcp"); mcp != entry.end()) {
    if (!mcp->is_boolean()) return std::unexpected(m.name + " has a bad \"mcp\"");
    m.mcp = mcp->get<bool>();
  }
  return m;
}

}  // namespace

std::expected<std::vector<Method>, std::string> read_table(std::string_view text) {
  base::json::ParseOptions options;
  options.refuse_duplicate_keys = true;  // a key given twice refuses its entry
  auto parsed = base::json::parse(text, options);
  if (!parsed) return std::unexpected(base::json::message(parsed.error()));
  if (!parsed->is_array()) return std::unexpected("not an array");
  std::vector<Method> out;
  out.reserve(parsed->size());
  for (const auto& entry : *parsed) {
    auto m = read_entry(entry);
    if (!m) return std::unexpected(std::move(m.error()));
    out.push_back(std::move(*m));
  }
  return out;
}

std::vector<Method> parse_table(std::string_view text, std::string_view what) {
  auto table = read_table(text);
  require(table.has_value(), "{} is valid: {}", what, table ? std::string() : table.error());
  return std::move(*table);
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
