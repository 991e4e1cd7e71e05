// The mql-commands tool, run as a program.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/process.hpp"

namespace {

struct ToolRun {
  int exit_code = -1;
  std::string out;
};

ToolRun run_tool(std::vector<std::string> args) {
  base::process::Command cmd;
  cmd.program = std::string(MQL_BINARY_DIR) + "/mql-commands";
  cmd.args = std::move(args);
  cmd.time_limit = std::chrono::seconds(60);
  const auto r = base::process::run(cmd);
  EXPECT_TRUE(r) << base::process::message(r.error());
  if (!r) return {};
  EXPECT_FALSE(r->timed_out);
  return {r->exit_code.value_or(-1), r->out};
}

TEST(MqlCommandsTool, AnswersWithExactTexts) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  };
  const Case cases[] = {
      {{"phrase", "select <n:node>"}, 0, "ok\n"},
      {{"phrase", "(a/b"}, 1, "unclosed `(`\n"},
      {{"phrase", "<x:Name>"}, 1, "unknown slot type `Name`\n"},
      {{"chord", "shift+ctrl+a"}, 0, "Ctrl+Shift+A\n"},
      {{"chord", "Return"}, 0, "Enter\n"},
      {{"chord", "Ctrl++"}, 1, "no chord\n"},
      {{"value", "length", "10mm"}, 0, "28.34645669291339 set\n"},
      {{"value", "length", "3", "2.834645669291339"}, 0, "8.503937007874017 set\n"},
      {{"value", "length", "+10%"}, 0, "10% add\n"},
      {{"value", "number", "-5"}, 0, "5 subtract\n"},
      {{"value", "angle", "45°"}, 0, "45 set\n"},
      {{"value", "percent", "50%"}, 0, "50 set\n"},
      {{"value", "duration", "0.5s"}, 0, "500 set\n"},
      {{"value", "duration", "2"}, 1, "no value\n"},
      {{"value", "colour", "#ABCD"}, 0, "rgba 170 187 204 221\n"},
      {{"value", "colour", "Red"}, 0, "rgba 255 0 0 255\n"},
      {{"value", "colour", "--brand"}, 0, "token --brand\n"},
      {{"value", "colour", "brand"}, 1, "no value\n"},
      {{"value", "token", "brand"}, 0, "token brand\n"},
      {{"value", "token", "a..b"}, 1, "no value\n"},
      {{"entry", "+10%", "200"}, 0, "20\n"},
      {{"entry", " 50% + 10 ", "200"}, 0, "110\n"},
      {{"entry", "2in", "200"}, 0, "144\n"},
      {{"entry", "2in", "200", "nounits"}, 1, "no value\n"},
      {{"entry", "5/0", "200"}, 1, "no value\n"},
      {{"value", "colour"}, 64, ""},
      {{"value", "weight", "5"}, 64, ""},
      {{"entry", "5", "x"}, 64, ""},
      {{"chord"}, 64, ""},
      {{}, 64, ""},
  };
  for (const Case& c : cases) {
    const ToolRun r = run_tool(c.args);
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.exit_code, c.exit_code) << what;
    EXPECT_EQ(r.out, c.out) << what;
  }
}

TEST(MqlCommandsTool, TableIsOneArrayInTableOrder) {
  const ToolRun r = run_tool({"table"});
  ASSERT_EQ(r.exit_code, 0);
  const auto table = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(table.is_array());
  ASSERT_EQ(table.size(), 329u);
  std::map<std::string, int> handlers;
  for (const auto& e : table) ++handlers[e.at("handler").get<std::string>()];
  EXPECT_EQ(handlers, (std::map<std::string, int>{{"none", 153}, {"waiting", 165}, {"built", 11}}));

  const nlohmann::json first = {{"id", "project.all"},
                                {"label", "All projects…"},
                                {"phrases", nlohmann::json::array()},
                                {"shortcuts", nlohmann::json::array()},
                                {"alt_shortcuts", nlohmann::json::array()},
                                {"group", "Menus"},
                                {"handler", "none"},
                                {"menu", 0},
                                {"section", 0},
                                {"order", 1},
                                {"modes", 31},
                                {"needs", 0},
                                {"kind", 2},
                                {"edits_document", false},
                                {"live_preview", false},
                                {"checkable", false},
                                {"hidden", false}};
  EXPECT_EQ(table.front(), first);
  const auto& palette = table[29];
  EXPECT_EQ(palette.at("id"), "help.command_palette");
  EXPECT_EQ(palette.at("shortcuts"), nlohmann::json({"Ctrl+K"}));
  EXPECT_EQ(palette.at("alt_shortcuts"), nlohmann::json({"Ctrl+/"}));
  EXPECT_EQ(table.back().at("id"), "path.exclude");
  EXPECT_EQ(table.back().at("order"), 66);
  EXPECT_EQ(table.back().at("needs"), 2);
}

}  // namespace
