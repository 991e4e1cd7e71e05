#include "text/unicode.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utypes.h>

#include <climits>

#include "base/check.hpp"
#include "base/utf8.hpp"

namespace text::unicode {

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

std::string to_lower(std::string_view text) {
  bool ascii = true;
  for (char ch : text) {
    if (static_cast<unsigned char>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string out(text);
    for (char& ch : out) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
  }
  const std::string valid = base::to_valid_utf8(text);
  MQL_CHECK(valid.size() < INT_MAX / 4, "text too long to lower-case");
  // The root locale: no Turkish or Lithuanian tailoring. One map per thread.
  struct CaseMap {
    UCaseMap* map = nullptr;
    CaseMap() {
      UErrorCode status = U_ZERO_ERROR;
      map = ucasemap_open("", 0, &status);
      MQL_CHECK(U_SUCCESS(status) && map != nullptr, "ICU case map");
    }
    ~CaseMap() { ucasemap_close(map); }
  };
  thread_local const CaseMap case_map;
  // Lower-casing grows UTF-8 by at most a factor of three.
  std::string out(valid.size() * 3 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucasemap_utf8ToLower(case_map.map, out.data(), static_cast<int32_t>(out.size()),
                                         valid.data(), static_cast<int32_t>(valid.size()), &status);
  MQL_CHECK(U_SUCCESS(status) && n >= 0, "ICU lower-casing");
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace text::unicode
