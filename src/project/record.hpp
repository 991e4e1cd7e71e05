#pragma once

// Reading typed records out of a parsed JSON value by the project files'
// rules: a record is an object (or, where allowed, an array of its members'
// values in declared order), a known member given twice fails, types are
// strict. Inside a parse, a failure unwinds to the parse function's top as
// record::Fail; it never leaves the project component.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "project/util.hpp"

namespace project::record {

using nlohmann::json;

struct Fail {
  std::string what;
};
[[noreturn]] void fail(std::string what);

// The parsed text with the JSON Pointers of every member given twice.
struct Parsed {
  json value;
  std::unordered_set<std::string> repeated;
};
[[nodiscard]] std::expected<Parsed, util::ReadFailure> parse(std::string_view text);

// One record's members by declared position.
class Record {
 public:
  Record(const json& value, std::string pointer, const Parsed& parsed,
         std::initializer_list<std::string_view> names, bool allow_array);

  // The member's value, or nullptr when absent.
  [[nodiscard]] const json* get(std::size_t i) const { return members_[i]; }
  // As get, with null counting as absent.
  [[nodiscard]] const json* optional(std::size_t i) const;
  // Fails when absent.
  [[nodiscard]] const json& required(std::size_t i) const;
  [[nodiscard]] std::string pointer(std::size_t i) const;

 private:
  std::string pointer_;
  std::vector<std::string_view> names_;
  std::vector<const json*> members_;
  bool from_array_ = false;
};

[[nodiscard]] std::string child_pointer(const std::string& parent, std::string_view key);
[[nodiscard]] std::string child_pointer(const std::string& parent, std::size_t index);

[[nodiscard]] const std::string& as_string(const json& v);
[[nodiscard]] bool as_bool(const json& v);
[[nodiscard]] std::uint32_t as_u32(const json& v);
[[nodiscard]] std::int64_t as_i64(const json& v);
[[nodiscard]] std::int32_t as_i32(const json& v);
[[nodiscard]] double as_f64(const json& v);
[[nodiscard]] const json::array_t& as_array(const json& v);
[[nodiscard]] const json::object_t& as_object(const json& v);
// One name of a fixed set: the name as a string, or {"name": null}. Gives
// its position in `names`.
[[nodiscard]] std::size_t as_variant(const json& v, std::initializer_list<std::string_view> names);

}  // namespace project::record
