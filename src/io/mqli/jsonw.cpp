#include "io/mqli/jsonw.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/check.hpp"
#include "base/utf8.hpp"

namespace io::mqli::jsonw {

using nlohmann::json;

namespace {

constexpr double kTwo53 = 9007199254740992.0;
constexpr std::uint64_t kTwo53Int = 9007199254740992ULL;

void append_u64(std::uint64_t v, std::string& out) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Length of the valid UTF-8 sequence at s[pos] (lead byte >= 0x80), 0 when
// it is not valid.
std::size_t valid_sequence(std::string_view s, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  const auto cont = [&](std::size_t i) {
    return pos + i < s.size() && (static_cast<unsigned char>(s[pos + i]) & 0xC0) == 0x80;
  };
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const auto b1 = static_cast<unsigned char>(s[pos + 1]);
    if (b0 == 0xE0 && b1 < 0xA0) return 0;   // overlong
    if (b0 == 0xED && b1 >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const auto b1 = static_cast<unsigned char>(s[pos + 1]);
    if (b0 == 0xF0 && b1 < 0x90) return 0;   // overlong
    if (b0 == 0xF4 && b1 >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

// Byte order and UTF-16 order disagree only where a key holds a character
// above U+FFFF (or bytes that are not UTF-8, which are written as U+FFFD).
bool needs_utf16_sort(const json::object_t& obj) {
  for (const auto& [key, value] : obj) {
    bool ascii = true;
    for (const char c : key) {
      const auto b = static_cast<unsigned char>(c);
      if (b >= 0xF0) return true;
      if (b >= 0x80) ascii = false;
    }
    if (!ascii && !base::is_valid_utf8(key)) return true;
  }
  return false;
}

std::u16string to_utf16_units(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const char32_t c = base::decode_utf8(s, pos);
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// Calls f(key, value) for every member in UTF-16 key order.
template <class F>
void for_each_member(const json::object_t& obj, F&& f) {
  if (!needs_utf16_sort(obj)) {
    // std::map orders std::string by unsigned bytes, which for UTF-8 is code
    // point order: the same as UTF-16 order without supplementary characters.
    for (const auto& [key, value] : obj) f(key, value);
    return;
  }
  std::vector<std::pair<std::u16string, const json::object_t::value_type*>> keys;
  keys.reserve(obj.size());
  for (const auto& member : obj) keys.emplace_back(to_utf16_units(member.first), &member);
  std::sort(keys.begin(), keys.end(),
            [](const auto& x, const auto& y) { return x.first < y.first; });
  for (const auto& [units, member] : keys) f(member->first, member->second);
}

void write_number(const json& value, std::string& out) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u < kTwo53Int) {
      append_u64(u, out);
    } else {
      write_float(static_cast<double>(u), out);
    }
    return;
  }
  if (value.is_number_integer()) {
    const auto i = value.get<std::int64_t>();
    const std::uint64_t magnitude =
        i < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
    if (magnitude < kTwo53Int) {
      if (i < 0) out.push_back('-');
      append_u64(magnitude, out);
    } else {
      write_float(static_cast<double>(i), out);
    }
    return;
  }
  write_float(value.get<double>(), out);
}

void write_scalar(const json& value, std::string& out) {
  switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
    case json::value_t::binary:
      out += "null";
      return;
    case json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      write_number(value, out);
      return;
    case json::value_t::string:
      write_string(value.get_ref<const std::string&>(), out);
      return;
    case json::value_t::array:
    case json::value_t::object:
      break;
  }
  MQL_CHECK(false, "write_scalar reached a container");
}

void indent(std::string& out, std::size_t level) {
  out.append(4 * level, ' ');
}

}  // namespace

void write_float(double v, std::string& out) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (std::trunc(v) == v && std::fabs(v) < kTwo53) {
    // Whole: the digits of the integer; minus zero is 0.
    const auto i = static_cast<std::int64_t>(v);
    if (i < 0) out.push_back('-');
    append_u64(
        i < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i),
        out);
    return;
  }
  const ShortestDigits sd = shortest_digits(std::fabs(v));
  const char* digits = sd.digits;
  const std::size_t n = sd.count;
  const int exponent = sd.exponent;

  // Lengths decide before anything is built.
  const std::size_t abs_exp = static_cast<std::size_t>(exponent < 0 ? -exponent : exponent);
  const std::size_t exp_digits = abs_exp >= 100 ? 3 : 2;
  const std::size_t exp_len = (n == 1 ? 1 : n + 1) + 2 + exp_digits;
  std::size_t plain_len = 0;
  if (exponent < 0) {
    plain_len = 2 + (abs_exp - 1) + n;
  } else {
    const std::size_t k = static_cast<std::size_t>(exponent) + 1;
    plain_len = k < n ? n + 1 : k;
  }

  if (v < 0) out.push_back('-');
  if (exp_len < plain_len) {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits + 1, n - 1);
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    if (abs_exp < 10) out.push_back('0');
    append_u64(abs_exp, out);
    return;
  }
  if (exponent < 0) {
    out += "0.";
    out.append(abs_exp - 1, '0');
    out.append(digits, n);
    return;
  }
  const std::size_t k = static_cast<std::size_t>(exponent) + 1;
  if (k < n) {
    out.append(digits, k);
    out.push_back('.');
    out.append(digits + k, n - k);
  } else {
    out.append(digits, n);
    out.append(k - n, '0');
  }
}

ShortestDigits shortest_digits(double magnitude) {
  // From the scientific form "d.ddde[+-]xx".
  char sci[40];
  const auto r = std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific);
  MQL_CHECK(r.ec == std::errc(), "a finite float has a scientific form");
  const std::string_view text(sci, static_cast<std::size_t>(r.ptr - sci));
  const std::size_t e_pos = text.find('e');
  MQL_CHECK(e_pos != std::string_view::npos, "the scientific form has an exponent");
  ShortestDigits sd;
  for (std::size_t i = 0; i < e_pos; ++i)
    if (text[i] != '.' && sd.count < sizeof sd.digits) sd.digits[sd.count++] = text[i];
  while (sd.count > 1 && sd.digits[sd.count - 1] == '0') --sd.count;
  std::string_view exp_text = text.substr(e_pos + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  const auto er = std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), sd.exponent);
  MQL_CHECK(er.ec == std::errc() && er.ptr == exp_text.data() + exp_text.size(),
            "the exponent of a finite float is an integer");
  return sd;
}

void write_string(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Copy the longest run that needs no escape in one go.
    std::size_t end = pos;
    while (end < text.size()) {
      const auto c = static_cast<unsigned char>(text[end]);
      if (c < 0x20 || c == '"' || c == '\\') break;
      if (c < 0x80) {
        ++end;
        continue;
      }
      const std::size_t len = valid_sequence(text, end);
      if (len == 0) break;
      end += len;
    }
    out.append(text.data() + pos, end - pos);
    pos = end;
    if (pos >= text.size()) break;
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c >= 0x80) {
      // Invalid UTF-8: one replacement character per maximal invalid subpart.
      (void)base::decode_utf8(text, pos);
      out += "\xEF\xBF\xBD";
      continue;
    }
    ++pos;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case 0x0D:
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.push_back('"');
}

void write_value(const json& value, std::string& out) {
  if (value.is_object()) {
    const auto& obj = value.get_ref<const json::object_t&>();
    out.push_back('{');
    bool first = true;
    for_each_member(obj, [&](const std::string& key, const json& member) {
      if (!first) out.push_back(',');
      first = false;
      write_string(key, out);
      out.push_back(':');
      write_value(member, out);
    });
    out.push_back('}');
    return;
  }
  if (value.is_array()) {
    out.push_back('[');
    bool first = true;
    for (const json& element : value.get_ref<const json::array_t&>()) {
      if (!first) out.push_back(',');
      first = false;
      write_value(element, out);
    }
    out.push_back(']');
    return;
  }
  write_scalar(value, out);
}

void write_object_with(const json& object,
                       const std::function<bool(std::string_view key, std::string& out)>& write_member,
                       std::string& out) {
  out.push_back('{');
  bool first = true;
  for_each_member(object.get_ref<const json::object_t&>(),
                  [&](const std::string& key, const json& member) {
                    if (!first) out.push_back(',');
                    first = false;
                    write_string(key, out);
                    out.push_back(':');
                    if (!write_member(key, out)) write_value(member, out);
                  });
  out.push_back('}');
}

void write_value_indented(const json& value, std::string& out, std::size_t depth) {
  if (value.is_object()) {
    const auto& obj = value.get_ref<const json::object_t&>();
    out += "{\n";
    std::size_t left = obj.size();
    for_each_member(obj, [&](const std::string& key, const json& member) {
      indent(out, depth + 1);
      write_string(key, out);
      out += ": ";
      write_value_indented(member, out, depth + 1);
      out += --left > 0 ? ",\n" : "\n";
    });
    indent(out, depth);
    out.push_back('}');
    return;
  }
  if (value.is_array()) {
    const auto& arr = value.get_ref<const json::array_t&>();
    out += "[\n";
    for (std::size_t i = 0; i < arr.size(); ++i) {
      indent(out, depth + 1);
      write_value_indented(arr[i], out, depth + 1);
      out += i + 1 < arr.size() ? ",\n" : "\n";
    }
    indent(out, depth);
    out.push_back(']');
    return;
  }
  write_value(value, out);
}

bool utf16_less(std::string_view a, std::string_view b) {
  return to_utf16_units(a) < to_utf16_units(b);
}

}  // namespace io::mqli::jsonw
