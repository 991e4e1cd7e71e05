#pragma once

// The process entry: decides between the GL probe child, a command-line verb
// and the GTK application, and returns the exit code.

#include <chrono>
#include <filesystem>

namespace app::main {
int main(int argc, char** argv);

// Whether a running instance of ours answers on the agent socket within
// `limit`. Anything else (no socket, a stale or foreign one, a full queue, a
// listener of another user, no answer in time) counts as no instance.
[[nodiscard]] bool instance_answers(const std::filesystem::path& socket_path,
                                    std::chrono::milliseconds limit);
}  // namespace app::main
