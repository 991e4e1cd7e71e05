#include "agent/wire.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MQL_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MQL_SANITIZER_ALLOCATOR 1
#endif
#endif
#ifdef MQL_SANITIZER_ALLOCATOR
#include <sanitizer/allocator_interface.h>
#endif

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <memory>

namespace agent::wire {
namespace {

using nlohmann::json;

json answer_of(std::string_view line) {
  auto parsed = parse_request(line);
  EXPECT_TRUE(std::holds_alternative<json>(parsed)) << line;
  return std::holds_alternative<json>(parsed) ? std::get<json>(parsed) : json();
}

TEST(WireParse, EveryBadLineGetsItsReason) {
  struct Case {
    const char* line;
    const char* reason;
  };
  const Case cases[] = {
      {"", "illegal value"},
      {"   ", "illegal value"},
      {"hello", "illegal value"},
      {"42", "illegal value"},
      {"\"text\"", "illegal value"},
      {"\"open", "unterminated string"},
      {"{\"a\":1,}", "object is missing after a comma"},
      {"{\"a\":[1,]}", "object is missing after a comma"},
      {"[1,]", "illegal value"},
      {"{\"a\" 1}", "missing name separator"},
      {"[1 2]", "missing value separator"},
      {"[-]", "missing value separator"},
      {"[1.]", "missing value separator"},
      {"{\"a\":1 \"b\":2}", "unterminated object"},
      {"{1:2}", "unterminated object"},
      {"{} x", "garbage at the end of the document"},
      {"[1,", "unterminated array"},
      {"[{\"a\":", "unterminated array"},
      {"{\"a\":", "unterminated object"},
      {"[1e999]", "illegal number"},
      {"{\"a\":tru}", "illegal value"},
      {"[\"\\q\"]", "illegal value"},
  };
  for (const auto& c : cases) {
    const json a = answer_of(c.line);
    EXPECT_EQ(a["error"]["code"], -32700) << c.line;
    EXPECT_EQ(a["error"]["message"], std::string("The request is not JSON: ") + c.reason + ".")
        << c.line;
    EXPECT_TRUE(a["id"].is_null()) << c.line;
  }
}

TEST(WireParse, RequestsThatAreNotJsonRpcKeepTheirId) {
  struct Case {
    const char* line;
    std::int64_t code;
    const char* message;
    json id;
  };
  const char* kSend = "Send a JSON-RPC 2.0 request with a method.";
  const Case cases[] = {
      {R"({"jsonrpc":2.0,"id":4,"method":"x"})", -32600, kSend, 4},
      {R"({"id":"a","method":"x"})", -32600, kSend, "a"},
      {R"({"jsonrpc":"2.0","id":[1],"method":3})", -32600, kSend, json::array({1})},
      {R"({"jsonrpc":"2.0","method":3})", -32600, kSend, nullptr},
      {R"([{"jsonrpc":"2.0","id":1,"method":"x"}])", -32600, kSend, nullptr},
      {R"({"jsonrpc":"2.0","id":5,"method":"x","params":[1]})", -32602,
       "Params must be a JSON object.", 5},
  };
  for (const auto& c : cases) {
    const json a = answer_of(c.line);
    EXPECT_EQ(a["error"]["code"], c.code) << c.line;
    EXPECT_EQ(a["error"]["message"], c.message) << c.line;
    EXPECT_EQ(a["id"], c.id) << c.line;
  }
  // A refused request echoes a float id unchanged; an answered one as an integer.
  EXPECT_EQ(to_line(answer_of(R"({"id":7.0,"method":"x"})")),
            "{\"error\":{\"code\":-32600,\"message\":\"Send a JSON-RPC 2.0 request with a "
            "method.\"},\"id\":7.0,\"jsonrpc\":\"2.0\"}\n");
}

TEST(WireParse, GoodRequestsAndTheirAnswers) {
  auto parsed = parse_request(R"({"jsonrpc":"2.0","id":7.0,"method":"","params":null})");
  ASSERT_TRUE(std::holds_alternative<RpcRequest>(parsed));
  const auto& r = std::get<RpcRequest>(parsed);
  EXPECT_EQ(r.method, "");
  EXPECT_EQ(r.params, json::object());
  const json result = json{{"a", 1.0}, {"b", json::array({2.0, 2.5})},
                           {"c", std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(to_line(*response(r, Outcome(result))),
            "{\"id\":7,\"jsonrpc\":\"2.0\",\"result\":{\"a\":1,\"b\":[2,2.5],\"c\":null}}\n");
  EXPECT_EQ(to_line(*response(r, Outcome(ToolError{"No.", -32001}))),
            "{\"error\":{\"code\":-32001,\"message\":\"No.\"},\"id\":7,\"jsonrpc\":\"2.0\"}\n");

  // No id: a notification, never answered; a null id is answered.
  auto note = parse_request(R"({"jsonrpc":"2.0","method":"m","params":{"k":1}})");
  ASSERT_TRUE(std::holds_alternative<RpcRequest>(note));
  EXPECT_FALSE(response(std::get<RpcRequest>(note), Outcome(json(1))).has_value());
  EXPECT_EQ(std::get<RpcRequest>(note).params, json({{"k", 1}}));
  auto null_id = parse_request(R"({"jsonrpc":"2.0","id":null,"method":"m"})");
  ASSERT_TRUE(std::holds_alternative<RpcRequest>(null_id));
  EXPECT_TRUE((*response(std::get<RpcRequest>(null_id), Outcome(json(1))))["id"].is_null());

  // A text id of digits stays a text; an object id stays that object.
  auto text_id = parse_request(R"({"jsonrpc":"2.0","id":"12","method":"m"})");
  EXPECT_EQ((*response(std::get<RpcRequest>(text_id), Outcome(json(1))))["id"], "12");
  // The last of a repeated key counts.
  auto repeated = parse_request(R"({"jsonrpc":"2.0","id":1,"method":"a","method":"b"})");
  EXPECT_EQ(std::get<RpcRequest>(repeated).method, "b");
}

// Heap bytes in use on this thread's arena, before and after building a value
// (the sanitizers' allocator, which glibc's figures do not see, counts the
// process's).
std::size_t heap_in_use() {
#ifdef MQL_SANITIZER_ALLOCATOR
  return __sanitizer_get_current_allocated_bytes();
#else
  return ::mallinfo2().uordblks;
#endif
}

TEST(WireParse, ParsedSizeFollowsWhatParsingTakes) {
  const auto repeat = [](std::string_view item, int n, char open, char close) {
    std::string text(1, open);
    for (int i = 0; i < n; ++i) {
      if (i > 0) text += ',';
      text += item;
    }
    return text + close;
  };
  std::string nested;
  for (int i = 0; i < 200; ++i) nested += '[';
  for (int i = 0; i < 200; ++i) nested += ']';
  std::string members = "{";
  for (int i = 0; i < 20000; ++i) members += fmt::format("{}\"key{:06}\":{}", i ? "," : "", i, i);
  members += '}';
  struct Case {
    const char* shape;
    std::string text;
  };
  const Case cases[] = {
      {"zeros", repeat("0", 200000, '[', ']')},
      {"short strings", repeat("\"ab\"", 100000, '[', ']')},
      {"long strings", repeat("\"" + std::string(300, 's') + "\"", 2000, '[', ']')},
      {"one long string", "[\"" + std::string(4 << 20, 'x') + "\"]"},
      {"empty objects", repeat("{}", 50000, '[', ']')},
      {"members", members},
      {"nested arrays", nested},
      {"literals", repeat("true", 100000, '[', ']')},
  };
  for (const Case& c : cases) {
    const std::size_t before = heap_in_use();
    auto value = std::make_unique<json>(json::parse(c.text));
    const std::size_t taken = heap_in_use() - before;
    const std::size_t estimate = parsed_size(c.text);
    EXPECT_GE(estimate * 2, taken) << c.shape << ": " << estimate << " for " << taken;
    EXPECT_LE(estimate, taken * 2) << c.shape << ": " << estimate << " for " << taken;
  }
}

TEST(WireParse, RequestsPastTheBudgetAreRefusedBeforeParsing) {
  const std::string zeros = R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":)" +
                            std::string("[0") +
                            [] {
                              std::string t;
                              for (int i = 0; i < 100000; ++i) t += ",0";
                              return t;
                            }() +
                            "]}}";
  auto within = parse_request(zeros, 8u << 20);
  EXPECT_TRUE(std::holds_alternative<RpcRequest>(within));
  auto past = parse_request(zeros, 1u << 20);
  ASSERT_TRUE(std::holds_alternative<json>(past));
  EXPECT_EQ(std::get<json>(past)["error"],
            json({{"code", -32600},
                  {"message",
                   "The request would take more than 1 MB of memory once read. Send "
                   "less in one request."}}));
  EXPECT_TRUE(std::get<json>(past)["id"].is_null());
}

TEST(WireNumbers, WholeFloatsBecomeIntegers) {
  struct Case {
    double in;
    const char* out;
  };
  const Case cases[] = {{3.0, "3"},     {-2.0, "-2"},       {-0.0, "0"},
                        {2.5, "2.5"},   {1e16, "1e+16"},    {8.9e15, "8900000000000000"},
                        {NAN, "null"},  {-INFINITY, "null"}};
  for (const auto& c : cases) EXPECT_EQ(number(c.in).dump(), c.out) << c.in;
  json v = json::parse(R"({"i":5,"n":[1.0,{"d":4.0}]})");
  normalize_numbers(v);
  EXPECT_EQ(v.dump(), R"({"i":5,"n":[1,{"d":4}]})");
}

TEST(WirePretty, IndentsFourSpacesAndKeepsEmptyContainersOpen) {
  EXPECT_EQ(pretty_line(json::object()), "{\n}\n");
  EXPECT_EQ(pretty_line(json{{"a", 1}, {"b", json::array({true})}}),
            "{\n    \"a\": 1,\n    \"b\": [\n        true\n    ]\n}\n");
  EXPECT_EQ(pretty_line(json{{"e", json::array()}, {"o", json{{"x", json::object()}}}}),
            "{\n    \"e\": [\n    ],\n    \"o\": {\n        \"x\": {\n        }\n    }\n}\n");
  EXPECT_EQ(pretty_line(json("s")), "\"s\"\n");
}

}  // namespace
}  // namespace agent::wire
