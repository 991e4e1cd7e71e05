// Start-ups against prepared folders of the older release.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/process.hpp"
#include "project/migrate.hpp"
#include "project/test_support.hpp"

namespace project::migrate {
namespace {

namespace fs = std::filesystem;
using index::ProjectIndex;
using nlohmann::json;
using testing::FakeHyprctl;
using testing::MapEnv;
using testing::read_text;
using testing::TempDir;
using testing::write_file;

constexpr const char* kNothing =
    "First start with the beta's own folders: nothing to move from 0.1's folders.";

// The older release's folders and this program's, all under one temporary
// folder, found the way a start finds them.
struct Folders {
  TempDir tmp;
  ProjectPaths paths;
  // The runtime folder exists: a missing one falls back to a folder under
  // /tmp that every test running beside this one would share.
  Folders() {
    fs::create_directories(tmp.path / "run");
    resolve({});
  }
  void resolve(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> vars{{"HOME", (tmp.path / "home").string()},
                                            {"XDG_STATE_HOME", (tmp.path / "state").string()},
                                            {"XDG_CONFIG_HOME", (tmp.path / "config").string()},
                                            {"XDG_CACHE_HOME", (tmp.path / "cache").string()},
                                            {"XDG_RUNTIME_DIR", (tmp.path / "run").string()}};
    for (auto& [k, v] : extra) vars[k] = v;
    paths = ProjectPaths::resolve(MapEnv(vars));
  }
  fs::path doc(const std::string& name) const {
    const fs::path p = tmp.path / "docs" / name;
    if (!fs::exists(p)) write_file(p, "not a document");
    return p;
  }
};

json entry(const fs::path& path, const std::string& uuid = "u") {
  return json{{"path", path.string()},
              {"uuid", uuid},
              {"title", path.stem().string()},
              {"lastOpened", 5},
              {"extra", {{"kept", true}}}};
}

void write_old_index(const Folders& f, const json& projects, const json& folders = json::array()) {
  write_file(f.paths.old_state / "project-index.json",
             json{{"version", 1}, {"projects", projects}, {"folders", folders}}.dump());
}

TEST(Migration, FirstStartMovesOnceAndSecondReportsNothing) {
  Folders f;
  f.resolve({{"MARQUELINE_STATE_DIR", (f.tmp.path / "own-state").string()},
             {"MARQUELINE_CONFIG_DIR", (f.tmp.path / "own-config").string()}});
  ASSERT_EQ(f.paths.state, f.tmp.path / "own-state");
  ASSERT_EQ(f.paths.config, f.tmp.path / "own-config");
  const fs::path& old = f.paths.old_state;
  write_file(old / "properties.json", "{\"p\":1}");
  write_file(old / "recent-colours.json", "[]");
  write_file(old / "views" / "a.json", "{}");
  write_file(old / "recover" / "sub" / "copy.mqli", "recovered");
  write_file(f.paths.config_base / "marqueline" / "settings.json", "{\"version\":1}");
  fs::permissions(f.paths.config_base / "marqueline" / "settings.json", fs::perms(0640));
  // One of three older projects is known already.
  ProjectIndex known;
  known.add(f.doc("known.mqli"));
  ASSERT_TRUE(known.save(paths::index_file(f.paths)));
  write_old_index(f, json::array({entry(f.doc("a.mqli"), "ua"), entry(known.projects[0].path),
                                  entry(f.doc("b.mqli"), "ub")}));

  const std::string summary = fmt::format(
      "First start with the beta's own folders: moved from {}: properties.json, "
      "recent-colours.json, views, recover, 2 project entries, settings.json (copied).",
      old.string());
  EXPECT_EQ(index::load_or_migrate(f.paths), std::vector<std::string>{summary});
  EXPECT_EQ(read_text(f.paths.state / "own-folder-moved"), summary + "\n");
  EXPECT_EQ(read_text(f.paths.state / "recover" / "sub" / "copy.mqli"), "recovered");
  EXPECT_EQ(read_text(f.paths.state / "properties.json"), "{\"p\":1}");
  EXPECT_FALSE(fs::exists(old / "recover"));
  EXPECT_EQ(read_text(f.paths.config / "settings.json"), "{\"version\":1}");
  EXPECT_EQ(testing::mode_of(f.paths.config / "settings.json"), 0640U);
  const ProjectIndex merged = ProjectIndex::load(paths::index_file(f.paths));
  ASSERT_EQ(merged.projects.size(), 3U);
  EXPECT_EQ(merged.projects[1].uuid, "ua");
  EXPECT_EQ(merged.projects[2].uuid, "ub");
  EXPECT_TRUE(fs::exists(paths::index_file(f.paths).string() + ".bak"));

  EXPECT_TRUE(index::load_or_migrate(f.paths).empty());
}

TEST(Migration, EdgeCasesOfTheMove) {
  {
    SCOPED_TRACE("no older folders");
    Folders f;
    EXPECT_EQ(index::load_or_migrate(f.paths), std::vector<std::string>{kNothing});
    EXPECT_EQ(read_text(f.paths.state / "own-folder-moved"), std::string(kNothing) + "\n");
    EXPECT_TRUE(index::load_or_migrate(f.paths).empty());
  }
  {
    SCOPED_TRACE("both views folders stay; temporary paths are not merged");
    Folders f;
    write_file(f.paths.old_state / "views" / "old.json", "1");
    write_file(f.paths.state / "views" / "new.json", "2");
    write_old_index(f,
                    json::array({entry(f.doc("mql-tmp/x.mqli")), entry(f.doc(".tmp-1/y.mqli"))}));
    EXPECT_EQ(index::load_or_migrate(f.paths), std::vector<std::string>{kNothing});
    EXPECT_TRUE(fs::exists(f.paths.old_state / "views" / "old.json"));
    EXPECT_FALSE(fs::exists(f.paths.state / "views" / "old.json"));
    EXPECT_FALSE(fs::exists(paths::index_file(f.paths)));
  }
  {
    SCOPED_TRACE("a fresh index in byte order; only folders");
    Folders f;
    write_old_index(f, json::array({entry(f.doc("a.mqli"))}));
    ASSERT_EQ(index::load_or_migrate(f.paths).size(), 1U);
    const std::string text = read_text(paths::index_file(f.paths));
    EXPECT_LT(text.find("\"folders\""), text.find("\"projects\""));
    EXPECT_LT(text.find("\"projects\""), text.find("\"version\": 1"));
    EXPECT_NE(text.back(), '\n');

    Folders g;
    fs::create_directories(g.tmp.path / "work");
    write_old_index(g, json::array(),
                    json::array({(g.tmp.path / "work").string(), (g.tmp.path / "gone").string()}));
    EXPECT_EQ(index::load_or_migrate(g.paths), std::vector<std::string>{kNothing});
    EXPECT_EQ(ProjectIndex::load(paths::index_file(g.paths)).folders,
              std::vector<std::string>{(g.tmp.path / "work").string()});
  }
  {
    SCOPED_TRACE("an index that cannot be written");
    Folders f;
    write_old_index(f, json::array({entry(f.doc("a.mqli"))}));
    fs::create_directories(paths::index_file(f.paths));
    const auto out = index::load_or_migrate(f.paths);
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0], std::string(kNothing) + " Not moved: project-index.json (Is a directory).");
  }
  {
    SCOPED_TRACE("the state folder is the older one");
    Folders same;
    same.resolve(
        {{"MARQUELINE_STATE_DIR", (same.tmp.path / "state" / "." / "marqueline/").string()}});
    ASSERT_NE(same.paths.state, same.paths.old_state);
    EXPECT_TRUE(index::load_or_migrate(same.paths).empty());
    EXPECT_FALSE(fs::exists(same.paths.state / "own-folder-moved"));
  }
}

TEST(Migration, NeverLosesTheIndex) {
  Folders f;
  // The application's index cannot be parsed; older entries the reader
  // would refuse are left out, not copied into the merged file.
  write_file(paths::index_file(f.paths), "{ not json");
  json no_uuid = entry(f.doc("n.mqli"));
  no_uuid.erase("uuid");
  json fraction = entry(f.doc("f.mqli"));
  fraction["lastOpened"] = 1.5;
  json wrong_pages = entry(f.doc("p.mqli"));
  wrong_pages["pages"] = "none";
  write_old_index(f, json::array({no_uuid, entry(f.doc("good.mqli"), "g"), fraction, wrong_pages}));
  const auto out = index::load_or_migrate(f.paths);
  ASSERT_EQ(out.size(), 1U);
  EXPECT_EQ(out[0], fmt::format("First start with the beta's own folders: moved from {}: 1 "
                                "project entries. Not moved: 3 project entries (they could not "
                                "be read).",
                                f.paths.old_state.string()));
  EXPECT_EQ(read_text(paths::index_file(f.paths).string() + ".bad"), "{ not json");
  const auto parsed = ProjectIndex::parse(read_text(paths::index_file(f.paths)));
  ASSERT_TRUE(parsed) << parsed.error().what;
  ASSERT_EQ(parsed->projects.size(), 1U);
  EXPECT_EQ(parsed->projects[0].uuid, "g");
  EXPECT_TRUE(fs::exists(f.paths.old_state / "project-index.json"));
}

TEST(Migration, EveryWrongMemberTypeAndAHugeOlderIndex) {
  Folders f;
  const fs::path doc = f.doc("d.mqli");
  json projects = json::array();
  const json wrong[] = {nullptr, true, 1, 1.5, "t", json::array(), json::object()};
  for (const char* member : {"path", "uuid", "title", "lastOpened", "archived", "thumbnail",
                             "deploy", "missing", "edited", "pages"}) {
    for (const json& w : wrong) {
      json e = entry(doc);
      e[member] = w;
      projects.push_back(e);
    }
  }
  for (const json& w : wrong) projects.push_back(w);
  for (int i = 0; i < 100000; ++i)
    projects.push_back(entry(f.tmp.path / fmt::format("gone{}.mqli", i)));
  write_old_index(f, projects, json::array({1, nullptr, "x"}));
  ProjectIndex own;
  own.add(f.doc("own.mqli"));
  ASSERT_TRUE(own.save(paths::index_file(f.paths)));
  const std::size_t lookups = index::merge_path_lookups();
  const auto out = index::load_or_migrate(f.paths);
  ASSERT_EQ(out.size(), 1U);
  EXPECT_LT(index::merge_path_lookups() - lookups, 100U) << "missing files are never compared";
  const ProjectIndex merged = ProjectIndex::load(paths::index_file(f.paths));
  EXPECT_FALSE(merged.read_error());
  EXPECT_FALSE(fs::exists(paths::index_file(f.paths).string() + ".bad"));
  ASSERT_GE(merged.projects.size(), 2U);
  EXPECT_EQ(merged.projects[0], own.projects[0]) << "the application's own entry stays";
  for (std::size_t i = 1; i < merged.projects.size(); ++i)
    EXPECT_EQ(merged.projects[i].path, doc.string());
  EXPECT_NE(out[0].find(" Not moved: "), std::string::npos);
}

TEST(Migration, MovesAcrossFileSystems) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  base::testing::TempDir shm("mql-shm");
  const fs::path state = fs::path("/dev/shm") / shm.path.filename();
  fs::create_directories(state);
  struct Cleanup {
    fs::path p;
    ~Cleanup() { fs::remove_all(p); }
  } cleanup{state};
  Folders f;
  f.resolve({{"MARQUELINE_STATE_DIR", (state / "beta").string()}});
  write_file(f.paths.old_state / "recover" / "a" / "one.mqli", "1");
  write_file(f.paths.old_state / "recover" / "two.mqli", "2");
  fs::create_symlink("two.mqli", f.paths.old_state / "recover" / "link");
  write_file(f.paths.old_state / "properties.json", "{}");
  const auto out = index::load_or_migrate(f.paths);
  EXPECT_EQ(out, std::vector<std::string>{fmt::format(
                     "First start with the beta's own folders: moved from {}: properties.json, "
                     "recover.",
                     f.paths.old_state.string())});
  EXPECT_EQ(read_text(f.paths.state / "recover" / "a" / "one.mqli"), "1");
  EXPECT_EQ(fs::read_symlink(f.paths.state / "recover" / "link"), "two.mqli");
  EXPECT_FALSE(fs::exists(f.paths.old_state / "recover"));
  EXPECT_FALSE(fs::exists(f.paths.old_state / "properties.json"));
}

// ---------------------------------------------------------- the hand-over

std::int64_t dead_pid() {
  base::process::Command cmd;
  cmd.program = "/bin/true";
  auto child = base::process::spawn(cmd);
  EXPECT_TRUE(child);
  const std::int64_t pid = child->pid();
  (void)child->wait();
  return pid;
}

TEST(Migration, HandOverReturnsWindowsAndImportsOnce) {
  Folders f;
  FakeHyprctl hyprctl(f.tmp.path / "bin");
  auto desktop =
      std::make_shared<desktop::HyprlandDesktop>(desktop::HyprlandDesktop::from_env_reader(
          MapEnv({{"MARQUELINE_HYPRCTL", hyprctl.program.string()},
                  {"XDG_CONFIG_HOME", (f.tmp.path / "config").string()}})));
  const std::string before = R"([
    {"address":"0xa1","pid":9,"at":[10,20],"size":[300,200],"floating":true,"monitor":1,
     "workspace":{"id":-98,"name":"special:p1"}},
    {"address":"0xa2","pid":9,"at":[5,5],"size":[50,50],"floating":true,"monitor":1,
     "workspace":{"id":-98,"name":"special:p1"}},
    {"address":"0xa3","pid":9,"workspace":{"id":-97,"name":"special:p2"}}])";
  const std::string after = R"([
    {"address":"0xa1","pid":9,"at":[0,0],"size":[100,100],"floating":true,"monitor":1,
     "workspace":{"id":2,"name":"web"}},
    {"address":"0xa2","pid":9,"at":[0,0],"size":[100,100],"floating":true,"monitor":2,
     "workspace":{"id":2,"name":"web"}}])";
  hyprctl.set("answer-clients.json", before);
  hyprctl.set("answer-activeworkspace.json", R"({"name":"special:p2"})");
  // The second listing answers the windows where they went.
  hyprctl.set("then-clients.json", after);

  const fs::path claims_file = f.paths.old_runtime / "workspaces.json";
  const WorkspaceClaims claims{
      "sig",
      dead_pid(),
      "web",
      0,
      {{"special:p1", "", "", {}, "", ""}, {"special:p2", "", "", {}, "", ""}}};
  write_file(claims_file, claims_text(claims));
  write_file(f.paths.config_base / "Marqueline" / "Marqueline.conf",
             fmt::format("[General]\r\nrecentFiles=relative.mqli, {}, \"{}\"\r\n[view]\r\n"
                         "pageWorkspaces=true\r\n",
                         f.doc("first.mqli").string(), f.doc("second, b.mqli").string()));
  write_file(f.paths.config_base / "Marqueline.conf", "recentFiles=/never/read.mqli");

  ProjectIndex idx;
  const MigrationReport report = run(f.paths, idx, desktop, ::getpid(),
                                     [](std::int64_t pid) { return is_own_process_alive(pid); });
  EXPECT_EQ(report.claims, (ClaimsOutcome{ClaimsOutcome::Kind::Returned, 0, 2}));
  EXPECT_EQ(report.returned, (ReturnReport{"web", std::nullopt, 3, 0, 1, true}));
  EXPECT_EQ(read_text(claims_file), "{}\n");
  const auto calls = hyprctl.take_calls();
  const std::vector<std::vector<std::string>> want = {
      {"-j", "clients"},
      {"dispatch", "movetoworkspacesilent", "name:web,address:0xa1"},
      {"dispatch", "movetoworkspacesilent", "name:web,address:0xa2"},
      {"dispatch", "movetoworkspacesilent", "name:web,address:0xa3"},
      {"-j", "clients"},
      {"dispatch", "resizewindowpixel", "exact", "300", "200,address:0xa1"},
      {"dispatch", "movewindowpixel", "exact", "10", "20,address:0xa1"},
      {"-j", "activeworkspace"},
      {"dispatch", "workspace", "name:web"}};
  EXPECT_EQ(calls, want);

  EXPECT_EQ(report.imported, 2U);
  ASSERT_EQ(report.index.projects.size(), 2U);
  EXPECT_EQ(report.index.projects[0].path, f.doc("first.mqli").string());
  EXPECT_GT(report.index.projects[0].last_opened, report.index.projects[1].last_opened);
  EXPECT_GT(report.index.projects[1].last_opened, 0);
  EXPECT_LE(report.index.projects[0].last_opened, report.index.projects[0].edited);
  EXPECT_EQ(report.notice, std::string(kPagesNotice));
  EXPECT_EQ(read_text(f.paths.state / "migration.json"),
            "{\n  \"recentImported\": true,\n  \"noticeShown\": true\n}");

  // The second start: nothing more, even with another list.
  write_file(f.paths.config_base / "Marqueline" / "Marqueline.conf",
             fmt::format("recentFiles={}\n[view]\npageWorkspaces=1", f.doc("third.mqli").string()));
  ProjectIndex again;
  const MigrationReport second =
      run(f.paths, again, desktop, ::getpid(), [](std::int64_t) { return true; });
  EXPECT_EQ(second.claims.kind, ClaimsOutcome::Kind::NoClaims);
  EXPECT_EQ(second.imported, 0U);
  EXPECT_FALSE(second.notice);
  EXPECT_TRUE(hyprctl.take_calls().empty());
}

TEST(Migration, ClaimsOfARunningInstanceStayAndOwnPidIsStale) {
  Folders f;
  const fs::path program = f.tmp.path / "marqueline";
  fs::copy_file("/bin/sleep", program);
  base::process::Command cmd;
  cmd.program = program.string();
  cmd.args = {"30"};
  auto child = base::process::spawn(cmd);
  ASSERT_TRUE(child);
  for (int i = 0;
       i < 200 && read_text(fmt::format("/proc/{}/comm", child->pid())) != "marqueline\n"; ++i)
    ::usleep(5000);
  const fs::path claims_file = f.paths.old_runtime / "workspaces.json";
  const std::string text =
      claims_text({"", child->pid(), "web", 0, {{"special:p1", "", "", {}, "", ""}}});
  write_file(claims_file, text);
  ProjectIndex idx;
  const auto alive = [](std::int64_t pid) { return is_own_process_alive(pid); };
  const MigrationReport held = run(f.paths, idx, nullptr, ::getpid(), alive);
  EXPECT_EQ(held.claims,
            (ClaimsOutcome{ClaimsOutcome::Kind::HeldByRunningInstance, child->pid(), 0}));
  EXPECT_EQ(read_text(claims_file), text);
  EXPECT_EQ(read_text(f.paths.state / "migration.json"),
            "{\n  \"recentImported\": true,\n  \"noticeShown\": false\n}");

  // The claims name this very process: stale, returned and emptied; but
  // not while the desktop cannot be asked, so a later start still can.
  const auto nowhere = std::make_shared<desktop::HyprlandDesktop>(
      desktop::HyprlandDesktop::from_env_reader(MapEnv({})));
  const MigrationReport unreachable = run(f.paths, idx, nowhere, child->pid(), alive);
  EXPECT_EQ(unreachable.claims, (ClaimsOutcome{ClaimsOutcome::Kind::Returned, 0, 1}));
  EXPECT_EQ(unreachable.returned.first_error, "Hyprland is not running.");
  EXPECT_EQ(read_text(claims_file), text);
  FakeHyprctl hyprctl(f.tmp.path / "bin");
  hyprctl.set("answer-clients.json", "[]");
  hyprctl.set("answer-activeworkspace.json", "{}");
  const auto reachable =
      std::make_shared<desktop::HyprlandDesktop>(desktop::HyprlandDesktop::from_env_reader(
          MapEnv({{"MARQUELINE_HYPRCTL", hyprctl.program.string()}})));
  const MigrationReport own = run(f.paths, idx, reachable, child->pid(), alive);
  EXPECT_EQ(own.claims, (ClaimsOutcome{ClaimsOutcome::Kind::Returned, 0, 1}));
  EXPECT_EQ(read_text(claims_file), "{}\n");
}

}  // namespace
}  // namespace project::migrate
