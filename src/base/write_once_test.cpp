#include "base/write_once.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace base {
namespace {

TEST(WriteOnceSlot, KeepsTheFirstValueAndHandsLaterOnesBack) {
  WriteOnce<std::function<int()>> slot;
  EXPECT_EQ(slot.get(), nullptr);
  EXPECT_FALSE(slot.set([] { return 1; }).has_value());
  auto refused = slot.set([] { return 2; });
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ((*refused)(), 2);
  ASSERT_NE(slot.get(), nullptr);
  EXPECT_EQ((*slot.get())(), 1);
}

TEST(WriteOnceSlot, ExactlyOneOfManyThreadsWins) {
  WriteOnce<int> slot;
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      if (!slot.set(i)) ++winners;
      EXPECT_NE(slot.get(), nullptr);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners.load(), 1);
}

}  // namespace
}  // namespace base
