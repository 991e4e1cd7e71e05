#include "base/check.hpp"

#include <cstdio>
#include <cstdlib>

namespace base {

void check_failed(const char* file, int line, const char* cond, const char* msg) {
  std::fprintf(stderr, "marqueline-beta: internal error at %s:%d: %s (%s)\n", file, line, msg,
               cond);
  std::fflush(stderr);
  std::abort();
}

}  // namespace base
