#pragma once

// File routines of the suite: reading a JSON object file and the write test.
// Files are written through base::atomic_write with the project files'
// options (project::util::state_file_options).

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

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

}  // namespace suite::util
