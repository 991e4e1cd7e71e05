#include "base/release_later.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace base {
namespace {

// What the values' deleters saw: the thread and the order they ran in.
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<int, std::thread::id>> drops;
};

std::shared_ptr<const void> value(Seen& seen, int tag) {
  return std::shared_ptr<const int>(new int(tag), [&seen](const int* p) {
    {
      const std::lock_guard lock(seen.mutex);
      seen.drops.emplace_back(*p, std::this_thread::get_id());
    }
    seen.changed.notify_all();
    delete p;
  });
}

TEST(ReleaseLater, DropsTheLastReferenceOnAnotherThreadInOrder) {
  Seen seen;
  std::shared_ptr<const void> kept = value(seen, 2);
  release_later(value(seen, 1));
  release_later(kept);  // still held here: handing it over frees nothing
  release_later(value(seen, 3));
  release_later(nullptr);
  {
    std::unique_lock lock(seen.mutex);
    ASSERT_TRUE(seen.changed.wait_for(lock, std::chrono::seconds(60),
                                      [&] { return seen.drops.size() == 2; }));
    EXPECT_EQ(seen.drops[0].first, 1);
    EXPECT_EQ(seen.drops[1].first, 3);
    for (const auto& [tag, thread] : seen.drops) EXPECT_NE(thread, std::this_thread::get_id());
  }
  kept.reset();  // the last reference was this one: dropped here
  const std::lock_guard lock(seen.mutex);
  ASSERT_EQ(seen.drops.size(), 3u);
  EXPECT_EQ(seen.drops[2].first, 2);
  EXPECT_EQ(seen.drops[2].second, std::this_thread::get_id());
}

}  // namespace
}  // namespace base
