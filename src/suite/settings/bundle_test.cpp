#include "suite/settings/bundle.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "base/app_dirs_testing.hpp"
#include "base/base64.hpp"
#include "suite/settings/presets.hpp"
#include "suite/settings/travelling.hpp"

namespace suite::settings::bundle {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using store::Bytes;
using store::Point;
using store::SettingsMap;
using store::SettingValue;
using Lines = std::vector<std::string>;

struct TempDir : base::testing::TempDir {
  TempDir() : base::testing::TempDir("mql-bundle") {}
};

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

const RemapCheck kAccept = [](std::string_view) { return std::optional<std::string>(); };

json saved(std::initializer_list<const char*> names) {
  json out = json::array();
  for (const char* n : names)
    out.push_back(json{{"name", n}, {"width", 10}, {"height", 20}, {"unit", "px"}});
  return out;
}

constexpr const char* kVersion = "0.2.3-beta.5";

TEST(SettingsBundle, RoundTripsBetweenTwoFolders) {
  TempDir a;
  TempDir b;
  const std::string remaps_a = "{\"a\":\"Ctrl+K\"}\n";
  const std::string swatches = R"([{"swatches":[1,2]},{"swatches":"x"},{}])";
  ASSERT_TRUE(store::save(a.path, SettingsMap{{"historyLimit", {std::int64_t{50}}},
                                              {"keyboardIncrement", {0.5}},
                                              {"toolSlot/3", {std::string("pen")}},
                                              {"swatches", {Bytes{swatches}}},
                                              {"windowGeometry", {Bytes{"geo"}}},
                                              {"keyboardShortcuts.v1", {Bytes{remaps_a}}}}));
  // The second computer: its presets, remaps and a setting that stays.
  ASSERT_TRUE(
      store::save(b.path, SettingsMap{{"historyLimit", {std::int64_t{20}}},
                                      {"panelWidth", {std::int64_t{300}}},
                                      {"windowGeometry", {Bytes{"mine"}}},
                                      {"keyboardShortcuts.v1", {Bytes{R"({"b":"X","c":"Y"})"}}}}));
  ASSERT_TRUE(presets::write(
      store::presets_file(b.path),
      json{{"documents",
            {{"hidden", {"A4", "A5"}}, {"saved", saved({"a", "b", "c", "d", "e", "f", "g"})}}},
           {"frames", {{"hidden", {"Phone"}}}}}));
  const std::string settings_b = read_text(b.path / "settings.json");
  const std::string shortcuts_b = read_text(b.path / "shortcuts.json");
  const std::string presets_b = read_text(store::presets_file(b.path));

  std::vector<std::string> notes;
  EXPECT_EQ(export_to_file(a.path, a.path / "gone" / "x.json", kVersion, notes).error(),
            fmt::format("Could not write {}: No such file or directory",
                        (a.path / "gone" / "x.json").string()));
  const fs::path file = a.path / "Marqueline Settings.json";
  ASSERT_TRUE(export_to_file(a.path, file, kVersion, notes));
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(read_text(file),
            fmt::format(R"({{
  "app": "0.2.3-beta.5",
  "format": "marqueline-settings",
  "presets": {{
    "documents": {{
      "hidden": [],
      "saved": []
    }},
    "frames": {{
      "hidden": [],
      "saved": []
    }}
  }},
  "settings": {{
    "historyLimit": {{
      "t": "int",
      "v": 50
    }},
    "keyboardIncrement": {{
      "t": "double",
      "v": 0.5
    }},
    "keyboardShortcuts.v1": {{
      "t": "bytes",
      "v": "{}"
    }},
    "swatches": {{
      "t": "bytes",
      "v": "{}"
    }},
    "toolSlot/3": {{
      "t": "string",
      "v": "pen"
    }}
  }},
  "version": 1
}})",
                        base::base64_encode(remaps_a), base::base64_encode(swatches)));

  const auto plan = read_file(b.path, file, kAccept);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(
      preview_lines(b.path, *plan),
      (Lines{"Importing replaces these settings on this computer. Anything not listed "
             "stays as it is.",
             "Preferences", "  History states: 20 → 50", "  Keyboard increment: Not set → 0.5",
             "Shortcuts", "  Remapped keys: 2 remapped → 1 remapped", "Workspace",
             "  Panel width: 300 → Default", "  Tool on the rail: 3: Not set → pen", "Swatches",
             "  Swatch library: Not set → 3 group(s), 2 colour(s)", "Presets",
             "  Document presets: 7 saved (a, b, c, d, e, …), 2 hidden → none saved",
             "  Frame presets: none saved, 1 hidden → none saved",
             fmt::format("What's here now is saved to {} first. Import that file to go back.",
                         (b.path / "backups").string())}));

  const auto backup = import(b.path, *plan, kVersion);
  ASSERT_TRUE(backup) << backup.error();
  EXPECT_EQ(backup->parent_path(), b.path / "backups");
  EXPECT_EQ(mode_of(b.path / "backups"), 0700U);
  EXPECT_EQ(mode_of(*backup), 0600U);
  const SettingsMap now = store::load(b.path);
  EXPECT_EQ(now.at("historyLimit"), SettingValue{std::int64_t{50}});
  EXPECT_FALSE(now.contains("panelWidth"));
  EXPECT_EQ(now.at("windowGeometry"), SettingValue{Bytes{"mine"}}) << "settings that stay";
  EXPECT_EQ(read_text(b.path / "shortcuts.json"), remaps_a);
  EXPECT_EQ(presets::read(store::presets_file(b.path))->at("documents").at("saved"), json::array());
  const fs::path presets_copy =
      b.path / "backups" /
      ("presets-" + backup->filename().string().substr(std::string("settings-").size()));
  EXPECT_EQ(read_text(presets_copy), presets_b);

  // The backup imports back to the first state, byte for byte.
  const auto back = read_file(b.path, *backup, kAccept);
  ASSERT_TRUE(back) << back.error();
  ASSERT_TRUE(import_at(b.path, *back, kVersion, std::time(nullptr) + 5));
  EXPECT_EQ(read_text(b.path / "settings.json"), settings_b);
  EXPECT_EQ(read_text(b.path / "shortcuts.json"), shortcuts_b);
  EXPECT_EQ(read_text(store::presets_file(b.path)), presets_b);

  // Importing the same bundle again changes nothing.
  const auto same = read_file(b.path, *backup, kAccept);
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->changes.empty());
  EXPECT_EQ(preview_lines(b.path, *same).size(), 2U);
}

TEST(SettingsBundle, ParsesByItsTable) {
  const auto refuse = [](std::string_view) { return std::optional<std::string>("F1 twice"); };
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: parses
    std::size_t settings = 0;
    std::size_t ignored = 0;
    Lines notes;
    Lines kept;
    bool presets = false;
  };
  const std::string rec = R"({"t":"int","v":1})";
  const std::string bad = R"({"t":"int","v":"x"})";
  const auto file = [](const std::string& rest) {
    return R"({"format":"marqueline-settings")" + rest + "}";
  };
  const std::string not_settings = "This isn't a Marqueline settings file.";
  const std::string newer =
      "This file was made by a newer Marqueline. Update Marqueline to read it.";
  const std::vector<Case> cases = {
      {"not JSON", "{", not_settings, 0, 0, {}, {}, false},
      {"an array", "[]", not_settings, 0, 0, {}, {}, false},
      {"another format",
       R"({"format":"other","version":1,"settings":{}})",
       not_settings,
       0,
       0,
       {},
       {},
       false},
      {"version 3 without settings", file(R"(,"version":3)"), newer, 0, 0, {}, {}, false},
      {"version 2 with settings",
       file(R"(,"version":2,"settings":{})"),
       newer,
       0,
       0,
       {},
       {},
       false},
      {"version 1.0", file(R"(,"version":1.0,"settings":{})"), not_settings, 0, 0, {}, {}, false},
      {"a huge version",
       file(R"(,"version":18446744073709551615,"settings":{})"),
       not_settings,
       0,
       0,
       {},
       {},
       false},
      {"no version", file(R"(,"settings":{})"), not_settings, 0, 0, {}, {}, false},
      {"version 0", file(R"(,"version":0,"settings":{})"), not_settings, 0, 0, {}, {}, false},
      {"settings an array",
       file(R"(,"version":1,"settings":[])"),
       not_settings,
       0,
       0,
       {},
       {},
       false},
      {"what travels, what is ignored",
       file(R"(,"version":1,"settings":{"toolSlot/":)" + rec + R"(,"toolSlot/2":)" + rec +
            R"(,"other":)" + rec + R"(,"historyLimit":{"t":"string","v":"many"}})"),
       "",
       2,
       2,
       {},
       {},
       false},
      {"three unreadable values",
       file(R"(,"version":1,"settings":{"panelWidth":)" + bad +
            R"(,"swatches":{"t":"bytes","v":"!"},)" +
            R"("toolPreset":{"v":"x"},"referencePoint":)" + rec + "}"),
       "",
       1,
       0,
       {"3 setting(s) in the file couldn't be read and were skipped."},
       {},
       false},
      {"remaps the registry refuses",
       file(
           R"(,"version":1,"settings":{"keyboardShortcuts.v1":{"t":"bytes","v":"e30="}},"presets":{"frames":{},"x":1})"),
       "",
       0,
       0,
       {"The remapped keys in this file don't hold together (F1 twice), so your keys stay as they "
        "are."},
       {"keyboardShortcuts.v1"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse(c.text, refuse);
    if (!c.error.empty()) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), c.error);
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->settings.size(), c.settings);
    EXPECT_EQ(parsed->ignored, c.ignored);
    EXPECT_EQ(parsed->notes, c.notes);
    EXPECT_EQ(parsed->kept_keys, c.kept);
    EXPECT_EQ(parsed->presets.has_value(), c.presets);
  }
  const auto typed = parse(
      file(
          R"(,"version":1,"settings":{"historyLimit":{"t":"string","v":"many"}},"presets":{"frames":{"saved":[{"name":1}]},"x":1})"),
      refuse);
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->settings.at("historyLimit"), SettingValue{std::string("many")});
  EXPECT_EQ(*typed->presets, json::parse(R"({"frames":{"hidden":[],"saved":[]}})"));
}

TEST(SettingsBundle, LabelsDisplayAndDescriptions) {
  EXPECT_EQ(travelling_settings().size(), 30U);
  EXPECT_EQ(label_for_key("toolSlot/3"), "Tool on the rail: 3");
  EXPECT_EQ(label_for_key("properties/collapsed/fill"), "Properties section folded: fill");
  EXPECT_EQ(label_for_key("toolSlot/"), "toolSlot/");
  EXPECT_EQ(label_for_key("roast/heat"), "Roast heat");

  struct Case {
    const char* key;
    SettingValue value;
    std::string display;
    std::string described;
  };
  const Case cases[] = {
      {"b", {true}, "true", "true"},
      {"i", {std::int64_t{-7}}, "-7", "-7"},
      {"d", {2.0}, "2", "2"},
      {"d", {0.1}, "0.1", "0.1"},
      {"d", {1e21}, "1000000000000000000000", "1000000000000000000000"},
      {"d", {1.5e-7}, "0.00000015", "0.00000015"},
      {"s", {std::string()}, "", "(empty)"},
      {"l", {std::vector<std::string>{"1x", "2x"}}, "1x\n2x", "1x, 2x"},
      {"l", {std::vector<std::string>{}}, "", "(empty)"},
      {"p", {Point{3, -4}}, "3,-4", "3, -4"},
      {"panelSplitState", {Bytes{"ab"}}, "bytes:YWI=", "saved layout"},
      {"swatches", {Bytes{"{}"}}, "bytes:e30=", "0 group(s), 0 colour(s)"},
      {"swatches", {std::string("x")}, "x", "0 group(s), 0 colour(s)"},
      {"keyboardShortcuts.v1", {Bytes{"{}"}}, "bytes:e30=", "none remapped"},
      {"keyboardShortcuts.v1",
       {Bytes{R"({"a":1,"b":2})"}},
       "bytes:eyJhIjoxLCJiIjoyfQ==",
       "2 remapped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(c.value.display(), c.display);
    EXPECT_EQ(describe_value(c.key, c.value), c.described);
  }

  EXPECT_EQ(describe_presets(json{{"saved", json::array()}, {"hidden", json::array()}}),
            "none saved");
  EXPECT_EQ(describe_presets(json{{"saved", saved({"a", "b"})}, {"hidden", {"x", "y"}}}),
            "2 saved (a, b), 2 hidden");
  json odd = saved({"a", "b", "c", "d", "e", "f", "g"});
  odd.push_back(json{{"width", 1}});
  EXPECT_EQ(describe_presets(json{{"saved", odd}}), "7 saved (a, b, c, d, e, …)");
}

TEST(SettingsBundle, ReadingAndImportEdgeCases) {
  TempDir tmp;
  const fs::path folder = tmp.path / "config";
  ASSERT_TRUE(store::save(folder, SettingsMap{{"historyLimit", {std::int64_t{5}}}}));

  // The size limit is tested before the file is read.
  const std::string head = R"({"format":"marqueline-settings","version":1,"settings":{}})";
  std::string exact = head + std::string(kMaxBundleBytes - head.size(), ' ');
  write_text(tmp.path / "exact.json", exact);
  const auto fits = read_file(folder, tmp.path / "exact.json", kAccept);
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ(fits->changes,
            (std::vector<ImportChange>{{"Preferences", "History states", "5", std::nullopt}}));
  write_text(tmp.path / "over.json", exact + " ");
  EXPECT_EQ(read_file(folder, tmp.path / "over.json", kAccept).error(),
            "This file is too big to be a settings file.");
  EXPECT_EQ(read_file(folder, tmp.path / "absent.json", kAccept).error(),
            fmt::format("Couldn't open {}: No such file or directory",
                        (tmp.path / "absent.json").string()));

  // Ignored entries and a presets file that cannot be read.
  write_text(tmp.path / "b.json",
             R"({"format":"marqueline-settings","version":1,"settings":{"x":{"t":"int","v":1},
                 "historyLimit":{"t":"int","v":5}},"presets":{"documents":{"saved":[]}}})");
  fs::create_directories(store::presets_file(folder));
  auto plan = read_file(folder, tmp.path / "b.json", kAccept);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_TRUE(plan->presets_unreadable);
  EXPECT_TRUE(plan->changes.empty());
  const std::string presets = store::presets_file(folder).string();
  EXPECT_EQ(plan->notes,
            (Lines{fmt::format("Size presets aren't included: {} can't be read.", presets),
                   "1 entry in the file aren't settings that travel between computers and are "
                   "ignored.",
                   fmt::format("Size presets stay as they are: {} can't be read, and Marqueline "
                               "won't replace a file it can't read.",
                               presets)}));
  const auto done = import(folder, *plan, kVersion);
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(fs::is_directory(presets)) << "neither copied nor written";
  // Export leaves out presets it cannot read, and remaps that are blank.
  write_text(folder / "shortcuts.json", " \n");
  std::vector<std::string> notes;
  ASSERT_TRUE(export_to_file(folder, tmp.path / "out.json", kVersion, notes));
  const json exported = json::parse(read_text(tmp.path / "out.json"));
  EXPECT_FALSE(exported.contains("presets"));
  EXPECT_EQ(exported.at("settings"), json::parse(R"({"historyLimit":{"t":"int","v":5}})"));
  EXPECT_EQ(notes, Lines{fmt::format("Size presets aren't included: {} can't be read.", presets)});

  // Without presets in the file the copy is still due, and refused.
  write_text(tmp.path / "c.json", head);
  plan = read_file(folder, tmp.path / "c.json", kAccept);
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->presets_unreadable);
  EXPECT_EQ(import(folder, *plan, kVersion).error(),
            fmt::format("Could not back up {}, so nothing was changed.", presets));
  EXPECT_EQ(store::load(folder).at("historyLimit"), SettingValue{std::int64_t{5}});
}

TEST(SettingsBundle, BackupStampsAndPruning) {
  TempDir tmp;
  const fs::path folder = tmp.path;
  const fs::path backups = folder / "backups";
  ASSERT_TRUE(store::save(folder, SettingsMap{{"historyLimit", {std::int64_t{5}}}}));
  write_text(store::presets_file(folder), "{}");
  // Twelve older backups, and names that do not fit the pattern.
  for (int i = 0; i < 12; ++i) {
    write_text(backups / fmt::format("settings-20200101-0000{:02}.json", i), "{}");
    write_text(backups / fmt::format("presets-20200101-0000{:02}.json", i), "{}");
  }
  const Lines strangers = {"settings-latest.json", "settings-20200101-0000.json",
                           "settings-20200101-000000-x.json", "notes.txt",
                           "settings-20200101-000000.json.bak"};
  for (const std::string& n : strangers) write_text(backups / n, "{}");

  const auto plan = parse(R"({"format":"marqueline-settings","version":1,"settings":{}})", kAccept);
  ASSERT_TRUE(plan);
  ImportPlan p{*plan, {}, {}, false};
  const std::time_t now = 1800000000;
  std::tm tm{};
  ::localtime_r(&now, &tm);
  const std::string stamp =
      fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
  const auto first = import_at(folder, p, kVersion, now);
  const auto second = import_at(folder, p, kVersion, now);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->filename(), "settings-" + stamp + ".json");
  EXPECT_EQ(second->filename(), "settings-" + stamp + "-2.json");
  EXPECT_TRUE(fs::exists(backups / ("presets-" + stamp + "-2.json")));

  Lines left;
  for (const auto& e : fs::directory_iterator(backups))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  Lines want = strangers;
  for (const char* kind : {"settings", "presets"}) {
    want.push_back(fmt::format("{}-{}.json", kind, stamp));
    want.push_back(fmt::format("{}-{}-2.json", kind, stamp));
    for (int i = 4; i < 12; ++i) want.push_back(fmt::format("{}-20200101-0000{:02}.json", kind, i));
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(left, want);

  // The file just written is spared even when it is the oldest; counters
  // compare as numbers.
  write_text(backups / "settings-20000101-000000.json", "{}");
  write_text(backups / "settings-20200101-000011-10.json", "{}");
  write_text(backups / "settings-20200101-000011-9.json", "{}");
  prune_backups(backups, "settings", backups / "settings-20000101-000000.json");
  EXPECT_TRUE(fs::exists(backups / "settings-20000101-000000.json"));
  EXPECT_TRUE(fs::exists(backups / "settings-20200101-000011-10.json"));
  EXPECT_TRUE(fs::exists(backups / "settings-20200101-000011-9.json"));
  EXPECT_FALSE(fs::exists(backups / "settings-20200101-000004.json"));
  for (const std::string& n : strangers) EXPECT_TRUE(fs::exists(backups / n)) << n;
}

TEST(SettingsBundle, ReadOnlyFolderRefusesButTheSuperuserWrites) {
  TempDir tmp;
  const fs::path folder = tmp.path / "config";
  ASSERT_TRUE(store::save(folder, SettingsMap{{"historyLimit", {std::int64_t{5}}}}));
  const auto plan = parse(
      R"({"format":"marqueline-settings","version":1,"settings":{"historyLimit":{"t":"int","v":9}}})",
      kAccept);
  ASSERT_TRUE(plan);
  const ImportPlan p{*plan, {}, {}, false};
  const std::string refusal = fmt::format("Could not write {}, so nothing was changed.",
                                          (folder / "settings.json").string());
  fs::permissions(folder, fs::perms(0555));
  fs::permissions(folder / "settings.json", fs::perms(0444));
  fs::permissions(tmp.path, fs::perms(0755));
  if (::geteuid() != 0) {
    EXPECT_EQ(import(folder, p, kVersion).error(), refusal);
    return;
  }
  // An ordinary user in a child process meets the refusal...
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const auto r = import(folder, p, kVersion);
    ::_exit(!r && r.error() == refusal && !fs::exists(folder / "backups") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // ...while the superuser skips the test and writes.
  const auto done = import(folder, p, kVersion);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(store::load(folder).at("historyLimit"), SettingValue{std::int64_t{9}});
}

}  // namespace
}  // namespace suite::settings::bundle
