#pragma once

// The window's side of the agent socket: the request handler that routes an
// agent method by name to the read or edit wrapper of the shared handle, and
// the bridge that starts the server and drains its requests on the GTK
// thread.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "agent/wire.hpp"
#include "app/shared/shared.hpp"
#include "app/tools/tool.hpp"

typedef struct _GtkWindow GtkWindow;

namespace agent::server {
class AgentServer;
}

namespace app::pages {
class AgentPagesHost;
}

namespace app::agent_bridge {

struct ToolCall {
  tools::EditOrigin origin;
  std::string method;
  nlohmann::json params;  // an object
};

// Which wrapper a route runs in: a read of the session, an edit, or an edit
// of the target document that a lock refuses (every name but `select`).
enum class Wrapper { Read, Edit, ToolEdit };

struct Route {
  Wrapper wrapper = Wrapper::Edit;
  std::function<agent::Outcome(app::session::Session&, const ToolCall&)> run;
};
// A route outside the wrappers, for a host that makes its own reads and edits.
using HostRoute = std::function<agent::Outcome(const ToolCall&)>;

class RequestHandler {
 public:
  explicit RequestHandler(std::shared_ptr<shared::SharedHandle> handle);

  // Routes one call; a name without a route answers -32603 when a method
  // table lists it and -32601 otherwise.
  // The params are the request's own: taken, never copied.
  [[nodiscard]] agent::Outcome handle(std::string_view method, nlohmann::json params,
                                      bool is_agent);

  // Adds or replaces the route of `method`.
  void add(std::string method, Route route);
  void add_host(std::string method, HostRoute route);
  [[nodiscard]] bool routes(std::string_view method) const;

 private:
  std::shared_ptr<shared::SharedHandle> handle_;
  std::unordered_map<std::string, Route> routes_;
  std::unordered_map<std::string, HostRoute> host_routes_;
};

// The routes built so far, one line each.
void add_builtin_routes(RequestHandler& handler);
// The agent's pages methods, served by `host`.
void add_page_routes(RequestHandler& handler, std::shared_ptr<pages::AgentPagesHost> host);

class Bridge;

// Starts the agent socket at `socket` for the session behind `handle`:
// requests are drained on the default main context at priority 200. The
// server stops when the bridge goes.
[[nodiscard]] std::expected<std::shared_ptr<Bridge>, std::string> start_bridge(
    std::shared_ptr<shared::SharedHandle> handle, const std::filesystem::path& socket);

// Starts the agent socket for the main window: requests are drained on the
// GTK thread at priority 200, changes wake the status followers and the
// session's events go to the server's hub. On failure logs "no agent socket:
// {}" and goes on without. Everything is released with the window.
void start_for_window(GtkWindow* window, std::shared_ptr<shared::SharedHandle> handle);

}  // namespace app::agent_bridge
