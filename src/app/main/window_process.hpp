#pragma once

// Another, independent process of this program, for a new document while
// the window holds a changed one: a non-unique application whose first
// document has the size asked for.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/main/launch.hpp"
#include "base/process.hpp"

namespace app::main {

inline constexpr std::string_view kCouldNotStartWindow = "Could not start another window.";

// The command that runs `executable` as another window process: this
// process's environment with MARQUELINE_NON_UNIQUE=1 and, with a size,
// MARQUELINE_NEW_SIZE="{width}x{height}" (without one, none at all); the
// file, when given, is its one argument. It leads a new session.
[[nodiscard]] base::process::Command window_process_command(
    const std::filesystem::path& executable, const std::optional<std::filesystem::path>& file,
    const std::optional<NewSize>& size);

// Starts `command` detached; a waiting thread reaps it. None, or why not.
[[nodiscard]] std::optional<std::string> start_window_process(const base::process::Command& command);

// Runs this program's own executable that way. None, or why not.
[[nodiscard]] std::optional<std::string> spawn_window_process(
    const std::optional<std::filesystem::path>& file, const std::optional<NewSize>& size);

}  // namespace app::main
