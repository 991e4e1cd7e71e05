#include "project/views.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "project/test_support.hpp"

namespace project::views {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

std::vector<std::string> keys(const DocViews& v) {
  std::vector<std::string> out;
  for (const WindowState& w : v.windows) out.push_back(w.key);
  return out;
}

TEST(DocViews, LoadsFreshRecordsAndSetsBadFilesAside) {
  TempDir tmp;
  const fs::path file = tmp.path / "views" / "k.json";
  const DocViews fresh = DocViews::load(file, "Poster", "p1");
  EXPECT_EQ(fresh, DocViews::make("Poster", "p1"));
  EXPECT_EQ(fresh.version, 1u);
  EXPECT_EQ(fresh.main_window()->current_page, "p1");
  EXPECT_FALSE(fs::exists(tmp.path / "views")) << "loading writes nothing";
  EXPECT_EQ(DocViews::load(file, "Empty", "").main_window()->current_page, "");

  const std::string good = R"({"version":1,"document":"d","windows":[]})";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case bad[] = {
      {"text after the brace", good + " x"},
      {"floating with three numbers",
       R"({"version":1,"document":"d","windows":[{"key":"main","current_page":"a","placement":{"floating":[1,2,3]}}]})"},
      {"floating beyond 32 bits",
       R"({"version":1,"document":"d","windows":[{"key":"main","current_page":"a","placement":{"floating":[1,2,3,2147483648]}}]})"},
      {"a mode in the wrong case",
       R"({"version":1,"document":"d","windows":[{"key":"main","current_page":"a","pages":{"1":{"mode":"Draw","zoom":1,"scroll":[0,0]}}}]})"},
      {"scroll with one number",
       R"({"version":1,"document":"d","windows":[{"key":"main","current_page":"a","pages":{"1":{"mode":"draw","zoom":1,"scroll":[0]}}}]})"},
      {"zoom written as null",
       R"({"version":1,"document":"d","windows":[{"key":"main","current_page":"a","pages":{"1":{"mode":"draw","zoom":null,"scroll":[0,0]}}}]})"},
      {"no current page", R"({"version":1,"document":"d","windows":[{"key":"main"}]})"},
      {"known member twice", R"({"version":1,"version":1,"document":"d","windows":[]})"},
      {"windows as an array record", R"([1,"d",[]])"},
      {"byte-order mark", "\xEF\xBB\xBF" + good},
  };
  int n = 0;
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    write_file(file, c.text);
    EXPECT_EQ(DocViews::load(file, "T", "p"), DocViews::make("T", "p"));
    EXPECT_FALSE(fs::exists(file));
    const fs::path aside =
        tmp.path / "views" / (n == 0 ? std::string("k.json.bad") : "k.json.bad." + std::to_string(n + 1));
    EXPECT_EQ(read_text(aside), c.text);
    ++n;
  }
}

TEST(DocViews, KeepsWhatItDoesNotKnowAndWritesTheRest) {
  TempDir tmp;
  const fs::path file = tmp.path / "k.json";
  write_file(file, R"({
    "zeta": [1, {"b": 2}], "alpha": "x", "alpha": "later",
    "version": 0, "document": "old title",
    "windows": [
      {"key": "7", "own_page": "7", "current_page": "7", "later": true,
       "pages": {"7": ["motion", 2.5, [1, -0.5]], "7": {"mode": {"draw": null}, "zoom": 3, "scroll": [0, 0], "extra": 1}},
       "placement": {"monitor": "DP-1", "unknown": 1}, "earlier": null},
      {"key": "8", "own_page": null, "current_page": "8", "placement": [2, null]}
    ]})");
  DocViews v = DocViews::load(file, "New title", "1");
  EXPECT_EQ(keys(v), (std::vector<std::string>{"main", "7", "8"})) << "version 0 gains a main window";
  EXPECT_EQ(v.document, "New title");
  EXPECT_FALSE(v.windows[2].own_page);
  ASSERT_TRUE(v.save(file));
  EXPECT_EQ(read_text(file), R"({
  "version": 0,
  "document": "New title",
  "windows": [
    {
      "key": "main",
      "current_page": "1",
      "pages": {},
      "panels": {},
      "selection": []
    },
    {
      "key": "7",
      "own_page": "7",
      "current_page": "7",
      "pages": {
        "7": {
          "mode": "draw",
          "zoom": 3,
          "scroll": [
            0,
            0
          ]
        }
      },
      "panels": {},
      "selection": [],
      "placement": {
        "monitor": "DP-1"
      },
      "earlier": null,
      "later": true
    },
    {
      "key": "8",
      "current_page": "8",
      "pages": {},
      "panels": {},
      "selection": [],
      "placement": {
        "workspace_id": 2
      }
    }
  ],
  "alpha": "later",
  "zeta": [
    1,
    {
      "b": 2
    }
  ]
})");

  // A later version is used exactly as read, title included.
  write_file(file, R"({"version":3,"document":"kept","windows":[{"key":"9","current_page":"9"}]})");
  DocViews later = DocViews::load(file, "ignored", "1");
  EXPECT_EQ(later.document, "kept");
  EXPECT_EQ(keys(later), std::vector<std::string>{"9"});
  EXPECT_EQ(later.main_window(), nullptr);
  later.window_for_page("2");
  EXPECT_EQ(keys(later), (std::vector<std::string>{"9", "2"}));

  // A zoom that is not finite is written as null, and that file is set aside.
  DocViews odd = DocViews::make("t", "1");
  odd.windows[0].pages["1"] = PageView{AppMode::Optimize, std::numeric_limits<double>::infinity(), {0, 0}};
  odd.windows[0].panels = {{"layers", true}, {"inspect", false}};
  odd.windows[0].selection = {"b", "a"};
  odd.windows[0].placement.floating = std::array<std::int32_t, 4>{-5, 6, 700, 800};
  ASSERT_TRUE(odd.save(file));
  const std::string text = read_text(file);
  EXPECT_NE(text.find("\"zoom\": null"), std::string::npos);
  EXPECT_NE(text.find("\"inspect\": false,\n        \"layers\": true"), std::string::npos);
  EXPECT_NE(text.find("\"floating\": [\n          -5,"), std::string::npos);
  EXPECT_EQ(DocViews::load(file, "t", "1"), DocViews::make("t", "1"));
  EXPECT_TRUE(fs::exists(tmp.path / "k.json.bad"));
}

TEST(DocViews, WindowOperations) {
  DocViews v = DocViews::make("t", "1");
  v.main_window()->pages["2"] = PageView{AppMode::Motion, 2, {3, 4}};
  WindowState& two = v.window_for_page("2");
  EXPECT_EQ(two.own_page, "2");
  EXPECT_EQ(two.current_page, "2");
  EXPECT_EQ(two.pages.at("2"), (PageView{AppMode::Motion, 2, {3, 4}}));
  v.window_for_page("2");
  v.window_for_page("3");
  EXPECT_EQ(keys(v), (std::vector<std::string>{"main", "2", "3"}));
  EXPECT_EQ(v.page_windows().size(), 2u);

  EXPECT_FALSE(v.rename_window("main", "x"));
  EXPECT_FALSE(v.remove_window("main"));
  EXPECT_FALSE(v.rename_window("2", "2"));
  EXPECT_FALSE(v.rename_window("absent", "x"));
  EXPECT_TRUE(v.rename_window("3", "4"));
  EXPECT_EQ(v.windows[2].own_page, "4");
  EXPECT_EQ(v.windows[2].current_page, "4");
  EXPECT_TRUE(v.rename_window("4", "2")) << "the new key has a window: the old one goes";
  EXPECT_EQ(keys(v), (std::vector<std::string>{"main", "2"}));
  EXPECT_TRUE(v.remove_window("2"));
  EXPECT_FALSE(v.remove_window("2"));

  // Pruning after page 2 was deleted.
  DocViews p = DocViews::make("t", "2");
  p.main_window()->pages = {{"1", {}}, {"2", {}}};
  p.window_for_page("2");
  p.window_for_page("1").current_page = "2";
  WindowState stray = WindowState::make("loose", "1");
  p.windows.push_back(stray);
  p.prune({"1", "3"});
  EXPECT_EQ(keys(p), (std::vector<std::string>{"main", "1"}));
  EXPECT_EQ(p.main_window()->current_page, "1");
  EXPECT_EQ(p.main_window()->pages.size(), 1u);
  EXPECT_EQ(p.windows[1].current_page, "1") << "a page window goes back to its own page";

  p.window_for_page("3");
  p.prune({});
  EXPECT_EQ(keys(p), std::vector<std::string>{"main"});
  EXPECT_TRUE(p.main_window()->pages.empty());
  EXPECT_EQ(p.main_window()->current_page, "1");
}

}  // namespace
}  // namespace project::views
