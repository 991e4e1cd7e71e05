#pragma once

// The GL check at start-up: a copy of this program tries to make a GL context
// in a child process (so that a crashing driver cannot take us down); when it
// cannot, GTK is switched to its Cairo renderer for this process and every
// child it starts.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/process.hpp"

namespace app::gl {

inline constexpr std::chrono::milliseconds kProbeTimeLimit{10000};
inline constexpr std::chrono::milliseconds kProbePollInterval{5};

// The probe child (--gl-probe): 0 when a GL context was made and realised, 1
// when a GL step failed (its message on standard error), 3 when GTK cannot
// start or there is no display.
[[nodiscard]] int probe_child();

// Runs the probe unless GSK_RENDERER is set (non-empty) or
// MARQUELINE_GL_PROBE is "0"; on failure sets the Cairo renderer, logs a
// warning and returns the reason.
std::optional<std::string> check();
// The same with the executable to probe given (check() probes itself).
std::optional<std::string> check_with(const std::filesystem::path& executable,
                                      std::chrono::milliseconds time_limit = kProbeTimeLimit);

// Starts `executable --gl-probe` and returns why GL is unusable, or nothing.
[[nodiscard]] std::optional<std::string> run_probe(
    const std::filesystem::path& executable,
    std::chrono::milliseconds time_limit = kProbeTimeLimit);

// The reason for how a probe ended, given the first non-blank line of its
// standard error.
[[nodiscard]] std::optional<std::string> probe_verdict(
    const base::process::ExitStatus& status, const std::optional<std::string>& first_error_line);

// GDK_DISABLE with gl and vulkan added (comma-separated, no duplicates).
[[nodiscard]] std::string gdk_disable_value(std::optional<std::string_view> current);
// GDK_DEBUG with gl-disable and vulkan-disable added: GTK 4.8 does not read
// GDK_DISABLE.
[[nodiscard]] std::string gdk_debug_value(std::optional<std::string_view> current);

// The warning written to the log and standard error.
[[nodiscard]] std::string warning_line(std::string_view reason);

}  // namespace app::gl
