#include "io/pdf/lexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace io::pdf::lexer {
namespace {

using Kind = PdfObject::Kind;

// Every value the text holds, read one after another as a caller would.
std::vector<PdfObject> values(std::string_view text) {
  PdfLexer lex(text, 0);
  std::vector<PdfObject> out;
  while (lex.peek().kind != PdfToken::Kind::Eof) out.push_back(parse_object(lex, 0));
  return out;
}

// A short text form of a value, to compare whole results in tables.
std::string show(const PdfObject& v) {
  switch (v.kind()) {
    case Kind::Null:
      return "null";
    case Kind::Boolean:
      return v.as_bool() ? "true" : "false";
    case Kind::Integer:
      return "i" + std::to_string(v.as_integer_or(0));
    case Kind::Real: {
      std::string s = std::to_string(v.as_number_or(0));
      return "r" + s;
    }
    case Kind::String:
      return "(" + std::string(v.bytes()) + ")";
    case Kind::Name:
      return "/" + std::string(v.bytes());
    case Kind::Reference:
      return "R" + std::to_string(v.ref().number) + "." + std::to_string(v.ref().generation);
    case Kind::Array: {
      std::string s = "[";
      for (const PdfObject& e : v.array()) s += (s.size() > 1 ? " " : "") + show(e);
      return s + "]";
    }
    default:
      return "?";
  }
}

std::string show_all(std::string_view text) {
  std::string s;
  for (const PdfObject& v : values(text)) s += (s.empty() ? "" : ",") + show(v);
  return s;
}

TEST(PdfLexer, ValuesReadAsTheyShould) {
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      // References need two integers and the keyword R; anything else backs off.
      {"12 0 R", "R12.0"},
      {"12 0 obj", "i12,i0,null"},
      {"12 0.0 R", "i12,r0.000000,null"},
      {"12.0 0 R", "r12.000000,i0,null"},
      {"12 0", "i12,i0"},
      {"[1 2 R 3]", "[R1.2 i3]"},
      {"[1 2 3]", "[i1 i2 i3]"},
      {"3000000000 -3000000000 R", "R2000000000.-2000000000"},
      {"99999999999999999999 -99999999999999999999", "i9000000000000000000,i-9000000000000000000"},
      // Numbers.
      {"-.5 +7 1.2.3 5. 007", "r-0.500000,i7,r0.000000,r5.000000,i7"},
      {". - 1e5 0x10 +", "null,null,null,null,null"},
      {"true false null", "true,false,null"},
      // Strings.
      {"(a(b)c)", "(a(b)c)"},
      {"(a\\)b)", "(a)b)"},
      {"(\\1234)", "(S4)"},
      {"(\\101\\0x)", std::string_view("(A\0x)", 5)},
      {"(one\\\r\ntwo)", "(onetwo)"},
      {"(a\\qb)", "(aqb)"},
      {"(ab\\", "(ab)"},
      {"(open", "(open)"},
      {"<48 65 6C6C 6F>", "(Hello)"},
      {"<4g1>", "(A)"},
      {"<414>", "(A@)"},
      {"<>", "()"},
      // Names.
      {"/A#20B", "/A B"},
      {"/A#2", "/A#2"},
      {"/A#zz", "/A#zz"},
      {"/ /B", "/,/B"},
      // Stray closers are passed over; a '>>' in an array reads as null.
      {") 5 > 6", "i5,i6"},
      {"[1 >> 2]", "[i1 null i2]"},
      {"% comment\r[1]", "[i1]"},
      {"1 % to the end", "i1"},
      {"{ 1 }", "null,i1,null"},
  };
  for (const auto& c : cases) EXPECT_EQ(show_all(c.text), c.expected) << c.text;
}

TEST(PdfLexer, TokensCarryTheirKindAndText) {
  PdfLexer lex("<< /K 5. >> { } 1e5", 0);
  const PdfToken::Kind kinds[] = {
      PdfToken::Kind::DictOpen,  PdfToken::Kind::Name,    PdfToken::Kind::Number,
      PdfToken::Kind::DictClose, PdfToken::Kind::Keyword, PdfToken::Kind::Keyword,
      PdfToken::Kind::Keyword,   PdfToken::Kind::Eof,     PdfToken::Kind::Eof};
  std::vector<PdfToken> tokens;
  for (PdfToken::Kind k : kinds) {
    tokens.push_back(lex.next_token());
    EXPECT_EQ(tokens.back().kind, k) << tokens.size();
  }
  EXPECT_TRUE(tokens[2].is_real);
  EXPECT_EQ(tokens[2].value, 5.0);
  EXPECT_EQ(tokens[4].bytes, "{");
  EXPECT_EQ(tokens[6].bytes, "1e5");
}

TEST(PdfLexer, ABackedOffReferenceLeavesThePositionAfterTheNumber) {
  PdfLexer lex("12 0 obj", 0);
  EXPECT_EQ(parse_object(lex, 0).as_integer_or(-1), 12);
  EXPECT_EQ(lex.position(), 2u);
}

TEST(PdfLexer, DictionariesKeepTheLastDuplicateAndSkipStrayKeys) {
  const auto v = values("<< /A 1 /A 2 >> << 5 /B 2 [7 8] /C (x) >>");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].dictionary().size(), 1u);
  EXPECT_EQ(v[0].dictionary().get("A").as_integer_or(0), 2);
  EXPECT_EQ(v[1].dictionary().size(), 2u);
  EXPECT_EQ(v[1].dictionary().get("B").as_integer_or(0), 2);
  EXPECT_EQ(v[1].dictionary().get("C").bytes(), "x");
  // The key directly before '>>' takes it as a null value, and the
  // dictionary runs on to the next '>>'.
  const auto w = values("<< /K >> /Next 3 >>");
  ASSERT_EQ(w.size(), 1u);
  EXPECT_TRUE(w[0].dictionary().contains("K"));
  EXPECT_EQ(w[0].dictionary().get("Next").as_integer_or(0), 3);
}

TEST(PdfLexer, DeepNestingStopsAtTheLimitWithoutTheCallStack) {
  // 300 openers: 257 arrays deep, the deeper openers read as nulls inside
  // the innermost array.
  const std::string text = std::string(300, '[') + "1" + std::string(300, ']');
  PdfLexer lex(text, 0);
  const PdfObject v = parse_object(lex, 0);
  int depth = 0;
  PdfObject hold = v;
  while (hold.kind() == Kind::Array) {
    ++depth;
    const PdfArray& items = hold.array();
    if (items.empty() || items[0].kind() != Kind::Array) {
      // The innermost: 43 nulls for the openers past the limit, then 1.
      ASSERT_EQ(items.size(), 44u);
      EXPECT_TRUE(items[0].is_null());
      EXPECT_EQ(items[43].as_integer_or(0), 1);
      break;
    }
    hold = items[0];
  }
  EXPECT_EQ(depth, 257);

  // Openers past the limit in bulk, and dictionaries that never close.
  const std::string deep(100'000, '[');
  PdfLexer deep_lex(deep, 0);
  EXPECT_EQ(parse_object(deep_lex, 0).kind(), Kind::Array);
  const std::string dicts = [] {
    std::string s;
    for (int i = 0; i < 100'000; ++i) s += "<</K ";
    return s;
  }();
  PdfLexer dict_lex(dicts, 0);
  EXPECT_EQ(parse_object(dict_lex, 0).kind(), Kind::Dictionary);
}

TEST(PdfLexer, InlineImageData) {
  const struct {
    std::string_view text;
    std::int64_t length;
    std::string_view data;
    std::string_view after;
  } cases[] = {
      // An exact length is taken even when the data holds " EI ".
      {"ID a EI b\nEI rest", 6, "a EI b", " rest"},
      {"ID ab EI\nEI", 2, "ab", "\nEI"},
      // A wrong length: the first white space, EI, white space or delimiter.
      {"ID abc EI/X", 50, "abc", "/X"},
      {"ID abcEIx EI\n", 0, "abcEIx", "\n"},
      {"ID EI more", 0, "", " more"},
      {"ID x", 0, "x", ""},
      {"ID no end here", -1, "no end here", ""},
  };
  for (const auto& c : cases) {
    PdfLexer lex(c.text, 2);
    EXPECT_EQ(read_inline_image_data(lex, c.length), c.data) << c.text;
    EXPECT_EQ(c.text.substr(lex.position()), c.after) << c.text;
  }
}

}  // namespace
}  // namespace io::pdf::lexer
