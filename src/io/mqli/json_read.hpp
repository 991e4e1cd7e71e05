#pragma once

// Small typed views of JSON members shared by the .mqli readers.

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "base/json.hpp"
#include "io/mqli/model.hpp"
#include "io/mqli/util.hpp"

namespace io::mqli::detail {

using util::has_member;
using util::member_of;

inline std::optional<double> number(const JsonValue& v) {
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

inline std::optional<std::string_view> text(const JsonValue& v) {
  if (!v.is_string()) return std::nullopt;
  return std::string_view(v.get_ref<const std::string&>());
}

inline std::optional<bool> boolean(const JsonValue& v) {
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

inline bool is_true(const JsonValue& v) {
  return v.is_boolean() && v.get<bool>();
}

// A number that equals its own truncation and fits a signed 32-bit integer.
inline std::optional<std::int32_t> whole_i32(const JsonValue& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > 2147483647ULL) return std::nullopt;
    return static_cast<std::int32_t>(u);
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i < -2147483648LL || i > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(i);
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!(std::trunc(d) == d) || d < -2147483648.0 || d > 2147483647.0) return std::nullopt;
    return static_cast<std::int32_t>(d);
  }
  return std::nullopt;
}

// An array of exactly two numbers.
inline std::optional<Point> point2(const JsonValue& v) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) return std::nullopt;
  return Point{v[0].get<double>(), v[1].get<double>()};
}

inline std::optional<Uuid> uuid_text(const JsonValue& v) {
  if (!v.is_string()) return std::nullopt;
  return util::parse_uuid(v.get_ref<const std::string&>());
}

inline double clamp01(double x) {
  return x < 0 ? 0 : (x > 1 ? 1 : x);
}

using KeyList = std::span<const std::string_view>;

inline bool listed(std::string_view key, KeyList keys) {
  for (const std::string_view k : keys)
    if (k == key) return true;
  return false;
}

// While a reader points this at its count, every unknown member kept adds
// what it holds (as the JSON reader's budget counts it): what records keep
// of a streamed list counts against that budget like the rest of the text.
inline thread_local std::size_t* kept_extra_bytes = nullptr;

// The members of `v` whose keys are in none of the lists.
inline Extras extras_outside(const JsonValue& v, KeyList a, KeyList b = {}, KeyList c = {}) {
  Extras out;
  if (!v.is_object()) return out;
  for (const auto& [key, value] : v.get_ref<const JsonValue::object_t&>()) {
    if (listed(key, a) || listed(key, b) || listed(key, c)) continue;
    out.emplace_hint(out.end(), key, value);
    if (kept_extra_bytes != nullptr)
      *kept_extra_bytes += base::json::estimated_bytes(value) + key.size() + 96;
  }
  return out;
}

inline Extras extras_except(const JsonValue& v, std::initializer_list<std::string_view> known) {
  return extras_outside(v, KeyList(known.begin(), known.size()));
}

}  // namespace io::mqli::detail
