#include "io/mqli/util.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <unordered_set>

#include "base/base64.hpp"
#include "io/mqli/test_support.hpp"

namespace io::mqli::util {
namespace {

using figma::kiwi::KiwiArray;

TEST(Colours, ReadTextAndKeywords) {
  struct Case {
    const char* text;
    std::optional<MqliColor> colour;
  };
  const Case cases[] = {
      {"#F0A", MqliColor{255, 0, 170, 255}},
      {"#0a0B0c", MqliColor{10, 11, 12, 255}},
      {"#ff000080", MqliColor{0, 0, 128, 255}},  // alpha first
      {"#80ff0000", MqliColor{255, 0, 0, 128}},
      {"#12345", std::nullopt},
      {"#12345g", std::nullopt},
      {"#", std::nullopt},
      {"", std::nullopt},
      {"Dark Slate Grey", MqliColor{47, 79, 79, 255}},
      {"darkslategrey", MqliColor{47, 79, 79, 255}},
      {"DARKSLATEGRAY", MqliColor{47, 79, 79, 255}},
      {"Light Sea Green", MqliColor{32, 178, 170, 255}},
      {"aliceblue", MqliColor{240, 248, 255, 255}},
      {"yellowgreen", MqliColor{154, 205, 50, 255}},
      {"transparent", MqliColor{0, 0, 0, 0}},
      {"rebeccapurple", std::nullopt},
      {"dark\tslate", std::nullopt},
      {"re d", MqliColor{255, 0, 0, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_css_colour(c.text), c.colour) << c.text;
}

TEST(Colours, WrittenAlphaFirstInLowerCase) {
  EXPECT_EQ(colour_text({79, 128, 255, 255}), "#ff4f80ff");
  EXPECT_EQ(colour_text({0, 0, 0, 128}), "#80000000");
  EXPECT_EQ(colour_text(*parse_css_colour("#0a0b0c")), "#ff0a0b0c");
  EXPECT_EQ(colour_text(*parse_css_colour("#FFAB12CD")), "#ffab12cd");
}

TEST(Uuids, ParseForms) {
  const Uuid expected = *base::parse_uuid_canonical("0123abcd-4567-89ab-cdef-0123456789ab");
  for (const char* ok :
       {"0123abcd-4567-89ab-cdef-0123456789ab", "0123ABCD-4567-89AB-CDEF-0123456789AB",
        "{0123abcd-4567-89ab-cdef-0123456789ab}"}) {
    EXPECT_EQ(parse_uuid(ok), expected) << ok;
  }
  for (const char* bad :
       {"00000000-0000-0000-0000-000000000000", "{00000000-0000-0000-0000-000000000000}", "{",
        "{0123abcd-4567-89ab-cdef-0123456789ab", "0123abcd-4567-89ab-cdef-0123456789a",
        "0123abcd4567-89ab-cdef-0123456789abcd", "0123abcd-4567-89ab-cdef-0123456789ag",
        " 0123abcd-4567-89ab-cdef-0123456789ab", ""}) {
    EXPECT_EQ(parse_uuid(bad), std::nullopt) << bad;
  }
  std::string s;
  io::fmt_uuid(expected, s);
  EXPECT_EQ(s, "0123abcd-4567-89ab-cdef-0123456789ab");
  EXPECT_EQ(uuid_to_value(expected), JsonValue("0123abcd-4567-89ab-cdef-0123456789ab"));
}

TEST(Uuids, FreshIdsAreVersion4AndUniqueAcrossThreads) {
  std::vector<std::vector<Uuid>> per_thread(4);
  std::vector<std::thread> threads;
  for (auto& ids : per_thread)
    threads.emplace_back([&ids] {
      for (int i = 0; i < 20000; ++i) ids.push_back(new_uuid());
    });
  for (auto& t : threads) t.join();
  std::set<Uuid> all;
  for (const auto& ids : per_thread) {
    for (const Uuid& id : ids) {
      EXPECT_EQ(id.bytes[6] >> 4, 4);
      EXPECT_EQ(id.bytes[8] >> 6, 2);
      all.insert(id);
    }
  }
  EXPECT_EQ(all.size(), 80000u);
}

TEST(Uuids, NameBasedFollowsRfcExample) {
  const Uuid id = util::uuid_v5(base::kNamespaceDns, "www.example.com");
  std::string s;
  io::fmt_uuid(id, s);
  EXPECT_EQ(s, "2ed6657d-e927-568b-95e1-2665a8aea6a2");
}

TEST(Uuids, HashSpreadsIdsThatShareOneValueUnderAnUnkeyedMix) {
  constexpr std::uint64_t kCount = 10'000;
  std::unordered_set<Uuid, UuidHash> ids;
  for (std::uint64_t n = 0; n < kCount; ++n) {
    const Uuid id = testing::colliding_uuid(n);
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      high = high << 8 | id.bytes[i];
      low = low << 8 | id.bytes[8 + i];
    }
    ASSERT_EQ(high ^ (low * 0x9e3779b97f4a7c15ULL), 0u);  // the fixture collides
    ids.insert(id);
  }
  ASSERT_EQ(ids.size(), kCount);
  std::size_t used = 0;
  std::size_t fullest = 0;
  for (std::size_t b = 0; b < ids.bucket_count(); ++b) {
    used += ids.bucket_size(b) != 0;
    fullest = std::max(fullest, ids.bucket_size(b));
  }
  // A random spread at this load fills over half the buckets and puts a
  // dozen ids in none of them.
  EXPECT_GT(used, ids.bucket_count() / 2);
  EXPECT_LE(fullest, 12u);
  EXPECT_EQ(UuidHash{}(testing::colliding_uuid(7)), UuidHash{}(testing::colliding_uuid(7)));
}

TEST(Numbers, ToValueKeepsWholeValuesAsIntegers) {
  EXPECT_TRUE(number_to_value(3.0).is_number_unsigned());
  EXPECT_EQ(number_to_value(-3.0), JsonValue(std::int64_t{-3}));
  EXPECT_TRUE(number_to_value(-3.0).is_number_integer());
  EXPECT_TRUE(number_to_value(1e15).is_number_float());
  EXPECT_TRUE(number_to_value(999999999999999.0).is_number_unsigned());
  EXPECT_TRUE(number_to_value(-0.0).is_number_float());
  EXPECT_TRUE(number_to_value(0.5).is_number_float());
  EXPECT_TRUE(number_to_value(std::nan("")).is_null());
  EXPECT_TRUE(number_to_value(-std::numeric_limits<double>::infinity()).is_null());
  EXPECT_EQ(testing::text_of(point_to_value({1, 0.25})), "[1,0.25]");
}

TEST(Pictures, Base64IsLenientAboutAlphabetsAndLayout) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>(i * 7));
  const std::string standard = base::base64_encode(bytes);
  std::string wrapped;
  for (std::size_t i = 0; i < standard.size(); i += 76) wrapped += standard.substr(i, 76) + "\r\n";
  std::string url_safe = standard;
  for (char& c : url_safe) c = c == '+' ? '-' : (c == '/' ? '_' : c);
  while (!url_safe.empty() && url_safe.back() == '=') url_safe.pop_back();
  const std::vector<std::uint8_t> expected(bytes.begin(), bytes.end());
  EXPECT_EQ(decode_base64(standard), expected);
  EXPECT_EQ(decode_base64(wrapped), expected);
  EXPECT_EQ(decode_base64(url_safe), expected);
  EXPECT_EQ(decode_base64("QQ"), std::vector<std::uint8_t>{'A'});  // leftover bits dropped
  EXPECT_TRUE(decode_base64("!!!").empty());
}

TEST(Pictures, PngSizeFromTheHeaderOnly) {
  EXPECT_EQ(png_size_from_base64(testing::kPng1x1), (PixelSize{1, 1}));
  // A 400 x 200 header followed by nothing readable: only 48 characters count.
  std::string header("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x01\x90\0\0\0\xc8", 24);
  EXPECT_EQ(png_size_from_base64(base::base64_encode(header) + "@@not base64 at all"),
            (PixelSize{400, 200}));
  // A JPEG start as long as the PNG header, so that only its signature can refuse it.
  constexpr char kJpeg[] = "\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0\xFF\xDB\0C\0\x08";
  const std::string jpeg(kJpeg, sizeof kJpeg - 1);
  ASSERT_EQ(jpeg.size(), 26u);
  ASSERT_GE(jpeg.size(), header.size());
  EXPECT_EQ(png_size_from_base64(base::base64_encode(jpeg)), std::nullopt);
  EXPECT_EQ(png_size_from_base64(base::base64_encode(header.substr(0, 20))), std::nullopt);
  EXPECT_EQ(png_size_from_base64(""), std::nullopt);
}

TEST(Text, TruncateCountsUtf16Units) {
  const std::string three = "\U0001F600\U0001F601\U0001F602";
  EXPECT_EQ(truncate_utf16(three, 5), "\U0001F600\U0001F601");
  EXPECT_EQ(truncate_utf16(three, 6), three);
  EXPECT_EQ(truncate_utf16("ab\u00e9", 2), "ab");
  EXPECT_EQ(truncate_utf16("a\xFF"
                           "b",
                           2),
            "a\xEF\xBF\xBD");  // stays valid text
  EXPECT_EQ(trim_white_space("\u00a0 a b\u3000\n"), "a b");
}

TEST(ImporterRecords, TolerantGetters) {
  KiwiObject r;
  r["t"] = true;
  r["i"] = std::int64_t{-7};
  r["u"] = std::uint64_t{9};
  r["f"] = 2.5;
  r["whole"] = 3.0;
  r["s"] = std::string(" 1.5 ");
  r["bad"] = std::string("x1");
  r["FALSE"] = std::string("FALSE");
  r["no"] = std::string("no");
  r[" false"] = std::string(" false");
  r["null"] = KiwiValue{};
  r["arr"] = KiwiArray{KiwiValue{std::int64_t{1}}};
  r["bytes"] = std::vector<std::uint8_t>{'o', 0xFF, 'k'};
  KiwiObject child;
  child["x"] = 1.0;
  r["obj"] = child;

  EXPECT_EQ(record_number(r, "missing", 4), 4);
  EXPECT_EQ(record_number(r, "null", 4), 4);
  EXPECT_EQ(record_number(r, "t", 4), 1);
  EXPECT_EQ(record_number(r, "i", 4), -7);
  EXPECT_EQ(record_number(r, "s", 4), 1.5);
  EXPECT_EQ(record_number(r, "bad", 4), 0);
  EXPECT_EQ(record_number(r, "arr", 4), 0);

  EXPECT_TRUE(record_bool(r, "missing", true));
  EXPECT_TRUE(record_bool(r, "u", false));
  EXPECT_FALSE(record_bool(r, "FALSE", true));
  EXPECT_TRUE(record_bool(r, "no", false));
  EXPECT_TRUE(record_bool(r, " false", false));
  EXPECT_FALSE(record_bool(r, "obj", true));

  EXPECT_EQ(record_text(r, "missing", "d"), "d");
  EXPECT_EQ(record_text(r, "t", "d"), "true");
  EXPECT_EQ(record_text(r, "i", "d"), "-7");
  EXPECT_EQ(record_text(r, "whole", "d"), "3");
  EXPECT_EQ(record_text(r, "f", "d"), "2.5");
  EXPECT_EQ(record_text(r, "bytes", "d"), "o\xEF\xBF\xBDk");
  EXPECT_EQ(record_text(r, "arr", "d"), "");

  EXPECT_EQ(record_child(r, "obj"), child);
  EXPECT_TRUE(record_child(r, "arr").empty());
}

TEST(ImporterRecords, ValueTextOfFloatsIsPlain) {
  const std::pair<double, const char*> cases[] = {
      {3.0, "3"},
      {-2.5, "-2.5"},
      {1e15, "1000000000000000"},
      {1e20, "100000000000000000000"},
      {1e-7, "0.0000001"},
      {0.1, "0.1"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(json_value_text(KiwiValue{v}), text) << text;
  EXPECT_EQ(json_value_text(KiwiValue{std::uint64_t{18446744073709551615ULL}}),
            "18446744073709551615");
  EXPECT_EQ(json_value_text(KiwiValue{}), "");
}

TEST(JsonLookups, MembersAndExtras) {
  const JsonValue v = testing::json(R"({"a":1,"b":"x","l":[1,2]})");
  EXPECT_EQ(member_of(v, "a"), JsonValue(1));
  EXPECT_TRUE(member_of(v, "zz").is_null());
  EXPECT_TRUE(member_of(JsonValue::array({1}), "a").is_null());
  EXPECT_TRUE(has_member(testing::json(R"({"n":null})"), "n"));
  EXPECT_FALSE(has_member(JsonValue(3), "n"));
  EXPECT_EQ(json_number(v, "a", 9), 1);
  EXPECT_EQ(json_number(v, "b", 9), 9);
  EXPECT_EQ(json_list(v, "l").size(), 2u);
  EXPECT_TRUE(json_list(v, "a").empty());
  EXPECT_EQ(json_text(v, "b"), "x");
  EXPECT_EQ(json_text(v, "a"), "");

  JsonValue o = testing::json(R"({"a":1})");
  Extras extras{{"a", 2}, {"z", 3}};
  encode::merge_extras(o, extras);
  EXPECT_EQ(testing::text_of(o), R"({"a":1,"z":3})");
}

TEST(FileModelLists, FirstListedObjectSkipsFramesAndUnknownIds) {
  std::vector<MqliObject> objects(3);
  objects[0].id = new_uuid();
  objects[0].kind = MqliObjectKind::Frame;
  objects[1].id = new_uuid();
  objects[1].kind = MqliObjectKind::Path;
  objects[2].id = new_uuid();
  const Uuid ids[] = {new_uuid(), objects[0].id, objects[1].id, objects[2].id};
  EXPECT_EQ(first_listed_object(ids, objects), objects[1].id);
  EXPECT_EQ(first_listed_object(std::span(ids, 2), objects), std::nullopt);

  std::vector<MqliGradientStop> a{{0.5, {}, {}}};
  std::vector<MqliGradientStop> b{{std::nan(""), {}, {}}};
  EXPECT_TRUE(stops_equal(a, a));
  EXPECT_FALSE(stops_equal(b, b));  // a NaN offset never equals
}

}  // namespace
}  // namespace io::mqli::util
