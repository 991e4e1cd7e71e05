#include "base/utf8.hpp"

namespace base {

bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  switch (c) {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

bool in(unsigned char b, unsigned char lo, unsigned char hi) {
  return b >= lo && b <= hi;
}

}  // namespace

char32_t decode_utf8(std::string_view s, std::size_t& pos) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const std::size_t n = s.size();
  const unsigned char b0 = at(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  // Length and the allowed range of the second byte, which is where
  // overlongs, surrogates and values past U+10FFFF are told apart.
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (in(b0, 0xC2, 0xDF)) {
    len = 2;
  } else if (b0 == 0xE0) {
    len = 3, lo = 0xA0;
  } else if (b0 == 0xED) {
    len = 3, hi = 0x9F;
  } else if (in(b0, 0xE1, 0xEF)) {
    len = 3;
  } else if (b0 == 0xF0) {
    len = 4, lo = 0x90;
  } else if (b0 == 0xF4) {
    len = 4, hi = 0x8F;
  } else if (in(b0, 0xF1, 0xF3)) {
    len = 4;
  } else {
    ++pos;
    return kReplacementChar;
  }
  char32_t c = b0 & (0xFF >> (len + 1));
  for (std::size_t i = 1; i < len; ++i) {
    const bool ok = pos + i < n && (i == 1 ? in(at(pos + i), lo, hi) : in(at(pos + i), 0x80, 0xBF));
    if (!ok) {
      pos += i;  // the maximal invalid subpart ends before this byte
      return kReplacementChar;
    }
    c = (c << 6) | (at(pos + i) & 0x3F);
  }
  pos += len;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacementChar;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

namespace {

// Decodes one character and tells whether the bytes really spelled it (a
// literal U+FFFD in the input is valid).
bool decode_checked(std::string_view s, std::size_t& pos, char32_t& c) {
  const std::size_t start = pos;
  c = decode_utf8(s, pos);
  return c != kReplacementChar || (pos - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD");
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  std::size_t pos = 0;
  char32_t c;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (!decode_checked(s, pos, c)) return false;
  }
  return true;
}

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    char32_t c;
    if (decode_checked(s, pos, c)) {
      out.append(s.substr(start, pos - start));
    } else {
      append_utf8(out, kReplacementChar);
    }
  }
  return out;
}

std::size_t snap_to_char_boundary(std::string_view s, std::size_t offset) {
  if (offset >= s.size()) return s.size();
  // Walk back over at most three continuation bytes, then check that the
  // character starting there really covers `offset`; if the bytes are not a
  // valid character, `offset` is a boundary of its own.
  std::size_t start = offset;
  while (start > 0 && offset - start < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
    --start;
  if (start == offset) return offset;
  std::size_t pos = start;
  (void)decode_utf8(s, pos);
  return pos > offset ? start : offset;
}

std::string_view truncate_chars(std::string_view s, std::size_t max_scalars) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < max_scalars && pos < s.size(); ++i) (void)decode_utf8(s, pos);
  return s.substr(0, pos);
}

std::size_t count_chars(std::string_view s) {
  std::size_t pos = 0, count = 0;
  while (pos < s.size()) {
    (void)decode_utf8(s, pos);
    ++count;
  }
  return count;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!is_white_space(decode_utf8(s, next))) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    if (!is_white_space(decode_utf8(s, probe)) || probe != end) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string_view trim_ascii_space(std::string_view s) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace base
