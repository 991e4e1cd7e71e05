#include "text/fonts.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "text/layout.hpp"
#include "text/test_support.hpp"

namespace text::fonts {
namespace {

using Tags = std::set<std::string>;

TEST(GenericFamily, KeywordGroupsInOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"Fira Code", "Monospace"},
      {"Menlo", "Monospace"},
      {"Courier New", "Monospace"},
      {"Terminal Grotesque", "Monospace"},
      {"Noto Sans Mono", "Monospace"},
      {"Helvetica", "Sans Serif"},
      {"Inter", "Sans Serif"},
      {"Roboto", "Sans Serif"},
      {"Open Sans", "Sans Serif"},
      {"PT Sans Caption", "Sans Serif"},
      {"Space Grotesk", "Sans Serif"},
      {"Times New Roman", "Serif"},
      {"EB Garamond", "Serif"},
      {"Lora", "Serif"},
      {"Charter", "Serif"},
      {"Flora", "Serif"},
      {"PLAYFAIR DISPLAY", "Serif"},
      {"", "Sans Serif"},
      {"\xC3\x9C"
       "BERMONO",
       "Monospace"},  // full lower-casing of non-ASCII names
  };
  for (const auto& [family, generic] : cases) {
    EXPECT_EQ(generic_family_for(family), generic) << family;
  }
}

TEST(FeatureMap, DefaultsAndSwitches) {
  const FeatureMap empty;
  for (const char* on : {"liga", "clig", "kern", "calt", "locl", "ccmp", "mark", "mkmk", "rlig"}) {
    EXPECT_TRUE(is_default_feature(on)) << on;
    EXPECT_TRUE(feature_enabled(empty, on)) << on;
  }
  for (const char* off : {"smcp", "ss01", "lig", "ligas", "", "LIGA"}) {
    EXPECT_FALSE(is_default_feature(off)) << off;
    EXPECT_FALSE(feature_enabled(empty, off)) << off;
  }

  FeatureMap m;
  EXPECT_EQ(set_feature(m, "liga", true), std::nullopt);
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(set_feature(m, "liga", false), std::nullopt);
  EXPECT_EQ(m, (FeatureMap{{"liga", false}}));
  EXPECT_FALSE(feature_enabled(m, "liga"));
  EXPECT_EQ(set_feature(m, "liga", true), std::optional<bool>(false));
  EXPECT_TRUE(m.empty());

  EXPECT_EQ(set_feature(m, "smcp", true), std::nullopt);
  EXPECT_EQ(m, (FeatureMap{{"smcp", true}}));
  EXPECT_TRUE(feature_enabled(m, "smcp"));
  EXPECT_EQ(set_feature(m, "smcp", false), std::optional<bool>(true));
  EXPECT_TRUE(m.empty());
}

// --- Font files --------------------------------------------------------------

std::string be16(unsigned v) {
  return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}
std::string be32(unsigned v) {
  return be16(v >> 16) + be16(v & 0xFFFF);
}

// A layout table (GSUB or GPOS) whose feature list names the tags.
std::string layout_table(const std::vector<std::string>& tags) {
  std::string t = be32(0x00010000) + be16(0) + be16(10) + be16(0);
  t += be16(static_cast<unsigned>(tags.size()));
  for (const std::string& tag : tags) t += tag + be16(0);
  return t;
}

// An sfnt font with the given tables, placed at `base` within its file.
std::string sfnt(const std::vector<std::pair<std::string, std::string>>& tables,
                 std::size_t base = 0) {
  std::string head =
      be32(0x00010000) + be16(static_cast<unsigned>(tables.size())) + be16(0) + be16(0) + be16(0);
  std::size_t offset = base + 12 + 16 * tables.size();
  std::string body;
  for (const auto& [tag, data] : tables) {
    head += tag + be32(0) + be32(static_cast<unsigned>(offset + body.size())) +
            be32(static_cast<unsigned>(data.size()));
    body += data;
  }
  return head + body;
}

TEST(ReadFeatureTags, TablesCollectionsAndBrokenData) {
  const std::string font = sfnt({{"cmap", std::string(8, '\0')},
                                 {"GSUB", layout_table({"liga", "smcp", "liga"})},
                                 {"GPOS", layout_table({"kern", "liga"})}});
  EXPECT_EQ(read_feature_tags(font), (Tags{"kern", "liga", "smcp"}));

  // A collection: only the first font counts.
  const std::string second = sfnt({{"GSUB", layout_table({"ss02"})}});
  std::string ttc = "ttcf" + be32(0x00010000) + be32(2) + be32(20) + be32(0);
  const std::string first = sfnt({{"GSUB", layout_table({"ss01"})}}, ttc.size());
  ttc += first;
  const std::size_t second_at = ttc.size();
  ttc += sfnt({{"GSUB", layout_table({"ss02"})}}, second_at);
  ttc.replace(16, 4, be32(static_cast<unsigned>(second_at)));
  EXPECT_EQ(read_feature_tags(ttc), Tags{"ss01"});

  // Shorter than the table directory, or no tables.
  EXPECT_TRUE(read_feature_tags("").empty());
  EXPECT_TRUE(read_feature_tags(std::string("\0\1\0\0\0", 5)).empty());
  EXPECT_TRUE(read_feature_tags(sfnt({})).empty());
  EXPECT_TRUE(read_feature_tags("ttcf" + be32(0x00010000) + be32(1) + be32(0xFFFFFFF0)).empty());

  // A tag that is not UTF-8 is read with replacement characters.
  EXPECT_EQ(read_feature_tags(sfnt({{"GSUB", layout_table({std::string("a\xFF"
                                                                       "bc")})}})),
            Tags{"a\xEF\xBF\xBD"
                 "bc"});

  // Every truncation gives a subset of the whole answer and reads nothing
  // outside the data (the sanitizer builds check the reads).
  const Tags all = read_feature_tags(font);
  for (std::size_t n = 0; n <= font.size(); ++n) {
    const std::string cut = font.substr(0, n);
    for (const std::string& tag : read_feature_tags(cut)) EXPECT_TRUE(all.contains(tag)) << n;
  }
  // The last record's tag ends 6 bytes before the end, "kern" 12 before:
  // a tag counts while its four bytes are inside.
  EXPECT_EQ(read_feature_tags(font.substr(0, font.size() - 6)), (Tags{"kern", "liga", "smcp"}));
  EXPECT_EQ(read_feature_tags(font.substr(0, font.size() - 8)), (Tags{"kern", "liga", "smcp"}));
  EXPECT_EQ(read_feature_tags(font.substr(0, font.size() - 9)), (Tags{"liga", "smcp"}));

  // Offsets pointing anywhere, counts of any size.
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes = font;
    for (int flips = 0; flips < 4; ++flips) {
      bytes[rng() % bytes.size()] = static_cast<char>(rng());
    }
    (void)read_feature_tags(bytes);
    std::string noise(rng() % 64, '\0');
    for (char& ch : noise) ch = static_cast<char>(rng());
    (void)read_feature_tags((round % 2 == 0 ? "ttcf" : "") + noise);
  }
}

TEST(ReadFeatureTags, RealFontFile) {
  std::ifstream in(std::string(testing::kDejaVuDir) + "/DejaVuSans.ttf", std::ios::binary);
  ASSERT_TRUE(in) << "install fonts-dejavu-core (scripts/install-deps)";
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const Tags tags = read_feature_tags(bytes);
  for (const char* tag : {"kern", "liga", "mark", "mkmk", "ccmp"}) {
    EXPECT_TRUE(tags.contains(tag)) << tag;
  }
}

// --- The catalogue -----------------------------------------------------------

FaceInfo face(const char* name, int weight = 400, bool slanted = false, bool synthesized = false) {
  return FaceInfo{name, weight, slanted, synthesized};
}

TEST(FontCatalog, FamiliesSortedAndDeduplicated) {
  const std::vector<FamilyInfo> families = {
      {"beta", {face("Regular")}},
      {"Foo", {face("Bold", 700), face("Regular")}},
      {"Alpha", {}},
      {"foo", {face("Light", 300)}},
      {"Alpha", {face("Regular")}},
      {"\xC3\x89"
       "clair",
       {face("Regular")}},  // sorts by its lower case, after ASCII
      {"Only Synthetic", {face("Oblique", 400, true, true)}},
  };
  const FontCatalog catalog = FontCatalog::from_families(families);
  EXPECT_EQ(catalog.families(),
            (std::vector<std::string>{"Alpha", "beta", "Foo", "foo", "Only Synthetic",
                                      "\xC3\x89"
                                      "clair"}));
  // Foo and foo share one face list, the first family's faces first.
  EXPECT_EQ(catalog.faces("foo"), (std::vector<std::string>{"Regular", "Bold", "Light"}));
  EXPECT_EQ(catalog.faces("FOO"), catalog.faces("foo"));
  EXPECT_EQ(catalog.faces("alpha"), std::vector<std::string>{"Regular"});
  EXPECT_TRUE(catalog.has_family("Only Synthetic"));
  EXPECT_TRUE(catalog.faces("Only Synthetic").empty());
  EXPECT_TRUE(
      catalog.has_family("\xC3\xA9"
                         "CLAIR"));
}

TEST(FontCatalog, FaceOrder) {
  const std::vector<FamilyInfo> families = {
      {"Fam",
       {face("Bold Italic", 700, true), face("Bold", 700), face("Italic", 400, true),
        face("Thin", 100), face("Regular"), face("Book", 400), face("Regular"), face("Heavy", 900),
        face("Semi", 600, false, true)}}};
  const FontCatalog catalog = FontCatalog::from_families(families);
  EXPECT_EQ(catalog.faces("Fam"), (std::vector<std::string>{"Thin", "Book", "Regular", "Italic",
                                                            "Bold", "Bold Italic", "Heavy"}));
}

TEST(FontCatalog, HasFamilyRules) {
  const FontCatalog catalog =
      FontCatalog::from_families(std::vector<FamilyInfo>{{"DejaVu Sans", {face("Book")}}});
  const std::pair<const char*, bool> cases[] = {
      {" SANS-SERIF ", true},
      {"System-UI", true},
      {"monospace", true},
      {"MONOSPACE", true},
      {"Sans", true},
      {"Sans  Serif", false},  // inner blanks are not normalised
      {"sans_serif", false},
      {"ui-sans-serif", false},
      {"DEJAVU SANS", true},
      {"\xC2\xA0"
       "DejaVu Sans\t\n",
       true},  // Unicode white space trimmed
      {"DejaVu", false},
      {"", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(catalog.has_family(name), expected) << name;
  EXPECT_EQ(catalog.faces("dejavu sans "), std::vector<std::string>{"Book"});
  EXPECT_TRUE(catalog.faces("Serif").empty());  // generic, but not a font-map family
  EXPECT_TRUE(catalog.faces("Nowhere").empty());
}

TEST(FontCatalog, InstalledFontsThroughTheEngine) {
  layout::TextEngine engine;
  const FontCatalog& catalog = engine.fonts();
  EXPECT_EQ(&catalog, &engine.fonts());  // built once
  const auto& families = catalog.families();
  for (const char* f : {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"}) {
    EXPECT_NE(std::find(families.begin(), families.end(), f), families.end()) << f;
  }
  EXPECT_EQ(catalog.faces("DejaVu Sans"), (std::vector<std::string>{"Book", "Bold"}));
  EXPECT_TRUE(catalog.has_family("dejavu serif"));
  EXPECT_FALSE(catalog.has_family("Helvetica"));
}

// --- Feature lookup through fc-match ----------------------------------------

class FontFeatures : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("mql-fcmatch-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    if (const char* old = std::getenv("MARQUELINE_FC_MATCH")) saved_ = old;
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("MARQUELINE_FC_MATCH", saved_->c_str(), 1);
    } else {
      ::unsetenv("MARQUELINE_FC_MATCH");
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A stand-in for fc-match that logs its arguments, one per line, and
  // prints `output`.
  void fake_fc_match(const std::string& output) {
    const auto script = dir_ / "fc-match";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '"
                          << (dir_ / "log").string() << "'\nprintf '%s' '" << output << "'\n";
    ::chmod(script.c_str(), 0755);
    ::setenv("MARQUELINE_FC_MATCH", script.c_str(), 1);
  }
  std::vector<std::string> logged() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_ / "log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::filesystem::path dir_;
  std::optional<std::string> saved_;
};

TEST_F(FontFeatures, RealFcMatchFindsTheFontFile) {
  ::unsetenv("MARQUELINE_FC_MATCH");
  layout::TextEngine engine;
  const Tags tags = engine.fonts().font_features("DejaVu Sans", "Bold");
  EXPECT_TRUE(tags.contains("kern"));
  EXPECT_TRUE(tags.contains("liga"));
}

TEST_F(FontFeatures, PatternArgumentsAndCaching) {
  const std::string font_path = (dir_ / "font.ttf").string();
  std::ofstream(font_path, std::ios::binary) << sfnt({{"GSUB", layout_table({"ss01"})}});
  fake_fc_match(font_path);
  const FontCatalog catalog = FontCatalog::from_families({});
  EXPECT_EQ(catalog.font_features("Foo", ""), Tags{"ss01"});
  EXPECT_EQ(catalog.font_features("Foo", "Bold Italic"), Tags{"ss01"});
  EXPECT_EQ(catalog.font_features("Foo", ""), Tags{"ss01"});  // cached: not run again
  EXPECT_EQ(catalog.font_features("-a,b:c\\", "x:y,z"), Tags{"ss01"});
  EXPECT_EQ(logged(),
            (std::vector<std::string>{"-f", "%{file}", "Foo",                    //
                                      "-f", "%{file}", "Foo:style=Bold Italic",  //
                                      "-f", "%{file}", "\\-a\\,b\\:c\\\\:style=x\\:y\\,z"}));
}

TEST(FontPattern, Escaping) {
  EXPECT_EQ(fontconfig_pattern("DejaVu Sans", ""), "DejaVu Sans");
  EXPECT_EQ(fontconfig_pattern("DejaVu Sans", "Bold"), "DejaVu Sans:style=Bold");
  EXPECT_EQ(fontconfig_pattern("A-B", "C-D"), "A\\-B:style=C-D");
}

TEST_F(FontFeatures, FailuresGiveEmptySetsAndAreCached) {
  const FontCatalog catalog = FontCatalog::from_families({});
  ::setenv("MARQUELINE_FC_MATCH", (dir_ / "missing").c_str(), 1);
  EXPECT_TRUE(catalog.font_features("Foo", "").empty());
  fake_fc_match((dir_ / "font.ttf").string());
  std::ofstream((dir_ / "font.ttf").string(), std::ios::binary)
      << sfnt({{"GSUB", layout_table({"ss01"})}});
  EXPECT_TRUE(catalog.font_features("Foo", "").empty());  // the failure was kept
  EXPECT_TRUE(logged().empty());

  // Output naming no file, empty output, output that is not UTF-8.
  fake_fc_match((dir_ / "nothing.ttf").string());
  EXPECT_TRUE(catalog.font_features("A", "").empty());
  fake_fc_match("");
  EXPECT_TRUE(catalog.font_features("B", "").empty());
  fake_fc_match("\xFF\xFE");
  EXPECT_TRUE(catalog.font_features("C", "").empty());
  fake_fc_match(dir_.string());  // a folder
  EXPECT_TRUE(catalog.font_features("D", "").empty());
}

}  // namespace
}  // namespace text::fonts
