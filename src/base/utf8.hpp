#pragma once

// UTF-8 reading and writing. Invalid input never aborts: a bad sequence reads
// as U+FFFD, consuming its maximal invalid subpart (the Unicode/WHATWG rule),
// so the same bytes always give the same characters.

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t kReplacementChar = U'\uFFFD';

// The Unicode White_Space property. Our own table: GLib's isspace misses
// U+000B and U+0085.
[[nodiscard]] bool is_white_space(char32_t c);

// Reads the character at `pos` and advances `pos` past it. An invalid
// sequence yields U+FFFD and advances by its maximal invalid subpart (at least
// one byte). `pos` must be < s.size().
[[nodiscard]] char32_t decode_utf8(std::string_view s, std::size_t& pos);

// Appends the UTF-8 form of `c`. Surrogates and values past U+10FFFF are
// written as U+FFFD.
void append_utf8(std::string& out, char32_t c);

[[nodiscard]] bool is_valid_utf8(std::string_view s);

// Copies `s`, replacing each invalid sequence with U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view s);

// Moves an offset that falls inside a multi-byte character back to that
// character's first byte; an offset past the end becomes s.size(). For
// offsets that come from outside (agents, pages, files).
[[nodiscard]] std::size_t snap_to_char_boundary(std::string_view s, std::size_t offset);

// The longest prefix of `s` holding at most `max_scalars` characters (an
// invalid sequence counts as one character, as decode_utf8 reads it).
[[nodiscard]] std::string_view truncate_chars(std::string_view s, std::size_t max_scalars);

// Number of characters as decode_utf8 reads them.
[[nodiscard]] std::size_t count_chars(std::string_view s);

// `s` without White_Space characters at either end. O(length of what is cut).
[[nodiscard]] std::string_view trim_white_space(std::string_view s);

// `s` without ASCII blanks (space, \t, \n, \r, \f, \v) at either end, for
// formats whose grammar knows only those.
[[nodiscard]] std::string_view trim_ascii_space(std::string_view s);

}  // namespace base
