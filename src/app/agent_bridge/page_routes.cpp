// The agent's pages methods: each runs outside the wrappers, as the pages
// host makes its own reads and edits.

#include <fmt/format.h>

#include <limits>

#include "agent/registry.hpp"
#include "app/agent_bridge/bridge.hpp"
#include "app/page_ops/page_ops.hpp"
#include "app/pages/agent_pages.hpp"

namespace app::agent_bridge {

namespace {

using agent::Outcome;
using nlohmann::json;

Outcome done(const pages::AgentPagesHost& host, pages::AgentPagesHost::Result result,
             bool with_step) {
  if (!result) return tools::bad_params(std::move(result.error()));
  json out = host.pages_list();
  if (with_step) out["undo"] = host.last_step();
  return out;
}

// An integer parameter: absent is none; a fraction or a value out of range
// is refused.
tools::Result<std::optional<std::int64_t>> optional_integer(const json& params,
                                                            std::string_view key) {
  const json& v = tools::member(params, key);
  if (v.is_null()) return std::optional<std::int64_t>();
  if (v.is_number_integer()) {
    if (v.is_number_unsigned() &&
        v.get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::optional<std::int64_t>(std::numeric_limits<std::int64_t>::max());
    }
    return std::optional<std::int64_t>(v.get<std::int64_t>());
  }
  return std::unexpected(tools::bad_params(fmt::format("“{}” must be a whole number.", key)));
}

Outcome run(pages::AgentPagesHost& host, const ToolCall& call) {
  const json& p = call.params;
  const std::string& m = call.method;
  if (m == "pages_list") return host.pages_list();
  if (m == "project_manager_show") return done(host, host.show_project_manager(), false);
  if (m == "page_undo") {
    auto command = tools::optional_str(p, "command");
    if (!command) return command.error();
    auto depth = optional_integer(p, "depth");
    if (!depth) return depth.error();
    std::optional<std::uint64_t> wanted;
    if (*depth) {
      if (**depth < 0) return tools::bad_params("“depth” must not be negative.");
      wanted = static_cast<std::uint64_t>(**depth);
    }
    return done(host, host.undo_page_step(std::move(*command), wanted), true);
  }
  auto page = tools::required_str(p, "page");
  if (!page) return page.error();
  if (m == "page_window") return done(host, host.open_page_window(*page), false);
  if (m == "page_delete") return done(host, host.delete_page(*page), true);
  if (m == "page_rename") {
    auto name = tools::optional_str(p, "name");
    if (!name) return name.error();
    if (!*name) return tools::bad_params("“name” is required.");
    const std::string collapsed = tools::collapse_whitespace(**name);
    if (auto bad = page_ops::check_page_name(collapsed)) return tools::bad_params(*bad);
    return done(host, host.rename_page(*page, collapsed), true);
  }
  if (m == "page_move") {
    auto index = optional_integer(p, "index");
    if (!index) return index.error();
    if (!*index) return tools::bad_params("“index” is required.");
    return done(host, host.move_page(*page, **index), true);
  }
  // page_status_set
  auto state = tools::param_choice(p, "state", {"idle", "working", "waiting", "done"}, true);
  if (!state) return state.error();
  auto label = tools::optional_str(p, "label");
  if (!label) return label.error();
  static constexpr std::string_view kStates[] = {"idle", "working", "waiting", "done"};
  return done(
      host,
      host.set_page_status(*page, kStates[**state],
                           *label ? std::optional<std::string_view>(**label) : std::nullopt),
      false);
}

}  // namespace

void add_page_routes(RequestHandler& handler, std::shared_ptr<pages::AgentPagesHost> host) {
  for (const char* name : {"pages_list", "page_window", "page_status_set", "project_manager_show",
                           "page_rename", "page_delete", "page_move", "page_undo"}) {
    handler.add_host(name, [host](const ToolCall& call) { return run(*host, call); });
  }
}

}  // namespace app::agent_bridge
