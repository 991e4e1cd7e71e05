#include "base/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderAndMovesOnlyValues) {
  auto [tx, rx] = channel<std::unique_ptr<int>>();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(tx.send(std::make_unique<int>(i)));
  for (int i = 0; i < 5; ++i) {
    auto v = rx.try_receive();
    ASSERT_TRUE(v);
    EXPECT_EQ(**v, i);
  }
  EXPECT_FALSE(rx.try_receive());
}

TEST(Channel, ManySendersOnThreadsLoseNothing) {
  auto [tx, rx] = channel<int>();
  constexpr int kThreads = 8, kEach = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, s = tx]() mutable {
      for (int i = 0; i < kEach; ++i) s.send(t * kEach + i);
    });
  }
  { auto drop = std::move(tx); }  // only the threads' copies remain
  std::vector<int> last(kThreads, -1);
  int count = 0;
  // receive() ends by itself once every sender copy is gone.
  while (auto v = rx.receive()) {
    const int t = *v / kEach;
    EXPECT_GT(*v, last[t]) << "per-sender order";
    last[t] = *v;
    ++count;
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(count, kThreads * kEach);
}

TEST(Channel, ReceiveBlocksUntilAValueArrives) {
  auto [tx, rx] = channel<std::string>();
  std::thread producer([s = std::move(tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    s.send("late");
  });
  EXPECT_EQ(rx.receive(), "late");
  producer.join();
  EXPECT_FALSE(rx.receive());  // sender gone and nothing queued
}

TEST(Channel, ReceiveForTimesOutThenSeesValues) {
  auto [tx, rx] = channel<int>();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(rx.receive_for(30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  tx.send(4);
  EXPECT_EQ(rx.receive_for(1000ms), 4);
}

TEST(Channel, CloseFromEitherSideStopsSendsButDrainsQueue) {
  for (bool receiver_closes : {false, true}) {
    SCOPED_TRACE(receiver_closes ? "receiver closes" : "sender closes");
    auto [tx, rx] = channel<int>();
    Sender<int> other = tx;
    tx.send(1);
    other.send(2);
    if (receiver_closes) {
      rx.close();
    } else {
      other.close();
    }
    EXPECT_TRUE(tx.is_closed());
    EXPECT_TRUE(rx.is_closed());
    EXPECT_FALSE(tx.send(3));
    EXPECT_EQ(rx.receive(), 1);
    EXPECT_EQ(rx.receive_for(1000ms), 2);
    // Closed and drained: no waiting.
    EXPECT_FALSE(rx.receive());
    EXPECT_FALSE(rx.receive_for(10000ms));
  }
}

TEST(Channel, CloseWakesABlockedReceiver) {
  auto [tx, rx] = channel<int>();
  std::atomic<bool> woke = false;
  std::thread waiter([&, r = std::move(rx)]() mutable {
    EXPECT_FALSE(r.receive());
    woke = true;
  });
  std::this_thread::sleep_for(20ms);
  tx.close();
  waiter.join();
  EXPECT_TRUE(woke);
}

TEST(Channel, DroppedReceiverRefusesSendsAndFreesQueue) {
  auto [tx, rx] = channel<std::shared_ptr<int>>();
  auto value = std::make_shared<int>(1);
  tx.send(value);
  EXPECT_EQ(value.use_count(), 2);
  { auto gone = std::move(rx); }
  EXPECT_EQ(value.use_count(), 1);
  EXPECT_TRUE(tx.is_closed());
  EXPECT_FALSE(tx.send(value));
}

TEST(Channel, SenderCountTracksCopiesAndAssignments) {
  auto [tx, rx] = channel<int>();
  auto [tx2, rx2] = channel<int>();
  Sender<int> a = tx;
  a = tx2;  // a now belongs to the second channel
  { auto drop = std::move(tx); }
  EXPECT_TRUE(rx.is_closed()) << "every sender of the first channel is gone";
  EXPECT_FALSE(rx2.is_closed());
  EXPECT_TRUE(a.send(5));
  EXPECT_EQ(rx2.try_receive(), 5);
  Sender<int> moved_from = std::move(a);
  EXPECT_FALSE(a.send(1));  // NOLINT(bugprone-use-after-move): a moved-from sender refuses
  EXPECT_TRUE(a.is_closed());
}

}  // namespace
}  // namespace base
