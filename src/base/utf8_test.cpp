#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

// Decodes a whole string, recording each character and how many bytes it took.
struct Reading {
  std::vector<char32_t> chars;
  std::vector<std::size_t> widths;
};
Reading read_all(std::string_view s) {
  Reading r;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    r.chars.push_back(decode_utf8(s, pos));
    r.widths.push_back(pos - start);
  }
  return r;
}

TEST(Utf8Decode, ValidSequencesAtEveryLength) {
  const Reading r = read_all("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xEF\xBF\xBD");
  EXPECT_EQ(r.chars, (std::vector<char32_t>{U'A', 0xE9, 0x20AC, 0x1F600, 0x10FFFF, 0xFFFD}));
  EXPECT_EQ(r.widths, (std::vector<std::size_t>{1, 2, 3, 4, 4, 3}));
}

// Each invalid sequence must give U+FFFD per maximal invalid subpart: the
// counts and widths below are those of the Unicode standard's own examples
// (chapter 3, "U+FFFD Substitution of Maximal Subparts").
TEST(Utf8Decode, InvalidSequencesReplaceMaximalSubparts) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<char32_t> chars;
    std::vector<std::size_t> widths;
  };
  constexpr char32_t R = kReplacementChar;
  const std::vector<Case> cases = {
      {"lone continuation", "\x80", {R}, {1}},
      {"continuation run", "\x80\xBF\x80", {R, R, R}, {1, 1, 1}},
      {"overlong 2-byte C0", "\xC0\xAF", {R, R}, {1, 1}},
      {"overlong 2-byte C1", "\xC1\xBF", {R, R}, {1, 1}},
      {"overlong 3-byte", "\xE0\x80\xAF", {R, R, R}, {1, 1, 1}},
      {"overlong 4-byte", "\xF0\x80\x80\xAF", {R, R, R, R}, {1, 1, 1, 1}},
      {"surrogate high", "\xED\xA0\x80", {R, R, R}, {1, 1, 1}},
      {"surrogate low", "\xED\xBF\xBF", {R, R, R}, {1, 1, 1}},
      {"past U+10FFFF via F4 90", "\xF4\x90\x80\x80", {R, R, R, R}, {1, 1, 1, 1}},
      {"F5 lead", "\xF5\x80\x80\x80", {R, R, R, R}, {1, 1, 1, 1}},
      {"FF byte", "\xFF", {R}, {1}},
      {"truncated 2-byte at end", "\xC3", {R}, {1}},
      {"truncated 3-byte at end", "\xE2\x82", {R}, {2}},
      {"truncated 4-byte at end", "\xF0\x9F\x98", {R}, {3}},
      {"truncated 3-byte then ASCII",
       "\xE2\x82"
       "A",
       {R, U'A'},
       {2, 1}},
      {"truncated 4-byte then lead", "\xF0\x9F\xC3\xA9", {R, 0xE9}, {2, 2}},
      // The standard's table 3-8: 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64.
      {"standard example",
       "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       {U'a', R, R, R, U'b', R, U'c', R, R, U'd'},
       {1, 3, 2, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reading r = read_all(c.bytes);
    EXPECT_EQ(r.chars, c.chars);
    EXPECT_EQ(r.widths, c.widths);
    EXPECT_FALSE(is_valid_utf8(c.bytes));
    EXPECT_EQ(count_chars(c.bytes), c.chars.size());
    // to_valid_utf8 turns each replaced subpart into exactly one U+FFFD.
    std::string expected;
    for (char32_t ch : c.chars) append_utf8(expected, ch);
    EXPECT_EQ(to_valid_utf8(c.bytes), expected);
    EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.bytes)));
  }
}

TEST(Utf8Validity, ValidTextIncludingLiteralReplacementChar) {
  for (std::string_view s :
       {std::string_view(""), std::string_view("plain"),
        std::string_view("\xEF\xBF\xBD"),  // U+FFFD spelled out is valid
        std::string_view("caf\xC3\xA9 \xF0\x9F\x98\x80"), std::string_view("nul\0inside", 10)}) {
    EXPECT_TRUE(is_valid_utf8(s)) << s;
    EXPECT_EQ(to_valid_utf8(s), s);
  }
}

TEST(Utf8Append, RoundTripsEveryBoundaryAndRefusesNonScalars) {
  for (char32_t c :
       {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string s;
    append_utf8(s, c);
    std::size_t pos = 0;
    EXPECT_EQ(decode_utf8(s, pos), c);
    EXPECT_EQ(pos, s.size());
    EXPECT_TRUE(is_valid_utf8(s));
  }
  for (char32_t bad : {0xD800u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu}) {
    std::string s;
    append_utf8(s, bad);
    EXPECT_EQ(s, "\xEF\xBF\xBD") << std::hex << static_cast<unsigned>(bad);
  }
}

TEST(Utf8WhiteSpace, MatchesThePropertyTable) {
  const std::vector<char32_t> spaces = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,
                                        0x85,   0xA0,   0x1680, 0x2000, 0x2005, 0x200A,
                                        0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : spaces) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  // Neighbours and look-alikes that are not White_Space.
  const std::vector<char32_t> others = {0x00,   0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86,
                                        0x9F,   0xA1,   0x180E, 0x1FFF, 0x200B, 0x200C, 0x2027,
                                        0x202A, 0x2060, 0xFEFF, 0x3001, U'a',   0xFFFD, 0x10FFFF};
  for (char32_t c : others) EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(Utf8Snap, OffsetsInsideCharactersMoveToTheirStart) {
  // "a" é(2) €(3) 😀(4) "z": starts at 0, 1, 3, 6, 10; size 11.
  const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  const std::vector<std::pair<std::size_t, std::size_t>> cases = {
      {0, 0}, {1, 1}, {2, 1}, {3, 3},   {4, 3},   {5, 3},   {6, 6},
      {7, 6}, {8, 6}, {9, 6}, {10, 10}, {11, 11}, {12, 11}, {1000, 11}};
  for (auto [in, out] : cases) EXPECT_EQ(snap_to_char_boundary(s, in), out) << "offset " << in;
}

TEST(Utf8Snap, InvalidBytesFollowTheDecodersReading) {
  // E2 82 is one replaced character (width 2), each stray 80 is its own.
  const std::string s =
      "\xE2\x82"
      "A\x80\x80\x80\x80"
      "\xF0\x9F\x98\x80\x80";
  // Starts: 0 (E2 82), 2 (A), 3, 4, 5, 6 (strays), 7 (emoji), 11 (stray).
  const std::vector<std::pair<std::size_t, std::size_t>> cases = {{1, 0}, {2, 2},  {4, 4},  {6, 6},
                                                                  {8, 7}, {10, 7}, {11, 11}};
  for (auto [in, out] : cases) EXPECT_EQ(snap_to_char_boundary(s, in), out) << "offset " << in;
}

TEST(Utf8Truncate, CountsCharactersNotBytes) {
  const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  EXPECT_EQ(count_chars(s), 4u);
  EXPECT_EQ(truncate_chars(s, 0), "");
  EXPECT_EQ(truncate_chars(s, 2), "a\xC3\xA9");
  EXPECT_EQ(truncate_chars(s, 3), "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(truncate_chars(s, 4), s);
  EXPECT_EQ(truncate_chars(s, 99), s);
  // A truncated sequence is one character and is never split further.
  EXPECT_EQ(truncate_chars("x\xE2\x82", 2), "x\xE2\x82");
  EXPECT_EQ(count_chars(""), 0u);
}

}  // namespace
}  // namespace base

TEST(Utf8Trim, CutsWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string_view in, unicode, ascii;
  };
  const Case cases[] = {
      {"", "", ""},
      {" \t\n", "", ""},
      {"  a b  ", "a b", "a b"},
      {"\u00A0\u3000word\u2029", "word", "\u00A0\u3000word\u2029"},
      {"\x0B" "x\xC2\x85", "x", "x\xC2\x85"},
      {" \xE2\x82 ", "\xE2\x82", "\xE2\x82"},  // an invalid sequence is kept, not cut
      {"\xE3\x80\x80", "", "\xE3\x80\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::trim_white_space(c.in), c.unicode) << c.in;
    EXPECT_EQ(base::trim_ascii_space(c.in), c.ascii) << c.in;
  }
}
