#include "app/agent_bridge/bridge.hpp"

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>

#include "agent/paths.hpp"
#include "agent/registry.hpp"
#include "agent/server.hpp"
#include "app/coop/activity.hpp"
#include "app/pages/agent_pages.hpp"
#include "base/app_dirs.hpp"
#include "app/session/agent_runs.hpp"
#include "app/log/log.hpp"
#include "base/json.hpp"

namespace app::agent_bridge {

using agent::Outcome;
using nlohmann::json;

namespace {

// Requests are answered ahead of the next repaint: a change answers when it
// is made, not once the window has drawn it. A drain runs for a slice at
// most; a flood's remainder waits behind the repaint, so the window still
// draws.
constexpr int kDrainPriority = G_PRIORITY_DEFAULT;
constexpr int kBusyDrainPriority = G_PRIORITY_DEFAULT_IDLE;
constexpr auto kDrainSlice = std::chrono::milliseconds(8);
constexpr auto kRepublish = std::chrono::milliseconds(100);

}  // namespace

RequestHandler::RequestHandler(std::shared_ptr<shared::SharedHandle> handle)
    : handle_(std::move(handle)) {
  add_builtin_routes(*this);
  add_page_routes(*this, std::make_shared<pages::AgentPagesHost>(
                             handle_, std::make_shared<base::CheckedCell<pages::PageStatuses>>(),
                             std::make_shared<base::CheckedCell<pages::PagesHooks>>(),
                             base::runtime_dir() / "thumbs"));
}

void RequestHandler::add(std::string method, Route route) {
  routes_.insert_or_assign(std::move(method), std::move(route));
}

void RequestHandler::add_host(std::string method, HostRoute route) {
  host_routes_.insert_or_assign(std::move(method), std::move(route));
}

bool RequestHandler::routes(std::string_view method) const {
  return routes_.contains(std::string(method)) || host_routes_.contains(std::string(method));
}

namespace {

// What the agent is doing, for the co-op line: an edit only when its label
// changes.
void note_activity(shared::SharedHandle& handle, std::string_view method, const json& params) {
  auto label = session::agent_activity_label(method, params.is_object() ? params.dump() : "{}");
  if (!label) return;
  const bool same =
      handle.read([&](const session::Session& s) { return s.coop().activity == *label; });
  if (same) return;
  handle.edit([&](session::Session& s) { coop::set_agent_activity(s, method, params); });
}

}  // namespace

Outcome RequestHandler::handle(std::string_view method, json params, bool is_agent) {
  ToolCall call;
  if (is_agent) {
    call.origin = tools::EditOrigin::agent_named(
        handle_->read([](const session::Session& s) { return s.coop().agent_name; }));
  }
  call.method = std::string(method);
  call.params = std::move(params);
  if (const auto host = host_routes_.find(call.method); host != host_routes_.end()) {
    if (is_agent) note_activity(*handle_, call.method, call.params);
    return host->second(call);
  }
  const auto it = routes_.find(call.method);
  if (it == routes_.end()) {
    if (agent::registry::find(method) != nullptr || agent::pages::contains(method)) {
      return agent::method_not_implemented(method);
    }
    return agent::no_such_method(method);
  }
  const Route& route = it->second;
  if (is_agent) note_activity(*handle_, call.method, call.params);
  switch (route.wrapper) {
    case Wrapper::Read:
      // A read never changes the session; the route gets it as it is.
      return handle_->read([&](const session::Session& s) {
        return route.run(const_cast<session::Session&>(s), call);
      });
    case Wrapper::ToolEdit:
      return handle_->edit([&](session::Session& s) -> Outcome {
        if (method != "select" && tools::target_document(s, call.origin).locked) {
          return agent::ToolError{std::string(tools::kLockedText), agent::kLocked};
        }
        return route.run(s, call);
      });
    case Wrapper::Edit:
      break;
  }
  return handle_->edit([&](session::Session& s) { return route.run(s, call); });
}

namespace {

// The session's events, handed to the server's hub.
class HubSink final : public shared::EventSink {
 public:
  explicit HubSink(std::shared_ptr<agent::events::EventHub> hub) : hub_(std::move(hub)) {}
  void publish(std::string_view name, std::string_view payload) override {
    auto value = base::json::parse(payload);
    hub_->publish(name, value ? std::move(*value) : json::object());
  }
  [[nodiscard]] bool has_listener() const override { return hub_->has_listener(); }

 private:
  std::shared_ptr<agent::events::EventHub> hub_;
};

}  // namespace

class Bridge {
 public:
  ~Bridge() {
    // The server stops first: nothing is handed over once the handler is gone.
    server.reset();
  }
  std::unique_ptr<agent::server::AgentServer> server;
  std::unique_ptr<RequestHandler> handler;
  std::shared_ptr<shared::SharedHandle> handle;
  // Set while a drain is scheduled, so a burst of requests schedules one.
  std::atomic<bool> scheduled{false};
  // GTK thread only: when a drain last published the status.
  std::chrono::steady_clock::time_point published{};
};

namespace {

// The status the socket answers and pushes to its followers, as a person's
// status_get answers it.
void publish_status(Bridge& b) {
  Outcome status = b.handler->handle("status_get", json::object(), false);
  if (auto* value = std::get_if<json>(&status)) b.server->publish_status(std::move(*value));
}

void schedule_drain(const std::weak_ptr<Bridge>& weak, int priority);

gboolean drain(gpointer data) {
  const std::weak_ptr<Bridge>& weak = *static_cast<std::weak_ptr<Bridge>*>(data);
  auto b = weak.lock();
  if (!b || !b->server) return G_SOURCE_REMOVE;
  b->scheduled.store(false);
  const bool more = b->server->drain(
      [&](agent::server::AgentRequest request) {
        request.reply.send(
            b->handler->handle(request.method, std::move(request.params), request.is_agent));
      },
      std::chrono::steady_clock::now() + kDrainSlice);
  // Changes publish the status as they come; this catches what changes
  // without a change kind (the recovery count), at a bounded cost.
  if (const auto now = std::chrono::steady_clock::now(); now - b->published >= kRepublish) {
    b->published = now;
    publish_status(*b);
  }
  if (more && !b->scheduled.exchange(true)) schedule_drain(weak, kBusyDrainPriority);
  return G_SOURCE_REMOVE;
}

void forget_weak(gpointer data) {
  delete static_cast<std::weak_ptr<Bridge>*>(data);
}

void release_bridge(gpointer data) {
  delete static_cast<std::shared_ptr<Bridge>*>(data);
}

// An idle source, never a direct call: g_main_context_invoke_full would run
// the drain right here, on the server thread, whenever the GTK thread
// happens not to hold the default context between iterations.
void schedule_drain(const std::weak_ptr<Bridge>& weak, int priority) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, priority);
  g_source_set_callback(source, drain, new std::weak_ptr<Bridge>(weak), forget_weak);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace

std::expected<std::shared_ptr<Bridge>, std::string> start_bridge(
    std::shared_ptr<shared::SharedHandle> handle, const std::filesystem::path& socket) {
  auto bridge = std::make_shared<Bridge>();
  bridge->handle = std::move(handle);
  bridge->handler = std::make_unique<RequestHandler>(bridge->handle);
  const std::weak_ptr<Bridge> weak = bridge;
  Bridge* raw = bridge.get();
  agent::server::StartOptions options;
  options.warn = [](std::string_view line) { log::append(log::kWarn, line); };
  // Runs on the server thread, which the bridge outlives (its destructor
  // joins it); it only schedules the drain on the GTK thread.
  options.waker = [raw, weak] {
    if (raw->scheduled.exchange(true)) return;
    schedule_drain(weak, kDrainPriority);
  };
  auto server = agent::server::AgentServer::start(socket, std::move(options));
  if (!server) return std::unexpected(std::move(server.error()));
  bridge->server = std::move(*server);
  publish_status(*bridge);
  bridge->handle->subscribe([weak](session::ChangeKind) {
    if (auto b = weak.lock(); b && b->server) publish_status(*b);
  });
  bridge->handle->set_event_sink(std::make_shared<HubSink>(bridge->server->events()));
  return bridge;
}

void start_for_window(GtkWindow* window, std::shared_ptr<shared::SharedHandle> handle) {
  auto bridge = start_bridge(std::move(handle), agent::socket_path());
  if (!bridge) {
    log::report_error("no agent socket: " + bridge.error());
    return;
  }
  g_object_set_data_full(G_OBJECT(window), "mql-agent-bridge",
                         new std::shared_ptr<Bridge>(std::move(*bridge)), release_bridge);
}

}  // namespace app::agent_bridge
