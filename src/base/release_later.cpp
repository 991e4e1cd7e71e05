#include "base/release_later.hpp"

#include <malloc.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/thread_name.hpp"

namespace base {

namespace {

struct Queue {
  std::mutex mutex;
  std::condition_variable ready;
  std::vector<std::shared_ptr<const void>> values;
};

[[noreturn]] void run(Queue& q) {
  set_thread_name("mql-release");
  std::vector<std::shared_ptr<const void>> taken;
  for (;;) {
    {
      std::unique_lock lock(q.mutex);
      q.ready.wait(lock, [&] { return !q.values.empty(); });
      taken.swap(q.values);
    }
    taken.clear();
  }
}

Queue& queue() {
  // Never destroyed: the thread outlives static destruction at exit.
  static Queue* q = [] {
    auto* made = new Queue();
    std::thread([made] { run(*made); }).detach();
    return made;
  }();
  return *q;
}

}  // namespace

void release_later(std::shared_ptr<const void> value) {
  if (!value) return;
  Queue& q = queue();
  {
    const std::lock_guard lock(q.mutex);
    q.values.push_back(std::move(value));
  }
  q.ready.notify_one();
}

void free_small_blocks_at_once() {
  (void)::mallopt(M_MXFAST, 0);
}

}  // namespace base
