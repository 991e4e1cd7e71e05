#pragma once

// File routines of the suite: reading a JSON object file and the write test.
// Files are written through base::atomic_write with the project files'
// options (project::util::state_file_options).

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace suite::util {

// Nothing when the file is missing or holds only JSON white space; the
// object when it holds one; otherwise "Could not read {}: {}" or
// "{} is not a JSON object.".
[[nodiscard]] std::expected<std::optional<nlohmann::json>, std::string> read_json_object_file(
    const std::filesystem::path& path);

// The JSON object the bytes hold, by the same reader; nothing when they
// hold anything else.
[[nodiscard]] std::optional<nlohmann::json> parse_json_object(std::string_view bytes);

// True when the nearest existing path among `path` and its ancestors may be
// written (access W_OK); false when it may not or none exists.
[[nodiscard]] bool can_write(const std::filesystem::path& path);

// Only space, tab, line feed and carriage return (or nothing).
[[nodiscard]] bool is_json_blank(std::string_view bytes);

// ---------------------------------------------------------------- programs

// One run of an outside program: a path or a name found on PATH.
struct ProgramRun {
  std::string program;
  std::vector<std::string> arguments;
  std::optional<std::filesystem::path> working_folder;
  std::optional<std::string> input;
  std::optional<std::chrono::nanoseconds> time_limit;
  // Added to the inherited environment, in order.
  std::vector<std::pair<std::string, std::string>> environment;
};

struct ProgramResult {
  std::string output;
  // On a failed start, the system's text of the failure.
  std::string errors;
  // The exit status when the program exited by itself; -1 otherwise.
  std::int32_t exit_code = -1;
  bool start_failed = false;
  bool timed_out = false;
  bool cancelled = false;
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Runs the program to its end, polling every 10 ms for its end, the cancel
// flag and the time limit (either kills its process group), while its
// output is read. Blocks; callers run it on a worker. Never fails: every
// outcome is a result. Each stream keeps at most kMaxProgramOutput bytes.
[[nodiscard]] ProgramResult run_program(const ProgramRun& run, const CancelFlag& cancel);

inline constexpr std::size_t kMaxProgramOutput = std::size_t{64} << 20;

}  // namespace suite::util
