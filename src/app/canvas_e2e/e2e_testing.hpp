#pragma once

// Running the main loop while a real display answers.

#include <glib.h>

#include <chrono>
#include <functional>

namespace app::e2e {

// Iterates until `done` holds; false when `limit` passed first.
inline bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// Iterates for `ms` milliseconds.
inline void settle(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

}  // namespace app::e2e
