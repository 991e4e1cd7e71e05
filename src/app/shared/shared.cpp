#include "app/shared/shared.hpp"

#include <algorithm>
#include <array>

namespace app::shared {

SharedHandle::SharedHandle(std::shared_ptr<AppShared> shared, bool page_window,
                           std::uint64_t window_id, model::PageId page)
    : shared_(std::move(shared)), page_window_(page_window), page_(page), window_id_(window_id) {}

std::shared_ptr<SharedHandle> SharedHandle::make(std::unique_ptr<Session> session) {
  auto shared = std::make_shared<AppShared>(std::move(session));
  return std::shared_ptr<SharedHandle>(new SharedHandle(std::move(shared), false, 0, {}));
}

std::shared_ptr<SharedHandle> SharedHandle::open_page_window(model::PageId page) const {
  const std::uint64_t id = ++shared_->window_counter;
  return std::shared_ptr<SharedHandle>(new SharedHandle(shared_, true, id, page));
}

std::optional<Session::View> SharedHandle::enter_view(Session& s) {
  const model::Document& doc = s.shown();
  if (doc.page(page_) == nullptr) return std::nullopt;
  std::vector<model::NodeId> kept;
  {
    auto mine = selection_.borrow();
    kept.reserve(mine->size());
    for (model::NodeId id : *mine) {
      if (doc.node(id) != nullptr) kept.push_back(id);
    }
  }
  return s.swap_view(Session::View{page_, std::move(kept), active_layer_}, true);
}

void SharedHandle::leave_view(Session& s, Session::View saved) {
  Session::View mine = s.swap_view(std::move(saved), false);
  page_ = mine.page;
  *selection_.borrow_mut() = std::move(mine.selection);
  active_layer_ = mine.active_layer;
}

void SharedHandle::run_read_op(Op<const Session> op) {
  AppShared& app = *shared_;
  if (page_window_ && !app.session.is_borrowed()) {
    auto cell = app.session.borrow_mut();
    Session& s = **cell;
    std::optional<Session::View> saved = enter_view(s);
    op.call(op.closure, s);
    if (saved) leave_view(s, std::move(*saved));
    return;
  }
  auto cell = app.session.borrow();
  op.call(op.closure, **cell);
}

void SharedHandle::run_edit_op(Op<Session> op) {
  AppShared& app = *shared_;
  std::vector<ChangeKind> kinds;
  std::vector<session::Event> events;
  {
    auto cell = app.session.borrow_mut();
    Session& s = **cell;
    std::optional<Session::View> saved;
    if (page_window_) saved = enter_view(s);
    op.call(op.closure, s);
    if (saved) leave_view(s, std::move(*saved));
    kinds = s.take_changes();
    events = s.take_events();
  }
  {
    auto sink = app.sink.borrow();
    if (*sink) {
      for (const session::Event& e : events) (*sink)->publish(e.name, e.payload);
    }
  }
  notify(std::move(kinds));
}

void SharedHandle::notify(std::vector<ChangeKind> kinds) const {
  // Kinds are bytes: a seen-table keeps the first of each in one pass.
  std::array<bool, 256> seen{};
  std::erase_if(kinds, [&](ChangeKind k) { return std::exchange(seen[k], true); });
  if (kinds.empty()) return;
  std::vector<std::pair<ChangeCallback, std::uint64_t>> copies;
  {
    auto list = shared_->listeners.borrow();
    copies.reserve(list->size());
    for (const ChangeListener& l : *list) copies.emplace_back(l.callback, l.window);
  }
  for (ChangeKind kind : kinds) {
    for (const auto& [callback, window] : copies) {
      if (kind == 12 && window != window_id_) continue;
      (*callback)(kind);
    }
  }
}

std::uint64_t SharedHandle::subscribe(std::function<void(ChangeKind)> callback) {
  const std::uint64_t id = shared_->next_listener_id++;
  shared_->listeners.borrow_mut()->push_back(ChangeListener{
      std::make_shared<const std::function<void(ChangeKind)>>(std::move(callback)), id,
      window_id_});
  if (page_window_) listener_ids_.borrow_mut()->push_back(id);
  return id;
}

void SharedHandle::remove_window_listeners() {
  if (!page_window_) return;
  std::vector<std::uint64_t> ids = std::exchange(*listener_ids_.borrow_mut(), {});
  if (ids.empty()) return;
  std::sort(ids.begin(), ids.end());
  std::erase_if(*shared_->listeners.borrow_mut(), [&](const ChangeListener& l) {
    return std::binary_search(ids.begin(), ids.end(), l.id);
  });
}

void SharedHandle::set_event_sink(std::shared_ptr<EventSink> sink) {
  *shared_->sink.borrow_mut() = std::move(sink);
}

bool SharedHandle::agent_listening() const {
  auto sink = shared_->sink.borrow();
  return *sink && (*sink)->has_listener();
}

}  // namespace app::shared
