#include "app/props_host/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

namespace app::props_host {
namespace {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (fs::temp_directory_path() / "mql-props-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  [[nodiscard]] const fs::path& path() const { return path_; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }
  [[nodiscard]] std::string read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  fs::path path_;
};

PropsSettings from_text(const std::string& text) {
  TempFolder dir;
  dir.write("properties.json", text);
  return load_props_settings(dir.path());
}

TEST(PropsSettings, MissingFileGivesDefaultsAndKeepsThePath) {
  TempFolder dir;
  const PropsSettings s = load_props_settings(dir.path());
  PropsSettings want;
  want.path = dir.path() / "properties.json";
  EXPECT_EQ(s, want);
  EXPECT_TRUE(s.scale_corners);
  EXPECT_TRUE(s.corners_linked);
  EXPECT_FALSE(fs::exists(s.path)) << "the reader never writes";
}

TEST(PropsSettings, ReaderTable) {
  struct Case {
    const char* text;
    std::uint64_t reference;
    std::optional<std::uint32_t> left;
    std::optional<std::uint32_t> right;
    std::uint8_t align_target;
  };
  const Case cases[] = {
      {R"({"reference": 9})", 0, {}, {}, 0},
      {R"({"reference": -1})", 0, {}, {}, 0},
      {R"({"reference": 2.5})", 0, {}, {}, 0},
      {R"({"reference": "3"})", 0, {}, {}, 0},
      {R"({"reference": 8})", 8, {}, {}, 0},
      {R"({"panelLeft": 100, "panelRight": 900})", 0, 180, 480, 0},
      {R"({"panelLeft": -5, "panelRight": 300.5})", 0, 180, {}, 0},
      {R"({"panelLeft": 250, "panelRight": "250"})", 0, 250, {}, 0},
      {R"({"alignTarget": 7})", 0, {}, {}, 1},
      {R"({"alignTarget": 0})", 0, {}, {}, 0},
      {R"({"alignTarget": true})", 0, {}, {}, 0},
      {R"({"alignTarget": -2})", 0, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PropsSettings s = from_text(c.text);
    EXPECT_EQ(s.reference, c.reference);
    EXPECT_EQ(s.panel_left, c.left);
    EXPECT_EQ(s.panel_right, c.right);
    EXPECT_EQ(s.align_target, c.align_target);
  }
}

TEST(PropsSettings, FlagsMapsAndFonts) {
  const PropsSettings s = from_text(R"({
    "link": true, "scaleStrokes": true, "scaleCorners": false, "paddingSides": 1,
    "cornersLinked": "no",
    "view": {"view.grid": true, "view.layers": false, "view.outline": 3},
    "folded": {"stroke": true, "fill": null},
    "recentFonts": ["A", 3, "B", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10"],
    "unknown": {"deep": [1, 2]}
  })");
  EXPECT_TRUE(s.link);
  EXPECT_TRUE(s.scale_strokes);
  EXPECT_FALSE(s.scale_corners);
  EXPECT_FALSE(s.padding_sides) << "a number is not a boolean";
  EXPECT_TRUE(s.corners_linked) << "a text leaves the default";
  EXPECT_EQ(s.view, (std::map<std::string, bool, std::less<>>{{"view.grid", true},
                                                               {"view.layers", false}}));
  EXPECT_EQ(s.folded, (std::map<std::string, bool, std::less<>>{{"stroke", true}}));
  EXPECT_EQ(s.recent_fonts,
            (std::vector<std::string>{"A", "B", "c1", "c2", "c3", "c4", "c5", "c6"}));
}

TEST(PropsSettings, DamagedOrForeignFilesGiveDefaultsAndStayAsTheyAre) {
  const std::string texts[] = {
      "[1, 2, 3]",           // an array file
      "{\"reference\": 3",  // cut short
      "not json at all",
      "",
      "\"text\"",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    TempFolder dir;
    dir.write("properties.json", text);
    const PropsSettings s = load_props_settings(dir.path());
    PropsSettings want;
    want.path = dir.path() / "properties.json";
    EXPECT_EQ(s, want);
    EXPECT_EQ(dir.read("properties.json"), text);
  }
}

// A FIFO (or a folder) named like a settings file is not a file: it gives
// the defaults at once instead of waiting for a writer that never comes.
TEST(PropsSettings, FifoOrFolderInPlaceOfTheFileGivesDefaultsWithoutBlocking) {
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "fifo" : "folder");
    TempFolder dir;
    const fs::path file = dir.path() / "properties.json";
    if (fifo) {
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    } else {
      fs::create_directory(file);
    }
    auto loading = std::async(std::launch::async, [&] { return load_props_settings(dir.path()); });
    if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Let a blocked reader go, so the failure is reported, not a hang.
      const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      ADD_FAILURE() << "reading the settings waited on the FIFO";
    }
    const PropsSettings s = loading.get();
    PropsSettings want;
    want.path = file;
    EXPECT_EQ(s, want);
  }
}

TEST(PropsSettings, RecentColoursComeFromTheSameFolder) {
  TempFolder dir;
  std::string twenty = "[";
  for (int i = 0; i < 20; ++i) twenty += std::string(i ? "," : "") + "[255,0,0," + std::to_string(i) + "]";
  twenty += "]";
  dir.write("recent-colours.json", twenty);
  const PropsSettings s = load_props_settings(dir.path());
  ASSERT_EQ(s.recent_colours.size(), 12u);
  EXPECT_EQ(s.recent_colours[0], (RecentColour{1.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_FLOAT_EQ(s.recent_colours[11][3], 11.0f / 255.0f);

  for (const char* bad : {"[[255,0,0]]", "[[255,0,0,256]]", "{}", "[[1,2,3,-4]]", "[[1,2,3,4.5]]"}) {
    SCOPED_TRACE(bad);
    dir.write("recent-colours.json", bad);
    EXPECT_TRUE(load_recent_colours(dir.path()).empty());
  }
}

TEST(PropsSettings, SavedFileReadsBackPrivately) {
  TempFolder dir;
  PropsSettings s = load_props_settings(dir.path() / "nested");
  s.reference = 4;
  s.align_target = 1;
  s.panel_left = 200;
  s.recent_fonts = {"Inter", "Lora"};
  s.view = {{"view.grid", false}, {"view.outline", true}};
  s.folded = {{"stroke", true}};
  s.link = s.scale_strokes = s.padding_sides = true;
  s.scale_corners = s.corners_linked = false;
  ASSERT_TRUE(save_props_settings(s));
  struct stat st{};
  ASSERT_EQ(::stat(s.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(load_props_settings(dir.path() / "nested"), s);
}

}  // namespace
}  // namespace app::props_host
