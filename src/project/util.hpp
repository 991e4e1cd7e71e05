#pragma once

// Small services the project files share: how they are written (a private
// folder, the previous file kept as {name}.bak, base's atomic replace),
// setting an unreadable file aside, ids and times, and the JSON reader's
// rules for the records they hold.

#include <cstdint>
#include <functional>
#include <expected>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/atomic_write.hpp"

namespace project::util {

// How the project's state files go through base::atomic_write: missing
// folders made 0700, a new file 0600, and the file there before kept whole
// as "{name}.bak" when `good` (if given) accepts it, so that a damaged
// generation never replaces a good one.
[[nodiscard]] base::AtomicWriteOptions state_file_options(
    std::function<bool(std::string_view)> good = {});

// Moves an unreadable file aside to "{name}.bad", or "{name}.bad.2", ".3"...
// when that is taken: an earlier bad file is never overwritten. Gives the
// new name, or nothing when the file could not be moved (it then stays).
std::optional<std::filesystem::path> set_aside(const std::filesystem::path& path);

// A fresh random id, 36 lower-case hexadecimal digits and hyphens.
[[nodiscard]] std::string new_uuid();
// Whole seconds since the Unix epoch; 0 before it.
[[nodiscard]] std::uint64_t unix_now();
// The file's modification time (links followed) in whole seconds since the
// epoch; 0 when it cannot be read or lies before the epoch.
[[nodiscard]] std::int64_t file_mtime(const std::filesystem::path& path);

// Files past this size are not read (EFBIG): no state file or document of
// ours grows so large.
inline constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;

// Reads a whole regular file of at most kMaxFileBytes (see
// base::read_regular_file: a FIFO or device is refused, never waited on).
[[nodiscard]] std::expected<std::string, std::error_code> read_file(
    const std::filesystem::path& path);

// The memory a parsed value of `text_bytes` may take: tiny nested containers
// can otherwise take dozens of times the text's size.
[[nodiscard]] std::size_t max_value_bytes(std::size_t text_bytes);

// Why reading JSON stopped. Callers only tell it from success.
struct ReadFailure {
  std::string what;
};

// One JSON value by the project files' rules: white space is space, tab, line
// feed and carriage return only, no byte-order mark, nothing after the value,
// at most 127 levels of nesting, strings valid UTF-8. A key given twice keeps
// the later value.
[[nodiscard]] std::expected<nlohmann::json, ReadFailure> read_json_value(std::string_view text);
[[nodiscard]] std::expected<nlohmann::json, ReadFailure> read_json_value_bytes(
    std::string_view bytes);

// Appends `value` as pretty JSON: two spaces a level, one member or element
// a line, "{}" and "[]" when empty, object members in key order, floats in
// their shortest round-trip form (null when not finite). No final line feed.
void write_pretty(const nlohmann::json& value, std::string& out, std::size_t depth = 0);
// Appends one JSON string (quotation mark, backslash and control characters
// escaped; everything else as UTF-8).
void write_string(std::string_view text, std::string& out);
// Appends one float as write_pretty does.
void write_float(double value, std::string& out);

// Writes records whose members have a fixed order in write_pretty's layout.
class PrettyWriter {
 public:
  explicit PrettyWriter(std::string& out) : out_(out) {}
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Starts the next member ("key": ) of the open object.
  void key(std::string_view name);
  // Starts the next element of the open array.
  void element();
  void string(std::string_view text);
  void boolean(bool value);
  void integer(std::int64_t value);
  void unsigned_integer(std::uint64_t value);
  void number(double value);
  void null();
  // Any value, laid out at the current depth.
  void value(const nlohmann::json& value);

 private:
  void next();
  void close(char bracket);
  std::string& out_;
  std::vector<std::size_t> counts_;  // members written per open container
};

}  // namespace project::util
