#pragma once

// MQL_CHECK guards internal invariants only: a failed check is a programming
// error, so it prints where and why and aborts, in release builds too.
// Input from outside (files, sockets, typed lines) must never reach one.

namespace base {
[[noreturn]] void check_failed(const char* file, int line, const char* cond, const char* msg);
}  // namespace base

#define MQL_CHECK(cond, msg)                                         \
  do {                                                               \
    if (!(cond)) [[unlikely]]                                        \
      ::base::check_failed(__FILE__, __LINE__, #cond, (msg));        \
  } while (false)
