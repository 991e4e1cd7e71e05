#pragma once

// Hyphenation points of single words by Liang's pattern method, with the US
// English patterns and exceptions compiled into the program.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace text::hyphenator {

// Break positions of `word`, ascending, each the number of characters before
// the break; kept within [min_before, length - min_after] (both raised to at
// least 1). Empty for a word that is too short, holds anything but letters,
// or changes length when lower-cased. Safe to call from several threads.
[[nodiscard]] std::vector<std::size_t> hyphenate(std::string_view word, std::size_t min_before,
                                                 std::size_t min_after);

// A letter: an ASCII letter, or a character from U+00AA up with the Unicode
// Alphabetic property. Words are maximal runs of letters.
[[nodiscard]] bool is_letter(char32_t c);

struct Hyphenator {
  // Pattern letters (and '.' boundary marks) to the values of the gaps
  // around them: one more value than letters.
  std::unordered_map<std::u32string, std::vector<std::uint8_t>> patterns;
  // Exception letters to the number of letters before each allowed break.
  std::unordered_map<std::u32string, std::vector<std::size_t>> exceptions;
  std::size_t max_len = 1;

  // Parses the compiled-in pattern and exception texts.
  [[nodiscard]] static Hyphenator build();
  // Parses the given texts (one entry a line, as the compiled-in ones).
  [[nodiscard]] static Hyphenator parse(std::string_view patterns, std::string_view exceptions);

  // The positions for a lower-case word of letters (no limits applied).
  [[nodiscard]] std::vector<std::size_t> positions(std::u32string_view lower) const;
};

// The compiled-in texts, as shipped.
[[nodiscard]] std::string_view pattern_text();
[[nodiscard]] std::string_view exception_text();

}  // namespace text::hyphenator
