#include "agent/events.hpp"

#include <gtest/gtest.h>

namespace agent::events {
namespace {

using nlohmann::json;

std::vector<std::uint64_t> seqs(const std::vector<AgentEvent>& events) {
  std::vector<std::uint64_t> out;
  for (const auto& e : events) out.push_back(e.seq);
  return out;
}

TEST(EventHub, EveryPollerGetsEveryEvent) {
  EventHub hub;
  hub.publish("selection_changed", json{{"selection", json::array()}});
  PollCursor a = hub.first_cursor();
  PollCursor b = hub.first_cursor();
  hub.publish("page_changed", json{{"page", "2"}});
  hub.publish("selection_changed", json{{"selection", json::array({"x"})}});

  // Both pollers see every logged event, the one before they started too.
  EXPECT_EQ(seqs(hub.take(a, {}).events), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(seqs(hub.take(b, {}).events), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_TRUE(hub.take(a, {}).events.empty());

  // A filter takes only its kinds; the others wait for a later call.
  hub.publish("page_changed", json{{"page", "3"}});
  hub.publish("user_message", json{{"text", "hi"}});
  hub.publish("page_changed", json{{"page", "4"}});
  EXPECT_EQ(seqs(hub.take(a, {"page_changed"}).events), (std::vector<std::uint64_t>{4, 6}));
  EXPECT_EQ(seqs(hub.take(a, {}).events), (std::vector<std::uint64_t>{5}));
  EXPECT_TRUE(hub.take(a, {}).events.empty());
  EXPECT_EQ(seqs(hub.take(b, {"user_message", "none"}).events), (std::vector<std::uint64_t>{5}));

  // A poller that fell behind the log is told how many it missed.
  for (int i = 0; i < 1100; ++i) hub.publish("page_changed", json::object());
  const Taken late = hub.take(b, {});
  EXPECT_EQ(late.events.size(), kLogSize);
  EXPECT_EQ(late.events.front().seq, 1106 - kLogSize + 1);
  // b had seen 3 and 5; 4 and 6..82 left the log unread.
  EXPECT_EQ(late.missed, 1 + (1106 - kLogSize - 5));

  // "after" continues from a sequence number.
  PollCursor one_shot{1100, {}};
  EXPECT_EQ(seqs(hub.take(one_shot, {}).events), (std::vector<std::uint64_t>{1101, 1102, 1103, 1104, 1105, 1106}));
}

TEST(EventHub, PublishKeepsObjectsOnlyAndJsonShowsKindAndSeq) {
  EventHub hub;
  hub.publish("user_message", json::array());
  EXPECT_EQ(hub.latest_seq(), 0u);
  const auto before = hub.changes().version();
  hub.publish("user_message", json{{"kind", "fake"}, {"seq", 99}, {"text", "t"}});
  EXPECT_GT(hub.changes().version(), before);
  const auto events = hub.events_since(0, {});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(event_json(events[0]), (json{{"kind", "user_message"}, {"seq", 1}, {"text", "t"}}));
  EXPECT_EQ(event_notification(events[0])["method"], "event");
  EXPECT_TRUE(hub.events_since(1, {}).empty());
}

TEST(EventHub, ListensWhileSubscribedOrPolledLately) {
  auto hub = std::make_shared<EventHub>();
  EXPECT_FALSE(hub->has_listener());
  {
    EventHub::Subscription s(hub);
    EXPECT_TRUE(hub->has_listener());
  }
  EXPECT_FALSE(hub->has_listener());
  PollCursor c = hub->first_cursor();
  (void)hub->take(c, {});
  const auto now = EventHub::Clock::now();
  EXPECT_TRUE(hub->has_listener_at(now + std::chrono::milliseconds(44999)));
  EXPECT_FALSE(hub->has_listener_at(now + std::chrono::seconds(46)));
}

}  // namespace
}  // namespace agent::events
