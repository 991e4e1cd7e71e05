#pragma once

// A change counter that wakes everyone watching it: raised from any thread,
// watched by the socket server's tasks. It carries no value; a watcher
// compares the version with the one it saw last.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace agent {

class ChangeSignal {
 public:
  [[nodiscard]] std::uint64_t version() const { return version_.load(std::memory_order_acquire); }

  void raise() {
    version_.fetch_add(1, std::memory_order_acq_rel);
    std::lock_guard lock(mutex_);
    for (const auto& w : watchers_) w.second();
  }

  // `on_raise` runs on the raising thread, under the signal's lock: it must
  // only schedule work. It never runs after unwatch returned.
  std::uint64_t watch(std::function<void()> on_raise) {
    std::lock_guard lock(mutex_);
    watchers_.emplace_back(next_id_, std::move(on_raise));
    return next_id_++;
  }
  void unwatch(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(watchers_, [&](const auto& w) { return w.first == id; });
  }

 private:
  std::atomic<std::uint64_t> version_{0};
  std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> watchers_;
  std::uint64_t next_id_ = 1;
};

}  // namespace agent
