// The path commands run on real files through the mql-commands tool.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "base/testing/test_paths.hpp"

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

std::string uuid(int n) {
  return "00000000-0000-4000-8000-0000000000" + std::to_string(10 + n);
}

nlohmann::json square(int n, const std::string& name, double x, double y, double size) {
  nlohmann::json nodes = nlohmann::json::array();
  for (auto [dx, dy] : {std::pair{0.0, 0.0}, {size, 0.0}, {size, size}, {0.0, size}}) {
    nodes.push_back({{"anchor", {x + dx, y + dy}}});
  }
  return {
      {"id", uuid(n)},
      {"kind", "path"},
      {"name", name},
      {"parent", uuid(0)},
      {"fill", {{"color", "#ff3366ff"}, {"kind", "solid"}}},
      {"stroke", {{"paint", {{"color", "#ff000000"}, {"kind", "solid"}}}, {"width", 0}}},
      {"path", {{"contours", {{{"closed", true}, {"nodes", nodes}}}}, {"fillRule", "nonzero"}}}};
}

// A layer holding the squares A (0..10) and B (5..15), overlapping, C far
// away (100..110), and G, a plain group; the squares' strokes have no width.
std::string write_file(const std::string& dir) {
  nlohmann::json objects = nlohmann::json::array(
      {{{"id", uuid(0)}, {"kind", "layer"}, {"name", "L"}},
       square(1, "A", 0, 0, 10),
       square(2, "B", 5, 5, 10),
       square(3, "C", 100, 100, 10),
       {{"id", uuid(4)}, {"kind", "group"}, {"name", "G"}, {"parent", uuid(0)}}});
  const nlohmann::json doc = {{"background", "#ffffffff"},
                              {"format", "marqueline"},
                              {"guides", nlohmann::json::array()},
                              {"height", 200},
                              {"objects", objects},
                              {"version", 7},
                              {"width", 200}};
  const std::string path = dir + "/in.mqli";
  std::ofstream(path) << doc.dump();
  return path;
}

std::vector<std::string> names_in(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const auto doc = nlohmann::json::parse(text.str(), nullptr, false);
  std::vector<std::string> out;
  if (!doc.is_object()) return out;
  for (const auto& o : doc.at("objects")) {
    const std::string kind = o.value("kind", "");
    if (kind != "layer" && kind != "frame") out.push_back(o.value("name", ""));
  }
  return out;
}

class PathCommandsTool : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "mql-path-commands-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    in_ = write_file(dir_);
    out_ = dir_ + "/out.mqli";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  ToolRun run(std::vector<std::string> select, std::vector<std::string> lines) {
    std::vector<std::string> args{"run"};
    for (const std::string& name : select) {
      args.push_back("--select");
      args.push_back(name);
    }
    args.push_back(in_);
    args.push_back(out_);
    args.insert(args.end(), lines.begin(), lines.end());
    return run_tool(args);
  }

  std::string dir_, in_, out_;
};

TEST_F(PathCommandsTool, EditsMakeOneStepEach) {
  struct Case {
    std::vector<std::string> select;
    std::string line;
    std::string out;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{"A", "B"}, "unite", "step path.unite\nsteps 1\n", {"C", "G", "Compound Path"}},
      {{"A", "C"}, "intersect", "step path.intersect\nsteps 1\n", {"B", "G"}},
      {{"A", "C"},
       "clipping mask",
       "step clip.make\nsteps 1\n",
       {"B", "G", "Clip Group", "A", "C"}},
      {{"A"}, "offset path 10", "step path.offset\nsteps 1\n", {"A", "A offset", "B", "C", "G"}},
  };
  for (const Case& c : cases) {
    const ToolRun r = run(c.select, {c.line});
    EXPECT_EQ(r.exit_code, 0) << c.line;
    EXPECT_EQ(r.out, c.out) << c.line;
    std::vector<std::string> names = names_in(out_);
    std::vector<std::string> want = c.names;
    std::sort(names.begin(), names.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want) << c.line;
  }
}

TEST_F(PathCommandsTool, RefusalsAreExactSentences) {
  struct Case {
    std::vector<std::string> select;
    std::string line;
    std::string out;
  };
  const Case cases[] = {
      {{"A"}, "unite", "needs#0 path.unite Several\n"},
      {{"A"}, "outline stroke", "failed#0 path.outline_stroke: select a shape with a stroke\n"},
      {{"A"}, "release compound path", "failed#0 compound.release: select a compound path\n"},
      {{"G"}, "release opacity mask", "failed#0 mask.release: select an opacity mask\n"},
      {{"A", "B"}, "join", "failed#0 path.join: select open paths to join\n"},
      {{"A"}, "offset path -1000000000", "failed#0 path.offset: select a shape to offset\n"},
      {{"A"},
       "collect for export | collect for export",
       "failed#1 export.collect: select what to collect for export\n"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run(c.select, {c.line});
    EXPECT_EQ(r.exit_code, 1) << c.line;
    EXPECT_EQ(r.out, c.out) << c.line;
  }
}

}  // namespace
