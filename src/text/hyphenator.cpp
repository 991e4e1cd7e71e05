#include "text/hyphenator.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "text/unicode.hpp"

namespace text::hyphenator {

namespace data {
extern const char kHyphenationPatterns[];
extern const std::size_t kHyphenationPatterns_size;
extern const char kHyphenationExceptions[];
extern const std::size_t kHyphenationExceptions_size;
}  // namespace data

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

template <class F>
void for_each_line(std::string_view text, F&& fn) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
    if (!line.empty()) fn(line);
  }
}

std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(base::decode_utf8(s, i));
  return out;
}

}  // namespace

std::string_view pattern_text() {
  return {data::kHyphenationPatterns, data::kHyphenationPatterns_size};
}

std::string_view exception_text() {
  return {data::kHyphenationExceptions, data::kHyphenationExceptions_size};
}

bool is_letter(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return c >= 0xAA && unicode::is_alphabetic(c);
}

Hyphenator Hyphenator::parse(std::string_view pattern_text, std::string_view exception_text) {
  Hyphenator h;
  for_each_line(pattern_text, [&](std::string_view line) {
    std::u32string letters;
    std::vector<std::uint8_t> values{0};
    for (char32_t c : decode(line)) {
      if (c >= '0' && c <= '9') {
        values.back() = static_cast<std::uint8_t>(c - '0');
      } else {
        letters.push_back(c);
        values.push_back(0);
      }
    }
    h.max_len = std::max(h.max_len, letters.size());
    h.patterns.insert_or_assign(std::move(letters), std::move(values));
  });
  for_each_line(exception_text, [&](std::string_view line) {
    std::u32string letters;
    std::vector<std::size_t> breaks;
    for (char32_t c : decode(line)) {
      if (c == '-') {
        breaks.push_back(letters.size());
      } else {
        letters.push_back(c);
      }
    }
    h.exceptions.insert_or_assign(std::move(letters), std::move(breaks));
  });
  return h;
}

Hyphenator Hyphenator::build() {
  return parse(pattern_text(), exception_text());
}

std::vector<std::size_t> Hyphenator::positions(std::u32string_view lower) const {
  if (auto it = exceptions.find(std::u32string(lower)); it != exceptions.end()) {
    return it->second;
  }
  const std::size_t n = lower.size();
  std::u32string marked;
  marked.reserve(n + 2);
  marked.push_back(U'.');
  marked.append(lower);
  marked.push_back(U'.');
  std::vector<std::uint8_t> gaps(n + 3, 0);
  std::u32string key;
  for (std::size_t i = 0; i < marked.size(); ++i) {
    const std::size_t longest = std::min(max_len, marked.size() - i);
    key.clear();
    for (std::size_t len = 1; len <= longest; ++len) {
      key.push_back(marked[i + len - 1]);
      auto it = patterns.find(key);
      if (it == patterns.end()) continue;
      const std::vector<std::uint8_t>& values = it->second;
      for (std::size_t g = 0; g < values.size() && i + g < gaps.size(); ++g) {
        gaps[i + g] = std::max(gaps[i + g], values[g]);
      }
    }
  }
  std::vector<std::size_t> out;
  for (std::size_t p = 1; p + 1 <= n; ++p) {
    if (gaps[p + 1] % 2 == 1) out.push_back(p);
  }
  return out;
}

std::vector<std::size_t> hyphenate(std::string_view word, std::size_t min_before,
                                   std::size_t min_after) {
  const std::size_t b = std::max<std::size_t>(min_before, 1);
  const std::size_t a = std::max<std::size_t>(min_after, 1);
  const std::u32string chars = decode(word);
  const std::size_t n = chars.size();
  // Written to avoid overflow for huge limits.
  if (b > n || a > n - b) return {};
  if (!std::all_of(chars.begin(), chars.end(), is_letter)) return {};
  const std::u32string lower = decode(unicode::to_lower(word));
  if (lower.size() != n) return {};

  // Built once, on first use; thread-safe by the rules of local statics.
  static const Hyphenator shared = Hyphenator::build();
  std::vector<std::size_t> breaks = shared.positions(lower);
  std::erase_if(breaks, [&](std::size_t p) { return p < b || p > n - a; });
  return breaks;
}

}  // namespace text::hyphenator
