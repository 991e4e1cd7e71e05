#pragma once

namespace app {
// The process entry: returns the exit code.
int run_process(int argc, char** argv);
}  // namespace app
