#pragma once

// The application log: app.log in the state folder, one line per entry
// ("YYYYMMDD-HHMMSS LEVEL message"), moved to log.old once it grows past
// 128 KiB. Writing never fails from the caller's point of view.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace app::log {

inline constexpr std::string_view kWarn = "WARN";
inline constexpr std::string_view kError = "ERROR";
inline constexpr std::string_view kNote = "NOTE";
inline constexpr std::string_view kAgent = "AGENT";

inline constexpr std::uintmax_t kRotateAbove = 131072;
inline constexpr std::size_t kMaxMessageChars = 400;

// Points the log at `folder`/app.log. Only the first call counts; appends
// before it are dropped.
void init(const std::filesystem::path& folder);

// Appends one line at `level`. Thread-safe; every failure is swallowed.
void append(std::string_view level, std::string_view message);

// "marqueline-beta: {message}" on standard error, then an ERROR line.
void report_error(std::string_view message);

// The last `n` non-blank lines of app.log in `folder` (completed from log.old
// when app.log has fewer), oldest first, without line ends.
[[nodiscard]] std::vector<std::string> read_tail(const std::filesystem::path& folder,
                                                 std::size_t n);

// The current local time as YYYYMMDD-HHMMSS.
[[nodiscard]] std::string timestamp();
[[nodiscard]] std::string timestamp_at(std::time_t when);

// White space runs (Unicode White_Space) become one space, the ends are
// trimmed, and at most 400 characters are kept.
[[nodiscard]] std::string normalize_message(std::string_view message);

// One append to the log file at `file`, rotating it first when it is larger
// than kRotateAbove. What append() does once init() has named the file.
void append_to(const std::filesystem::path& file, std::string_view level, std::string_view message);

}  // namespace app::log
