// Fonts and text of PDF content: names, encodings, character maps and the
// text objects that shown strings become.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "io/pdf/content.hpp"
#include "io/pdf/font.hpp"
#include "io/pdf/import.hpp"
#include "io/pdf/pdf_testing.hpp"

namespace io::pdf {
namespace {

using mqli::MqliObject;
using testing::PdfWriter;

std::string text_page(std::string_view content, std::string_view fonts,
                      const std::vector<std::string>& objects = {}) {
  return testing::letter_page(content, fmt::format("/Font << {} >>", fonts), objects);
}

io::import::ImportedFile imported(const std::string& file) {
  auto result = import_bytes(file, {});
  EXPECT_TRUE(result.has_value());
  return result ? std::move(*result) : io::import::ImportedFile{};
}

std::vector<const MqliObject*> texts(const mqli::MqliDocument& doc) {
  std::vector<const MqliObject*> out;
  for (const MqliObject& o : doc.objects)
    if (o.kind == mqli::MqliObjectKind::Text) out.push_back(&o);
  return out;
}

std::vector<std::string> strings(const mqli::MqliDocument& doc) {
  std::vector<std::string> out;
  for (const MqliObject* o : texts(doc)) out.push_back(o->text->string);
  return out;
}

constexpr std::string_view kHelvetica = "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

TEST(PdfFonts, NamesGiveFamilyAndStyle) {
  struct Case {
    std::string_view name, family, style;
  };
  const Case cases[] = {
      {"Helvetica-BoldOblique", "Helvetica", "Bold Italic"},
      {"Arial,BoldItalic", "Arial", "Bold Italic"},
      {"TimesNewRomanPS-BoldMT", "TimesNewRomanPS", "Bold"},
      {"ABCDEF+Calibri-Light", "Calibri", "Regular"},
      {"ArialBold", "Arial", "Bold"},
      {"Arial-Black", "Arial", "Regular"},
      {"Bold", "Bold", "Bold"},
      {"ABCDEF+", "Sans Serif", "Regular"},
      {"abcdef+Arial", "abcdef+Arial", "Regular"},
  };
  for (const Case& c : cases) {
    const auto [family, style] = encoding::parse_font_name(c.name);
    EXPECT_EQ(family, c.family) << c.name;
    EXPECT_EQ(style, c.style) << c.name;
  }
}

TEST(PdfFonts, GlyphNamesAndBaseEncodings) {
  struct Case {
    std::string_view name;
    std::optional<char32_t> code;
  };
  const Case cases[] = {{"A", U'A'},          {"uni20AC", 0x20AC}, {"u1F600", 0x1F600},
                        {"uni00410042", 0x41}, {"uacute", 0xFA},    {"g123", std::nullopt},
                        {"a.sc", U'a'},        {"uni0041.alt", 0x41}, {".notdef", std::nullopt},
                        {"minus", 0x2212},     {"hyphen", 0x2D},    {"fi", 0xFB01}};
  for (const Case& c : cases) EXPECT_EQ(encoding::glyph_to_unicode(c.name), c.code) << c.name;
  EXPECT_EQ(encoding::standard_encoding(39), 0x2019u);
  EXPECT_EQ(encoding::standard_encoding(1), 0u);
  EXPECT_EQ(encoding::standard_encoding(174), 0xFB01u);
  EXPECT_EQ(encoding::win_ansi_encoding(39), 0x27u);
  EXPECT_EQ(encoding::win_ansi_encoding(1), 1u);
  EXPECT_EQ(encoding::win_ansi_encoding(128), 0x20ACu);
  EXPECT_EQ(encoding::win_ansi_encoding(129), 0u);
  EXPECT_EQ(encoding::mac_roman_encoding(219), 0x20ACu);
  EXPECT_EQ(encoding::mac_roman_encoding(240), 0xF8FFu);
}

TEST(PdfFonts, CharacterMapsAndTheirBound) {
  struct Case {
    std::string cmap;
    std::size_t size;
    std::vector<std::pair<std::uint32_t, std::u16string>> has;
  };
  const Case cases[] = {
      {"beginbfrange <0000> <FFFF> <0041> endbfrange", 65536, {{0, u"A"}, {1, u"B"}}},
      {"beginbfrange <00000000> <0001FFFF> <0041> endbfrange", 65536, {{0, u"A"}}},
      {"beginbfrange <10> <0F> <0041> endbfrange", 0, {}},
      {"beginbfrange <01> <03> [<0041> /x <0043>] endbfrange", 2, {{1, u"A"}, {3, u"C"}}},
      {"beginbfchar <01> <00480069> <02> <D83DDE00> <03> <41> endbfchar", 3,
       {{1, u"Hi"}, {2, u"\U0001F600"}, {3, u""}}},
  };
  for (const Case& c : cases) {
    std::unordered_map<std::uint32_t, std::u16string> map;
    encoding::CmapBudget budget;
    encoding::read_cmap(c.cmap, map, budget);
    EXPECT_EQ(map.size(), c.size) << c.cmap;
    EXPECT_FALSE(budget.exceeded);
    for (const auto& [code, text] : c.has) EXPECT_EQ(map.at(code), text) << c.cmap;
  }
  // Full ranges again and again: the map stops at its bound.
  std::string many = "beginbfrange ";
  for (int i = 0; i < 40; ++i) many += "<0000> <FFFF> <0041> ";
  std::unordered_map<std::uint32_t, std::u16string> map;
  encoding::CmapBudget budget;
  encoding::read_cmap(many, map, budget);
  EXPECT_TRUE(budget.exceeded);
  EXPECT_EQ(map.size(), 65536u);
  EXPECT_EQ(budget.units, encoding::kFileCmapUnits - 2 * encoding::kMaxCmapAssignments);
  // Long targets spend the file's budget: the next map stores nothing.
  encoding::CmapBudget small{.units = 10, .exceeded = false};
  map.clear();
  encoding::read_cmap("beginbfchar <01> <00410042> <02> <0041004200430044004500460047004800490050> endbfchar",
                      map, small);
  EXPECT_EQ(map.size(), 1u);
  EXPECT_TRUE(small.exceeded);
}

TEST(PdfText, ShownStringsBecomeTextObjects) {
  struct Case {
    std::string content;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"BT /F1 12 Tf 100 700 Td (Hello) Tj ( World) Tj ET", {"Hello World"}},
      {"BT /F1 12 Tf (A) Tj 0 -14 Td (B) Tj ET", {"A", "B"}},
      {"BT /F1 12 Tf [(Hel) -20 (lo) -250 (World)] TJ ET", {"Hello World"}},
      {"BT /F1 12 Tf [(a) -150 (b)] TJ [(c) 500 (d)] TJ ET", {"a bcd"}},
      {"BT (abc) Tj ET", {}},
      {"BT [(a) -300 (b)] TJ ET", {" "}},
      {"BT /F1 12 Tf 14 TL (a) ' (b) ' ET", {"a", "b"}},
      {"BT /F1 12 Tf (lost) Tj BT (kept) Tj ET", {"kept"}},
      {"BT /F1 12 Tf 3 Tr (OCR) Tj 7 Tr (x) Tj ET", {"OCR"}},
      {"BT /F1 12 Tf 5 Tc 9 Tw 50 Tz (a b) Tj ET", {"a b"}},
      {"BT /Missing 12 Tf (\x27) Tj ET", {"\u2019"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const auto f = imported(text_page(c.content, kHelvetica));
    EXPECT_EQ(strings(f.document), c.texts);
  }
}

TEST(PdfText, RunsPlacementAndNotes) {
  const auto f = imported(text_page(
      "BT /F1 10 Tf 100 700 Td (x) Tj /F1 20 Tf (y) Tj 0 g (z) Tj 0 0 0 rg (w) Tj 1 0 0 rg (v) Tj ET "
      "BT /F1 12 Tf 1 Tr 0 0 1 RG (s) Tj 3 Tr (o) Tj ET BT /F1 12 Tf 7 Tr (c) Tj ET "
      "BT /F1 12 Tf 0 Tr (abcdefghijklmnopqrstuvwxyz0123) Tj ET",
      kHelvetica));
  const auto t = texts(f.document);
  ASSERT_EQ(t.size(), 3u);
  const auto& runs = t[0]->text->runs;
  ASSERT_EQ(runs.size(), 3u);  // size 10; size 20 in black twice; red
  EXPECT_EQ(runs[0].style.size, 10);
  EXPECT_EQ(runs[1].length, 3);
  EXPECT_EQ(runs[2].style.fill, (mqli::MqliColor{255, 0, 0, 255}));
  EXPECT_EQ(t[0]->text->character.size, 10);
  EXPECT_EQ(t[0]->text->character.family, "Helvetica");
  // Text space (100, 700) on an unrotated letter page, y down.
  EXPECT_EQ(t[0]->transform, (mqli::Matrix{1, 0, 0, 1, 100, 92}));
  EXPECT_EQ(t[1]->text->runs.at(0).style.fill, (mqli::MqliColor{0, 0, 255, 255}));
  EXPECT_EQ(t[2]->name, "abcdefghijklmnopqrstuvwx");
  EXPECT_EQ(t[2]->text->string, "abcdefghijklmnopqrstuvwxyz0123");
  for (std::string_view n : {content::kInvisibleText, content::kClipText})
    EXPECT_EQ(std::count(f.notes.begin(), f.notes.end(), std::string(n)), 1) << n;
}

TEST(PdfText, EncodingsDifferencesAndCompositeFonts) {
  const std::string fonts =
      "/W << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /BaseEncoding "
      "/WinAnsiEncoding /Differences [65 /B /C 200 /Euro] >> >> "
      "/U 5 0 R /C 7 0 R /N << /Type /Font /Subtype /Type0 /BaseFont /X >> "
      "/J << /Type /Font /Subtype /Type0 /BaseFont /Y /Encoding /UniJIS-UCS2-H >>";
  const std::vector<std::string> objects = {
      "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Calibri /ToUnicode 6 0 R >>",
      "<< /Length 60 >>\nstream\nbeginbfchar <01> <0048> endbfchar beginbfrange <02> <03> <0069> "
      "endbfrange\nendstream",
      "<< /Type /Font /Subtype /Type0 /BaseFont /KozMin /Encoding /Identity-H /DescendantFonts "
      "[<< /BaseFont /Other >>] /ToUnicode 8 0 R >>",
      "<< /Length 50 >>\nstream\nbeginbfchar <0101> <004A> <0102> <0070> endbfchar\nendstream",
  };
  const auto f = imported(text_page(
      "BT /W 12 Tf (AB\xc8\x92) Tj ET BT /U 12 Tf (\x01\x02\x03) Tj ET "
      "BT /C 12 Tf <010101020103> Tj ET BT /N 12 Tf <004100> Tj ET BT /J 12 Tf <0041> Tj ET",
      fonts, objects));
  EXPECT_EQ(strings(f.document),
            (std::vector<std::string>{"BC\u20ac\u2019", "Hij", "Jp?", "?", "?"}));
  const auto t = texts(f.document);
  EXPECT_EQ(t[1]->text->character.family, "Calibri");
  EXPECT_EQ(t[0]->text->character.family, "Times");
  EXPECT_EQ(t[2]->text->character.family, "KozMin");
  EXPECT_EQ(std::count(f.notes.begin(), f.notes.end(), std::string(content::kMissingUnicode)), 1);
  EXPECT_EQ(std::count(f.notes.begin(), f.notes.end(), std::string(encoding::kNonIdentity)), 1);
}

TEST(PdfText, InlineFontsAreKeptApartByTheirDictionary) {
  // Two pages name different inline fonts /F: each page keeps its own.
  PdfWriter w;
  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>");
  w.object(3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F << /Type "
              "/Font /Subtype /Type1 /BaseFont /Courier >> >> >> >>");
  w.object(4, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F << /Type "
              "/Font /Subtype /Type1 /BaseFont /Times-Bold /Encoding << /Differences [65 /Z] >> >> >> "
              ">> >>");
  w.stream(5, "", "BT /F 12 Tf (A) Tj ET");
  w.table(0, "/Size 6 /Root 1 0 R");
  const auto f = imported(w.text);
  const auto t = texts(f.document);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0]->text->character.family, "Courier");
  EXPECT_EQ(t[0]->text->string, "A");
  EXPECT_EQ(t[1]->text->character.family, "Times");
  EXPECT_EQ(t[1]->text->character.style, "Bold");
  EXPECT_EQ(t[1]->text->string, "Z");
}

TEST(PdfText, FontFamiliesNameInstalledOnes) {
  const std::string file = text_page(
      "BT /F1 12 Tf (a) Tj /F2 12 Tf (b) Tj /F2 12 Tf (c) Tj ET",
      "/F1 << /Type /Font /BaseFont /DEJAVU#20SANS >> /F2 << /Type /Font /BaseFont /ABCDEF+Calibri >>");
  VectorImportOptions options;
  options.font_families = std::vector<std::string>{"DejaVu Sans"};
  const auto f = import_bytes(file, options);
  ASSERT_TRUE(f.has_value());
  const auto t = texts(f->document);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0]->text->runs.at(0).style.family, "DejaVu Sans");
  EXPECT_EQ(f->notes, (std::vector<std::string>{
                          "The font \u201cABCDEF+Calibri\u201d isn't installed; text using it was "
                          "imported with a substitute."}));
}

}  // namespace
}  // namespace io::pdf
