#include "app/cli/agent_verb.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app/testing/sandbox.hpp"

namespace app::cli {
namespace {

using agent::registry::Method;
using nlohmann::json;
using namespace app::testing;

constexpr std::string_view kHead =
    "Usage: marqueline agent <method> [json-params | -]\n"
    "       marqueline agent <method> --help\n"
    "       marqueline --mcp\n"
    "\n"
    "Sends one request to the running Marqueline and prints the result as JSON.\n"
    "Pass - to read the params from stdin. Edits go into a proposal the user\n"
    "keeps with Enter or discards with Esc.\n";

TEST(AgentCommandLine, UsageListsTheMainTableByGroup) {
  const std::string usage = agent_usage_text();
  ASSERT_TRUE(usage.starts_with(kHead));
  EXPECT_TRUE(usage.substr(kHead.size()).starts_with(
      "\nRead:\n"
      "  document_get     Returns the page as DocumentCodec JSON: its objects bottom to top with "
      "children after their parent, the page list, the selection, the active layer and whether a "
      "proposal is open\n"
      "  selection_get    Returns the selected objects"));
  // A one-sentence description keeps its full stop.
  EXPECT_NE(usage.find("\n  status_get       Tells what the application is doing: the tool, the "
                       "open document, a waiting proposal, an awaited agent task and ready "
                       "variations.\n"),
            std::string::npos);
  for (const char* heading : {"Read", "Edit", "Files", "Panels", "Session", "Desktop"}) {
    const std::string h = fmt::format("\n\n{}:\n", heading);
    const auto at = usage.find(h);
    EXPECT_NE(at, std::string::npos) << heading;
    EXPECT_EQ(usage.find(h, at + 1), std::string::npos) << heading;
  }
  // The co-op table is not listed.
  EXPECT_EQ(usage.find("create_object"), std::string::npos);
  EXPECT_NE(usage.find("\n  apply_color      "), std::string::npos);
}

TEST(AgentCommandLine, MethodHelpShowsKindsAndRequiredParameters) {
  const auto help = [](json schema) {
    return method_help(Method{"m", "edit", "Does it. Twice.", std::move(schema), true});
  };
  EXPECT_EQ(help(json::object()), "m: Does it. Twice.\n\nParameters:\n  (none)\n");
  EXPECT_EQ(help({{"properties", json::object()}}), "m: Does it. Twice.\n\nParameters:\n  (none)\n");
  EXPECT_EQ(help({{"properties", json::array()}}), "m: Does it. Twice.\n\nParameters:\n  (none)\n");
  EXPECT_EQ(help(json(true)), "m: Does it. Twice.\n\nParameters:\n  (none)\n");
  const json schema = {
      {"properties",
       {{"zeta", {{"type", "string"}, {"description", "Last by name."}}},
        {"mode", {{"type", "string"}, {"enum", {"a", "b", 3}}}},
        {"size", {{"type", {"number", "null"}}}},
        {"free", json::object()},
        {"note", {{"type", "string"}, {"description", 5}}}}},
      {"required", {"zeta", "size", 1}},
  };
  EXPECT_EQ(help(schema),
            "m: Does it. Twice.\n\nParameters:\n"
            "  free ()\n"
            "  mode (a|b|)\n"
            "  note (string): \n"
            "  size (number|null, required)\n"
            "  zeta (string, required): Last by name.\n");
  const Method* select = agent::registry::find("select");
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(method_help(*select), "select: " + select->description +
                                      "\n\nParameters:\n  ids (array, required)\n");
}

struct RunCase {
  std::vector<std::string> args;
  int exit_code;
  std::string out;
  std::string err;
  std::string stdin_data = {};
};

TEST(AgentCommandLine, RefusalsAndHelpWithoutTheProgram) {
  Sandbox sandbox;
  const std::string usage = agent_usage_text();
  const std::string select_help = method_help(*agent::registry::find("select"));
  const std::string not_object = "The params must be a JSON object, such as '{\"ids\": [\"…\"]}'";
  const std::string socket = (sandbox.xdg_runtime_dir() / "marqueline-beta.sock").string();
  const std::string not_running = "Marqueline is not running (nothing is listening at " + socket +
                                  "). Open Marqueline, then try again.\n";
  const RunCase cases[] = {
      {{"agent"}, 1, "", usage},
      {{"agent", "help"}, 0, usage, ""},
      {{"agent", "--help"}, 0, usage, ""},
      {{"agent", "-h", "x", "y"}, 0, usage, ""},
      {{"agent", "select", "--help"}, 0, select_help, ""},
      {{"agent", "select", "-h", "a", "b"}, 0, select_help, ""},
      {{"agent", "select", "[1]"}, 1, "", not_object + ".\n"},
      {{"agent", "select", ""}, 1, "", not_object + ": no value at line 1, column 1.\n"},
      {{"agent", "select", "{\"ids\": [\n  1,]}"}, 1, "", not_object + ": unexpected ']'; expected '[', '{', or a literal at line 2, column 5.\n"},
      {{"agent", "document_get", "help"}, 1, "", not_object + ": invalid literal at line 1, column 1.\n"},
      {{"agent", "select", "{}", "{}"}, 1, "",
       "Pass the params as one JSON argument, quoted: marqueline agent select '{…}'\n"},
      {{"agent", "frobnicate", "{}"}, 1, "",
       "There is no method “frobnicate”. Run `marqueline agent --help` for the list.\n"},
      {{"agent", "-"}, 1, "", "There is no method “-”. Run `marqueline agent --help` for the list.\n"},
      {{"agent", "page_rename", "{}"}, 1, "",
       "There is no method “page_rename”. Run `marqueline agent --help` for the list.\n"},
      {{"agent", "document_get", "{}"}, 1, "", not_running},
      {{"agent", "document_get"}, 1, "", not_running},
      {{"agent", "select", "-"}, 1, "", not_object + ".\n", " [2] "},
      {{"agent", "select", "-"}, 1, "", not_running, " {\"ids\": []}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    auto command = sandbox.command(c.args);
    command.stdin_mode = base::process::Stdio::Pipe;
    command.stdin_data = c.stdin_data;
    auto r = base::process::run(command);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, c.exit_code);
    EXPECT_EQ(r->out, c.out);
    EXPECT_EQ(r->err, c.err);
  }
}

}  // namespace
}  // namespace app::cli
