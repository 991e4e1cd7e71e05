#include "app/entry.hpp"

namespace app {
int run_process(int, char**) { return 0; }
}  // namespace app
