#include "text/nav.hpp"

#include <gtest/gtest.h>

#include <pango/pango.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.hpp"

namespace text::nav {
namespace {

using Range = std::pair<std::size_t, std::size_t>;

// One line of the Unicode break tests: the text and where it breaks.
struct BreakCase {
  std::string text;
  std::vector<std::size_t> breaks;  // byte offsets, 0 and the end included
  std::string line;
};

std::vector<BreakCase> read_break_tests(const std::string& name) {
  std::ifstream in("/usr/share/unicode/auxiliary/" + name);
  std::vector<BreakCase> cases;
  for (std::string line; std::getline(in, line);) {
    const std::string data = line.substr(0, line.find('#'));
    std::istringstream tokens(data);
    BreakCase c;
    c.line = line;
    for (std::string tok; tokens >> tok;) {
      if (tok == "\xC3\xB7") {  // ÷
        c.breaks.push_back(c.text.size());
      } else if (tok != "\xC3\x97") {  // ×
        base::append_utf8(c.text, static_cast<char32_t>(std::stoul(tok, nullptr, 16)));
      }
    }
    if (!c.text.empty()) cases.push_back(std::move(c));
  }
  return cases;
}

// Segment boundaries found by walking a range function from the start; every
// position inside a segment must report that same segment.
template <class F>
std::vector<std::size_t> walk_segments(const std::string& text, F range_at, bool& consistent) {
  std::vector<std::size_t> breaks{0};
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Range r = range_at(text, pos);
    if (r.first != pos || r.second <= pos) {
      consistent = false;
      break;
    }
    for (std::size_t inside = pos; inside < r.second; ++inside) {
      if (inside > pos && (static_cast<unsigned char>(text[inside]) & 0xC0) == 0x80) continue;
      if (range_at(text, inside) != r) consistent = false;
    }
    pos = r.second;
    breaks.push_back(pos);
  }
  return breaks;
}

class UnicodeBreakTest : public ::testing::TestWithParam<const char*> {};

TEST_P(UnicodeBreakTest, AllCasesMatch) {
  const std::string name = GetParam();
  const std::vector<BreakCase> cases = read_break_tests(name);
  ASSERT_GT(cases.size(), 400u) << "install unicode-data (scripts/install-deps)";
  std::size_t matched = 0;
  for (const BreakCase& c : cases) {
    bool consistent = true;
    std::vector<std::size_t> got;
    if (name == "GraphemeBreakTest.txt") {
      got.push_back(0);
      for (std::size_t pos = 0; pos < c.text.size();) {
        pos = next_grapheme(c.text, pos);
        got.push_back(pos);
      }
      std::vector<std::size_t> back{c.text.size()};
      for (std::size_t pos = c.text.size(); pos > 0;) {
        pos = prev_grapheme(c.text, pos);
        back.insert(back.begin(), pos);
      }
      consistent = back == got && grapheme_stops(c.text, 0, c.text.size()) == got;
    } else if (name == "WordBreakTest.txt") {
      got = walk_segments(c.text, word_range_at, consistent);
    } else {
      got = walk_segments(c.text, sentence_range_at, consistent);
    }
    if (got == c.breaks && consistent) {
      ++matched;
    } else {
      ADD_FAILURE() << name << ": " << c.line;
    }
  }
  std::cout << "[ unicode  ] " << name << ": " << matched << " of " << cases.size()
            << " cases match\n";
}

INSTANTIATE_TEST_SUITE_P(Files, UnicodeBreakTest,
                         ::testing::Values("GraphemeBreakTest.txt", "WordBreakTest.txt",
                                           "SentenceBreakTest.txt"));

TEST(Nav, EmptyText) {
  EXPECT_EQ(next_grapheme("", 0), 0u);
  EXPECT_EQ(prev_grapheme("", 0), 0u);
  EXPECT_EQ(word_range_at("", 0), Range(0, 0));
  EXPECT_EQ(sentence_range_at("", 0), Range(0, 0));
  EXPECT_EQ(line_start("", 0), 0u);
  EXPECT_EQ(line_end("", 0), 0u);
  EXPECT_EQ(grapheme_stops("", 0, 0), std::vector<std::size_t>{0});
}

TEST(Nav, GraphemeClusters) {
  const std::string e_accent = "e\xCC\x81";                     // e + combining acute
  const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // two regional indicators
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  const std::string text = "a" + e_accent + flag + family + "\r\n" + "z";
  std::size_t pos = 0;
  std::vector<std::size_t> forward;
  while (pos < text.size()) forward.push_back(pos = next_grapheme(text, pos));
  const std::size_t after_e = 1 + e_accent.size();
  const std::size_t after_flag = after_e + flag.size();
  const std::size_t after_family = after_flag + family.size();
  EXPECT_EQ(forward, (std::vector<std::size_t>{1, after_e, after_flag, after_family,
                                               after_family + 2, text.size()}));
  EXPECT_EQ(prev_grapheme(text, after_family + 2), after_family);  // CR LF together
  EXPECT_EQ(prev_grapheme(text, after_family), after_flag);
  EXPECT_EQ(prev_grapheme(text, after_e), 1u);
  EXPECT_EQ(prev_grapheme(text, 0), 0u);
  EXPECT_EQ(next_grapheme(text, 999), text.size());
  // From inside a cluster only the fragment from there on counts.
  EXPECT_EQ(next_grapheme(text, 2), after_e);
  // A lone line feed, and one after a carriage return.
  EXPECT_EQ(prev_grapheme("a\nb", 2), 1u);
  EXPECT_EQ(prev_grapheme("a\r\nb", 3), 1u);
  EXPECT_EQ(next_grapheme("\n\n", 0), 1u);
  // Caret stops lowered to a line end that cuts a cluster.
  EXPECT_EQ(grapheme_stops(text, 0, 2), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(grapheme_stops(text, 1, after_flag),
            (std::vector<std::size_t>{1, after_e, after_flag}));
}

TEST(Nav, WordsAndSentences) {
  const std::string hello = "Hello, world";
  EXPECT_EQ(word_range_at(hello, 0), Range(0, 5));
  EXPECT_EQ(word_range_at(hello, 3), Range(0, 5));
  EXPECT_EQ(word_range_at(hello, 5), Range(5, 6));  // the comma alone
  EXPECT_EQ(word_range_at(hello, 6), Range(6, 7));  // the blank alone
  EXPECT_EQ(word_range_at(hello, 12), Range(12, 12));
  EXPECT_EQ(word_range_at(hello, 99), Range(12, 12));
  EXPECT_EQ(word_range_at("ab\ncd", 2), Range(2, 3));

  const std::string two = "One sentence.  Two here.";
  EXPECT_EQ(sentence_range_at(two, 3), Range(0, 15));  // trailing blanks belong to it
  EXPECT_EQ(sentence_range_at(two, 17), Range(15, two.size()));
  EXPECT_EQ(sentence_range_at(two, two.size()), Range(15, two.size()));
  EXPECT_EQ(sentence_range_at(two, 999), Range(15, two.size()));
  // A paragraph break ends a sentence, and the end of a text ending in one
  // belongs to the last sentence.
  EXPECT_EQ(sentence_range_at("Hi\nYou", 4), Range(3, 6));
  EXPECT_EQ(sentence_range_at("Hi\nYou", 1), Range(0, 3));
  EXPECT_EQ(sentence_range_at("Hi\n", 3), Range(0, 3));
}

TEST(Nav, Paragraphs) {
  const std::string t = "ab\ncd\n\nef";
  EXPECT_EQ(line_start(t, 3), 3u);  // just after a line feed
  EXPECT_EQ(line_start(t, 5), 3u);
  EXPECT_EQ(line_start(t, 2), 0u);
  EXPECT_EQ(line_end(t, 2), 2u);  // on a line feed
  EXPECT_EQ(line_end(t, 3), 5u);
  EXPECT_EQ(line_end(t, 6), 6u);
  EXPECT_EQ(line_start(t, 999), 7u);
  EXPECT_EQ(line_end(t, 999), t.size());
  EXPECT_EQ(line_start("plain", 4), 0u);
  EXPECT_EQ(line_end("plain", 1), 5u);
}

TEST(Nav, InvalidUtf8IsReadAsReplacementCharacters) {
  const std::string t(
      "a\xFF\x80"
      "b",
      4);
  EXPECT_EQ(next_grapheme(t, 0), 1u);
  EXPECT_EQ(next_grapheme(t, 1), 2u);
  EXPECT_EQ(next_grapheme(t, 2), 3u);
  EXPECT_EQ(prev_grapheme(t, 4), 3u);
  EXPECT_EQ(word_range_at(t, 3), Range(3, 4));
}

// The reference segmentation: each paragraph (with its line feed) handed
// to Pango whole; calls visit(offset, attrs, last) for every character
// position after each paragraph's start, `last` at its end.
template <class F>
void whole_paragraph_attrs(const std::string& text, F&& visit) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    std::vector<std::size_t> offsets;
    for (std::size_t i = start; i < end; ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) offsets.push_back(i);
    }
    offsets.push_back(end);
    std::vector<PangoLogAttr> attrs(offsets.size());
    pango_get_log_attrs(text.data() + start, int(end - start), -1,
                        pango_language_from_string("und"), attrs.data(), int(attrs.size()));
    for (std::size_t k = 1; k < offsets.size(); ++k)
      visit(offsets[k], attrs[k], k + 1 == offsets.size());
    start = end;
  }
}

// Answers come from a window around the position: they must equal the
// segmentation of the whole text, also next to clusters, flags, joined
// emoji and combining marks that sit against plain ASCII.
TEST(Nav, WindowsAgreeWithTheWholeText) {
  const std::vector<std::string> pieces = {
      "word", " ", "  ", "a", "x.", "e\xCC\x81", "\xCC\x81", "\xF0\x9F\x87\xA9",
      "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "\xE2\x80\x8D",
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", "\xE6\xBC\xA2\xE5\xAD\x97",
      "\r\n", "\n", "3.14", "can't", "\xC2\xA0", "\t"};
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::string text;
    while (text.size() < 600) text += pieces[rng() % pieces.size()];
    // The reference: each paragraph (with its line feed) segmented whole.
    std::vector<std::size_t> graphemes{0};
    std::vector<std::size_t> words{0};
    whole_paragraph_attrs(text, [&](std::size_t at, const PangoLogAttr& a, bool last) {
      if (a.is_cursor_position || last) graphemes.push_back(at);
      if (a.is_word_boundary || last) words.push_back(at);
    });
    for (std::size_t g = 0; g + 1 < graphemes.size(); ++g) {
      ASSERT_EQ(next_grapheme(text, graphemes[g]), graphemes[g + 1]) << round << " at " << g;
      ASSERT_EQ(prev_grapheme(text, graphemes[g + 1]), graphemes[g]) << round << " at " << g;
    }
    for (std::size_t w = 0; w + 1 < words.size(); ++w) {
      for (std::size_t at = words[w]; at < words[w + 1]; ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        ASSERT_EQ(word_range_at(text, at), Range(words[w], words[w + 1])) << round << " at " << at;
      }
    }
    const std::size_t from = graphemes[graphemes.size() / 3];
    const std::size_t to = graphemes[2 * graphemes.size() / 3];
    std::vector<std::size_t> expected(graphemes.begin() + long(graphemes.size() / 3),
                                      graphemes.begin() + long(2 * graphemes.size() / 3) + 1);
    EXPECT_EQ(grapheme_stops(text, from, to), expected);
  }
}

// Sentences are found in windows between certain sentence starts; every
// position gets the sentence that segmenting its whole paragraph gives,
// next to abbreviations, numbers, quotes, brackets, runs of terminators and
// blanks, lower-case and non-ASCII letters after a full stop.
TEST(Nav, SentenceWindowsAgreeWithTheWholeText) {
  const std::vector<std::string> pieces = {
      "Word", "word", " ", "  ", ". ", "? ", "! ", ".", "?!", "...", "U.S.", "A", "B", "etc. ",
      "5", "\"", ")", "( ", ".) ", ".\" ", "\xC3\x89t\xC3\xA9", "\xE2\x80\x9D", ", ", "; ",
      "\n", "\r\n", "\xC2\xA0", "\t", "\xE3\x80\x82", "e\xCC\x81", "Mr. Smith"};
  std::mt19937 rng(11);
  for (int round = 0; round < 30; ++round) {
    std::string text;
    while (text.size() < 700) text += pieces[rng() % pieces.size()];
    std::vector<std::size_t> sentences{0};
    whole_paragraph_attrs(text, [&](std::size_t at, const PangoLogAttr& a, bool last) {
      if (a.is_sentence_boundary || last) sentences.push_back(at);
    });
    for (std::size_t w = 0; w + 1 < sentences.size(); ++w) {
      for (std::size_t at = sentences[w]; at < sentences[w + 1]; ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        ASSERT_EQ(sentence_range_at(text, at), Range(sentences[w], sentences[w + 1]))
            << round << " at " << at << " in " << text;
      }
    }
    EXPECT_EQ(sentence_range_at(text, text.size()),
              Range(sentences[sentences.size() - 2], text.size()));
  }
}

TEST(NavDeathTest, MisuseStops) {
  EXPECT_DEATH((void)prev_grapheme("abc", 4), "past the end");
  EXPECT_DEATH((void)next_grapheme("\xC3\xA9", 1), "inside a character");
}

}  // namespace
}  // namespace text::nav
