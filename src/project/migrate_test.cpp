#include "project/migrate.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/process.hpp"
#include "project/test_support.hpp"

namespace project::migrate {
namespace {

namespace fs = std::filesystem;
using desktop::HyprWindow;
using nlohmann::json;
using testing::FakeHyprctl;
using testing::MapEnv;
using testing::read_text;
using testing::TempDir;
using testing::write_file;

// ---------------------------------------------------------- older settings

TEST(QtSettingsFile, ParsesLines) {
  struct Case {
    const char* name;
    std::string text;
    QtSettings want;
  };
  const Case cases[] = {
      {"a key before any header is General", "a=1", {{"General", {{"a", "1"}}}}},
      {"sections, trimming, a value holding =",
       "[view]\n pageWorkspaces = true \nzoom=2=3\n[]\nx=y",
       {{"view", {{"pageWorkspaces", "true"}, {"zoom", "2=3"}}}, {"", {{"x", "y"}}}}},
      {"percent-decoded keys, undecoded values",
       "my%20key=a%20b\n50%=x\n%4a%zz=1\n%e9=2",
       {{"General", {{"my key", "a%20b"}, {"50%", "x"}, {"J%zz", "1"}, {"\u00e9", "2"}}}}},
      {"comments, no =, an unclosed header",
       "# c=1\n; d=2\n[open\nlonely\n[open=3",
       {{"General", {{"[open", "3"}}}}},
      {"CR LF and the later duplicate", "[s]\r\nk=1\r\nk=2\r\n\r\n", {{"s", {{"k", "2"}}}}},
      {"a header is not trimmed inside", "[ v ]\nk=1", {{" v ", {{"k", "1"}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_qt_ini(c.text), c.want);
  }
}

TEST(QtSettingsFile, ReadsStringListsAndOldSettings) {
  struct Case {
    const char* name;
    std::string value;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"plain list", "/a/b.mqli, /c/d.mqli", {"/a/b.mqli", "/c/d.mqli"}},
      {"a quoted comma stays", "\"/x/a, b.mqli\"", {"/x/a, b.mqli"}},
      {"empty items drop", " , ,/a", {"/a"}},
      {"invalid", "@Invalid()", {}},
      {"variant", "@Variant(\\0\\0)", {}},
      {"escapes", R"(a\"b,c\\d,e\nf,g\x,h\)", {"a\"b", "c\\d", "e\nf", "g\\x", "h\\"}},
      {"an escaped quote does not toggle", R"("a\",b",c)", {"a\",b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QtSettings s{{"General", {{"recentFiles", c.value}}}};
    EXPECT_EQ(qt_string_list(s, "recentFiles"), c.want);
    EXPECT_EQ(read_old_settings(s).recent_files, c.want);
  }
  const QtSettings s = parse_qt_ini(
      "recentFiles=/one\nrecentFiles=/two, /three\n[view]\npageWorkspaces = true\nzoom=2\n"
      "[other]\nlist=x,y");
  EXPECT_EQ(qt_string_list(s, "other/list"), (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(qt_string_list(s, "missing/list").empty());
  EXPECT_TRUE(qt_string_list(s, "absent").empty());
  EXPECT_EQ(read_old_settings(s), (OldSettings{{"/two", "/three"}, {{"view/zoom", "2"}}, true}));
  for (const auto& [value, flag] : std::vector<std::pair<std::string, bool>>{
           {"1", true}, {"true", true}, {"True", false}, {"yes", false}}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(read_old_settings(parse_qt_ini("[view]\npageWorkspaces=" + value)).page_workspaces,
              flag);
  }
  EXPECT_EQ(read_old_settings({}), OldSettings{});

  const ProjectPaths paths = ProjectPaths::under_root("/r");
  EXPECT_EQ(
      qt_settings_candidates(paths),
      (std::vector<fs::path>{"/r/config/Marqueline/Marqueline.conf", "/r/config/Marqueline.conf"}));
}

TEST(QtSettingsFile, OneHugeLineIsReadInOnePass) {
  std::string text = "[General]\nrecentFiles=";
  text.append(std::size_t{50} << 20, 'x');
  text += ",/b\nk=v";
  const QtSettings s = parse_qt_ini(text);
  const auto list = qt_string_list(s, "recentFiles");
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[0].size(), std::size_t{50} << 20);
  EXPECT_EQ(s.at("General").at("k"), "v");
}

// ---------------------------------------------------------- workspace claims

TEST(WorkspaceClaimsFile, ReadsWithDefaults) {
  TempDir tmp;
  const fs::path file = tmp.path / "workspaces.json";
  struct Case {
    const char* name;
    std::string text;
    WorkspaceClaims want;
  };
  const Case cases[] = {
      {"an array", "[]", {}},
      {"not JSON", "{", {}},
      {"not UTF-8", "{\"signature\":\"\xff\"}", {}},
      {"fraction pid, negative returnId, empty and unnamed claims dropped",
       R"({"pid":12.5,"returnId":-3,"return":"web","signature":"s","claims":[
           {"name":""},{"name":5},"x",{"name":"special:p1"},
           {"name":"n","tab":"t","page":"p","document":"d","pageName":"pn","windows":["0x1",2,"3"]}]})",
       {"s",
        0,
        "web",
        -3,
        {{"special:p1", "", "", {}, "", ""}, {"n", "t", "p", {"0x1", "3"}, "d", "pn"}}}},
      {"pid -3, a huge id is 0",
       R"({"pid":-3,"returnId":18446744073709551615})",
       {"", -3, "", 0, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file, c.text);
    EXPECT_EQ(load_workspace_claims(file), c.want);
  }
  EXPECT_EQ(load_workspace_claims(tmp.path / "absent.json"), WorkspaceClaims{});
}

TEST(WorkspaceClaimsFile, WritesTheExactFile) {
  TempDir tmp;
  const fs::path file = tmp.path / "workspaces.json";
  const WorkspaceClaims claims{"sig", 42, "web", 4, {{"special:p", "t", "pg", {"0xa"}, "d", "P"}}};
  ASSERT_TRUE(save_workspace_claims(file, claims));
  EXPECT_EQ(read_text(file), R"({
  "claims": [
    {
      "document": "d",
      "name": "special:p",
      "page": "pg",
      "pageName": "P",
      "tab": "t",
      "windows": [
        "0xa"
      ]
    }
  ],
  "pid": 42,
  "return": "web",
  "returnId": 4,
  "signature": "sig"
}
)");
  EXPECT_EQ(load_workspace_claims(file), claims);
  // An emptied record: "{}" over a file that exists, nothing where none is.
  ASSERT_TRUE(save_workspace_claims(file, WorkspaceClaims{"sig", 42, "web", 4, {}}));
  EXPECT_EQ(read_text(file), "{}\n");
  ASSERT_TRUE(save_workspace_claims(tmp.path / "none.json", WorkspaceClaims{}));
  EXPECT_FALSE(fs::exists(tmp.path / "none.json"));
  fs::create_directories(tmp.path / "folder.json");
  EXPECT_EQ(save_workspace_claims(tmp.path / "folder.json", WorkspaceClaims{})
                .error()
                .rfind("Could not write the workspace claims: ", 0),
            0U);
}

TEST(WorkspaceClaimsFile, TellsOwnProcessesApart) {
  TempDir tmp;
  EXPECT_FALSE(is_own_process_alive(0));
  EXPECT_FALSE(is_own_process_alive(-5));
  EXPECT_FALSE(is_own_process_alive(999999999));
  for (const auto& [name, want] : std::vector<std::pair<std::string, bool>>{
           {"marqueline-beta", true}, {"marqueline", true}, {"bash", false}}) {
    SCOPED_TRACE(name);
    const fs::path program = tmp.path / name;
    fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    base::process::Command cmd;
    cmd.program = program.string();
    cmd.args = {"30"};
    auto child = base::process::spawn(cmd);
    ASSERT_TRUE(child);
    // The command name is set once exec is done.
    for (int i = 0; i < 200 && read_text(fmt::format("/proc/{}/comm", child->pid())) != name + "\n";
         ++i)
      ::usleep(5000);
    EXPECT_EQ(is_own_process_alive(child->pid()), want);
  }
}

// An in-memory desktop: windows, moves and rectangle calls recorded.
class StandInDesktop final : public desktop::DesktopWindows {
 public:
  mutable std::vector<HyprWindow> windows;
  std::vector<HyprWindow> after;  // the second listing, when set
  std::string active;
  mutable std::vector<std::string> calls;
  mutable int listings = 0;

  std::expected<std::vector<HyprWindow>, std::string> clients() const override {
    ++listings;
    if (listings > 1 && !after.empty()) return after;
    return windows;
  }
  std::expected<std::vector<desktop::HyprMonitor>, std::string> monitors() const override {
    return std::vector<desktop::HyprMonitor>{};
  }
  std::expected<std::string, std::string> active_workspace() const override { return active; }
  std::expected<void, std::string> move_to_workspace(std::string_view address,
                                                     std::string_view workspace,
                                                     bool follow) const override {
    calls.push_back(fmt::format("move {} {} {}", address, workspace, follow));
    if (address == "0xbad") return std::unexpected(std::string("refused"));
    return {};
  }
  std::expected<void, std::string> focus_workspace(std::string_view workspace) const override {
    calls.push_back(fmt::format("focus {}", workspace));
    return {};
  }
  std::expected<void, std::string> set_window_rect(std::string_view address,
                                                   const desktop::Rect& r) const override {
    calls.push_back(fmt::format("rect {} {} {} {} {}", address, r[0], r[1], r[2], r[3]));
    return {};
  }
};

HyprWindow window(std::string address, std::int64_t ws_id, std::string ws, std::int64_t pid,
                  bool floating = false, std::int64_t monitor = 1, desktop::Rect r = {1, 2, 3, 4}) {
  HyprWindow w;
  w.address = std::move(address);
  w.workspace_id = ws_id;
  w.workspace_name = std::move(ws);
  w.pid = pid;
  w.floating = floating;
  w.monitor_id = monitor;
  w.x = r[0];
  w.y = r[1];
  w.width = r[2];
  w.height = r[3];
  return w;
}

TEST(WorkspaceClaimsReturn, MovesOnlyForeignWindowsOfClaimedWorkspaces) {
  const WorkspaceClaims claims{
      "",
      77,
      "web",
      0,
      {{"special:p1", "", "", {"5d"}, "", ""}, {"special:p2", "", "", {}, "", ""}}};
  StandInDesktop desk;
  desk.windows = {
      window("0x1", -98, "special:p1", 10),           // foreign: moved
      window("0x5d", -98, "special:p1", 10),          // listed without 0x: stays
      window("0x2", -97, "special:p2", 77),           // the claims' own pid: stays
      window("0x3", 4, "special:p1", 10),             // a positive id: stays
      window("0x4", -99, "special:other", 10),        // not claimed: stays
      window("0x6", -97, "special:p2", 11, true, 1),  // floating, rect changes
      window("0x7", -97, "special:p2", 11, true, 1),  // floating, same rect
      window("0x8", -97, "special:p2", 11, true, 1),  // floating, other monitor
      window("0xbad", -97, "special:p2", 11),         // the move fails
  };
  desk.after = desk.windows;
  desk.after[5] = window("0x6", 2, "web", 11, true, 1, {9, 9, 9, 9});
  desk.after[7] = window("0x8", 2, "web", 11, true, 2, {9, 9, 9, 9});
  desk.active = "special:p2";
  const ReturnReport report = return_claimed_windows(claims, desk);
  EXPECT_EQ(report, (ReturnReport{"web", "refused", 4, 1, 1, true}));
  EXPECT_EQ(desk.calls, (std::vector<std::string>{
                            "move 0x1 name:web false", "move 0x6 name:web false",
                            "move 0x7 name:web false", "move 0x8 name:web false",
                            "move 0xbad name:web false", "rect 0x6 1 2 3 4", "focus name:web"}));
  EXPECT_EQ(return_line(report),
            "pages migration: 4 windows moved to workspace web, 1 on another monitor, 1 left in "
            "place (refused)");

  // A pid of 0 takes no window out; an active workspace not claimed stays.
  StandInDesktop second;
  second.windows = {window("0x2", -97, "special:p2", 77)};
  second.active = "3";
  WorkspaceClaims no_pid = claims;
  no_pid.pid = 0;
  no_pid.return_id = 4;
  EXPECT_EQ(return_claimed_windows(no_pid, second).moved, 1U);
  EXPECT_EQ(second.calls, (std::vector<std::string>{"move 0x2 4 false"}));

  // No return workspace, or no claim: no desktop call at all.
  StandInDesktop idle;
  idle.windows = desk.windows;
  WorkspaceClaims no_return = claims;
  no_return.return_name.clear();
  no_return.return_id = 5;
  EXPECT_EQ(return_claimed_windows(no_return, idle), ReturnReport{});
  EXPECT_EQ(return_claimed_windows(WorkspaceClaims{"", 0, "web", 0, {}}, idle).moved, 0U);
  EXPECT_EQ(idle.listings, 0);
  EXPECT_FALSE(return_line(ReturnReport{"web", std::nullopt, 0, 0, 0, false}));
}

TEST(WorkspaceClaimsReturn, SelectorsAndHostileFileTextMeetTheDesktopChecks) {
  TempDir tmp;
  FakeHyprctl hyprctl(tmp.path);
  const auto desk = desktop::HyprlandDesktop::from_env_reader(
      MapEnv({{"MARQUELINE_HYPRCTL", hyprctl.program.string()},
              {"XDG_CONFIG_HOME", (tmp.path / "config").string()}}));
  hyprctl.set("answer-activeworkspace.json", R"({"name":"none"})");
  struct Case {
    const char* name;
    std::string claim;
    std::string address;
    std::string ret;
    std::int64_t id;
    std::vector<std::vector<std::string>> calls;
  };
  const std::vector<Case> cases = {
      {"an id wins",
       "special:p",
       "0xab",
       "special:pages",
       4,
       {{"-j", "clients"},
        {"dispatch", "movetoworkspacesilent", "4,address:0xab"},
        {"-j", "activeworkspace"}}},
      {"a name",
       "special:p",
       "0xab",
       "web",
       0,
       {{"-j", "clients"},
        {"dispatch", "movetoworkspacesilent", "name:web,address:0xab"},
        {"-j", "activeworkspace"}}},
      {"a special name unchanged",
       "special:p",
       "0xab",
       "special:scratch",
       0,
       {{"-j", "clients"},
        {"dispatch", "movetoworkspacesilent", "special:scratch,address:0xab"},
        {"-j", "activeworkspace"}}},
      {"a return name with a command in it",
       "special:p",
       "0xab",
       "web;exec rm -rf x",
       0,
       {{"-j", "clients"}, {"-j", "activeworkspace"}}},
      {"a quote", "special:p", "0xab", "w\"eb", 0, {{"-j", "clients"}, {"-j", "activeworkspace"}}},
      {"an address that is no hex",
       "special:p",
       "0xzz;reload",
       "web",
       0,
       {{"-j", "clients"}, {"-j", "activeworkspace"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hyprctl.set("answer-clients.json",
                json::array({json{{"address", c.address},
                                  {"pid", 9},
                                  {"workspace", {{"id", -98}, {"name", c.claim}}}}})
                    .dump());
    const fs::path file = tmp.path / "workspaces.json";
    write_file(file, json{{"pid", 0},
                          {"return", c.ret},
                          {"returnId", c.id},
                          {"claims", json::array({json{{"name", c.claim}}})}}
                         .dump());
    const ReturnReport r = return_claimed_windows(load_workspace_claims(file), desk);
    const auto calls = hyprctl.take_calls();
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(r.moved + r.failed, 1U);
  }
}

TEST(WorkspaceClaimsReturn, AHugeClaimsFileIsBounded) {
  TempDir tmp;
  json claims = json::array();
  for (int i = 0; i < 100000; ++i)
    claims.push_back(json{{"name", fmt::format("special:p{}", i)},
                          {"windows", json::array({fmt::format("not hex {}", i)})},
                          {"document", std::string(40, 'd')}});
  const std::string text =
      json{{"pid", 1}, {"return", "web"}, {"claims", std::move(claims)}}.dump();
  ASSERT_GT(text.size(), std::size_t{9} << 20);
  write_file(tmp.path / "workspaces.json", text);
  const WorkspaceClaims read = load_workspace_claims(tmp.path / "workspaces.json");
  ASSERT_EQ(read.claims.size(), 100000U);
  StandInDesktop desk;
  for (int i = 0; i < 100000; i += 10)
    desk.windows.push_back(window(fmt::format("0x{:x}", i), -9, fmt::format("special:p{}", i), 5));
  const ReturnReport r = return_claimed_windows(read, desk);
  EXPECT_EQ(r.moved, 10000U);
}

}  // namespace
}  // namespace project::migrate
