#include "agent/events.hpp"

#include <algorithm>
#include <utility>

namespace agent::events {

using nlohmann::json;

json event_json(const AgentEvent& event) {
  json out = event.payload.is_object() ? event.payload : json::object();
  out["kind"] = event.kind;
  out["seq"] = event.seq;
  return out;
}

json event_notification(const AgentEvent& event) {
  json out = json::object();
  out["jsonrpc"] = "2.0";
  out["method"] = "event";
  out["params"] = event_json(event);
  return out;
}

bool passes(const std::vector<std::string>& kinds, std::string_view kind) {
  return kinds.empty() || std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

void EventHub::publish(std::string_view kind, json payload) {
  if (!payload.is_object()) return;
  {
    std::lock_guard lock(mutex_);
    log_.push_back({std::string(kind), ++seq_, std::move(payload)});
    while (log_.size() > kLogSize) log_.pop_front();
  }
  changes_.raise();
}

std::uint64_t EventHub::latest_seq() const {
  std::lock_guard lock(mutex_);
  return seq_;
}

PollCursor EventHub::first_cursor() const {
  std::lock_guard lock(mutex_);
  return {log_.empty() ? seq_ : log_.front().seq - 1, {}};
}

Taken EventHub::take(PollCursor& at, const std::vector<std::string>& kinds) {
  Taken out;
  std::lock_guard lock(mutex_);
  last_poll_ = Clock::now();
  // Seqs are consecutive, so the log is indexed by seq - first.
  const std::uint64_t first = log_.empty() ? seq_ + 1 : log_.front().seq;
  if (at.cursor > seq_) at.cursor = seq_;  // a caller's "after" from the future
  if (at.cursor + 1 < first) {
    const std::uint64_t gone_end = first - 1;  // last seq that left the log
    std::uint64_t already = 0;
    for (auto it = at.taken.begin(); it != at.taken.end() && *it <= gone_end;) {
      ++already;
      it = at.taken.erase(it);
    }
    out.missed = gone_end - at.cursor - already;
    at.cursor = gone_end;
  }
  for (std::uint64_t s = at.cursor + 1; s <= seq_; ++s) {
    if (at.taken.contains(s)) continue;
    const AgentEvent& e = log_[s - first];
    if (!passes(kinds, e.kind)) continue;
    out.events.push_back(e);
    at.taken.insert(s);
  }
  while (!at.taken.empty() && *at.taken.begin() == at.cursor + 1) {
    at.taken.erase(at.taken.begin());
    ++at.cursor;
  }
  return out;
}

std::vector<AgentEvent> EventHub::events_since(std::uint64_t cursor,
                                               const std::vector<std::string>& kinds) const {
  std::vector<AgentEvent> out;
  std::lock_guard lock(mutex_);
  if (log_.empty()) return out;
  const std::uint64_t first = log_.front().seq;
  for (std::uint64_t s = std::max(cursor + 1, first); s <= seq_; ++s) {
    const AgentEvent& e = log_[s - first];
    if (passes(kinds, e.kind)) out.push_back(e);
  }
  return out;
}

EventHub::Subscription::Subscription(std::shared_ptr<EventHub> hub) : hub_(std::move(hub)) {
  std::lock_guard lock(hub_->mutex_);
  ++hub_->subscribers_;
}

EventHub::Subscription::~Subscription() {
  std::lock_guard lock(hub_->mutex_);
  if (hub_->subscribers_ > 0) --hub_->subscribers_;
}

bool EventHub::has_listener() const {
  return has_listener_at(Clock::now());
}

bool EventHub::has_listener_at(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  if (subscribers_ > 0) return true;
  return last_poll_ &&
         std::chrono::duration_cast<std::chrono::seconds>(now - *last_poll_) < kListenWindow;
}

std::size_t EventHub::subscribers() const {
  std::lock_guard lock(mutex_);
  return subscribers_;
}

}  // namespace agent::events
