// The mql-commands tool, run as a program.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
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
      {{"match", ""}, 1, "empty\n"},
      {{"match", "say \"hello"}, 1, "unterminated-quote@4\n"},
      {{"match", "move 5 |"}, 1, "no-match#0 near object.move\n"},
      {{"match", "group |"}, 1, "empty-step#1\n"},
      {{"match", "move 10"}, 1, "no-match#0 near object.move\n"},
      {{"match", "group | lock"}, 0, "object.group\nobject.lock\n"},
      {{"match", "--mode", "motion", "play then deselect"}, 0, "motion.play\nselection.none\n"},
      {{"match", "--mode", "sideways", "play"}, 64, ""},
      {{"match", "a", "b"}, 64, ""},
      {{"score", "new", "New Layer"}, 0, "true 894\n"},
      {{"score", "nwlyr", "New Layer"}, 0, "true 116\n"},
      {{"score", "ea", "New Layer"}, 0, "false\n"},
      {{"keys", "motion", "Space"}, 0, "motion.play_pause\n"},
      {{"keys", "design", "space"}, 0, "view.hand_temporary\n"},
      {{"keys", "design", "Ctrl+Alt+Meta+Shift+U"}, 0, ""},
      {{"keys", "design", "Ctrl+"}, 1, "no chord\n"},
      {{"remaps", R"({"Menus:Save":{"key":"U","modifiers":15},"x":1})"},
       0,
       "{\"file.save\":{\"key\":\"u\",\"modifiers\":15}}\n"},
      {{"remaps", R"({"file.save":{"key":"o","modifiers":1}})"},
       1,
       "Ctrl+O is assigned to both Open… and Save.\n"},
      {{"remaps", "[]"}, 0, "{}\n"},
      {{}, 64, ""},
  };
  for (const Case& c : cases) {
    const ToolRun r = run_tool(c.args);
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.exit_code, c.exit_code) << what;
    EXPECT_EQ(r.out, c.out) << what;
  }
}

TEST(MqlCommandsTool, MenusPerMode) {
  const ToolRun r = run_tool({"menus", "draw"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(
      r.out,
      "Edit: edit.undo edit.redo | edit.cut edit.copy edit.paste edit.paste_in_place "
      "edit.paste_in_front edit.paste_in_back edit.copy_properties edit.paste_properties | "
      "edit.history\n"
      "Layer: layer.new layer.duplicate layer.merge_down | layer.lock layer.hide layer.clear\n"
      "Brush: brush.brush brush.pencil brush.eraser brush.eyedropper brush.shape | "
      "brush.bigger brush.smaller\n"
      "View: view.zoom_in view.zoom_out view.fit_frame view.fit_all view.zoom_selection "
      "view.actual_size | view.layers view.properties | page.list page.next page.previous\n");
  const ToolRun motion = run_tool({"menus", "motion"});
  EXPECT_EQ(motion.out.find("view.timeline"), std::string::npos);
  EXPECT_NE(motion.out.find("Animation: "), std::string::npos);
  EXPECT_EQ(run_tool({"menus", "nowhere"}).exit_code, 64);
}

std::string temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mql-commands-XXXXXX").string();
  return mkdtemp(pattern.data());
}

TEST(MqlCommandsTool, RunsLinesAsTheCommandBarDoes) {
  const std::string in = std::string(MQL_SOURCE_DIR) + "/tests/fixtures/mqli/group_transform.mqli";
  const std::string dir = temp_dir();
  const std::string out = dir + "/out.mqli";

  // Effects carry to the next line: after the switch, Deselect is not offered.
  ToolRun r = run_tool({"run", in, out, "switch to draw", "deselect"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "no step\nunavailable#0 selection.none\n");
  EXPECT_FALSE(std::filesystem::exists(out));

  r = run_tool({"run", "--mode", "design", in, out, "group"});
  EXPECT_EQ(r.out, "needs#0 object.group Selection\n");
  EXPECT_EQ(run_tool({"run", in, out, "   "}).out, "Nothing to run\n");
  EXPECT_EQ(run_tool({"run", "--select", "nothing", in, out, "play"}).out,
            "no object named nothing\n");
  EXPECT_EQ(run_tool({"run", "--mode", "motion", in, out, "play | loop"}).out,
            "no step\nsteps 0\n");
  EXPECT_TRUE(std::filesystem::exists(out));
  r = run_tool({"run", "--select", "G", in, out, "deselect", "go to motion", "auto-key"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "no step\nno step\nno step\nsteps 0\n");
  EXPECT_EQ(run_tool({"run", in, out}).exit_code, 64);
  EXPECT_EQ(run_tool({"run", in, "--mode", "draw", out, "x"}).exit_code, 1);
  std::filesystem::remove_all(dir);
}

// The objects of a saved file by name (the first of each name) and how
// many objects carry each name.
struct Saved {
  std::map<std::string, nlohmann::json> by_name;
  std::map<std::string, int> names;
};

Saved read_saved(const std::string& path) {
  Saved out;
  std::ifstream in(path);
  const auto file = nlohmann::json::parse(in, nullptr, false);
  if (!file.is_object()) return out;
  for (const auto& o : file.at("objects")) {
    const std::string name = o.value("name", "");
    ++out.names[name];
    out.by_name.emplace(name, o);
  }
  return out;
}

TEST(MqlCommandsTool, TransformStyleAndComponentLinesMakeOneStepEach) {
  const std::string in = std::string(MQL_SOURCE_DIR) + "/tests/fixtures/mqli/transforms.mqli";
  const std::string dir = temp_dir();
  const std::string out = dir + "/out.mqli";
  struct Case {
    const char* select;
    const char* line;
    const char* step;
    std::function<void(const Saved&)> check;
  };
  const auto placement = [](const Saved& s, const std::string& name) {
    return s.by_name.at(name).at("shape").at("placement").get<std::vector<double>>();
  };
  const auto rect = [](const Saved& s, const std::string& name) {
    return s.by_name.at(name).at("shape").at("rect").get<std::vector<double>>();
  };
  const Case cases[] = {
      {"Box", "move to 100 50", "object.move",
       [&](const Saved& s) { EXPECT_EQ(placement(s, "Box"), (std::vector<double>{1, 0, 0, 1, 90, 30})); }},
      {"Box", "scale 200", "object.scale",
       [&](const Saved& s) { EXPECT_EQ(rect(s, "Box"), (std::vector<double>{10, 20, 300, 200})); }},
      {"Box", "rotate 90", "object.rotate",
       [&](const Saved& s) {
         const auto p = placement(s, "Box");
         EXPECT_NEAR(p[1], 1, 1e-12);
         EXPECT_NEAR(p[2], -1, 1e-12);
       }},
      {"Box", "width 50%", "object.width",
       [&](const Saved& s) { EXPECT_EQ(rect(s, "Box"), (std::vector<double>{10, 20, 75, 100})); }},
      {"Box", "opacity 50", "object.opacity",
       [](const Saved& s) { EXPECT_EQ(s.by_name.at("Box").at("opacity"), 0.5); }},
      // The row hugs its children: widening one grows the row in the same step.
      {"A", "width 80", "object.width",
       [&](const Saved& s) {
         EXPECT_EQ(rect(s, "Row"), (std::vector<double>{0, 200, 140, 20}));
         EXPECT_EQ(placement(s, "B"), (std::vector<double>{1, 0, 0, 1, 30, 0}));
       }},
      {"Box", "bring to front", "arrange.front", [](const Saved&) {}},
      {"Box", "new component | place instance", "chain",
       [](const Saved& s) { EXPECT_EQ(s.names.at("Component 1"), 2); }},
  };
  for (const Case& c : cases) {
    const ToolRun r = run_tool({"run", "--select", c.select, in, out, c.line});
    EXPECT_EQ(r.out, fmt::format("step {}\nsteps 1\n", c.step)) << c.line;
    c.check(read_saved(out));
  }

  const std::string huge = "width *1" + std::string(308, '0');
  const struct {
    const char* select;
    std::string line;
    const char* out;
  } refusals[] = {
      {"Box", "scale 0", "failed#0 object.scale: scale must be above zero\n"},
      {"Box", "scale -150", "failed#0 object.scale: scale must be above zero\n"},
      {"Box", "fill --nope", "failed#0 style.fill: no token named --nope\n"},
      {"Pic", "stroke width 2", "failed#0 style.stroke_width: nothing selected has a stroke\n"},
      {"Tri", "radius 4", "failed#0 shape.radius: no rectangle is selected\n"},
      {"Box", "padding 8", "failed#0 layout.padding: no auto-layout frame is selected\n"},
      {"Box", "detach instance", "needs#0 component.detach Instance\n"},
      {"Box", huge, "failed#0 object.width: the result is not a finite number\n"},
  };
  for (const auto& c : refusals) {
    std::filesystem::remove(out);
    const ToolRun r = run_tool({"run", "--select", c.select, in, out, c.line});
    EXPECT_EQ(r.out, c.out) << c.line;
    EXPECT_EQ(r.exit_code, 1) << c.line;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.line;
  }
  std::filesystem::remove_all(dir);
}

// The name of the object's parent in a saved file.
std::string parent_name(const Saved& saved, const std::string& name) {
  const std::string parent = saved.by_name.at(name).value("parent", "");
  for (const auto& [other, o] : saved.by_name) {
    if (o.at("id") == parent) return other;
  }
  return "";
}

TEST(MqlCommandsTool, StructureCommandsOnRealFiles) {
  const std::string in = std::string(MQL_SOURCE_DIR) + "/tests/fixtures/mqli/structure.mqli";
  const std::string dir = temp_dir();
  const std::string out = dir + "/out.mqli";
  const std::vector<std::string> two{"--select", "A", "--select", "B"};
  const auto run_on = [&](std::vector<std::string> select, std::vector<std::string> lines) {
    std::vector<std::string> args{"run"};
    args.insert(args.end(), select.begin(), select.end());
    args.push_back(in);
    args.push_back(out);
    args.insert(args.end(), lines.begin(), lines.end());
    return run_tool(args);
  };

  ToolRun r = run_on(two, {"group"});
  EXPECT_EQ(r.out, "step object.group\nsteps 1\n");
  Saved saved = read_saved(out);
  ASSERT_TRUE(saved.by_name.contains("Group"));
  EXPECT_EQ(saved.by_name.at("Group").at("kind"), "group");
  // The group takes the place the two had, beside C.
  EXPECT_EQ(parent_name(saved, "Group"), parent_name(saved, "C"));
  EXPECT_EQ(parent_name(saved, "A"), "Group");
  EXPECT_EQ(parent_name(saved, "B"), "Group");

  r = run_on(two, {"group as Logo"});
  EXPECT_EQ(r.out, "step object.group\nsteps 1\n");
  saved = read_saved(out);
  EXPECT_FALSE(saved.by_name.contains("Group"));
  EXPECT_EQ(parent_name(saved, "A"), "Logo");

  r = run_on({"--select", "A"}, {"duplicate 3"});
  EXPECT_EQ(r.out, "step edit.duplicate\nsteps 1\n");
  saved = read_saved(out);
  for (const char* name : {"A", "A copy", "A copy 2", "A copy 3"}) {
    EXPECT_EQ(saved.names[name], 1) << name;
  }

  r = run_on({"--select", "A", "--select", "B", "--select", "C"}, {"rename Tile"});
  EXPECT_EQ(r.out, "step object.rename\nsteps 1\n");
  saved = read_saved(out);
  for (const char* name : {"Tile 1", "Tile 2", "Tile 3"}) EXPECT_TRUE(saved.by_name.contains(name));
  EXPECT_FALSE(saved.by_name.contains("A"));

  // Two commands of one line are one undo step.
  r = run_on(two, {"group | lock"});
  EXPECT_EQ(r.out, "step chain\nsteps 1\n");
  saved = read_saved(out);
  EXPECT_EQ(saved.by_name["Group"].value("locked", false), true);
  EXPECT_EQ(saved.by_name["A"].value("locked", false), false);

  r = run_on(two, {"lock", "hide"});
  EXPECT_EQ(r.out, "step object.lock\nstep object.hide\nsteps 2\n");
  saved = read_saved(out);
  for (const char* name : {"A", "B"}) {
    EXPECT_EQ(saved.by_name[name].value("locked", false), true) << name;
    EXPECT_EQ(saved.by_name[name].value("hidden", false), true) << name;
  }
  EXPECT_EQ(saved.by_name["C"].value("locked", false), false);
  EXPECT_EQ(saved.by_name["C"].value("hidden", false), false);

  // Refusals, each with its own text; nothing is saved.
  std::filesystem::remove(out);
  const std::vector<std::string> draw{"--mode", "draw"};
  struct Refusal {
    std::vector<std::string> options;
    std::vector<std::string> lines;
    std::string out;
  };
  const Refusal refusals[] = {
      {two, {"duplicate 0"}, "failed#0 edit.duplicate: duplicate between 1 and 100 times\n"},
      {two, {"duplicate 101"}, "failed#0 edit.duplicate: duplicate between 1 and 100 times\n"},
      {two, {"rename \"  \""}, "failed#0 object.rename: a name cannot be blank\n"},
      {two, {"ungroup"}, "needs#0 object.ungroup Group\n"},
      {draw, {"layer opacity 50%"}, "failed#0 layer.opacity: there is no paint layer: say layer new\n"},
      {draw, {"layer new", "layer blend glow"},
       "step layer.new\nfailed#0 layer.blend: no blend mode named glow\n"},
      {draw, {"brush size 300"}, "failed#0 brush.size: brush size is 1 to 200\n"},
      {draw, {"brush size 0"}, "failed#0 brush.size: brush size is 1 to 200\n"},
  };
  for (const Refusal& refusal : refusals) {
    r = run_on(refusal.options, refusal.lines);
    EXPECT_EQ(r.exit_code, 1) << refusal.lines.back();
    EXPECT_EQ(r.out, refusal.out);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  std::filesystem::remove_all(dir);
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MqlCommandsTool, AnswersThatTellWhatHappened) {
  const std::string in = std::string(MQL_SOURCE_DIR) + "/tests/fixtures/mqli/structure.mqli";
  const std::string dir = temp_dir();
  const std::string out = dir + "/out.mqli";
  const std::string same = dir + "/same.mqli";

  // One object named twice is one object.
  ToolRun r = run_tool({"run", "--select", "A", "--select", "A", in, out, "guides from selection"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "step guides.make\nsteps 1\n");

  // Showing what is shown changes nothing and records nothing.
  r = run_tool({"run", "--select", "A", in, out, "show"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "no step: nothing changed\nsteps 0\n");
  ASSERT_EQ(run_tool({"run", "--select", "A", in, same, "deselect"}).out, "no step\nsteps 0\n");
  EXPECT_EQ(file_bytes(out), file_bytes(same));

  // A new mode starts with nothing selected, as in the window.
  r = run_tool({"run", "--select", "A", in, out, "switch to motion", "delete"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "no step\nneeds#0 edit.delete Selection\n");

  // Empty names name nothing.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"delete \"\"", "failed#0 edit.delete: name the object\n"},
      {"new token \"\" red", "failed#0 token.new: name the token\n"},
  };
  for (const auto& [line, answer] : refusals) {
    r = run_tool({"run", in, out, line});
    EXPECT_EQ(r.exit_code, 1) << line;
    EXPECT_EQ(r.out, answer);
  }
  std::filesystem::remove_all(dir);
}

// Each step of a line sees the auto layout the step before it left: the
// same width as three separate lines give.
TEST(MqlCommandsTool, StepsOfOneLineSeeAutoLayoutBetweenThem) {
  const std::string in = std::string(MQL_SOURCE_DIR) + "/tests/fixtures/mqli/transforms.mqli";
  const std::string dir = temp_dir();
  const auto row_width = [&](const std::vector<std::string>& lines) {
    std::vector<std::string> args{"run", "--select", "A", in, dir + "/out.mqli"};
    args.insert(args.end(), lines.begin(), lines.end());
    const ToolRun r = run_tool(args);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return read_saved(dir + "/out.mqli").by_name["Row"]["shape"]["rect"][2].get<double>();
  };
  EXPECT_EQ(row_width({"width 200", "select Row", "width 50%"}), 130.0);
  EXPECT_EQ(row_width({"width 200 | select Row | width 50%"}), 130.0);
  std::filesystem::remove_all(dir);
}

TEST(MqlCommandsTool, TokenModeAndFrameCommandsOnRealFiles) {
  const std::string in = std::string(MQL_SOURCE_DIR) + "/tests/fixtures/mqli/structure.mqli";
  const std::string dir = temp_dir();
  const std::string out = dir + "/out.mqli";
  const auto run_on = [&](std::vector<std::string> names, std::vector<std::string> lines) {
    std::vector<std::string> args{"run"};
    for (const std::string& name : names) {
      args.push_back("--select");
      args.push_back(name);
    }
    args.push_back(in);
    args.push_back(out);
    args.insert(args.end(), lines.begin(), lines.end());
    return run_tool(args);
  };

  // Binding and colouring are one undo step with the token's creation.
  ToolRun r = run_on({"A"}, {"new token brand #ff0000 | use brand"});
  EXPECT_EQ(r.out, "step chain\nsteps 1\n");
  std::ifstream saved_file(out);
  const auto file = nlohmann::json::parse(saved_file, nullptr, false);
  ASSERT_TRUE(file.is_object());
  ASSERT_EQ(file.at("tokens").size(), 1u);
  const auto& token = file.at("tokens")[0];
  EXPECT_EQ(token.at("name"), "brand");
  const Saved saved = read_saved(out);
  const auto fill = saved.by_name.at("A").at("fill");
  EXPECT_EQ(fill.at("color"), "#ffff0000") << fill;
  EXPECT_EQ(fill.at("token"), token.at("id")) << fill;
  EXPECT_FALSE(saved.by_name.at("B").value("fill", nlohmann::json::object()).contains("token"));

  r = run_on({"A", "B"}, {"frame selection"});
  EXPECT_EQ(r.out, "step object.frame_selection\nsteps 1\n");
  const Saved framed = read_saved(out);
  EXPECT_EQ(framed.by_name.at("Frame").at("kind"), "frame");
  EXPECT_EQ(parent_name(framed, "A"), "Frame");
  EXPECT_EQ(parent_name(framed, "B"), "Frame");
  // Directly above B, in the parent the two had.
  EXPECT_EQ(parent_name(framed, "Frame"), parent_name(framed, "C"));

  std::filesystem::remove(out);
  const struct {
    std::vector<std::string> select;
    std::vector<std::string> lines;
    std::string out;
  } refusals[] = {
      {{}, {"new token brand #ff0000", "new token brand #00ff00"},
       "step token.new\nfailed#0 token.new: brand already exists\n"},
      {{"A"}, {"use nope"}, "failed#0 token.apply: no token named nope\n"},
      {{}, {"mode dark"}, "failed#0 mode.show: no mode named dark\n"},
      {{"A", "B"}, {"remove auto layout"},
       "failed#0 object.remove_auto_layout: no frame has auto layout\n"},
  };
  for (const auto& c : refusals) {
    r = run_on(c.select, c.lines);
    EXPECT_EQ(r.out, c.out) << c.lines.back();
    EXPECT_EQ(r.exit_code, 1) << c.lines.back();
    EXPECT_FALSE(std::filesystem::exists(out)) << c.lines.back();
  }
  std::filesystem::remove_all(dir);
}

TEST(MqlCommandsTool, FrameSizeOnRealFiles) {
  const std::string dir = temp_dir();
  const std::string out = dir + "/out.mqli";
  // A file that lists its boards and has none.
  const std::string bare = dir + "/bare.mqli";
  std::ofstream(bare)
      << R"({"format":"marqueline","version":5,"width":10,"height":10,"artboardsListed":true,)"
      << R"("objects":[{"id":"00000000-0000-4000-8000-000000000001","kind":"layer","name":"L"}]})";
  ToolRun r = run_tool({"run", bare, out, "frame size 800 600"});
  EXPECT_EQ(r.out, "failed#0 frame.size: this page has no frame\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(std::filesystem::exists(out));

  // The board of an older file's page takes the size at its top-left corner.
  const std::string in = std::string(MQL_SOURCE_DIR) + "/tests/fixtures/mqli/structure.mqli";
  r = run_tool({"run", in, out, "frame size 800 600"});
  EXPECT_EQ(r.out, "step frame.size\nsteps 1\n");
  const Saved saved = read_saved(out);
  EXPECT_EQ(saved.by_name.at("Artboard 1").at("shape").at("rect").get<std::vector<double>>(),
            (std::vector<double>{0, 0, 800, 600}));
  std::filesystem::remove_all(dir);
}

TEST(MqlCommandsTool, TextAlignmentOnRealFiles) {
  const std::string in = std::string(MQL_SOURCE_DIR) + "/tests/fixtures/mqli/type.mqli";
  const std::string dir = temp_dir();
  const std::string out = dir + "/out.mqli";
  ToolRun r = run_tool({"run", "--select", "T", in, out, "align right"});
  EXPECT_EQ(r.out, "step text.align_right\nsteps 1\n");
  EXPECT_EQ(read_saved(out).by_name.at("T").at("text").at("alignment"), "right");

  std::filesystem::remove(out);
  const struct {
    const char* select;
    const char* line;
    const char* out;
  } refusals[] = {
      {"P", "align left", "needs#0 text.align_left TextSelection\n"},
      {"T", "align left", "failed#0 text.align_left: select type first\n"},
  };
  for (const auto& c : refusals) {
    r = run_tool({"run", "--select", c.select, in, out, c.line});
    EXPECT_EQ(r.out, c.out) << c.select;
    EXPECT_EQ(r.exit_code, 1) << c.select;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.select;
  }
  std::filesystem::remove_all(dir);
}

// Three paths at x 0, 20 and 40 in one layer of a page without boards.
TEST(MqlCommandsTool, AlignAndDistributeOnRealFiles) {
  const std::string in = std::string(MQL_SOURCE_DIR) + "/tests/fixtures/mqli/structure.mqli";
  const std::string dir = temp_dir();
  const std::string out = dir + "/out.mqli";
  const std::vector<std::string> three{"--select", "A", "--select", "B", "--select", "C"};
  const auto run_on = [&](std::vector<std::string> args, const std::string& line) {
    args.insert(args.begin(), "run");
    args.push_back(in);
    args.push_back(out);
    args.push_back(line);
    return run_tool(args);
  };

  ToolRun r = run_on(three, "align objects left");
  EXPECT_EQ(r.out, "step arrange.align_left\nsteps 1\n");
  // Moves are written into the anchors: every first anchor now sits at x 0.
  const Saved saved = read_saved(out);
  for (const char* name : {"A", "B", "C"}) {
    const auto& first = saved.by_name.at(name).at("path").at("contours")[0].at("nodes")[0];
    EXPECT_EQ(first.at("anchor").get<std::vector<double>>(), (std::vector<double>{0, 0}))
        << name;
  }

  std::filesystem::remove(out);
  const struct {
    std::vector<std::string> select;
    const char* line;
    const char* out;
  } refusals[] = {
      // One object aligns to the page's content, which starts where A does.
      {{"--select", "A"}, "align objects left",
       "failed#0 arrange.align_left: the objects are already aligned\n"},
      {{"--select", "A", "--select", "B"}, "distribute horizontally",
       "failed#0 arrange.distribute_h: select three or more objects that are not evenly "
       "spaced\n"},
      {three, "distribute horizontally",
       "failed#0 arrange.distribute_h: select three or more objects that are not evenly "
       "spaced\n"},
  };
  for (const auto& c : refusals) {
    r = run_on(c.select, c.line);
    EXPECT_EQ(r.out, c.out) << c.line;
    EXPECT_EQ(r.exit_code, 1) << c.line;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.line;
  }
  std::filesystem::remove_all(dir);
}

TEST(MqlCommandsTool, GuidesOnRealFiles) {
  const std::string in = std::string(MQL_SOURCE_DIR) + "/tests/fixtures/mqli/structure.mqli";
  const std::string dir = temp_dir();
  const std::string out = dir + "/out.mqli";
  // A's bounds are a box: four guides, and A is gone.
  ToolRun r = run_tool({"run", "--select", "A", in, out, "guides from selection"});
  EXPECT_EQ(r.out, "step guides.make\nsteps 1\n");
  std::ifstream saved_file(out);
  const auto file = nlohmann::json::parse(saved_file, nullptr, false);
  ASSERT_TRUE(file.is_object());
  EXPECT_EQ(file.at("guides").size(), 4u) << file.at("guides");
  EXPECT_FALSE(read_saved(out).by_name.contains("A"));

  std::filesystem::remove(out);
  const struct {
    const char* line;
    const char* out;
  } refusals[] = {
      {"clear guides", "failed#0 guides.clear: there are no guides\n"},
      {"release guides", "failed#0 guides.release: there are no guides to release\n"},
  };
  for (const auto& c : refusals) {
    r = run_tool({"run", in, out, c.line});
    EXPECT_EQ(r.out, c.out) << c.line;
    EXPECT_EQ(r.exit_code, 1) << c.line;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.line;
  }
  std::filesystem::remove_all(dir);
}

// Contour node counts of each saved object named `name`.
std::vector<std::size_t> anchors_of(const std::string& path, const std::string& name) {
  std::vector<std::size_t> out;
  std::ifstream in(path);
  const auto file = nlohmann::json::parse(in, nullptr, false);
  if (!file.is_object()) return out;
  for (const auto& o : file.at("objects")) {
    if (o.value("name", "") != name || !o.contains("path")) continue;
    std::size_t n = 0;
    for (const auto& c : o.at("path").at("contours")) n += c.at("nodes").size();
    out.push_back(n);
  }
  return out;
}

TEST(MqlCommandsTool, GesturesReplayThroughTheToolDispatch) {
  const std::string in = std::string(MQL_SOURCE_DIR) + "/tests/fixtures/mqli/structure.mqli";
  const std::string dir = temp_dir();
  const std::string out = dir + "/out.mqli";
  ToolRun r = run_tool({"gesture", "--tool", "scissors", in, out, "press:0,200", "release:0,200"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "note Click on a path where it should be cut\nsteps 0\n");
  // On C, the open line from (40, 0) to (50, 10): two pieces.
  r = run_tool({"gesture", "--tool", "scissors", "--zoom", "2", in, out, "press:45,5"});
  EXPECT_EQ(r.out, "step Cut Path\nsteps 1\n");
  EXPECT_EQ(read_saved(out).names["C"], 2);

  // Two pen clicks and Enter draw one path of two anchors; one click, none.
  r = run_tool({"gesture", "--tool", "pen", in, out, "press:0,200", "release:0,200",
                "press:100,200", "release:100,200", "key:enter"});
  EXPECT_EQ(r.out, "step Draw Path\nsteps 1\n");
  EXPECT_EQ(anchors_of(out, "Path"), (std::vector<std::size_t>{2}));
  r = run_tool({"gesture", "--tool", "pen", in, out, "press:0,200", "release:0,200", "key:enter"});
  EXPECT_EQ(r.out, "steps 0\n");
  EXPECT_TRUE(anchors_of(out, "Path").empty());
  // A gesture left open is not saved.
  r = run_tool({"gesture", "--tool", "pen", in, out, "press:0,200", "press:100,200"});
  EXPECT_EQ(r.out, "steps 0\n");
  EXPECT_TRUE(anchors_of(out, "Path").empty());

  // A pencil drag of 100 pixels along a line: two anchors.
  std::vector<std::string> drag = {"gesture", "--tool", "pencil", in, out, "press:0,300"};
  for (int x = 5; x < 100; x += 5) drag.push_back(fmt::format("move:{},300", x));
  drag.push_back("release:100,300");
  r = run_tool(drag);
  EXPECT_EQ(r.out, "step Draw Path\nsteps 1\n");
  EXPECT_EQ(anchors_of(out, "Path"), (std::vector<std::size_t>{2}));

  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"gesture", in, out, "press:1,1"},
           {"gesture", "--tool", "pen", in, out, "press:1"},
           {"gesture", "--tool", "pen", "--zoom", "0", in, out},
           {"gesture", "--tool", "pen", "--mode", "draw", in, out},
           {"gesture", "--tool", "pen", in}}) {
    EXPECT_EQ(run_tool(bad).exit_code, 64) << bad.back();
  }
  std::filesystem::remove_all(dir);
}

TEST(MqlCommandsTool, SelectionOnRealFiles) {
  const std::string in = std::string(MQL_SOURCE_DIR) + "/tests/fixtures/mqli/structure.mqli";
  const std::string dir = temp_dir();
  const std::string out = dir + "/out.mqli";

  ToolRun r = run_tool({"run", in, out, "select zzz"});
  EXPECT_EQ(r.out, "failed#0 selection.select: no object named zzz\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(std::filesystem::exists(out));

  // Selecting records no step.
  r = run_tool({"run", in, out, "select all"});
  EXPECT_EQ(r.out, "no step\nsteps 0\n");
  EXPECT_EQ(r.exit_code, 0);

  // The selection a line makes is what the next line acts on.
  r = run_tool({"run", in, out, "select b", "delete"});
  EXPECT_EQ(r.out, "no step\nstep edit.delete\nsteps 1\n");
  const Saved saved = read_saved(out);
  EXPECT_FALSE(saved.by_name.contains("B"));
  EXPECT_TRUE(saved.by_name.contains("A"));
  EXPECT_TRUE(saved.by_name.contains("C"));
  std::filesystem::remove_all(dir);
}

TEST(MqlCommandsTool, ShapeEditingGesturesOnRealFiles) {
  // Layer L: squares S0 to S24 side by side, and T0 and T1 overlapping.
  const std::string in = std::string(MQL_SOURCE_DIR) + "/tests/fixtures/mqli/builder.mqli";
  const std::string dir = temp_dir();
  const std::string out = dir + "/out.mqli";
  ToolRun r = run_tool({"gesture", "--tool", "shape_builder", "--select", "L", in, out,
                        "press:5,5", "release:5,5"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "note Too many shapes for the Shape Builder\nsteps 0\n");
  // From the lens into T0's own part: T0 and the lens merge, T1's part stays.
  r = run_tool({"gesture", "--tool", "shape_builder", "--select", "T0", "--select", "T1", in, out,
                "press:130,120", "move:110,105", "release:110,105"});
  EXPECT_EQ(r.out, "step Shape Builder\nsteps 1\n");
  EXPECT_EQ(read_saved(out).names["T0"], 0);
  EXPECT_EQ(read_saved(out).names["T1"], 2);
  r = run_tool({"gesture", "--tool", "direct_select", "--select", "T0", in, out, "press:100,100",
                "move:90,90", "release:90,90", "key:delete"});
  EXPECT_EQ(r.out, "step Move Points\nstep Delete Anchor Point\nsteps 2\n");
  std::filesystem::remove_all(dir);
}

TEST(MqlCommandsTool, TableIsOneArrayInTableOrder) {
  const ToolRun r = run_tool({"table"});
  ASSERT_EQ(r.exit_code, 0);
  const auto table = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(table.is_array());
  ASSERT_EQ(table.size(), 329u);
  std::map<std::string, int> handlers;
  for (const auto& e : table) ++handlers[e.at("handler").get<std::string>()];
  EXPECT_EQ(handlers, (std::map<std::string, int>{{"none", 153}, {"built", 176}}));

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

TEST(MqlCommandsTool, MotionLinesOnARealFile) {
  const std::string in = std::string(MQL_SOURCE_DIR) + "/tests/fixtures/mqli/motion.mqli";
  const std::string dir = temp_dir();
  const std::string out = dir + "/out.mqli";
  const auto motion_run = [&](std::vector<std::string> select_and_lines) {
    std::vector<std::string> args{"run", "--mode", "motion"};
    args.insert(args.end(), select_and_lines.begin(), select_and_lines.end());
    return run_tool(std::move(args));
  };
  const auto saved = [&](const std::string& name) { return read_saved(out).by_name[name]; };

  ToolRun r = motion_run({"--select", "Line", in, out, "keyframe"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "step motion.add_keyframe\nsteps 1\n");
  EXPECT_TRUE(saved("Line").contains("motion"));

  // A move in Motion mode is keys: the object keeps its stored geometry.
  const nlohmann::json before = saved("Line");
  r = motion_run({"--select", "Line", in, out, "scrub 1500ms", "move by 30 0"});
  EXPECT_EQ(r.out, "no step\nstep object.move\nsteps 1\n");
  const nlohmann::json after = saved("Line");
  EXPECT_EQ(after.value("transform", nlohmann::json()), before.value("transform", nlohmann::json()));
  EXPECT_EQ(after.at("path"), before.at("path"));
  std::vector<std::pair<double, double>> x_keys;
  for (const auto& track : after.at("motion").at("tracks")) {
    if (track.at("prop") != "x") continue;
    for (const auto& key : track.at("keys")) x_keys.emplace_back(key.at("t"), key.at("v"));
  }
  EXPECT_EQ(x_keys, (std::vector<std::pair<double, double>>{{0, 0}, {1500, 30}}));

  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case refusals[] = {
      {{"--select", "Line", in, out, "keyframe | keyframe"},
       "failed#1 motion.add_keyframe: there is a key here already\n"},
      {{in, out, "speed 10"}, "failed#0 motion.speed: speed is 0.05 to 8\n"},
      {{in, out, "length 0.2s"}, "failed#0 motion.length: the length is 0.3 to 10 seconds\n"},
      {{"--select", "Line", in, out, "path point 0 1 1"},
       "failed#0 motion.path_point: points count from 1\n"},
      {{"--select", "Line", in, out, "follow path"},
       "failed#0 motion.path_follow: select the object that follows it as well\n"},
      {{"--select", "Box", in, out, "motion path"},
       "failed#0 motion.path_make: it needs two places: move it, and key it, first\n"},
  };
  for (const Case& c : refusals) {
    r = motion_run(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.out;
    EXPECT_EQ(r.out, c.out);
  }
  std::filesystem::remove_all(dir);
}
