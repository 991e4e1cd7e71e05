#include "base/json.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <set>
#include <thread>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.hpp"

namespace base::json {
namespace {

using nlohmann::json;

TEST(JsonParse, GoodInputsKeepTheirNumberKinds) {
  struct Case {
    std::string text;
    json::value_t kind;
    json expected;
  };
  const std::vector<Case> cases = {
      {"null", json::value_t::null, nullptr},
      {" true ", json::value_t::boolean, true},
      {"0", json::value_t::number_unsigned, 0u},
      {"42", json::value_t::number_unsigned, 42u},
      {"18446744073709551615", json::value_t::number_unsigned, 18446744073709551615u},
      {"-1", json::value_t::number_integer, -1},
      {"-9223372036854775808", json::value_t::number_integer, INT64_MIN},
      {"1.0", json::value_t::number_float, 1.0},
      {"1e2", json::value_t::number_float, 100.0},
      {"1E-2", json::value_t::number_float, 0.01},
      // Past the 64-bit range an integer becomes a float.
      {"18446744073709551616", json::value_t::number_float, 18446744073709551616.0},
      {"-9223372036854775809", json::value_t::number_float, -9223372036854775809.0},
      {"1e-400", json::value_t::number_float, 0.0},  // underflow is zero, not an error
      {"\"caf\\u00e9 \\ud83d\\ude00\"", json::value_t::string, "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"\"nul\\u0000\"", json::value_t::string, std::string("nul\0", 4)},
      {"\"\xE2\x82\xAC\"", json::value_t::string, "\xE2\x82\xAC"},
      {"[]", json::value_t::array, json::array()},
      {"{\"b\":[1,{\"c\":null}],\"a\":\"x\"}",
       json::value_t::object,
       {{"a", "x"}, {"b", {1u, {{"c", nullptr}}}}}},
      {"\n\t\r [1 , 2]\n", json::value_t::array, {1u, 2u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = parse(c.text);
    ASSERT_TRUE(r) << message(r.error());
    EXPECT_EQ(r->type(), c.kind);
    EXPECT_TRUE(exact_equal(*r, c.expected)) << r->dump();
  }
}

TEST(JsonParse, MinusZeroIsAFloat) {
  for (std::string_view text : {"-0", "-0.0", "-0e0"}) {
    const auto r = parse(text);
    ASSERT_TRUE(r) << text;
    ASSERT_TRUE(r->is_number_float()) << text;
    EXPECT_TRUE(std::signbit(r->get<double>())) << text;
  }
  const auto arr = parse("[-0, 0]");
  ASSERT_TRUE(arr);
  EXPECT_TRUE((*arr)[0].is_number_float());
  EXPECT_TRUE((*arr)[1].is_number_unsigned());
}

TEST(JsonParse, BadInputsGiveKindOffsetAndSentence) {
  struct Case {
    std::string text;
    JsonErrorKind kind;
    std::size_t offset;
  };
  const std::vector<Case> cases = {
      // malformed
      {"[1,2,x", JsonErrorKind::Syntax, 5},
      {"[1]]", JsonErrorKind::Syntax, 3},
      {"[1,]", JsonErrorKind::Syntax, 3},
      {"{\"a\" 1}", JsonErrorKind::Syntax, 5},
      {"{a:1}", JsonErrorKind::Syntax, 1},
      {"01", JsonErrorKind::Syntax, 1},
      {"+1", JsonErrorKind::Syntax, 0},
      {"NaN", JsonErrorKind::Syntax, 0},
      {"'x'", JsonErrorKind::Syntax, 0},
      {"[1] // comment", JsonErrorKind::Syntax, 4},
      {"\"a\tb\"", JsonErrorKind::Syntax, 2},
      {"\"\\x41\"", JsonErrorKind::Syntax, 2},
      {std::string("[1,\0]", 5), JsonErrorKind::Syntax, 3},
      // invalid UTF-8 and lone surrogates inside strings
      {"\"\xFF\"", JsonErrorKind::Syntax, 1},
      {"\"\xC0\xAF\"", JsonErrorKind::Syntax, 1},
      {"\"\xED\xA0\x80\"", JsonErrorKind::Syntax, 2},
      {"[\"\\ud800\"]", JsonErrorKind::Syntax, 8},
      {"[\"\\udc00\"]", JsonErrorKind::Syntax, 7},
      // truncated
      {"", JsonErrorKind::Empty, 0},
      {" \n ", JsonErrorKind::Empty, 3},
      {"tru", JsonErrorKind::UnexpectedEnd, 3},
      {"[1,2", JsonErrorKind::UnexpectedEnd, 4},
      {"{\"a\":", JsonErrorKind::UnexpectedEnd, 5},
      {"\"abc", JsonErrorKind::UnexpectedEnd, 4},
      {"\"\xE2\x82", JsonErrorKind::UnexpectedEnd, 3},
      {"-", JsonErrorKind::UnexpectedEnd, 1},
      // hostile
      {"\xEF\xBB\xBF{}", JsonErrorKind::ByteOrderMark, 0},
      {"1e400", JsonErrorKind::NumberTooLarge, 0},
      {"[0, -1e400]", JsonErrorKind::NumberTooLarge, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const auto r = parse(c.text);
    ASSERT_FALSE(r) << r->dump();
    EXPECT_EQ(r.error().kind, c.kind) << message(r.error());
    EXPECT_EQ(r.error().offset, c.offset) << message(r.error());
    const std::string m = message(r.error());
    EXPECT_TRUE(m.starts_with("The JSON ") && m.ends_with(".")) << m;
    EXPECT_TRUE(is_valid_utf8(m)) << m;
  }
}

TEST(JsonParse, SyntaxErrorsSayWhatWasWrong) {
  EXPECT_EQ(message(parse("[1,2,x").error()),
            "The JSON text is malformed at byte 5: invalid literal.");
  const std::string utf8 = message(parse("\"\xFF\"").error());
  EXPECT_NE(utf8.find("UTF-8"), std::string::npos) << utf8;
  EXPECT_EQ(message(parse("\xEF\xBB\xBF{}").error()),
            "The JSON text starts with a byte-order mark, which is not allowed.");
}

TEST(Json, NulByteIsNotTheEnd) {
  using namespace std::string_literals;
  const std::string document =
      R"({"format":"marqueline","version":7,"width":10,"height":10,"objects":[]})";
  struct Case {
    std::string text;
    std::size_t offset;
  };
  const std::vector<Case> cases = {
      {"2\0"s, 1},
      {"2 \0 3"s, 2},
      {"[1]\0]"s, 3},
      {"{}\n\0\0\0"s, 3},
      {document + "\0"s + R"({"more":1})", document.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const auto r = parse(c.text);
    ASSERT_FALSE(r) << r->dump();
    EXPECT_EQ(r.error().kind, JsonErrorKind::Syntax);
    EXPECT_EQ(r.error().offset, c.offset);
    EXPECT_EQ(message(r.error()),
              fmt::format("The JSON text is malformed at byte {}: unexpected NUL byte.", c.offset));
  }
  // Inside a string a NUL is a control character, as before.
  const auto in_string = parse("\"a\0b\""s);
  ASSERT_FALSE(in_string);
  EXPECT_NE(message(in_string.error()).find("U+0000"), std::string::npos)
      << message(in_string.error());
  EXPECT_TRUE(parse(document));
}

TEST(JsonParse, StreamingHandsOverOneTopLevelArray) {
  std::vector<json> seen;
  const auto sink = [&](json& e) -> std::size_t {
    seen.push_back(std::move(e));
    return 0;
  };
  const std::string text =
      R"({"a":1,"objects":[1,{"b":[2,{"objects":[7]}]},"s",[]],"c":{"objects":[9]}})";
  const auto r = parse_streaming(text, {}, "objects", sink);
  ASSERT_TRUE(r) << message(r.error());
  EXPECT_EQ(json(seen), json::parse(R"([1,{"b":[2,{"objects":[7]}]},"s",[]])"));
  EXPECT_EQ(*r, json::parse(R"({"a":1,"objects":[],"c":{"objects":[9]}})"));

  // Only an array member of a top-level object is streamed.
  seen.clear();
  EXPECT_TRUE(parse_streaming(R"([{"objects":[1]}])", {}, "objects", sink));
  EXPECT_TRUE(parse_streaming(R"({"objects":{"x":1}})", {}, "objects", sink));
  EXPECT_TRUE(seen.empty());

  // Errors anywhere still refuse the text, with their usual place.
  ParseOptions strict;
  strict.refuse_duplicate_keys = true;
  const auto late = parse_streaming(R"({"objects":[1,2],"objects":[]})", strict, "objects", sink);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, JsonErrorKind::DuplicateKey);
  const auto dup = parse_streaming(R"({"objects":[{"k":1},{"k":1,"k":2}]})", strict, "objects", sink);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().path, "/objects/1/k");
  const auto cut = parse_streaming(R"({"objects":[1,2)", {}, "objects", sink);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, JsonErrorKind::UnexpectedEnd);
}

TEST(JsonParse, LargeStreamedTextsAreReadInPiecesAndCounted) {
  // Past the large size the list is counted before its first element
  // reaches the reader; one element past the pieces' own bound (a long
  // string) is still read whole.
  std::string text = R"({"version":7,"objects":[)";
  for (int i = 0; i < 3; ++i) text += fmt::format(R"({{"id":{},"n":[1.5,-2,-0]}},)", i);
  const std::string long_string(5u << 20, 'x');
  text += R"({"s":")" + long_string + R"("}],"tail":{"a":[true,null]}})";
  ParseOptions opts;
  opts.large_text_bytes = 1024;
  std::vector<json> seen;
  std::vector<std::size_t> counts;
  const auto r = parse_streaming(
      text, opts, "objects",
      [&](json& e) -> std::size_t {
        seen.push_back(std::move(e));
        return 0;
      },
      [&](std::size_t n) {
        counts.push_back(n);
        EXPECT_TRUE(seen.empty());
      });
  ASSERT_TRUE(r) << message(r.error());
  EXPECT_EQ(counts, std::vector<std::size_t>{4});
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_TRUE(exact_equal(seen[1], json::parse(R"({"id":1,"n":[1.5,-2,-0.0]})")));
  EXPECT_TRUE(std::signbit(seen[2]["n"][2].get<double>()));
  EXPECT_EQ(seen[3]["s"].get_ref<const std::string&>().size(), long_string.size());
  EXPECT_TRUE(exact_equal(*r, json::parse(R"({"version":7,"objects":[],"tail":{"a":[true,null]}})")));

  // A refusal after some elements were handed over: each still reaches the
  // reader once, and the refusal is placed in the whole text.
  const std::string bad = R"({"objects":[1,2,{"k":1,"k":2},3]})";
  opts.large_text_bytes = 0;
  opts.refuse_duplicate_keys = true;
  seen.clear();
  const auto refused = parse_streaming(bad, opts, "objects", [&](json& e) -> std::size_t {
    seen.push_back(e);
    return 0;
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, JsonErrorKind::DuplicateKey);
  EXPECT_EQ(refused.error().offset, bad.find(R"("k":2)"));
  EXPECT_EQ(json(seen), json::parse("[1,2]"));
}

TEST(JsonParse, ElementsReadBeforeTheFastReaderGaveUpAreSkippedOnce) {
  // The pieces' reader gives up on the long element: with the long member
  // after the list, what an element may take is less there than in the full
  // reader, which then accepts the text. Elements the pieces' reader handed
  // over are skipped, and the rest still reach the sink, each once.
  const std::string text = R"({"objects":[1,2,{"s":")" + std::string(200, 's') + R"("},3,4],"pad":")" +
                           std::string(1000, 'p') + R"("})";
  ParseOptions opts;
  opts.large_text_bytes = 0;
  opts.max_value_bytes = 1600;
  std::vector<json> seen;
  const auto r = parse_streaming(text, opts, "objects", [&](json& e) -> std::size_t {
    seen.push_back(e);
    return 0;
  });
  ASSERT_TRUE(r) << message(r.error());
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(seen[1], 2);
  EXPECT_EQ(seen[2]["s"].get_ref<const std::string&>().size(), 200u);
  EXPECT_EQ(seen[3], 3);
  EXPECT_EQ(seen[4], 4);
}

TEST(JsonParse, ValueSizeIsBounded) {
  // Tiny nested containers: a few bytes of text, dozens of bytes of value each.
  std::string nested = "[";
  for (int i = 0; i < 20000; ++i) nested += (i == 0 ? "" : ",") + std::string("[[[[]]]]");
  nested += "]";
  ParseOptions opts;
  opts.max_value_bytes = 60 * nested.size();
  EXPECT_TRUE(parse(nested, opts));
  opts.max_value_bytes = 8 * nested.size();
  const auto r = parse(nested, opts);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, JsonErrorKind::TooLarge);
  EXPECT_GT(r.error().offset, 0u);
  EXPECT_LT(r.error().offset, nested.size());
  EXPECT_EQ(message(r.error()),
            fmt::format("The JSON text holds more values than can be kept in memory (at byte {}).",
                        r.error().offset));

  // Long strings and keys count by their length.
  const std::string long_string = R"({")" + std::string(5000, 'k') + R"(":")" +
                                  std::string(5000, 's') + R"("})";
  opts.max_value_bytes = 8000;
  EXPECT_EQ(parse(long_string, opts).error().kind, JsonErrorKind::TooLarge);
  opts.max_value_bytes = 12000;
  EXPECT_TRUE(parse(long_string, opts));

  // Streamed elements leave the value and give their share back.
  std::string list = R"({"objects":[)";
  for (int i = 0; i < 20000; ++i) list += (i == 0 ? "" : ",") + std::string(R"({"a":[1,"xx"]})");
  list += "]}";
  opts.max_value_bytes = 4096;
  std::size_t count = 0;
  const auto streamed = parse_streaming(list, opts, "objects", [&](json&) -> std::size_t {
    ++count;
    return 0;
  });
  ASSERT_TRUE(streamed) << message(streamed.error());
  EXPECT_EQ(count, 20000u);
  EXPECT_EQ(parse(list, opts).error().kind, JsonErrorKind::TooLarge);

  // What the sink keeps of each element stays counted, by both readers and
  // when the text is large enough to be read in pieces.
  for (const std::size_t large : {std::size_t{0}, std::size_t{4} << 20}) {
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(fmt::format("large from {}, fast reader {}", large, fast));
      ParseOptions keeping;
      keeping.large_text_bytes = large;
      keeping.fast_reader = fast;
      keeping.max_value_bytes = 200 * 20000;
      std::vector<json> kept;
      const auto keep = [&](json& e) {
        kept.push_back(std::move(e));
        return estimated_bytes(kept.back());
      };
      const auto refused = parse_streaming(list, keeping, "objects", keep);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().kind, JsonErrorKind::TooLarge);
      EXPECT_LT(kept.size(), 20000u);
      keeping.max_value_bytes = 400 * 20000;
      kept.clear();
      EXPECT_TRUE(parse_streaming(list, keeping, "objects", keep));
      EXPECT_EQ(kept.size(), 20000u);
    }
  }
}

TEST(JsonParse, EstimatedBytesIsWhatTheReadersCount) {
  const std::string texts[] = {
      R"([1,2.5,"short",null,true])",
      R"({"a":[{"b":"a string longer than fifteen bytes"}],"a key longer than fifteen":{}})",
      R"([[],{},[[[]]],{"k":[1,[2,{"x":"y"}]]}])",
      R"("a lone string that is rather long")",
  };
  for (const std::string& text : texts) {
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(text);
      const auto value = parse(text);
      ASSERT_TRUE(value);
      const std::size_t bytes = estimated_bytes(*value);
      ParseOptions opts;
      opts.fast_reader = fast;
      opts.max_value_bytes = bytes;
      EXPECT_TRUE(parse(text, opts)) << bytes;
      opts.max_value_bytes = bytes - 1;
      const auto over = parse(text, opts);
      ASSERT_FALSE(over) << bytes;
      EXPECT_EQ(over.error().kind, JsonErrorKind::TooLarge);
    }
  }
}

TEST(JsonParse, DepthIsBoundedWithoutRecursion) {
  // Far past any stack: must fail cleanly, not crash.
  for (char open : {'[', '{'}) {
    std::string deep(100000, open);
    if (open == '{') {
      deep.clear();
      for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
    }
    const auto r = parse(deep);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, JsonErrorKind::TooDeep);
  }
  // Exactly at the limit is fine; one more is not, and the error points at
  // the bracket that went too deep.
  const auto nest = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(parse(nest(256)));
  const auto over = parse(nest(257));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, JsonErrorKind::TooDeep);
  EXPECT_EQ(over.error().offset, 256u);
  EXPECT_TRUE(parse(nest(3), {.max_depth = 3}));
  EXPECT_FALSE(parse(nest(4), {.max_depth = 3}));
  EXPECT_FALSE(parse("[]", {.max_depth = 0}));
  EXPECT_TRUE(parse("7", {.max_depth = 0}));
}

TEST(JsonParse, DuplicateKeysLastWinsAndAreReported) {
  const std::string text =
      R"({"a":1,"b":{"x":[{"k":1,"k":2}],"a/~":0,"a/~":{"deep":1}},"a":3,"a":{"z":true}})";
  std::vector<std::string> dups = {"stale"};
  const auto r = parse_reporting(text, {}, dups);
  ASSERT_TRUE(r) << message(r.error());
  EXPECT_TRUE(exact_equal(*r, json::parse(R"({"a":{"z":true},
      "b":{"x":[{"k":2}],"a/~":{"deep":1}}})")))
      << r->dump();
  EXPECT_EQ(dups, (std::vector<std::string>{"/b/x/0/k", "/b/a~1~0", "/a", "/a"}));

  // No duplicates: the list comes back empty.
  EXPECT_TRUE(parse_reporting("{\"a\":1,\"b\":{\"a\":2}}", {}, dups));
  EXPECT_TRUE(dups.empty());
}

TEST(JsonParse, RefusedDuplicateNamesTheKeyAndItsPlace) {
  const ParseOptions strict{.refuse_duplicate_keys = true};
  const auto r = parse(R"({"x":{"a\"b":1, "a\"b":2}})", strict);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, JsonErrorKind::DuplicateKey);
  EXPECT_EQ(r.error().detail, "a\"b");
  EXPECT_EQ(r.error().path, "/x/a\"b");
  EXPECT_EQ(r.error().offset, 16u);  // the repeated key's opening quote
  EXPECT_EQ(message(r.error()),
            "The JSON text repeats the key \"a\\\"b\" in one object (at byte 16).");
  // A long key is cut in the sentence, not in the error's fields.
  const std::string long_key(100, 'k');
  const auto longer = parse("{\"" + long_key + "\":1,\"" + long_key + "\":2}", strict);
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().detail, long_key);
  EXPECT_NE(message(longer.error()).find("\"" + std::string(60, 'k') + "\u2026\""),
            std::string::npos)
      << message(longer.error());
  // The same key in different objects is not a repeat.
  EXPECT_TRUE(parse(R"([{"a":1},{"a":2}])", strict));
  // A key whose text ends in an escaped backslash still finds its start.
  const auto slash = parse(R"({"q\\":1,"q\\":2})", strict);
  ASSERT_FALSE(slash);
  EXPECT_EQ(slash.error().offset, 9u);
}

// ---------------------------------------------------------------- two readers
// The fast reader and the full reader must read every text alike: the same
// value, the same refusal at the same byte, the same repeated keys, and each
// streamed element handed over once.

struct Outcome {
  std::optional<json> value;
  std::optional<JsonError> error;
  std::vector<std::string> duplicates;
  std::vector<json> streamed;
};

// The fast reader whole, in pieces (every text counting as large), or the
// full reader alone.
enum class Reader { Fast, Pieces, Full };

Outcome read_with(std::string_view text, ParseOptions opts, Reader reader, int how) {
  opts.fast_reader = reader != Reader::Full;
  if (reader == Reader::Pieces) opts.large_text_bytes = 0;
  Outcome out;
  std::expected<json, JsonError> r;
  if (how == 0) {
    r = parse(text, opts);
  } else if (how == 1) {
    r = parse_reporting(text, opts, out.duplicates);
  } else {
    r = parse_streaming(text, opts, "objects", [&](json& e) -> std::size_t {
      out.streamed.push_back(e);
      return 0;
    });
  }
  if (r) {
    out.value = std::move(*r);
  } else {
    out.error = r.error();
  }
  return out;
}

void expect_same_outcome(const Outcome& fast, const Outcome& full);

void expect_same_reading(std::string_view text, const ParseOptions& opts) {
  for (int how = 0; how < 3; ++how) {
    SCOPED_TRACE(fmt::format("reader {} of {:?}", how, std::string(text.substr(0, 80))));
    const Outcome full = read_with(text, opts, Reader::Full, how);
    for (const Reader reader : {Reader::Fast, Reader::Pieces})
      expect_same_outcome(read_with(text, opts, reader, how), full);
  }
}

void expect_same_outcome(const Outcome& fast, const Outcome& full) {
  {
    ASSERT_EQ(fast.value.has_value(), full.value.has_value());
    if (full.value) {
      EXPECT_TRUE(exact_equal(*fast.value, *full.value)) << fast.value->dump();
    } else {
      EXPECT_EQ(fast.error->kind, full.error->kind);
      EXPECT_EQ(fast.error->offset, full.error->offset);
      EXPECT_EQ(fast.error->detail, full.error->detail);
      EXPECT_EQ(fast.error->path, full.error->path);
      EXPECT_EQ(message(*fast.error), message(*full.error));
    }
    EXPECT_EQ(fast.duplicates, full.duplicates);
    ASSERT_EQ(fast.streamed.size(), full.streamed.size());
    for (std::size_t i = 0; i < full.streamed.size(); ++i)
      EXPECT_TRUE(exact_equal(fast.streamed[i], full.streamed[i])) << i;
  }
}

TEST(JsonTwoReaders, ReadEveryTextAlike) {
  const std::vector<std::string> texts = {
      "0", "-0", "[-0]", "[-0.0,-0e1,0,-1]", R"({"a":-0})", R"("x -0 y")", "-1e-400", "1e400",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808",
      "-9223372036854775809", "123456789012345678901234567890", "0.1", "5e-324", "1.7976931348623157e308",
      "[1,2.5,-3,4e10,true,false,null]", R"("caf\u00e9 \ud83d\ude00 \n\t\"\\\/")",
      R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")", std::string("\"a\0b\"", 5),
      std::string("[1]\0", 4), "\"\xC3\x28\"", "\"\xED\xA0\x80\"", "\"\x01\"", "[1,]", "[01]",
      "[1 2]", "{\"a\" 1}", "{\"a\":}", "", "   ", "[", "{\"a\":[1,2", "\xEF\xBB\xBF{}", "nul",
      "[tru]", "{\"k\":1,\"k\":2}", R"({"a":{"b":1,"b":{"c":2}},"a":3})",
      R"({"objects":[1,{"b":[2]},"s",[]],"c":{"objects":[9]}})",
      R"({"objects":[1,2],"objects":[3]})", R"({"objects":[{"k":1},{"k":1,"k":2}]})",
      R"({"objects":[1,2,[[[[[[[[[[1]]]]]]]]]]]})", R"({"objects":[1,2,"a very long string indeed, past the short buffer"]})",
      " \t\n\r{ \"a\" : [ 1 , { } , [ ] ] } \n",
      // Read in pieces: elements and the rest of the object apart.
      R"({"objects":[]})", R"({ "objects" : [ ] , "a" : 1 })", R"({"objects":5})", R"({})",
      R"({"obj\u0065cts":[1,2]})", R"({"objects":[1],"objects":5})",
      R"({"objects":["a\"]",{"k":"}]\\"},"\\\\"],"b":"[{"})", R"({"objects":[-0,[-0],{"a":-0}]})",
      R"({"objects":[1]} x)", R"({"objects":[1]}})", R"({"objects":[1]]})", R"({"objects":[1 2]})",
      R"({"objects":[{"a":1}{"b":2}]})", R"({"objects":[1,]})", R"({"objects":[,1]})",
      R"({"objects":[1"x"]})", R"({"objects":[tru]})", R"({"objects":[[1}]})", R"({"a" "objects":[1]})",
      R"({"objects":[1],})", R"({"objects":[1] "a":2})", R"({"objects":[1e999]})",
      R"({"objects":[{"k":[[[[[1]]]]]}],"k":[[[[[2]]]]]})", R"({"a":-0,"objects":[1]})",
      std::string(R"({"objects":[1,"a)" "\0" R"(b"]})", 21), "\"\xC3\x28\"",
      R"({"objects":[{"k":1,"k":2}],"x":{"y":1,"y":2}})",
  };
  ParseOptions plain;
  ParseOptions strict;
  strict.refuse_duplicate_keys = true;
  ParseOptions shallow;
  shallow.max_depth = 4;
  ParseOptions small;
  small.max_value_bytes = 300;
  for (const std::string& text : texts)
    for (const ParseOptions& opts : {plain, strict, shallow, small}) expect_same_reading(text, opts);
}

TEST(JsonTwoReaders, ReadMutatedTextsAlike) {
  // Cuts, swaps and inserted bytes of a document with every kind of value.
  const std::string base =
      R"({"objects":[{"id":"a","n":[1,-2,3.5e-3,-0.0,18446744073709551615]},)"
      R"({"s":"\u00e9\ud83d\ude00\\\"x","t":true,"f":false,"z":null,"o":{"k":{}}}],)"
      R"("b":"caf)" "\xC3\xA9" R"(","k":[[],[{}]],"k2":1})";
  ASSERT_TRUE(parse(base));
  const std::string alphabet = "{}[],:\"\\-0123456789.eE+tfnul \x01\xC3\xA9\xFF";
  std::uint64_t seed = 12345;
  const auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(seed >> 33);
  };
  ParseOptions strict;
  strict.refuse_duplicate_keys = true;
  strict.max_depth = 6;
  strict.max_value_bytes = 2000;
  for (int round = 0; round < 3000; ++round) {
    std::string text = base;
    for (std::size_t edits = 1 + next() % 3; edits > 0; --edits) {
      const std::size_t at = next() % text.size();
      switch (next() % 3) {
        case 0: text.erase(at, 1 + next() % 4); break;
        case 1: text[at] = alphabet[next() % alphabet.size()]; break;
        default: text.insert(at, 1, alphabet[next() % alphabet.size()]); break;
      }
      if (text.empty()) text = "[";
    }
    expect_same_reading(text, round % 2 == 0 ? ParseOptions{} : strict);
    if (testing::Test::HasFailure()) break;
  }
}

TEST(JsonExactEqual, KeepsNumberKindsApart) {
  struct Case {
    json a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {1u, 1.0, false},
      {1, 1.0, false},
      {json::array({1u}), json::array({1.0}), false},
      {1u, 1, true},  // both integer kinds are one "integer" kind
      {-1, 1u, false},
      {json(-1), json(-1), true},
      {json(18446744073709551615u), json(-1), false},
      {0.0, -0.0, true},
      {1.5, 1.5, true},
      {true, 1u, false},
      {nullptr, false, false},
      {"1", 1u, false},
      {json::object(), json::array(), false},
      {{{"a", 1u}, {"b", {1.0, 2u}}}, {{"b", {1.0, 2}}, {"a", 1}}, true},
      {{{"a", 1u}}, {{"a", 1u}, {"b", 1u}}, false},
      {{{"a", 1u}}, {{"b", 1u}}, false},
      {{1u, 2u}, {2u, 1u}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.dump() + " vs " + c.b.dump());
    EXPECT_EQ(exact_equal(c.a, c.b), c.equal);
    EXPECT_EQ(exact_equal(c.b, c.a), c.equal);
  }
  // nlohmann's own == is the trap this exists for.
  EXPECT_TRUE(json(1u) == json(1.0));
}

TEST(JsonExactEqual, HandlesDeepValuesBuiltInCode) {
  json a = json::array(), b = json::array();
  json* pa = &a;
  json* pb = &b;
  for (int i = 0; i < 100000; ++i) {
    pa->push_back(json::array());
    pb->push_back(json::array());
    pa = &pa->back();
    pb = &pb->back();
  }
  pa->push_back(1u);
  pb->push_back(1.0);
  EXPECT_FALSE(exact_equal(a, b));
}


// A long list read ahead on worker threads reaches the sink as when each
// element is read in turn: the same elements in the same order, the same
// value, the same refusal at the same byte, and the same share of the value
// budget for what the sink keeps.
TEST(JsonReadAhead, ThreadsReadAListAsOneReaderDoes) {
  const auto list = [](std::size_t n, std::size_t odd_one, std::string_view odd) {
    std::string text = R"({"version":7,"objects":[)";
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) text += ',';
      if (i == odd_one) {
        text += odd;
      } else if (i % 97 == 0) {
        // -0: read by the full reader.
        text += fmt::format(R"({{"id":{},"name":"a name past the short buffer","n":[-0,1.5]}})", i);
      } else if (i % 5 == 0) {
        text += fmt::format(R"("element {} with a string past the short buffer")", i);
      } else {
        text += fmt::format(
            R"({{"id":{},"kind":"group","name":"a name past the short buffer","n":[[{}],{{"a":null}}]}})",
            i, i);
      }
    }
    return text + R"(],"tail":{"k":[true,false]}})";
  };
  // What the sink keeps of the whole accepted list.
  std::size_t all_kept = 0;
  {
    ParseOptions opts;
    opts.large_text_bytes = 0;
    ASSERT_TRUE(parse_streaming(list(3000, 3000, ""), opts, "objects", [&](json& e) {
      all_kept += estimated_bytes(e);
      return estimated_bytes(e);
    }));
  }
  std::string tiny = "[";
  for (int i = 0; i < 20000; ++i) tiny += i == 0 ? "[]" : ",[]";
  tiny += "]";
  struct Case {
    const char* name;
    std::string text;
    bool refuse_duplicates;
    std::size_t budget;  // 0: none
  };
  const std::size_t n = 3000;
  const std::vector<Case> cases = {
      {"accepted", list(n, n, ""), true, 0},
      {"a repeated key late", list(n, 2500, R"({"k":1,"k":2})"), true, 0},
      {"a repeated key allowed", list(n, 2500, R"({"k":1,"k":2})"), false, 0},
      {"a syntax error late", list(n, 2900, R"({"a":tru})"), false, 0},
      {"a late element past what is left of the budget", list(n, 2800, tiny), false,
       all_kept + (1u << 20)},
      {"the kept records pass the budget", list(n, n, ""), false, all_kept / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParseOptions opts;
    opts.large_text_bytes = 0;
    opts.refuse_duplicate_keys = c.refuse_duplicates;
    opts.max_value_bytes = c.budget;

    // One reader: each element in turn, the sink keeping each.
    ParseOptions alone = opts;
    alone.reader_threads = 1;
    std::vector<json> one;
    const auto one_r = parse_streaming(c.text, alone, "objects", [&](json& e) {
      one.push_back(std::move(e));
      return estimated_bytes(one.back());
    });

    // Four threads ahead of the sink's halves.
    ParseOptions ahead = opts;
    ahead.reader_threads = 4;
    std::vector<json> slots(256);
    std::vector<json> many;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    SplitSink split;
    split.slots = slots.size();
    split.prepare = [&](json& e, std::size_t slot) {
      {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
      }
      slots[slot] = std::move(e);
    };
    split.take = [&](std::size_t slot) {
      many.push_back(std::move(slots[slot]));
      return estimated_bytes(many.back());
    };
    const auto many_r = parse_streaming(c.text, ahead, "objects", split);

    ASSERT_EQ(one_r.has_value(), many_r.has_value());
    if (one_r) {
      EXPECT_TRUE(exact_equal(*one_r, *many_r));
    } else {
      EXPECT_EQ(one_r.error().kind, many_r.error().kind);
      EXPECT_EQ(one_r.error().offset, many_r.error().offset);
      EXPECT_EQ(message(one_r.error()), message(many_r.error()));
    }
    ASSERT_EQ(one.size(), many.size());
    for (std::size_t i = 0; i < one.size(); ++i)
      ASSERT_TRUE(exact_equal(one[i], many[i])) << i << ": " << many[i].dump();
    EXPECT_GT(threads.size(), 1u) << "nothing was read ahead";
  }
}

}  // namespace
}  // namespace base::json
