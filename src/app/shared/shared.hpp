#pragma once

// The one way window parts, tools and agents reach the open session. Every
// handle of the process shares one `AppShared`; each window holds its own
// handle (the main window id 0, page windows 1, 2, ...). A read borrows the
// session, an edit borrows it exclusively, and after an edit the events for
// agents are published and the change kinds delivered once the session is
// free again, so listeners may read and edit in turn. A nested edit is a
// programming error and aborts.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/session/session.hpp"
#include "base/checked_cell.hpp"

namespace app::shared {

using session::ChangeKind;
using session::Session;

// Where the events for agents leave the window side.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void publish(std::string_view name, std::string_view payload) = 0;
  [[nodiscard]] virtual bool has_listener() const = 0;
};

using ChangeCallback = std::shared_ptr<const std::function<void(ChangeKind)>>;

struct ChangeListener {
  ChangeCallback callback;
  std::uint64_t id = 0;
  std::uint64_t window = 0;
};

struct AppShared {
  explicit AppShared(std::unique_ptr<Session> s) : session(std::move(s)) {}

  base::CheckedCell<std::vector<ChangeListener>> listeners;
  base::CheckedCell<std::shared_ptr<EventSink>> sink;
  base::CheckedCell<std::unique_ptr<Session>> session;
  std::uint64_t next_listener_id = 1;
  std::uint64_t window_counter = 0;
};

class SharedHandle {
 public:
  // The main window's handle around a new shared state.
  [[nodiscard]] static std::shared_ptr<SharedHandle> make(std::unique_ptr<Session> session);
  // A new page window's handle on `page`: the next window id, an empty
  // selection, no active layer.
  [[nodiscard]] std::shared_ptr<SharedHandle> open_page_window(model::PageId page) const;

  SharedHandle(const SharedHandle&) = delete;
  SharedHandle& operator=(const SharedHandle&) = delete;

  [[nodiscard]] bool is_page_window() const { return page_window_; }
  [[nodiscard]] std::uint64_t window_id() const { return window_id_; }
  [[nodiscard]] const std::shared_ptr<AppShared>& app() const { return shared_; }

  // A page window's own view between its operations.
  [[nodiscard]] model::PageId page() const { return page_; }
  [[nodiscard]] std::vector<model::NodeId> window_selection() const {
    return *selection_.borrow();
  }
  [[nodiscard]] std::optional<model::NodeId> window_active_layer() const { return active_layer_; }

  // Runs `op` on the session and returns its value. A page window sees its
  // own view when nothing else holds the session; a read nested in a main
  // window read sees the view that is in. Delivers nothing.
  template <class F>
  auto read(F&& op) -> std::invoke_result_t<F, const Session&> {
    using R = std::invoke_result_t<F, const Session&>;
    if constexpr (std::is_void_v<R>) {
      run_read([&](const Session& s) { std::forward<F>(op)(s); });
    } else {
      std::optional<R> out;
      run_read([&](const Session& s) { out.emplace(std::forward<F>(op)(s)); });
      return std::move(*out);
    }
  }

  // Runs `op` on the session exclusively, then publishes the events it
  // queued and delivers its change kinds, the session released.
  template <class F>
  auto edit(F&& op) -> std::invoke_result_t<F, Session&> {
    using R = std::invoke_result_t<F, Session&>;
    if constexpr (std::is_void_v<R>) {
      run_edit([&](Session& s) { std::forward<F>(op)(s); });
    } else {
      std::optional<R> out;
      run_edit([&](Session& s) { out.emplace(std::forward<F>(op)(s)); });
      return std::move(*out);
    }
  }

  // Registers a listener of this window; listeners hear kinds in the order
  // they registered. Answers the listener's id.
  std::uint64_t subscribe(std::function<void(ChangeKind)> callback);
  // Removes every listener a page window registered; the main window's stay.
  void remove_window_listeners();
  void set_event_sink(std::shared_ptr<EventSink> sink);
  [[nodiscard]] bool agent_listening() const;
  // Delivers the kinds: each once, in the order first queued; kind 12 only
  // to this window's listeners.
  void notify(std::vector<ChangeKind> kinds) const;

 private:
  SharedHandle(std::shared_ptr<AppShared> shared, bool page_window, std::uint64_t window_id,
               model::PageId page);

  // Read and edit without templates: the closure is called once.
  template <class S>
  struct Op {
    void (*call)(void*, S&);
    void* closure;
  };
  template <class F>
  void run_read(F&& f) {
    run_read_op(Op<const Session>{[](void* c, const Session& s) { (*static_cast<F*>(c))(s); },
                                  static_cast<void*>(&f)});
  }
  template <class F>
  void run_edit(F&& f) {
    run_edit_op(Op<Session>{[](void* c, Session& s) { (*static_cast<F*>(c))(s); },
                            static_cast<void*>(&f)});
  }
  void run_read_op(Op<const Session> op);
  void run_edit_op(Op<Session> op);

  // The page window's view into the session; none when its page is gone.
  std::optional<Session::View> enter_view(Session& s);
  void leave_view(Session& s, Session::View saved);

  std::shared_ptr<AppShared> shared_;
  bool page_window_ = false;
  base::CheckedCell<std::vector<model::NodeId>> selection_;
  base::CheckedCell<std::vector<std::uint64_t>> listener_ids_;
  std::optional<model::NodeId> active_layer_;
  model::PageId page_;
  std::uint64_t window_id_ = 0;
};

}  // namespace app::shared
