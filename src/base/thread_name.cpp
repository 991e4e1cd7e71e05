#include "base/thread_name.hpp"

#include <pthread.h>

#include "base/utf8.hpp"

namespace base {

namespace {
// The kernel's limit (TASK_COMM_LEN) less the terminating NUL.
constexpr std::size_t kMaxThreadNameBytes = 15;
}  // namespace

std::string cut_thread_name(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  if (name.size() <= kMaxThreadNameBytes) return std::string(name);
  return std::string(name.substr(0, snap_to_char_boundary(name, kMaxThreadNameBytes)));
}

void set_thread_name(std::string_view name) {
  const std::string cut = cut_thread_name(name);
  // Naming is a diagnostic aid; a failure changes nothing else.
  (void)pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace base
