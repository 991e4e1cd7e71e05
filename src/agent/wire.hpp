#pragma once

// JSON-RPC 2.0 over newline-delimited lines: reading a request line, writing
// answers, requests and notifications, and the error value of every agent
// method. Objects are written with their keys in byte order (nlohmann::json
// keeps objects sorted).

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace agent {

// Codes of the error answers.
inline constexpr std::int64_t kParseError = -32700;
inline constexpr std::int64_t kInvalidRequest = -32600;
inline constexpr std::int64_t kMethodNotFound = -32601;
inline constexpr std::int64_t kInvalidParams = -32602;
inline constexpr std::int64_t kInternalError = -32603;
inline constexpr std::int64_t kNoDocument = -32000;
inline constexpr std::int64_t kMissing = -32001;
inline constexpr std::int64_t kFileError = -32002;
inline constexpr std::int64_t kUnreachable = -32003;
inline constexpr std::int64_t kLocked = -32004;

struct ToolError {
  std::string message;
  std::int64_t code = kInternalError;
  friend bool operator==(const ToolError&, const ToolError&) = default;
};

// What an agent method gives back: a result or the error it answers.
using Outcome = std::variant<nlohmann::json, ToolError>;

[[nodiscard]] ToolError no_document_open();
[[nodiscard]] ToolError index_not_whole();
[[nodiscard]] ToolError method_not_implemented(std::string_view method);
[[nodiscard]] ToolError no_such_method(std::string_view method);
[[nodiscard]] ToolError not_open_to_agents(std::string_view method);

struct RpcRequest {
  std::string method;
  std::optional<nlohmann::json> id;  // none: a notification, never answered
  nlohmann::json params = nlohmann::json::object();
};

namespace wire {

// What the parsed value of `text` would take in memory, give or take the
// allocator's rounding: one linear pass, nothing allocated. For text that is
// not JSON the figure is of what a parse would build before it failed.
[[nodiscard]] std::size_t parsed_size(std::string_view text);

// The request of one line, or the complete error answer for a bad line. A
// line whose parsed value would take more than `budget` bytes is refused
// (-32600) without being parsed.
[[nodiscard]] std::variant<RpcRequest, nlohmann::json> parse_request(std::string_view line,
                                                                     std::size_t budget = SIZE_MAX);

// The answer to a handled request; none for a notification.
[[nodiscard]] std::optional<nlohmann::json> response(const RpcRequest& request,
                                                     const Outcome& outcome);
[[nodiscard]] nlohmann::json error_response(const nlohmann::json& id, std::int64_t code,
                                            std::string_view message);
[[nodiscard]] nlohmann::json result_response(const nlohmann::json& id, nlohmann::json result);
[[nodiscard]] nlohmann::json request(const nlohmann::json& id, std::string_view method,
                                     nlohmann::json params);
[[nodiscard]] nlohmann::json notification(std::string_view method, nlohmann::json params);

// Compact JSON and one LF.
[[nodiscard]] std::string to_line(const nlohmann::json& value);
// Four spaces per level; empty containers keep their line break.
void write_pretty(const nlohmann::json& value, std::size_t depth, std::string& out);
[[nodiscard]] std::string pretty_line(const nlohmann::json& value);

// Floats that hold a whole number below 9e15 become integers, non-finite
// floats null; integers and other floats stay.
void normalize_numbers(nlohmann::json& value);
[[nodiscard]] nlohmann::json number(double value);

}  // namespace wire
}  // namespace agent
