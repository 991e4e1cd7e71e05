#include "render/engine/stats.hpp"

#include <time.h>

namespace render::stats {

void Series::push(double sample) {
  if (capacity_ == 0) return;
  if (samples_.size() >= capacity_) samples_.pop_front();
  samples_.push_back(sample);
}

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9) * 1000.0;
}

}  // namespace render::stats
