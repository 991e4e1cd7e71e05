#include "agent/mcp/mcp.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/app_dirs_testing.hpp"
#include "base/base64.hpp"

namespace agent::mcp {
namespace {

using base::testing::TempDir;
using nlohmann::json;

// Answers every call with `next` and remembers what it was asked.
struct FakeTools final : ToolForwarder {
  Outcome next = json::object();
  std::vector<std::pair<std::string, json>> calls;
  Outcome call(std::string_view method, const json& arguments) override {
    calls.emplace_back(std::string(method), arguments);
    return next;
  }
};

json result_of(const Outcome& o) {
  EXPECT_TRUE(std::holds_alternative<json>(o)) << std::get<ToolError>(o).message;
  return std::holds_alternative<json>(o) ? std::get<json>(o) : json();
}

TEST(McpServer, ProtocolRequestsAreAnsweredHere) {
  FakeTools tools;
  for (const json& params : {json::object(), json{{"protocolVersion", "1999-01-01"}}}) {
    const json init = result_of(handle(tools, "initialize", params));
    EXPECT_EQ(init["protocolVersion"], "2025-06-18");
    EXPECT_EQ(init["capabilities"], json({{"tools", {{"listChanged", false}}}}));
    EXPECT_EQ(init["serverInfo"],
              json({{"name", "marqueline"}, {"title", "Marqueline"}, {"version", "0.2.3-beta.5"}}));
    EXPECT_EQ(init["instructions"].get<std::string>().size(), 434u);
  }
  EXPECT_EQ(result_of(handle(tools, "ping", json::object())), json::object());
  EXPECT_EQ(result_of(handle(tools, "notifications/initialized", json::object())), json::object());
  const Outcome unknown = handle(tools, "resources/list", json::object());
  ASSERT_TRUE(std::holds_alternative<ToolError>(unknown));
  EXPECT_EQ(std::get<ToolError>(unknown),
            (ToolError{"Marqueline's MCP server has no method “resources/list”.", kMethodNotFound}));
  EXPECT_TRUE(tools.calls.empty());
}

TEST(McpServer, ToolListIsTheTablesOfferedMethods) {
  FakeTools tools;
  const json list = result_of(handle(tools, "tools/list", json::object()))["tools"];
  ASSERT_EQ(list.size(), 42u);
  std::vector<std::string> names;
  for (const auto& t : list) names.push_back(t["name"]);
  const auto has = [&](std::string_view n) {
    return std::find(names.begin(), names.end(), n) != names.end();
  };
  EXPECT_EQ(names.front(), "document_get");
  EXPECT_EQ(names.back(), "add_auto_layout");
  EXPECT_TRUE(has("create_object"));
  for (const char* absent : {"apply_color", "design", "quit_app", "page_rename"}) {
    EXPECT_FALSE(has(absent)) << absent;
  }
  for (const auto& p : pages::table()) EXPECT_FALSE(has(p.name)) << p.name;
  const json& first = list.front();
  EXPECT_EQ(first, tool_entry(registry::methods().front()));
  EXPECT_EQ(first.size(), 3u);
}

struct CallCase {
  const char* name;
  json params;
  std::optional<ToolError> error;
};

TEST(McpServer, ToolCallsAreCheckedBeforeTheyAreForwarded) {
  const CallCase cases[] = {
      {"not offered", {{"name", "apply_color"}}, ToolError{"There is no tool “apply_color”.", kInvalidParams}},
      {"pages table", {{"name", "page_rename"}}, ToolError{"There is no tool “page_rename”.", kInvalidParams}},
      {"unknown", {{"name", "frobnicate"}}, ToolError{"There is no tool “frobnicate”.", kInvalidParams}},
      {"no name", json::object(), ToolError{"There is no tool “”.", kInvalidParams}},
      {"arguments a list", {{"name", "document_get"}, {"arguments", json::array()}},
       ToolError{"Tool arguments must be a JSON object.", kInvalidParams}},
      {"arguments a text", {{"name", "document_get"}, {"arguments", "x"}},
       ToolError{"Tool arguments must be a JSON object.", kInvalidParams}},
      {"arguments left out", {{"name", "document_get"}}, std::nullopt},
      {"arguments null", {{"name", "document_get"}, {"arguments", nullptr}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTools tools;
    const Outcome o = handle(tools, "tools/call", c.params);
    if (c.error) {
      ASSERT_TRUE(std::holds_alternative<ToolError>(o));
      EXPECT_EQ(std::get<ToolError>(o), *c.error);
      EXPECT_TRUE(tools.calls.empty());
    } else {
      ASSERT_EQ(tools.calls.size(), 1u);
      EXPECT_EQ(tools.calls[0].first, "document_get");
      EXPECT_EQ(tools.calls[0].second, json::object());
    }
  }
}

TEST(McpServer, ToolAnswersBecomeResults) {
  FakeTools tools;
  tools.next = json{{"b", 1}, {"a", json::array({true})}};
  json r = result_of(handle(tools, "tools/call", {{"name", "selection_get"}, {"arguments", {{"x", 2}}}}));
  EXPECT_EQ(r, json({{"content", {{{"text", "{\n    \"a\": [\n        true\n    ],\n    \"b\": 1\n}\n"},
                                   {"type", "text"}}}},
                     {"isError", false}}));
  EXPECT_EQ(tools.calls.at(0).second, json({{"x", 2}}));
  // The program's error keeps its words and loses its code.
  tools.next = ToolError{"Marqueline is not running (nothing is listening at /s). Open Marqueline, then try again.",
                         kUnreachable};
  r = result_of(handle(tools, "tools/call", {{"name", "document_get"}}));
  EXPECT_EQ(r, json({{"content", {{{"text", std::get<ToolError>(tools.next).message}, {"type", "text"}}}},
                     {"isError", true}}));
}

TEST(McpServer, RenderedPictureUpToEightMegabytesIsAttached) {
  TempDir dir("mql-mcp");
  const auto write_file = [&](const char* name, std::size_t size) {
    const auto p = dir.path / name;
    std::ofstream out(p, std::ios::binary);
    std::string bytes(size, 'p');
    bytes[0] = '\x89';
    out << bytes;
    return p.string();
  };
  const std::string at_limit = write_file("limit.png", kMaxImageBytes);
  const std::string over = write_file("over.png", kMaxImageBytes + 1);
  const std::string small = write_file("small.png", 5);
  const std::string link = (dir.path / "link.png").string();
  std::filesystem::create_symlink(small, link);
  const std::string fifo = (dir.path / "fifo.png").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  struct Case {
    std::string tool;
    json path;
    std::optional<std::size_t> image_bytes;
  };
  const Case cases[] = {
      {"render", at_limit, kMaxImageBytes},
      {"render", over, std::nullopt},
      {"render", small, 5},
      {"render", link, 5},
      {"render", (dir.path / "missing.png").string(), std::nullopt},
      {"render", fifo, std::nullopt},  // never waited on
      {"render", 7, std::nullopt},
      {"selection_get", small, std::nullopt},  // only render's answers carry pictures
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.dump() + " " + c.tool);
    FakeTools tools;
    tools.next = json{{"path", c.path}};
    const json r = result_of(handle(tools, "tools/call", {{"name", c.tool}}));
    EXPECT_EQ(r["isError"], false);
    ASSERT_EQ(r["content"].size(), c.image_bytes ? 2u : 1u);
    EXPECT_EQ(r["content"][0]["type"], "text");
    if (c.image_bytes) {
      const json& image = r["content"][1];
      EXPECT_EQ(image["type"], "image");
      EXPECT_EQ(image["mimeType"], "image/png");
      const auto bytes = base::base64_decode(image["data"].get<std::string>());
      ASSERT_TRUE(bytes.has_value());
      EXPECT_EQ(bytes->size(), *c.image_bytes);
      EXPECT_EQ((*bytes)[0], 0x89);
    }
  }
}

// Runs the server over files standing in for standard input and output.
std::vector<json> serve_text(const std::string& input, FakeTools& tools, std::string* raw = nullptr) {
  TempDir dir("mql-mcp");
  const auto in_path = dir.path / "in";
  const auto out_path = dir.path / "out";
  {
    std::ofstream in(in_path, std::ios::binary);
    in << input;
  }
  const int in_fd = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
  const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_EQ(serve(in_fd, out_fd, tools), 0);
  ::close(in_fd);
  ::close(out_fd);
  std::ifstream out(out_path, std::ios::binary);
  std::stringstream text;
  text << out.rdbuf();
  if (raw) *raw = text.str();
  std::vector<json> answers;
  std::string line;
  while (std::getline(text, line)) answers.push_back(json::parse(line));
  return answers;
}

TEST(McpServer, ServesLineByLineAndOutlivesBadLines) {
  FakeTools tools;
  const std::string input =
      "\n   \t \n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"notifications/initialized\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"caf\xe9\"}}\n"
      "not json\n"
      "  {\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"}  \r\n"
      "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"ping\"}";  // the last line needs no LF
  std::string raw;
  const auto answers = serve_text(input, tools, &raw);
  ASSERT_EQ(answers.size(), 5u) << raw;
  EXPECT_EQ(answers[0], json({{"id", 1}, {"jsonrpc", "2.0"}, {"result", json::object()}}));
  EXPECT_EQ(answers[1]["error"]["code"], kParseError);  // not UTF-8
  EXPECT_TRUE(answers[1]["id"].is_null());
  EXPECT_EQ(answers[2]["error"]["code"], kParseError);
  EXPECT_EQ(answers[3]["id"], 3);
  EXPECT_EQ(answers[4]["id"], 4);
  EXPECT_TRUE(tools.calls.empty());
}

TEST(McpServer, OverlongLineIsRefusedAndSkippedToItsEnd) {
  FakeTools tools;
  // One byte past the limit, and a line far past it that ends in a later read.
  const std::string head = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":{\"pad\":\"";
  std::string input = head;
  input.append(kMaxLineBytes - head.size() - 3, 'x');
  input += "\"}}\n";  // exactly at the limit: answered
  input += head;
  input.append(kMaxLineBytes - head.size() - 2, 'x');
  input += "\"}}\n";  // one byte over
  input += head;
  input.append(kMaxLineBytes + 200000, 'x');
  input += "\"}}\n{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n";
  auto answers = serve_text(input, tools);
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0]["id"], 1);
  EXPECT_EQ(answers[2], answers[1]);
  answers.erase(answers.begin(), answers.begin() + 2);
  EXPECT_EQ(answers[0], json({{"error", {{"code", kInvalidRequest}, {"message", "The request is larger than 64 MB."}}},
                              {"id", nullptr},
                              {"jsonrpc", "2.0"}}));
  EXPECT_EQ(answers[1]["id"], 2);
}

}  // namespace
}  // namespace agent::mcp
