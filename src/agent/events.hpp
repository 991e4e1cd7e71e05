#pragma once

// The events the window publishes for agents: one bounded log of the newest
// events, read by every connection through a cursor of its own, so two
// pollers each get every event and a subscriber reads the same log.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/signal.hpp"

namespace agent::events {

inline constexpr std::size_t kLogSize = 1024;
inline constexpr std::chrono::seconds kListenWindow{45};

struct AgentEvent {
  std::string kind;
  std::uint64_t seq = 0;
  nlohmann::json payload;  // an object
};

// The payload with "kind" and "seq" set, replacing members of those names.
[[nodiscard]] nlohmann::json event_json(const AgentEvent& event);
[[nodiscard]] nlohmann::json event_notification(const AgentEvent& event);

// An empty filter passes every kind; otherwise kinds compare byte for byte.
[[nodiscard]] bool passes(const std::vector<std::string>& kinds, std::string_view kind);

// One poller's place in the log. Events above `cursor` that a filtered call
// already took are kept in `taken` until the cursor passes them, so a later
// call without the filter still gets the others.
struct PollCursor {
  std::uint64_t cursor = 0;
  std::set<std::uint64_t> taken;
};

struct Taken {
  std::vector<AgentEvent> events;
  std::uint64_t missed = 0;  // events that left the log before this poller read them
};

class EventHub {
 public:
  using Clock = std::chrono::steady_clock;

  // Drops a payload that is not an object. Wakes every watcher.
  void publish(std::string_view kind, nlohmann::json payload);

  [[nodiscard]] std::uint64_t latest_seq() const;
  // Where a new poller starts: before the oldest logged event.
  [[nodiscard]] PollCursor first_cursor() const;
  // The events of the log above the cursor that pass `kinds`, in order, and
  // how many the poller missed; moves the cursor. Counts as a poll for
  // has_listener.
  Taken take(PollCursor& at, const std::vector<std::string>& kinds);
  // The logged events above `cursor` that pass `kinds` (subscribers).
  [[nodiscard]] std::vector<AgentEvent> events_since(std::uint64_t cursor,
                                                     const std::vector<std::string>& kinds) const;

  // A subscribed connection counts while its guard lives.
  class Subscription {
   public:
    explicit Subscription(std::shared_ptr<EventHub> hub);
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

   private:
    std::shared_ptr<EventHub> hub_;
  };

  // A subscriber, or a poll less than 45 whole seconds ago.
  [[nodiscard]] bool has_listener() const;
  [[nodiscard]] bool has_listener_at(Clock::time_point now) const;
  [[nodiscard]] std::size_t subscribers() const;

  [[nodiscard]] ChangeSignal& changes() { return changes_; }

 private:
  mutable std::mutex mutex_;
  std::deque<AgentEvent> log_;
  std::uint64_t seq_ = 0;
  std::size_t subscribers_ = 0;
  std::optional<Clock::time_point> last_poll_;
  ChangeSignal changes_;
};

}  // namespace agent::events
