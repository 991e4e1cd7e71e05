#pragma once

// Timing series of the render engine: the latest samples, oldest first.

#include <cstddef>
#include <deque>

namespace render::stats {

class Series {
 public:
  explicit Series(std::size_t capacity = 4096) : capacity_(capacity) {}

  // Appends a sample; at capacity the oldest one goes first. O(1).
  void push(double sample);

  [[nodiscard]] const std::deque<double>& samples() const { return samples_; }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }

 private:
  std::size_t capacity_;
  std::deque<double> samples_;
};

// Milliseconds since an arbitrary fixed point of a monotonic clock.
[[nodiscard]] double now_ms();

}  // namespace render::stats
