#include "text/hyphenator.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/process.hpp"
#include "base/utf8.hpp"
#include "text/unicode.hpp"

namespace text::hyphenator {
namespace {

using Breaks = std::vector<std::size_t>;

struct Case {
  const char* word;
  std::size_t before;
  std::size_t after;
  Breaks breaks;
};

TEST(Hyphenate, KnownWordsAndLimits) {
  const Case cases[] = {
      {"hyphenation", 2, 3, {2, 6}},
      {"Hyphenation", 2, 3, {2, 6}},
      {"HYPHENATION", 2, 3, {2, 6}},
      {"table", 2, 3, {2}},          // from the exceptions
      {"present", 2, 3, {}},         // an exception without breaks
      {"associates", 2, 3, {2, 4}},  // exception
      {"typography", 2, 3, {2, 5, 7}},
      {"extraordinary", 2, 3, {2, 5, 7, 9}},
      {"computer", 2, 3, {3}},
      {"character", 2, 3, {4, 6}},
      {"abc", 2, 3, {}},
      {"co-operate", 2, 3, {}},
      {"don't", 1, 1, {}},
      {"a1b2c3d4", 1, 1, {}},
      {"naïve", 2, 3, {}},
      {"hyphenation", 0, 0, {2, 6}},  // limits raised to 1
      {"table", 0, 0, {2}},
      {"table", 3, 3, {}},  // five letters, below six
      {"hyphenation", 3, 3, {6}},
      {"hyphenation", 2, 5, {2, 6}},
      {"hyphenation", 2, 6, {2}},
      {"hyphenation", 7, 1, {}},
      {"", 1, 1, {}},
      {"hyphenation", static_cast<std::size_t>(-1), 3, {}},
      {"hyphenation", 2, static_cast<std::size_t>(-1), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hyphenate(c.word, c.before, c.after), c.breaks)
        << c.word << " with " << c.before << "/" << c.after;
  }
}

TEST(Hyphenate, LettersWhoseLowerCaseIsLongerAreNotBroken) {
  // U+0130 lower-cases to "i" and a combining dot: two characters.
  EXPECT_TRUE(hyphenate("\xC4\xB0nformation", 2, 3).empty());
  EXPECT_EQ(hyphenate("information", 2, 3), hyphenate("INFORMATION", 2, 3));
  EXPECT_FALSE(hyphenate("information", 2, 3).empty());
}

TEST(Hyphenate, LetterClass) {
  EXPECT_TRUE(is_letter(U'a'));
  EXPECT_TRUE(is_letter(U'Z'));
  EXPECT_TRUE(is_letter(U'\u00AA'));  // first letter above ASCII
  EXPECT_TRUE(is_letter(U'\u00E9'));
  EXPECT_TRUE(is_letter(U'\u4E2D'));
  EXPECT_FALSE(is_letter(U'\u00A9'));
  EXPECT_FALSE(is_letter(U'5'));
  EXPECT_FALSE(is_letter(U'\''));
  EXPECT_FALSE(is_letter(U'-'));
  EXPECT_FALSE(is_letter(U'\u00AD'));
  EXPECT_FALSE(is_letter(U'\u0301'));  // a combining mark is not Alphabetic
}

TEST(Hyphenate, CompiledInDataIsThePublishedSet) {
  const std::string_view patterns = pattern_text();
  EXPECT_EQ(patterns.size(), 31489u);
  EXPECT_EQ(std::count(patterns.begin(), patterns.end(), '\n'), 4938);
  EXPECT_TRUE(patterns.starts_with(".ach4\n"));
  EXPECT_TRUE(patterns.ends_with("\nz2z3w\n"));
  EXPECT_EQ(exception_text().size(), 169u);

  const Hyphenator h = Hyphenator::build();
  EXPECT_EQ(h.patterns.size(), 4938u);
  EXPECT_EQ(h.exceptions.size(), 14u);
  EXPECT_EQ(h.max_len, 9u);
  EXPECT_EQ(h.exceptions.at(U"recognizance"), (Breaks{2, 5, 7}));
  EXPECT_EQ(h.exceptions.at(U"projects"), Breaks{});
  EXPECT_EQ(h.patterns.at(U".ach"), (std::vector<std::uint8_t>{0, 0, 0, 0, 4}));
  EXPECT_EQ(h.patterns.at(U"zzw"), (std::vector<std::uint8_t>{0, 2, 3, 0}));
}

TEST(Hyphenate, ParsingRules) {
  const Hyphenator h = Hyphenator::parse("  1ab2c3 \n\n\t.x9\nab1c\n", "ex-am-ple\r\nnone\n");
  // The later identical key replaces the earlier one.
  EXPECT_EQ(h.patterns.at(U"abc"), (std::vector<std::uint8_t>{0, 0, 1, 0}));
  EXPECT_EQ(h.patterns.at(U".x"), (std::vector<std::uint8_t>{0, 0, 9}));
  EXPECT_EQ(h.patterns.size(), 2u);
  EXPECT_EQ(h.max_len, 3u);
  EXPECT_EQ(h.exceptions.at(U"example"), (Breaks{2, 4}));
  EXPECT_EQ(h.exceptions.at(U"none"), Breaks{});

  // Odd values break, even ones forbid; the largest value of any pattern
  // at a gap decides.
  const Hyphenator g = Hyphenator::parse("a1b\nb2c\nc3a\n", "");
  EXPECT_EQ(g.positions(U"abcab"), (Breaks{1, 3, 4}));
  const Hyphenator k = Hyphenator::parse("a1b\nb2c\nc3a\na2bc\n", "");
  EXPECT_EQ(k.positions(U"abcab"), (Breaks{3, 4}));
  // An empty pattern set gives no breaks.
  EXPECT_EQ(Hyphenator::parse("", "").positions(U"anything"), Breaks{});
}

TEST(Hyphenate, ManyThreadsAtOnceAgree) {
  const std::vector<std::string> words = {"hyphenation", "typography", "extraordinary",
                                          "computer",    "character",  "table"};
  std::vector<std::vector<Breaks>> results(8);
  std::vector<std::thread> threads;
  for (auto& out : results) {
    threads.emplace_back([&out, &words] {
      for (int round = 0; round < 50; ++round) {
        for (const std::string& w : words) out.push_back(hyphenate(w, 2, 3));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, results.front());
}

// Every word of the system's American English word list with six or more
// letters (exceptions aside) is hyphenated like an independent implementation
// of the same method does it on the same patterns: pyphen, loading the
// patterns after libhyphen's own conversion script.
TEST(HyphenateOracle, MatchesPyphenOnTheWordList) {
  namespace fs = std::filesystem;
  const fs::path words_file = "/usr/share/dict/american-english";
  const fs::path converter = "/usr/share/libhyphen/substrings.pl";
  ASSERT_TRUE(fs::exists(words_file)) << "install wamerican (scripts/install-deps)";
  ASSERT_TRUE(fs::exists(converter)) << "install libhyphen-dev (scripts/install-deps)";
  ASSERT_TRUE(fs::exists("/usr/bin/python3")) << "install python3-pyphen (scripts/install-deps)";

  const fs::path dir = fs::temp_directory_path() / ("mql-hyph-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{dir};

  { std::ofstream(dir / "patterns.txt", std::ios::binary) << pattern_text(); }
  base::process::Command convert;
  convert.program = "/usr/bin/perl";
  convert.args = {converter.string(), (dir / "patterns.txt").string(),
                  (dir / "hyph_en_US.dic").string(), "UTF-8"};
  auto converted = base::process::run(convert);
  ASSERT_TRUE(converted.has_value());
  ASSERT_TRUE(converted->success()) << converted->err;

  const Hyphenator h = Hyphenator::build();
  std::vector<std::string> words;
  {
    std::ifstream in(words_file);
    for (std::string line; std::getline(in, line);) {
      if (!base::is_valid_utf8(line)) continue;
      std::size_t letters = 0;
      bool all_letters = true;
      for (std::size_t i = 0; i < line.size();) {
        const char32_t c = base::decode_utf8(line, i);
        all_letters = all_letters && is_letter(c);
        ++letters;
      }
      if (!all_letters || letters < 6) continue;
      std::u32string lower;
      const std::string lowered = unicode::to_lower(line);
      for (std::size_t i = 0; i < lowered.size();) lower.push_back(base::decode_utf8(lowered, i));
      if (h.exceptions.contains(lower)) continue;
      words.push_back(line);
    }
  }
  ASSERT_GT(words.size(), 50000u);
  {
    std::ofstream out(dir / "words.txt", std::ios::binary);
    for (const std::string& w : words) out << w << '\n';
  }

  base::process::Command pyphen;
  pyphen.program = "/usr/bin/python3";
  pyphen.args = {"-c",
                 "import sys, pyphen\n"
                 "d = pyphen.Pyphen(filename=sys.argv[1], left=2, right=3)\n"
                 "with open(sys.argv[2], encoding='utf-8') as f, "
                 "open(sys.argv[3], 'w', encoding='utf-8') as o:\n"
                 "    for w in f.read().split('\\n'):\n"
                 "        if w:\n"
                 "            o.write(','.join(str(int(p)) for p in d.positions(w)) + '\\n')\n",
                 (dir / "hyph_en_US.dic").string(), (dir / "words.txt").string(),
                 (dir / "pyphen.txt").string()};
  pyphen.time_limit = std::chrono::minutes(5);
  auto ran = base::process::run(pyphen);
  ASSERT_TRUE(ran.has_value());
  ASSERT_TRUE(ran->success()) << ran->err;

  std::ifstream theirs(dir / "pyphen.txt");
  std::size_t compared = 0;
  std::size_t differences = 0;
  std::size_t broken = 0;
  std::ostringstream examples;
  for (const std::string& w : words) {
    std::string line;
    ASSERT_TRUE(std::getline(theirs, line)) << "pyphen gave fewer lines than words";
    Breaks expected;
    std::istringstream fields(line);
    for (std::string n; std::getline(fields, n, ',');) expected.push_back(std::stoul(n));
    const Breaks mine = hyphenate(w, 2, 3);
    ++compared;
    if (!mine.empty()) ++broken;
    if (mine != expected && ++differences <= 10) examples << "\n  " << w << ": " << line;
  }
  std::cout << "[ oracle   ] " << compared << " words compared, " << broken << " with breaks, "
            << differences << " differences\n";
  EXPECT_EQ(differences, 0u) << examples.str();
  EXPECT_GT(broken, compared / 2);
}

}  // namespace
}  // namespace text::hyphenator
