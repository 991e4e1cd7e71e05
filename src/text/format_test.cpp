#include "text/format.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "model/rich_text.hpp"

namespace text::format {
namespace {

RunFormat bold() {
  RunFormat f;
  f.style = "Bold";
  return f;
}

RunFormat italic() {
  RunFormat f;
  f.style = "Italic";
  return f;
}

TextContent bold_hello() {
  TextContent c = TextContent::plain("Hello");
  c.runs = {FormatRun{bold(), 0, 5}};
  return c;
}

std::vector<FormatRun> runs(std::initializer_list<FormatRun> list) {
  return list;
}

TEST(TextContent, PlainDefaults) {
  const TextContent c = TextContent::plain("x");
  EXPECT_EQ(c.text, "x");
  EXPECT_EQ(c.base, RunFormat{});
  EXPECT_EQ(c.base.family, "Sans Serif");
  EXPECT_EQ(c.base.style, "Regular");
  EXPECT_EQ(c.base.size, 24.0);
  EXPECT_EQ(c.para.hyphen_min_word, 6u);
  EXPECT_EQ(c.para.hyphen_min_before, 2u);
  EXPECT_EQ(c.para.hyphen_min_after, 3u);
  EXPECT_FALSE(c.para.hyphenate);
  EXPECT_FALSE(c.area);
  EXPECT_FALSE(c.on_path);
  EXPECT_EQ(c.horizontal_scale, 100.0);
  EXPECT_EQ(c.vertical_scale, 100.0);
}

TEST(RunFormatEquality, NumbersCompareAsNumbers) {
  RunFormat a;
  RunFormat b;
  EXPECT_EQ(a, b);
  a.size = std::nan("");
  b.size = std::nan("");
  EXPECT_NE(a, b);
  a = b = RunFormat{};
  a.fill = Rgba{1, 0, 0, 1};
  EXPECT_NE(a, b);
  b.fill = Rgba{1, 0, 0, 1};
  EXPECT_EQ(a, b);
  b.features["smcp"] = true;
  EXPECT_NE(a, b);
}

TEST(ReplaceRange, TypingDeletingAndReplacing) {
  struct Case {
    const char* what;
    TextContent before;
    std::size_t a, b;
    const char* inserted;
    const char* text;
    std::vector<FormatRun> runs;
  };
  TextContent base_then_bold = TextContent::plain("abcd");
  base_then_bold.runs = {FormatRun{bold(), 2, 4}};
  TextContent bold_then_italic = TextContent::plain("abcd");
  bold_then_italic.runs = {FormatRun{bold(), 0, 2}, FormatRun{italic(), 2, 4}};
  TextContent base_first = TextContent::plain("Hello");
  base_first.runs = {FormatRun{bold(), 1, 5}};

  const Case cases[] = {
      {"typing at the end of a bold run extends it", bold_hello(), 5, 5, "X", "HelloX",
       runs({{bold(), 0, 6}})},
      {"typing at offset 0 is base", bold_hello(), 0, 0, "X", "XHello", runs({{bold(), 1, 6}})},
      {"a replacement takes its first character's format", bold_hello(), 1, 3, "ab", "Hablo",
       runs({{bold(), 0, 5}})},
      {"a replacement starting in base text is base", base_first, 0, 3, "xy", "xylo",
       runs({{bold(), 2, 4}})},
      {"deleting inside a run shortens it", bold_hello(), 1, 3, "", "Hlo", runs({{bold(), 0, 3}})},
      {"deleting everything leaves no run", bold_hello(), 0, 5, "", "", runs({})},
      {"between two runs the left one wins", bold_then_italic, 2, 2, "X", "abXcd",
       runs({{bold(), 0, 3}, {italic(), 3, 5}})},
      {"between base and a run base wins", base_then_bold, 2, 2, "X", "abXcd",
       runs({{bold(), 3, 5}})},
      {"a multi-byte insertion", bold_hello(), 5, 5, "\xC3\xA9\xE2\x82\xAC",
       "Hello\xC3\xA9\xE2\x82\xAC", runs({{bold(), 0, 10}})},
  };
  for (const Case& c : cases) {
    TextContent t = c.before;
    t.replace_range(c.a, c.b, c.inserted);
    EXPECT_EQ(t.text, c.text) << c.what;
    EXPECT_EQ(t.runs, c.runs) << c.what;
  }
}

TEST(ReplaceRange, KernsFollowTheirCharacters) {
  TextContent c = TextContent::plain("abcdefgh");
  c.kerns = {{2, 10.0}, {4, 20.0}, {5, 30.0}, {7, 40.0}};
  c.replace_range(2, 4, "");  // deletes "cd"
  EXPECT_EQ(c.kerns, (std::map<std::size_t, double>{{2, 20.0}, {3, 30.0}, {5, 40.0}}));
  c.replace_range(1, 1, "XYZ");
  EXPECT_EQ(c.kerns, (std::map<std::size_t, double>{{5, 20.0}, {6, 30.0}, {8, 40.0}}));
  c.replace_range(8, 8, "Q");  // an insertion at an entry moves it forward
  EXPECT_EQ(c.kerns, (std::map<std::size_t, double>{{5, 20.0}, {6, 30.0}, {9, 40.0}}));
}

TEST(ReplaceRange, ParagraphFormatsFollowTheirParagraphs) {
  ParagraphFormat centered;
  centered.align = Align::Center;
  ParagraphFormat right;
  right.align = Align::Right;
  ParagraphFormat wide;
  wide.left_indent = 9;

  TextContent c = TextContent::plain("p0\np1\np2\np3");
  c.para_formats = {{0, centered}, {1, right}, {3, wide}};
  c.replace_range(2, 3, "");  // merges p0 and p1
  EXPECT_EQ(c.text, "p0p1\np2\np3");
  EXPECT_EQ(c.para_formats, (std::map<std::size_t, ParagraphFormat>{{0, centered}, {2, wide}}));

  c.replace_range(1, 1, "\n\n");  // splits p0: both new paragraphs copy its entry
  EXPECT_EQ(c.para_formats, (std::map<std::size_t, ParagraphFormat>{
                                {0, centered}, {1, centered}, {2, centered}, {4, wide}}));

  TextContent d = TextContent::plain("a\nb\nc");
  d.para_formats = {{2, wide}};
  d.replace_range(1, 1, "\n");  // paragraph 0 has no entry: none is added
  EXPECT_EQ(d.para_formats, (std::map<std::size_t, ParagraphFormat>{{3, wide}}));

  TextContent e = TextContent::plain("a\nb\nc\nd");
  e.para_formats = {{1, right}, {2, centered}, {3, wide}};
  e.replace_range(1, 5, "\n");  // removes two line feeds, adds one
  EXPECT_EQ(e.text, "a\n\nd");
  EXPECT_EQ(e.para_formats, (std::map<std::size_t, ParagraphFormat>{{2, wide}}));
}

TEST(NormalizeRuns, CanonicalForm) {
  TextContent c = TextContent::plain("abcdefgh");
  c.runs = {{bold(), 0, 2},      {bold(), 2, 3},   {bold(), 4, 5},
            {RunFormat{}, 5, 6}, {italic(), 6, 6}, {italic(), 6, 8}};
  EXPECT_EQ(c.normalize_runs(), 3u);
  EXPECT_EQ(c.runs, runs({{bold(), 0, 3}, {bold(), 4, 5}, {italic(), 6, 8}}));
}

TEST(FormatAt, RunsEndAndBase) {
  const TextContent c = bold_hello();
  EXPECT_EQ(c.format_at(0), bold());
  EXPECT_EQ(c.format_at(5), bold());  // the run ending at the end
  EXPECT_EQ(c.format_at(50), bold());
  TextContent d = TextContent::plain("Hello");
  d.runs = {{bold(), 0, 3}};
  EXPECT_EQ(d.format_at(2), bold());
  EXPECT_EQ(d.format_at(3), RunFormat{});
  EXPECT_EQ(d.format_at(5), RunFormat{});
}

TEST(WithPreedit, FormatsAndMarks) {
  const TextContent c = bold_hello();
  const TextContent at0 = c.with_preedit(0, "ka", {});
  EXPECT_EQ(at0.text, "kaHello");
  EXPECT_EQ(at0.runs, runs({{bold(), 0, 7}}));  // unlike typing, the preedit is bold
  ASSERT_EQ(at0.marks.size(), 1u);
  EXPECT_EQ(at0.marks[0], (TextMark{0, 2, std::nullopt, std::nullopt, 1}));
  EXPECT_EQ(c, bold_hello());  // the original is unchanged

  const TextMark given{0, 1, Rgba{1, 1, 0, 1}, std::nullopt, 2};
  const TextContent mid = c.with_preedit(3, "xyz", {given});
  EXPECT_EQ(mid.text, "Helxyzlo");
  ASSERT_EQ(mid.marks.size(), 1u);
  EXPECT_EQ(mid.marks[0].start, 3u);
  EXPECT_EQ(mid.marks[0].end, 4u);
  EXPECT_EQ(mid.marks[0].underline, 2);

  TextContent plain_end = TextContent::plain("ab");
  plain_end.runs = {{italic(), 0, 1}};
  const TextContent tail = plain_end.with_preedit(2, "c", {});
  EXPECT_EQ(tail.runs, runs({{italic(), 0, 1}}));  // the character before is base

  const TextContent empty = c.with_preedit(2, "", {});
  EXPECT_TRUE(empty.marks.empty());
  EXPECT_EQ(empty.text, "Hello");
}

TEST(TailFrom, MovesEverythingAlong) {
  ParagraphFormat right;
  right.align = Align::Right;
  ParagraphFormat wide;
  wide.left_indent = 9;
  TextContent c = TextContent::plain("ab\ncd\nef");
  c.runs = {{bold(), 0, 4}, {italic(), 6, 8}};
  c.kerns = {{0, 1.0}, {3, 2.0}, {4, 3.0}, {7, 4.0}};
  c.para_formats = {{0, right}, {1, wide}, {2, right}};

  const TextContent whole = c.tail_from(0);
  TextContent expected_whole = c;
  expected_whole.kerns.erase(0);
  EXPECT_EQ(whole, expected_whole);

  const TextContent t = c.tail_from(4);
  EXPECT_EQ(t.text, "d\nef");
  EXPECT_EQ(t.runs, runs({{italic(), 2, 4}}));
  EXPECT_EQ(t.kerns, (std::map<std::size_t, double>{{3, 4.0}}));
  EXPECT_EQ(t.para_formats, (std::map<std::size_t, ParagraphFormat>{{0, wide}, {1, right}}));

  const TextContent t2 = c.tail_from(1);
  EXPECT_EQ(t2.runs, runs({{bold(), 0, 3}, {italic(), 5, 7}}));

  const TextContent end = c.tail_from(999);
  EXPECT_EQ(end.text, "");
  EXPECT_TRUE(end.runs.empty());
  EXPECT_TRUE(end.kerns.empty());
  EXPECT_EQ(end.para_formats, (std::map<std::size_t, ParagraphFormat>{{0, right}}));
}

TEST(TextContentDeathTest, OffsetsInsideCharactersStop) {
  TextContent c = TextContent::plain("\xC3\xA9t\xC3\xA9");
  EXPECT_DEATH(c.replace_range(1, 1, "x"), "inside a character");
  EXPECT_DEATH(c.replace_range(0, 9, ""), "past the end");
  EXPECT_DEATH((void)c.tail_from(4), "inside a character");
  EXPECT_DEATH((void)c.with_preedit(1, "x", {}), "inside a character");
}

// --- A per-byte model of formats, kerns and paragraph entries ---------------
//
// Every byte carries its own format index (-1 for base) and kerning entry;
// every line feed carries the entry of the paragraph it starts (slot 0 is
// paragraph 0's). Replacing bytes in this model is plain vector surgery,
// so it checks the run, kern and paragraph arithmetic independently.
struct Model {
  std::string text;
  std::vector<int> format;                  // per byte
  std::vector<std::optional<double>> kern;  // per byte, plus one for the end
  std::optional<int> para0;                 // paragraph 0's entry
  std::vector<std::optional<int>> para;     // per byte; only line feeds use it

  void replace(std::size_t a, std::size_t b, const std::string& n) {
    int chosen = -1;
    if (a < b) chosen = format[a];
    if (a == b && a > 0) chosen = format[a - 1];
    std::optional<int> p_entry = para0;
    for (std::size_t i = 0; i < a; ++i) {
      if (text[i] == '\n') p_entry = para[i];
    }
    text.replace(a, b - a, n);
    format.erase(format.begin() + static_cast<long>(a), format.begin() + static_cast<long>(b));
    format.insert(format.begin() + static_cast<long>(a), n.size(), chosen);
    kern.erase(kern.begin() + static_cast<long>(a), kern.begin() + static_cast<long>(b));
    kern.insert(kern.begin() + static_cast<long>(a), n.size(), std::nullopt);
    para.erase(para.begin() + static_cast<long>(a), para.begin() + static_cast<long>(b));
    std::vector<std::optional<int>> fresh;
    for (char ch : n) fresh.push_back(ch == '\n' ? p_entry : std::nullopt);
    para.insert(para.begin() + static_cast<long>(a), fresh.begin(), fresh.end());
  }
};

TEST(ReplaceRange, MatchesAPerByteModelOverRandomEdits) {
  const std::vector<RunFormat> formats = {bold(), italic(), [] {
                                            RunFormat f;
                                            f.size = 40;
                                            return f;
                                          }()};
  std::vector<ParagraphFormat> paras(3);
  paras[0].align = Align::Center;
  paras[1].left_indent = 4;
  paras[2].hyphenate = true;
  const std::vector<std::string> fragments = {"a",    "bc", "\n",  "\xC3\xA9", "\xF0\x9F\x98\x80",
                                              "x\ny", "",   "\n\n"};
  std::mt19937 rng(20240531);
  auto boundary = [&](const std::string& s) {
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i <= s.size(); ++i) {
      if (i == s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) all.push_back(i);
    }
    return all[rng() % all.size()];
  };

  for (int round = 0; round < 200; ++round) {
    TextContent c = TextContent::plain("");
    Model m;
    m.kern.push_back(std::nullopt);
    for (int step = 0; step < 40; ++step) {
      const int op = static_cast<int>(rng() % 10);
      if (op < 6) {
        std::size_t a = boundary(c.text);
        std::size_t b = boundary(c.text);
        if (a > b) std::swap(a, b);
        if (rng() % 3 == 0) b = a;
        const std::string& n = fragments[rng() % fragments.size()];
        c.replace_range(a, b, n);
        m.replace(a, b, n);
      } else if (op < 8 && !c.text.empty()) {
        std::size_t a = boundary(c.text);
        std::size_t b = boundary(c.text);
        if (a > b) std::swap(a, b);
        if (a == b) continue;
        const int f = static_cast<int>(rng() % formats.size());
        c.set_format(a, b, formats[static_cast<std::size_t>(f)]);
        for (std::size_t i = a; i < b; ++i) m.format[i] = f;
      } else if (op == 8) {
        const std::size_t at = boundary(c.text);
        if (at == 0) continue;
        c.kerns[at] = static_cast<double>(step);
        m.kern[at] = static_cast<double>(step);
      } else {
        const std::size_t paragraphs =
            static_cast<std::size_t>(std::count(c.text.begin(), c.text.end(), '\n')) + 1;
        const std::size_t index = rng() % paragraphs;
        const int f = static_cast<int>(rng() % paras.size());
        c.para_formats[index] = paras[static_cast<std::size_t>(f)];
        if (index == 0) {
          m.para0 = f;
        } else {
          std::size_t seen = 0;
          for (std::size_t i = 0; i < c.text.size(); ++i) {
            if (c.text[i] == '\n' && ++seen == index) m.para[i] = f;
          }
        }
      }

      ASSERT_EQ(c.text, m.text);
      // Runs are canonical and give every byte the model's format.
      std::vector<int> got(c.text.size(), -1);
      for (std::size_t r = 0; r < c.runs.size(); ++r) {
        const FormatRun& run = c.runs[r];
        ASSERT_LT(run.start, run.end);
        ASSERT_LE(run.end, c.text.size());
        ASSERT_NE(run.format, c.base);
        if (r > 0) {
          ASSERT_LE(c.runs[r - 1].end, run.start);
          if (c.runs[r - 1].end == run.start) {
            ASSERT_NE(c.runs[r - 1].format, run.format);
          }
        }
        const auto f = std::find(formats.begin(), formats.end(), run.format) - formats.begin();
        for (std::size_t i = run.start; i < run.end; ++i) got[i] = static_cast<int>(f);
      }
      ASSERT_EQ(got, m.format) << "round " << round << " step " << step;
      std::map<std::size_t, double> kerns;
      for (std::size_t i = 0; i < m.kern.size(); ++i) {
        if (m.kern[i]) kerns[i] = *m.kern[i];
      }
      ASSERT_EQ(c.kerns, kerns) << "round " << round << " step " << step;
      std::map<std::size_t, ParagraphFormat> expected_paras;
      if (m.para0) expected_paras[0] = paras[static_cast<std::size_t>(*m.para0)];
      std::size_t index = 0;
      for (std::size_t i = 0; i < m.text.size(); ++i) {
        if (m.text[i] != '\n') continue;
        ++index;
        if (m.para[i]) expected_paras[index] = paras[static_cast<std::size_t>(*m.para[i])];
      }
      ASSERT_EQ(c.para_formats, expected_paras) << "round " << round << " step " << step;
    }
  }
}

// --- Outside input -----------------------------------------------------------

TextMark mark(std::size_t start, std::size_t end) {
  TextMark m;
  m.start = start;
  m.end = end;
  return m;
}

void expect_canonical(const TextContent& c) {
  ASSERT_TRUE(base::is_valid_utf8(c.text));
  auto on_boundary = [&](std::size_t o) {
    return o == c.text.size() ||
           (o < c.text.size() && (static_cast<unsigned char>(c.text[o]) & 0xC0) != 0x80);
  };
  for (std::size_t r = 0; r < c.runs.size(); ++r) {
    const FormatRun& run = c.runs[r];
    EXPECT_LT(run.start, run.end);
    EXPECT_LE(run.end, c.text.size());
    EXPECT_TRUE(on_boundary(run.start) && on_boundary(run.end));
    EXPECT_NE(run.format, c.base);
    if (r > 0) {
      EXPECT_LE(c.runs[r - 1].end, run.start);
    }
  }
  for (const TextMark& m : c.marks) {
    EXPECT_LT(m.start, m.end);
    EXPECT_LE(m.end, c.text.size());
    EXPECT_TRUE(on_boundary(m.start) && on_boundary(m.end));
  }
  for (const auto& [at, amount] : c.kerns) {
    EXPECT_GE(at, 1u);
    EXPECT_LE(at, c.text.size());
    EXPECT_TRUE(on_boundary(at));
  }
  const std::size_t paragraphs =
      static_cast<std::size_t>(std::count(c.text.begin(), c.text.end(), '\n')) + 1;
  for (const auto& [index, f] : c.para_formats) EXPECT_LT(index, paragraphs);
}

TEST(Sanitized, SnapsClampsAndDropsOutsideOffsets) {
  TextContent c = TextContent::plain(
      "a\xC3\xA9"
      "b\n\xE2\x82\xAC");  // a é b \n €
  c.runs = {{bold(), 2, 5}, {italic(), 3, 100}, {bold(), 4, 4}, {RunFormat{}, 0, 1}};
  c.marks = {mark(7, 8), mark(1, 2)};
  c.kerns = {{0, 1.0}, {2, 2.0}, {8, 3.0}, {9, 4.0}, {100, 5.0}};
  c.para_formats = {{1, ParagraphFormat{}}, {2, ParagraphFormat{}}};
  const TextContent s = TextContent::sanitized(c);
  expect_canonical(s);
  EXPECT_EQ(s.text, c.text);
  // [2,5) snaps to [1,5); the italic run keeps only what the bold one left.
  EXPECT_EQ(s.runs, runs({{bold(), 1, 5}, {italic(), 5, 8}}));
  // [1,2) snaps to nothing and goes; [7,8) snaps to the whole last character.
  EXPECT_EQ(s.marks, (std::vector<TextMark>{mark(5, 8)}));
  // Entries at 0 or past the text go; the one inside a character snaps.
  EXPECT_EQ(s.kerns, (std::map<std::size_t, double>{{1, 2.0}, {8, 3.0}}));
  EXPECT_EQ(s.para_formats.size(), 1u);
}

TEST(Sanitized, RepairsInvalidTextAndMovesOffsetsAlong) {
  TextContent c =
      TextContent::plain(std::string("ab\xFF\xFE"
                                     "cd",
                                     6));
  c.runs = {{bold(), 4, 6}};
  c.kerns = {{5, 1.0}, {3, 2.0}};
  const TextContent s = TextContent::sanitized(c);
  expect_canonical(s);
  EXPECT_EQ(s.text,
            "ab\xEF\xBF\xBD\xEF\xBF\xBD"
            "cd");
  EXPECT_EQ(s.runs, runs({{bold(), 8, 10}}));
  EXPECT_EQ(s.kerns, (std::map<std::size_t, double>{{5, 2.0}, {9, 1.0}}));
}

TEST(ContentFromTextRun, NodeValuesOverTheRecord) {
  model::rich::TextRun run = model::rich::TextRun::make("Hi\nthere");
  run.family = model::SharedText("DejaVu Serif");
  run.style = model::SharedText("Bold");
  run.size = 30;
  run.tracking = 50;
  run.align = model::rich::TextAlign::Right;
  run.area = model::rich::TextArea{100, 50};
  model::rich::RichText rich;
  rich.base.underline = true;
  rich.para.space_after = 7;
  rich.para.hyphenate = true;
  model::CharFormat big;
  big.size = 48;
  big.features =
      std::make_shared<const model::FeatureMap>(model::FeatureMap{{"smcp", 1}, {"liga", 0}});
  rich.runs = std::make_shared<const std::vector<model::rich::Run>>(
      std::vector<model::rich::Run>{{0, 2, big}, {3, 99, big}, {5, 5, big}});
  rich.kerns = std::make_shared<const model::rich::KernMap>(model::rich::KernMap{{4, 12.5}});
  model::ParaFormat centered;
  centered.align = model::rich::TextAlign::Center;
  rich.para_formats = std::make_shared<const model::rich::ParaFormatMap>(
      model::rich::ParaFormatMap{{1, centered}, {7, centered}});
  rich.kerning = model::rich::Kerning::None;
  rich.vertical_align = model::rich::VerticalAlign::Bottom;
  rich.horizontal_scale = 90;
  run.rich = model::rich::share(rich);

  const TextContent c = content_from_text_run(run);
  expect_canonical(c);
  EXPECT_EQ(c.text, "Hi\nthere");
  EXPECT_EQ(c.base.family, "DejaVu Serif");
  EXPECT_EQ(c.base.style, "Bold");
  EXPECT_EQ(c.base.size, 30);
  EXPECT_EQ(c.base.tracking, 50);
  EXPECT_TRUE(c.base.underline);
  EXPECT_EQ(c.para.align, Align::Right);
  EXPECT_EQ(c.para.space_after, 7);
  EXPECT_TRUE(c.para.hyphenate);
  ASSERT_TRUE(c.area);
  EXPECT_EQ(c.area->width, 100);
  ASSERT_EQ(c.runs.size(), 1u);  // the run past the end and the empty one are skipped
  EXPECT_EQ(c.runs[0].start, 0u);
  EXPECT_EQ(c.runs[0].end, 2u);
  EXPECT_EQ(c.runs[0].format.size, 48);
  EXPECT_EQ(c.runs[0].format.family, "Sans Serif");  // the run keeps its own family
  EXPECT_EQ(c.runs[0].format.features, (fonts::FeatureMap{{"liga", false}, {"smcp", true}}));
  EXPECT_EQ(c.kerns, (std::map<std::size_t, double>{{4, 12.5}}));
  EXPECT_EQ(c.para_formats.size(), 1u);
  EXPECT_EQ(c.para_formats.at(1).align, Align::Center);
  EXPECT_EQ(c.kerning, 1);
  EXPECT_EQ(c.vertical_align, 2);
  EXPECT_EQ(c.horizontal_scale, 90);
}

// Records straight from outside (unchecked) never reach the edits with an
// offset inside a character.
TEST(ContentFromTextRun, HostileRecordsBecomeSafeContents) {
  std::mt19937 rng(99);
  const std::vector<std::string> alphabet = {
      "a", "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "\x80", " "};
  for (int round = 0; round < 500; ++round) {
    std::string text;
    const int len = static_cast<int>(rng() % 12);
    for (int i = 0; i < len; ++i) text += alphabet[rng() % alphabet.size()];
    model::rich::TextRun run = model::rich::TextRun::make("");
    run.text = model::SharedText(text);
    model::rich::RichText rich;
    std::vector<model::rich::Run> rs;
    for (int i = rng() % 5; i > 0; --i) {
      model::CharFormat f;
      f.size = static_cast<double>(rng() % 50);
      rs.push_back({rng() % 40, rng() % 40, f});
    }
    rich.runs = std::make_shared<const std::vector<model::rich::Run>>(rs);
    model::rich::KernMap kerns;
    for (int i = rng() % 4; i > 0; --i) kerns[rng() % 40] = 1.0;
    rich.kerns = std::make_shared<const model::rich::KernMap>(kerns);
    model::rich::ParaFormatMap paras;
    for (int i = rng() % 3; i > 0; --i) paras[rng() % 6] = model::ParaFormat{};
    rich.para_formats = std::make_shared<const model::rich::ParaFormatMap>(paras);
    run.rich = model::rich::share(rich);

    TextContent c = content_from_text_run(run);
    expect_canonical(c);
    // Every edit now works at every boundary.
    for (std::size_t at = 0; at <= c.text.size(); ++at) {
      if (at < c.text.size() && (static_cast<unsigned char>(c.text[at]) & 0xC0) == 0x80) continue;
      TextContent e = c;
      e.replace_range(at, at, "x\n");
      e.replace_range(0, at, "");
      (void)c.tail_from(at);
      (void)c.with_preedit(at, "p", {});
    }
  }
}

}  // namespace
}  // namespace text::format
