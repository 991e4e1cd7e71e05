#include "project/util.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "base/atomic_write.hpp"
#include "project/test_support.hpp"

namespace project::util {
namespace {

using testing::mode_of;
using testing::read_text;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// The project files' options: private folders, 0600, the previous
// generation kept only when it is a good one.
TEST(ProjectUtil, StateFilesMakePrivateFoldersAndKeepOnlyAGoodPreviousFile) {
  TempDir tmp;
  const fs::path target = tmp.path / "a" / "b" / "state.json";
  const auto good = [](std::string_view bytes) { return !bytes.starts_with("bad"); };
  const auto write = [&](std::string_view bytes) {
    return base::atomic_write(target, bytes, state_file_options(good));
  };
  ASSERT_TRUE(write("one"));
  EXPECT_EQ(read_text(target), "one");
  EXPECT_EQ(mode_of(tmp.path / "a"), 0700u);
  EXPECT_EQ(mode_of(tmp.path / "a" / "b"), 0700u);
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_FALSE(fs::exists(tmp.path / "a" / "b" / "state.json.bak"));

  ASSERT_TRUE(write("two"));
  ASSERT_TRUE(write("three"));
  EXPECT_EQ(read_text(target), "three");
  EXPECT_EQ(read_text(tmp.path / "a" / "b" / "state.json.bak"), "two");

  // A damaged file in place does not push the good generation out of .bak.
  write_file(target, "bad bytes");
  ASSERT_TRUE(write("four"));
  EXPECT_EQ(read_text(target), "four");
  EXPECT_EQ(read_text(tmp.path / "a" / "b" / "state.json.bak"), "two");

  // A failed write leaves the file as it was.
  base::detail::atomic_write_faults().fail_at = base::detail::AtomicWriteFaults::Step::Rename;
  auto failed = write("five");
  base::detail::atomic_write_faults().fail_at = base::detail::AtomicWriteFaults::Step::None;
  ASSERT_FALSE(failed);
  EXPECT_EQ(base::error_code(failed.error()), std::errc::io_error);
  EXPECT_EQ(read_text(target), "four");

  // A folder in the way is an error, not a crash.
  write_file(tmp.path / "file", "x");
  EXPECT_FALSE(base::atomic_write(tmp.path / "file" / "x.json", "y", state_file_options()));
}

TEST(ProjectUtil, SetAsideNeverOverwritesAnEarlierBadFile) {
  TempDir tmp;
  const fs::path f = tmp.path / "index.json";
  for (const std::string content : {"first", "second", "third"}) {
    write_file(f, content);
    ASSERT_TRUE(set_aside(f));
    EXPECT_FALSE(fs::exists(f));
  }
  EXPECT_EQ(read_text(tmp.path / "index.json.bad"), "first");
  EXPECT_EQ(read_text(tmp.path / "index.json.bad.2"), "second");
  EXPECT_EQ(read_text(tmp.path / "index.json.bad.3"), "third");
  EXPECT_FALSE(set_aside(tmp.path / "absent.json"));
}

TEST(ProjectUtil, IdsAndTimes) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = new_uuid();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    for (std::size_t k : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[k], '-');
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);

  TempDir tmp;
  const fs::path f = tmp.path / "f";
  write_file(f, "x");
  fs::last_write_time(f, fs::file_time_type::clock::from_sys(
                             std::chrono::sys_seconds(std::chrono::seconds(1700000000)) +
                             std::chrono::milliseconds(900)));
  EXPECT_EQ(file_mtime(f), 1700000000);
  EXPECT_EQ(file_mtime(tmp.path / "absent"), 0);
  EXPECT_GT(unix_now(), 1700000000u);
}

TEST(ProjectUtil, ReadJsonValueFollowsTheFileRules) {
  struct Case {
    const char* name;
    std::string text;
    bool reads;
  };
  const Case cases[] = {
      {"empty object and line feed", "{}\n", true},
      {"trailing letter", "{} x", false},
      {"second value", "{}{}", false},
      {"empty", "", false},
      {"white space only", " \n\t\r", false},
      {"byte-order mark", "\xEF\xBB\xBF{}", false},
      {"127 levels", std::string(127, '[') + std::string(127, ']'), true},
      {"128 levels", std::string(128, '[') + std::string(128, ']'), false},
      {"comma before bracket", "[1,]", false},
      {"comma before brace", R"({"a":1,})", false},
      {"form feed is not white space", "\f{}", false},
      {"comment", "{} // no", false},
      {"raw control character in a string", "\"a\tb\"", false},
      {"upper-case literal", "TRUE", false},
      {"invalid UTF-8 in a string", "\"\xff\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_json_value(c.text).has_value(), c.reads);
    EXPECT_EQ(read_json_value_bytes(c.text).has_value(), c.reads);
  }
  auto v = read_json_value(R"({"b":1,"a":-2,"c":1.5,"d":-0,"e":18446744073709551616,"a":3})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->begin().key(), "a");
  EXPECT_EQ((*v)["a"], 3) << "a repeated key keeps the later value";
  EXPECT_TRUE((*v)["b"].is_number_unsigned());
  EXPECT_TRUE((*v)["c"].is_number_float());
  EXPECT_TRUE((*v)["d"].is_number_float());
  EXPECT_TRUE((*v)["e"].is_number_float());
}

TEST(ProjectUtil, WritePrettyLayout) {
  const auto v = nlohmann::json::parse(
      R"({"b":[1,{"x":"q\"\\\u0001é"}],"a":{},"c":[],"d":0.1,"e":-0.0,"f":-3,"g":null,"h":true})");
  std::string out;
  write_pretty(v, out);
  EXPECT_EQ(out,
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"x\": \"q\\\"\\\\\\u0001é\"\n"
            "    }\n"
            "  ],\n"
            "  \"c\": [],\n"
            "  \"d\": 0.1,\n"
            "  \"e\": -0.0,\n"
            "  \"f\": -3,\n"
            "  \"g\": null,\n"
            "  \"h\": true\n"
            "}");
  out.clear();
  write_float(std::numeric_limits<double>::quiet_NaN(), out);
  EXPECT_EQ(out, "null");
  // What is written reads back as the same value.
  for (const double d : {0.1, 1e300, -2.5e-8, 123456789.125, 5e-324}) {
    out.clear();
    write_float(d, out);
    auto back = read_json_value(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get<double>(), d) << out;
  }
}

}  // namespace
}  // namespace project::util
