#pragma once

// A process-wide value that is filled once and then only read, from any
// thread (for example the text measurer that the commands use).

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace base {

template <class T>
class WriteOnce {
 public:
  // Stores `value` when the slot is empty. When it was already filled the
  // first value stays and `value` is handed back.
  std::optional<T> set(T value) {
    std::lock_guard guard(mutex_);
    if (filled_.load(std::memory_order_relaxed)) return std::optional<T>(std::move(value));
    value_.emplace(std::move(value));
    filled_.store(true, std::memory_order_release);
    return std::nullopt;
  }

  // The stored value, or nullptr while the slot is empty. Never changes once
  // filled, so the pointer stays valid.
  [[nodiscard]] const T* get() const {
    if (!filled_.load(std::memory_order_acquire)) return nullptr;
    return &*value_;
  }

 private:
  std::mutex mutex_;
  std::atomic<bool> filled_{false};
  std::optional<T> value_;
};

}  // namespace base
