#include "io/mqli/jsonw.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>

#include "base/process.hpp"
#include "base/utf8.hpp"
#include "io/mqli/test_support.hpp"

namespace io::mqli::jsonw {
namespace {

using nlohmann::json;
using testing::TempDir;
using testing::text_of;

std::string float_text(double v) {
  std::string out;
  write_float(v, out);
  return out;
}

struct NumberCase {
  json value;
  const char* text;
};

TEST(JsonWriter, NumbersHaveOneWrittenForm) {
  const NumberCase cases[] = {
      {1.5, "1.5"},
      {12.0, "12"},
      {0.1, "0.1"},
      {0.001, "0.001"},  // ties with 1e-03: plain wins
      {0.0001, "1e-04"},
      {0.00012, "0.00012"},
      {0.000012, "1.2e-05"},
      {1e-7, "1e-07"},
      {1e15, "1000000000000000"},
      {1e16, "1e+16"},
      {9007199254740992.0, "9007199254740992"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {5e-324, "5e-324"},
      {-2.5, "-2.5"},
      {-0.0, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {json(std::uint64_t{18446744073709551615ULL}), "18446744073709552000"},
      {json(std::uint64_t{9007199254740993ULL}), "9007199254740992"},
      {json(std::uint64_t{9007199254740991ULL}), "9007199254740991"},
      {json(std::int64_t{-9007199254740991LL}), "-9007199254740991"},
      {json(std::int64_t{-9007199254740993LL}), "-9007199254740992"},
      {json(std::int64_t{42}), "42"},
      {123456.789, "123456.789"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(text_of(c.value), c.text) << c.value.dump();
  }
}

TEST(JsonWriter, CompactContainersStringsAndKeyOrder) {
  EXPECT_EQ(text_of(json::object()), "{}");
  EXPECT_EQ(text_of(json::array()), "[]");
  EXPECT_EQ(text_of(json{{"b", 1}, {"B", 2}, {"a", 3}, {"_", 4}}), R"({"B":2,"_":4,"a":3,"b":1})");
  EXPECT_EQ(text_of(json{{"kind", 1}, {"id", 2}}), R"({"id":2,"kind":1})");
  EXPECT_EQ(text_of(json{nullptr, true, false, json::array({json::object()})}),
            "[null,true,false,[{}]]");

  std::string out;
  write_string("a\nb\tc\"d\\e\x01\x1f/\xC3\xA9\x7f\b\f\r", out);
  EXPECT_EQ(out, "\"a\\nb\\tc\\\"d\\\\e\\u0001\\u001f/\xC3\xA9\x7f\\b\\f\\r\"");
}

TEST(JsonWriter, InvalidUtf8IsWrittenAsReplacementSoTheTextReadsBack) {
  std::string out;
  write_string(
      "a\xFF"
      "b\xE2\x82"
      "c\xED\xA0\x80",
      out);
  EXPECT_EQ(out,
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
  EXPECT_TRUE(base::is_valid_utf8(out));
}

TEST(JsonWriter, IndentedForm) {
  const json v = {{"a", json::array({1, json::object()})}};
  std::string out;
  write_value_indented(v, out, 0);
  EXPECT_EQ(out, "{\n    \"a\": [\n        1,\n        {\n        }\n    ]\n}");

  out.clear();
  write_value_indented(json::object(), out, 0);
  EXPECT_EQ(out, "{\n}");
  out.clear();
  write_value_indented(json{{"z", "s"}, {"k", 2.5}}, out, 1);
  EXPECT_EQ(out, "{\n        \"k\": 2.5,\n        \"z\": \"s\"\n    }");
}

// JavaScript compares strings by UTF-16 code units; node's sort is the
// outside oracle for keys with characters above U+FFFF, which byte order
// puts after U+E000..U+FFFF and UTF-16 order before them.
TEST(JsonWriter, KeyOrderMatchesUtf16OrderOfAnOutsideSort) {
  const auto node = base::process::find_program("", "node");
  ASSERT_TRUE(node) << "node is needed for this test";

  const char32_t pool[] = {U'a',          U'B',          U'z',          U'0',
                           U'_',          U'\u00e9',     U'\u07ff',     U'\ud7ff',
                           U'\ue000',     U'\ufb01',     U'\uff21',     U'\uffff',
                           U'\U00010000', U'\U0001f600', U'\U0010ffff', U'\U00020000'};
  std::mt19937 rng(20240611);
  std::set<std::string> unique;
  while (unique.size() < 3000) {
    std::string key;
    const int len = static_cast<int>(rng() % 6);
    for (int i = 0; i < len; ++i) base::append_utf8(key, pool[rng() % std::size(pool)]);
    unique.insert(key);
  }
  json keys = json::array();
  json object = json::object();
  for (const std::string& k : unique) {
    keys.push_back(k);
    object[k] = 0;
  }

  TempDir tmp;
  testing::write_file(tmp.path / "keys.json", keys.dump());
  base::process::Command cmd;
  cmd.program = node->string();
  cmd.args = {testing::fixture("utf16_sort.js").string(), (tmp.path / "keys.json").string()};
  cmd.time_limit = std::chrono::seconds(60);
  const auto run = base::process::run(cmd);
  ASSERT_TRUE(run) << base::process::message(run.error());
  ASSERT_TRUE(run->success()) << run->err;
  const json expected = json::parse(run->out);

  const auto written = nlohmann::ordered_json::parse(text_of(object));
  json ours = json::array();
  for (const auto& [k, v] : written.items()) ours.push_back(k);
  ASSERT_EQ(ours.size(), expected.size());
  EXPECT_EQ(ours, expected);

  // The indented form uses the same order.
  std::string indented;
  write_value_indented(object, indented, 0);
  const auto reread = nlohmann::ordered_json::parse(indented);
  json ours_indented = json::array();
  for (const auto& [k, v] : reread.items()) ours_indented.push_back(k);
  EXPECT_EQ(ours_indented, expected);
}

// Python's repr gives the shortest digits that read back; the oracle script
// builds the format's plain or exponent form from them on its own.
TEST(JsonWriter, ShortestRoundTripFloatsMatchPythonRepr) {
  std::mt19937_64 rng(7);
  std::vector<double> values;
  values.reserve(100000);
  const auto from_bits = [](std::uint64_t b) { return std::bit_cast<double>(b); };
  for (int i = 0; i < 100000; ++i) {
    switch (i % 6) {
      case 0:  // any bit pattern: NaNs, infinities, huge and tiny values
      case 1:
        values.push_back(from_bits(rng()));
        break;
      case 2:  // subnormals
        values.push_back(from_bits((rng() & 0x800FFFFFFFFFFFFFULL)));
        break;
      case 3: {  // short decimals such as a user types
        const double scale = std::pow(10.0, static_cast<int>(rng() % 30) - 15);
        values.push_back(static_cast<double>(static_cast<std::int64_t>(rng() % 200001) - 100000) *
                         scale);
        break;
      }
      case 4: {  // around the plain/exponent boundaries
        const int e = static_cast<int>(rng() % 40) - 20;
        values.push_back(std::ldexp(static_cast<double>(rng() >> 11), -53) * std::pow(10.0, e));
        break;
      }
      default:  // whole values around 2^53
        values.push_back(static_cast<double>((std::uint64_t{1} << 53) + (rng() % 4096) - 2048) *
                         ((rng() & 1) ? 1 : -1));
    }
  }

  TempDir tmp;
  std::string bits;
  for (const double v : values) bits += fmt::format("{:016x}\n", std::bit_cast<std::uint64_t>(v));
  testing::write_file(tmp.path / "bits.txt", bits);
  base::process::Command cmd;
  cmd.program = "/usr/bin/python3";
  cmd.args = {testing::fixture("float_forms.py").string(), (tmp.path / "bits.txt").string()};
  cmd.time_limit = std::chrono::seconds(120);
  const auto run = base::process::run(cmd);
  ASSERT_TRUE(run) << base::process::message(run.error());
  ASSERT_TRUE(run->success()) << run->err;

  std::istringstream expected(run->out);
  std::string line;
  std::size_t mismatches = 0;
  for (const double v : values) {
    ASSERT_TRUE(std::getline(expected, line));
    const std::string ours = float_text(v);
    if (ours != line && ++mismatches <= 10) {
      ADD_FAILURE() << fmt::format("{:016x}: ours {} python {}", std::bit_cast<std::uint64_t>(v),
                                   ours, line);
    }
    // And what we write reads back as the same double.
    if (std::isfinite(v) && !(v == 0 && std::signbit(v))) {
      const double back = json::parse(ours).get<double>();
      if (back != v && ++mismatches <= 10) ADD_FAILURE() << ours << " does not read back";
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace io::mqli::jsonw
