#include "project/record.hpp"

#include <fmt/format.h>

#include <limits>

#include "base/json.hpp"

namespace project::record {

void fail(std::string what) {
  throw Fail{std::move(what)};
}

std::expected<Parsed, util::ReadFailure> parse(std::string_view text) {
  base::json::ParseOptions opts;
  opts.max_depth = 127;
  opts.max_value_bytes = util::max_value_bytes(text.size());
  std::vector<std::string> repeated;
  auto value = base::json::parse_reporting(text, opts, repeated);
  if (!value) return std::unexpected(util::ReadFailure{base::json::message(value.error())});
  Parsed out{std::move(*value), {}};
  out.repeated.insert(std::make_move_iterator(repeated.begin()),
                      std::make_move_iterator(repeated.end()));
  return out;
}

std::string child_pointer(const std::string& parent, std::string_view key) {
  std::string out = parent;
  out.push_back('/');
  for (const char c : key) {
    if (c == '~')
      out += "~0";
    else if (c == '/')
      out += "~1";
    else
      out.push_back(c);
  }
  return out;
}

std::string child_pointer(const std::string& parent, std::size_t index) {
  return fmt::format("{}/{}", parent, index);
}

Record::Record(const json& value, std::string pointer, const Parsed& parsed,
               std::initializer_list<std::string_view> names, bool allow_array)
    : pointer_(std::move(pointer)), names_(names), members_(names.size(), nullptr) {
  if (value.is_object()) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      const auto it = value.find(names_[i]);
      if (it == value.end()) continue;
      if (!parsed.repeated.empty() && parsed.repeated.contains(child_pointer(pointer_, names_[i])))
        fail(fmt::format("duplicate field `{}`", names_[i]));
      members_[i] = &*it;
    }
    return;
  }
  if (allow_array && value.is_array()) {
    if (value.size() > names_.size()) fail("too many elements in a record");
    from_array_ = true;
    for (std::size_t i = 0; i < value.size(); ++i) members_[i] = &value[i];
    return;
  }
  fail("a record is not an object");
}

const json* Record::optional(std::size_t i) const {
  const json* v = members_[i];
  return v != nullptr && v->is_null() ? nullptr : v;
}

const json& Record::required(std::size_t i) const {
  if (members_[i] == nullptr) fail(fmt::format("missing field `{}`", names_[i]));
  return *members_[i];
}

std::string Record::pointer(std::size_t i) const {
  return from_array_ ? child_pointer(pointer_, i) : child_pointer(pointer_, names_[i]);
}

const std::string& as_string(const json& v) {
  if (!v.is_string()) fail("expected a string");
  return v.get_ref<const std::string&>();
}

bool as_bool(const json& v) {
  if (!v.is_boolean()) fail("expected a boolean");
  return v.get<bool>();
}

std::uint32_t as_u32(const json& v) {
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    fail("expected an unsigned 32-bit integer");
  return static_cast<std::uint32_t>(v.get<std::uint64_t>());
}

std::int64_t as_i64(const json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      fail("integer out of range");
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  fail("expected an integer");
}

std::int32_t as_i32(const json& v) {
  const std::int64_t i = as_i64(v);
  if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max())
    fail("integer out of range");
  return static_cast<std::int32_t>(i);
}

double as_f64(const json& v) {
  if (!v.is_number()) fail("expected a number");
  return v.get<double>();
}

const json::array_t& as_array(const json& v) {
  if (!v.is_array()) fail("expected an array");
  return v.get_ref<const json::array_t&>();
}

const json::object_t& as_object(const json& v) {
  if (!v.is_object()) fail("expected an object");
  return v.get_ref<const json::object_t&>();
}

std::size_t as_variant(const json& v, std::initializer_list<std::string_view> names) {
  const std::string* name = nullptr;
  if (v.is_string()) {
    name = &v.get_ref<const std::string&>();
  } else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
    name = &v.begin().key();
  } else {
    fail("expected a variant name");
  }
  std::size_t i = 0;
  for (const std::string_view n : names) {
    if (*name == n) return i;
    ++i;
  }
  fail(fmt::format("unknown variant `{}`", *name));
}

}  // namespace project::record
