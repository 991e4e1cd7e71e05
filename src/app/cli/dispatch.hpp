#pragma once

// The command-line verbs that leave before GTK starts, the usage text and the
// version line.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app::cli {

inline constexpr std::string_view kProgramName = "marqueline-beta";
inline constexpr std::string_view kVersionLine = "marqueline-beta 0.2.3-beta.5";

// The whole text that -h and --help print, ending with a line feed.
[[nodiscard]] std::string usage_text();

// Handles -h, --help, -V, --version, desk, reset, status, island, design and
// daemon as the first argument; nullopt when the list is not one of them.
[[nodiscard]] std::optional<int> dispatch(std::span<const std::string> args);

// Whether `first` (the first argument) is a verb: dispatch's words, setup,
// --mcp and agent.
[[nodiscard]] bool is_verb(std::string_view first);

// For a verb whose subsystem this build lacks: its sentence on standard
// error, exit code 2.
[[nodiscard]] std::string unavailable_message(std::string_view verb);
[[nodiscard]] int report_unavailable(std::string_view verb);

}  // namespace app::cli
