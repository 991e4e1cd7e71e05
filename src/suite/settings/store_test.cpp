#include "suite/settings/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "suite/util.hpp"

namespace suite::settings::store {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "mql-settings-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, ec);
    fs::remove_all(path, ec);
  }
};

void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

std::string settings_file(const std::string& members) {
  return R"({"settings":{)" + members + R"(},"version":1})";
}

TEST(SettingsStore, ReadsValueRecordsByTheirForms) {
  struct Case {
    const char* record;
    std::optional<SettingValue> expected;
  };
  using Strings = std::vector<std::string>;
  const Case cases[] = {
      {R"({"t":"bool","v":true})", SettingValue{true}},
      {R"({"t":"bool","v":1})", std::nullopt},
      {R"({"t":"Bool","v":true})", std::nullopt},
      {R"({"t":"color","v":"#fff"})", std::nullopt},
      {R"({"t":"bool"})", std::nullopt},
      {R"({"v":true})", std::nullopt},
      {R"([1,2])", std::nullopt},
      {R"({"t":"int","v":2.9})", SettingValue{std::int64_t{2}}},
      {R"({"t":"int","v":-2.9})", SettingValue{std::int64_t{-2}}},
      {R"({"t":"int","v":1e300})", std::nullopt},
      {R"({"t":"int","v":"3"})", std::nullopt},
      {R"({"t":"int","v":9007199254740993})", SettingValue{std::int64_t{9007199254740993}}},
      {R"({"t":"int","v":-9007199254740992})", SettingValue{std::int64_t{-9007199254740992}}},
      {R"({"t":"int","v":18014398509481984})", std::nullopt},
      {R"({"t":"double","v":3})", SettingValue{3.0}},
      {R"({"t":"double","v":null})", std::nullopt},
      {R"({"t":"string","v":"x"})", SettingValue{std::string("x")}},
      {R"({"t":"string","v":5})", std::nullopt},
      {R"({"t":"strings","v":["a",1]})", std::nullopt},
      {R"({"t":"strings","v":[]})", SettingValue{Strings{}}},
      {R"({"t":"strings","v":["a","b"]})", SettingValue{Strings{"a", "b"}}},
      {R"({"t":"point","v":[1.5,7]})", SettingValue{Point{0, 7}}},
      {R"({"t":"point","v":[1,2,3]})", std::nullopt},
      {R"({"t":"point","v":[4294967297,0]})", SettingValue{Point{1, 0}}},
      {R"({"t":"point","v":[-1,"x"]})", SettingValue{Point{-1, 0}}},
      {R"({"t":"bytes","v":"AQID"})", SettingValue{Bytes{"\x01\x02\x03"}}},
      {R"({"t":"bytes","v":"AQI"})", std::nullopt},
      {R"({"t":"bytes","v":"AQ=D"})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(SettingValue::from_json(json::parse(c.record)), c.expected);
  }
}

TEST(SettingsStore, WritesBothFilesExactly) {
  TempDir tmp;
  const fs::path folder = tmp.path / "config" / "marqueline-beta";
  EXPECT_TRUE(load(folder).empty());
  EXPECT_FALSE(store::exists(folder));
  ASSERT_TRUE(save(folder, {}));
  EXPECT_TRUE(store::exists(folder));
  EXPECT_EQ(read_text(folder / "settings.json"), "{\n  \"settings\": {},\n  \"version\": 1\n}");
  EXPECT_FALSE(fs::exists(folder / "shortcuts.json"));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(tmp.path / "config"), 0700u);
  EXPECT_EQ(mode_of(folder / "settings.json"), 0600u);

  SettingsMap map;
  map["b/quote"] = SettingValue{std::string("a\"\\\n\x01é")};
  map["a"] = SettingValue{true};
  map["int"] = SettingValue{std::int64_t{-7}};
  map["nan"] = SettingValue{std::numeric_limits<double>::quiet_NaN()};
  map["d"] = SettingValue{0.1};
  map["list"] = SettingValue{std::vector<std::string>{"x", "y"}};
  map["none"] = SettingValue{std::vector<std::string>{}};
  map["pt"] = SettingValue{Point{-3, 4}};
  map["raw"] = SettingValue{Bytes{"\x01\x02\x03"}};
  map[std::string(kShortcutsKey)] = SettingValue{Bytes{"{\"edit.undo\": 1}\n"}};
  ASSERT_TRUE(save(folder, map));
  EXPECT_EQ(read_text(folder / "settings.json"), R"({
  "settings": {
    "a": {
      "t": "bool",
      "v": true
    },
    "b/quote": {
      "t": "string",
      "v": "a\"\\\n\u0001é"
    },
    "d": {
      "t": "double",
      "v": 0.1
    },
    "int": {
      "t": "int",
      "v": -7
    },
    "list": {
      "t": "strings",
      "v": [
        "x",
        "y"
      ]
    },
    "nan": {
      "t": "double",
      "v": null
    },
    "none": {
      "t": "strings",
      "v": []
    },
    "pt": {
      "t": "point",
      "v": [
        -3,
        4
      ]
    },
    "raw": {
      "t": "bytes",
      "v": "AQID"
    }
  },
  "version": 1
})");
  EXPECT_EQ(read_text(folder / "shortcuts.json"), "{\"edit.undo\": 1}\n");

  SettingsMap back = load(folder);
  EXPECT_FALSE(back.contains("nan")) << "a double that is not finite is not read back";
  map.erase("nan");
  EXPECT_EQ(back, map);
  EXPECT_EQ(get_value(folder, "pt"), (SettingValue{Point{-3, 4}}));
  EXPECT_FALSE(get_value(folder, "absent"));
}

TEST(SettingsStore, ShortcutRemapsLiveInTheirOwnFile) {
  TempDir tmp;
  const fs::path folder = tmp.path;
  // A remaps record inside settings.json is read when shortcuts.json is
  // missing, but written only to shortcuts.json.
  write_file(folder / "settings.json",
             settings_file(R"("keyboardShortcuts.v1":{"t":"bytes","v":"e30="})"));
  EXPECT_EQ(load(folder).at(std::string(kShortcutsKey)), (SettingValue{Bytes{"{}"}}));
  ASSERT_TRUE(set_value(folder, "x", SettingValue{true}));
  EXPECT_EQ(read_text(folder / "shortcuts.json"), "{}");
  EXPECT_EQ(read_text(folder / "settings.json").find("keyboardShortcuts"), std::string::npos);

  // A blank file is no remaps; shortcuts.json wins over the record.
  write_file(folder / "shortcuts.json", "  \n\n ");
  EXPECT_FALSE(load(folder).contains(std::string(kShortcutsKey)));
  write_file(folder / "shortcuts.json", "{\"a\":{}}");
  write_file(folder / "settings.json",
             settings_file(R"("keyboardShortcuts.v1":{"t":"bytes","v":"e30="})"));
  EXPECT_EQ(load(folder).at(std::string(kShortcutsKey)), (SettingValue{Bytes{"{\"a\":{}}"}}));

  // set_value of another key rewrites the remaps byte for byte.
  ASSERT_TRUE(set_value(folder, "y", SettingValue{std::int64_t{1}}));
  EXPECT_EQ(read_text(folder / "shortcuts.json"), "{\"a\":{}}");

  // Remaps of another type are dropped, and the file goes (kept as .bak).
  SettingsMap map = load(folder);
  map[std::string(kShortcutsKey)] = SettingValue{std::string("{}")};
  ASSERT_TRUE(save(folder, map));
  EXPECT_FALSE(fs::exists(folder / "shortcuts.json"));
  EXPECT_EQ(read_text(folder / "shortcuts.json.bak"), "{\"a\":{}}");
  EXPECT_FALSE(load(folder).contains(std::string(kShortcutsKey)));
}

TEST(SettingsStore, KeepsDamagedFile) {
  TempDir tmp;
  const fs::path folder = tmp.path;
  // Unparsable: read as empty, set aside before the next write.
  write_file(folder / "settings.json", "{\"settings\": {\"a\": ");
  EXPECT_TRUE(load(folder).empty());
  ASSERT_TRUE(set_value(folder, "k", SettingValue{true}));
  EXPECT_EQ(read_text(folder / "settings.json.bad"), "{\"settings\": {\"a\": ");
  EXPECT_EQ(load(folder), (SettingsMap{{"k", SettingValue{true}}}));

  // A second damaged file does not replace the first bad copy.
  write_file(folder / "settings.json", "[1, 2]");
  EXPECT_TRUE(load(folder).empty());
  ASSERT_TRUE(set_value(folder, "k", SettingValue{false}));
  EXPECT_EQ(read_text(folder / "settings.json.bad"), "{\"settings\": {\"a\": ");
  EXPECT_EQ(read_text(folder / "settings.json.bad.2"), "[1, 2]");

  // "settings" that is not an object is set aside too.
  write_file(folder / "settings.json", R"({"settings":[1],"version":1})");
  ASSERT_TRUE(set_value(folder, "k", SettingValue{true}));
  EXPECT_EQ(read_text(folder / "settings.json.bad.3"), R"({"settings":[1],"version":1})");

  // Records this build cannot read survive a write of other keys.
  write_file(folder / "settings.json",
             settings_file(
                 R"("future":{"t":"colour","v":[1,2,3]},"gone":{"t":"int","v":"x"},"ok":{"t":"bool","v":true})"));
  ASSERT_TRUE(set_value(folder, "new", SettingValue{std::string("n")}));
  const json written = json::parse(read_text(folder / "settings.json"));
  EXPECT_EQ(written["settings"]["future"], json::parse(R"({"t":"colour","v":[1,2,3]})"));
  EXPECT_EQ(written["settings"]["gone"], json::parse(R"({"t":"int","v":"x"})"));
  EXPECT_EQ(written["settings"]["ok"], json::parse(R"({"t":"bool","v":true})"));
  EXPECT_EQ(written["settings"]["new"], json::parse(R"({"t":"string","v":"n"})"));
  // Setting such a key replaces the record.
  ASSERT_TRUE(set_value(folder, "gone", SettingValue{std::int64_t{4}}));
  EXPECT_EQ(get_value(folder, "gone"), (SettingValue{std::int64_t{4}}));

  // Every write keeps the file before it.
  const std::string before = read_text(folder / "settings.json");
  ASSERT_TRUE(set_value(folder, "last", SettingValue{1.5}));
  EXPECT_EQ(read_text(folder / "settings.json.bak"), before);
}

// Members of the top-level object that this build does not write itself
// (a later version's, or a file without "settings") survive any number of
// writes, and a later version's file is never rewritten as version 1.
TEST(SettingsStore, KeepsUnknownTopLevelMembersAndALaterVersion) {
  struct Case {
    const char* name;
    std::string file;
    json version;  // what the rewritten file must say
  };
  const Case cases[] = {
      {"no settings object", R"({"profiles":{"a":[1,2]},"version":1})", 1},
      {"no settings, no version", R"({"profiles":{"a":[1,2]}})", 1},
      {"a later version",
       R"({"profiles":{"a":[1,2]},"settings":{"old":{"t":"bool","v":true},"fut":{"t":"rgba","v":[1]}},"version":3})",
       3},
      {"a version that is not a number", R"({"profiles":{"a":[1,2]},"version":"2.0"})", "2.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const json original = json::parse(c.file);
    write_file(tmp.path / "settings.json", c.file);
    ASSERT_TRUE(set_value(tmp.path, "first", SettingValue{true}));
    ASSERT_TRUE(set_value(tmp.path, "second", SettingValue{std::int64_t{2}}));
    const json written = json::parse(read_text(tmp.path / "settings.json"));
    EXPECT_EQ(written["profiles"], original["profiles"]);
    EXPECT_EQ(written["version"], c.version);
    if (original.contains("settings")) {
      for (const auto& [key, record] : original["settings"].items())
        EXPECT_EQ(written["settings"][key], record) << key;
    }
    EXPECT_EQ(get_value(tmp.path, "first"), (SettingValue{true}));
    EXPECT_EQ(get_value(tmp.path, "second"), (SettingValue{std::int64_t{2}}));
    EXPECT_FALSE(fs::exists(tmp.path / "settings.json.bad"));
  }
}

// With descriptors running out, a write either works whole or refuses and
// touches nothing: a file that could not be read is never taken for a
// damaged one (set aside) or for an empty one (rewritten without its keys).
TEST(SettingsStore, ReadFailuresRefuseTheWriteAndTouchNothing) {
  TempDir tmp;
  const fs::path folder = tmp.path;
  const std::string settings = settings_file(R"("keep":{"t":"string","v":"me"})");
  for (int free_fds = 0; free_fds <= 6; ++free_fds) {
    SCOPED_TRACE(free_fds);
    write_file(folder / "settings.json", settings);
    write_file(folder / "shortcuts.json", R"({"a":{}})");
    std::error_code ec;
    fs::remove(folder / "settings.json.bak", ec);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::vector<int> held;
      for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
      for (int i = 0; i < free_fds && !held.empty(); ++i) {
        ::close(held.back());
        held.pop_back();
      }
      const auto done = set_value(folder, "new", SettingValue{true});
      ::_exit(done ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_FALSE(fs::exists(folder / "settings.json.bad"));
    EXPECT_EQ(read_text(folder / "shortcuts.json"), R"({"a":{}})");
    if (WEXITSTATUS(status) == 0) {
      EXPECT_EQ(get_value(folder, "keep"), (SettingValue{std::string("me")}));
      EXPECT_EQ(get_value(folder, "new"), (SettingValue{true}));
    } else {
      EXPECT_EQ(read_text(folder / "settings.json"), settings);
    }
  }
  // The same in this process, where it can be asked for the sentence: a
  // settings.json that is a folder's name cannot be read, and stays.
  fs::remove(folder / "settings.json");
  fs::create_directory(folder / "settings.json");
  auto refused = set_value(folder, "new", SettingValue{true});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("could not be read"), std::string::npos) << refused.error();
  EXPECT_TRUE(fs::is_directory(folder / "settings.json"));
  EXPECT_FALSE(fs::exists(folder / "settings.json.bad"));
}

TEST(SettingsStore, NoLostUpdates) {
  TempDir tmp;
  const fs::path folder = tmp.path / "config";
  constexpr int kPerWriter = 25;
  const auto write_keys = [&](const std::string& who) {
    for (int i = 0; i < kPerWriter; ++i)
      if (!set_value(folder, fmt::format("{}/{}", who, i), SettingValue{std::int64_t{i}}))
        return false;
    return true;
  };
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(write_keys(fmt::format("process{}", p)) ? 0 : 1);
    children.push_back(pid);
  }
  bool threads_ok[2] = {false, false};
  std::thread a([&] { threads_ok[0] = write_keys("thread0"); });
  std::thread b([&] { threads_ok[1] = write_keys("thread1"); });
  a.join();
  b.join();
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_TRUE(threads_ok[0] && threads_ok[1]);
  const SettingsMap map = load(folder);
  EXPECT_EQ(map.size(), 4u * kPerWriter);
  EXPECT_EQ(mode_of(folder / "settings.lock"), 0600u);
}

TEST(SettingsStore, WritabilityAndFailures) {
  TempDir tmp;
  EXPECT_TRUE(writable(tmp.path / "a" / "b"));
  EXPECT_EQ(presets_file(tmp.path), tmp.path / "presets.json");
  write_file(tmp.path / "settings.json", settings_file(R"("k":{"t":"bool","v":true})"));
  if (::geteuid() != 0) {
    fs::permissions(tmp.path, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(writable(tmp.path / "sub"));
    fs::permissions(tmp.path, fs::perms::owner_all);
  }
  // A folder where settings.json belongs: the error names the file, and
  // the settings stay as they were.
  const fs::path blocked = tmp.path / "blocked";
  fs::create_directories(blocked / "settings.json");
  auto failed = set_value(blocked, "k", SettingValue{true});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not write " + (blocked / "settings.json").string() + ": "))
      << failed.error();
  EXPECT_TRUE(fs::is_directory(blocked / "settings.json"));
}

TEST(SuiteUtil, ReadJsonObjectFile) {
  TempDir tmp;
  EXPECT_EQ(util::read_json_object_file(tmp.path / "none.json"), std::nullopt);
  write_file(tmp.path / "blank.json", " \r\n\t");
  EXPECT_EQ(util::read_json_object_file(tmp.path / "blank.json"), std::nullopt);
  write_file(tmp.path / "obj.json", R"({"a":1})");
  EXPECT_EQ(util::read_json_object_file(tmp.path / "obj.json"), json::parse(R"({"a":1})"));
  write_file(tmp.path / "arr.json", "[]");
  EXPECT_EQ(util::read_json_object_file(tmp.path / "arr.json").error(),
            (tmp.path / "arr.json").string() + " is not a JSON object.");
  fs::create_directory(tmp.path / "dir.json");
  EXPECT_TRUE(util::read_json_object_file(tmp.path / "dir.json")
                  .error()
                  .starts_with("Could not read " + (tmp.path / "dir.json").string() + ": "));
}

}  // namespace
}  // namespace suite::settings::store
