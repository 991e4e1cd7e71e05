#include "io/pdf/document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "io/pdf/pdf_testing.hpp"

namespace io::pdf::document {
namespace {

using testing::PdfWriter;
using testing::write_pages;
using Notes = std::vector<std::string>;

const Notes kRebuilt = {std::string(kRebuiltNote)};

struct Opened {
  std::expected<PdfDocument, std::string> doc;
  Notes notes;
};

Opened open_text(std::string text) {
  Opened o{std::unexpected(std::string()), {}};
  o.doc = open(std::move(text), o.notes);
  return o;
}

// Each page as "media ...; rotate R" with the values the tree gives.
std::vector<std::string> page_lines(const PdfDocument& doc) {
  std::vector<std::string> out;
  for (const PdfDictionary& p : doc.pages()) {
    std::string box;
    for (const PdfObject& e : doc.resolve(p.get("MediaBox")).array())
      box += fmt::format("{} ", doc.resolve(e).as_number_or(-1));
    out.push_back(fmt::format("{}rotate {} {}", box, doc.resolve(p.get("Rotate")).as_integer_or(0),
                              doc.resolve(p.get("Tag")).bytes()));
  }
  return out;
}

TEST(PdfDocument, OpensAPlainFileThroughItsLastStartxref) {
  PdfWriter w;
  write_pages(w, 2, "/Rotate 90");
  // An earlier, wrong startxref is ignored: only the last counts.
  w.text += "startxref\n999999\n";
  w.table(0, "/Size 5 /Root 1 0 R");
  auto o = open_text(w.text);
  ASSERT_TRUE(o.doc) << o.doc.error();
  EXPECT_TRUE(o.notes.empty());
  EXPECT_EQ(page_lines(*o.doc),
            (std::vector<std::string>{"0 0 612 792 rotate 90 ", "0 0 612 792 rotate 90 "}));
  EXPECT_TRUE(o.doc->catalog().dictionary().get("Type").is_name("Catalog"));
  EXPECT_TRUE(o.doc->get_object(99).is_null());
}

TEST(PdfDocument, IncrementalUpdatesLetTheNewestLocationWin) {
  PdfWriter w;
  write_pages(w, 1, "/Tag (old)");
  w.object(4, "(four, old)");
  const std::size_t first = w.table(0, "/Size 5 /Root 1 0 R");
  // The update: page 3 replaced, object 4 freed in the newer table only.
  const std::size_t from = w.offsets.size();
  w.object(3, "<< /Type /Page /Parent 2 0 R /Tag (new) >>");
  const std::size_t at = w.text.size();
  w.text +=
      fmt::format("xref\n0 1\n0000000000 65535 f \n3 2\n{:010} 00000 n \n0000000000 00001 f \n",
                  w.offsets[from].second);
  w.text += fmt::format("trailer\n<< /Size 5 /Prev {} >>\nstartxref\n{}\n%%EOF\n", first, at);
  auto o = open_text(w.text);
  ASSERT_TRUE(o.doc) << o.doc.error();
  EXPECT_TRUE(o.notes.empty());
  EXPECT_EQ(page_lines(*o.doc), std::vector<std::string>{"0 0 612 792 rotate 0 new"});
  // Free in the newer section does not hide the older in-use entry.
  EXPECT_EQ(o.doc->get_object(4).bytes(), "four, old");
  // The newest trailer's keys win; Root comes from the older one.
  EXPECT_EQ(o.doc->trailer().get("Prev").as_integer_or(-1), static_cast<std::int64_t>(first));
}

TEST(PdfDocument, APrevLoopStopsTheChainWithoutARebuild) {
  PdfWriter w;
  write_pages(w, 1);
  const std::size_t at = w.text.size();
  w.text += "xref\n";
  for (const auto& [n, off] : w.offsets) w.text += fmt::format("{} 1\n{:010} 00000 n \n", n, off);
  w.text +=
      fmt::format("trailer\n<< /Size 4 /Root 1 0 R /Prev {} >>\nstartxref\n{}\n%%EOF\n", at, at);
  auto o = open_text(w.text);
  ASSERT_TRUE(o.doc) << o.doc.error();
  EXPECT_TRUE(o.notes.empty());
  EXPECT_EQ(o.doc->pages().size(), 1u);
}

TEST(PdfDocument, DamagedCrossReferenceDataIsRebuilt) {
  PdfWriter base;
  write_pages(base, 2);
  const std::size_t body_end = base.text.size();
  auto with_table = [&](std::string tail) { return base.text.substr(0, body_end) + tail; };
  PdfWriter good = base;
  good.table(0, "/Size 5 /Root 1 0 R");
  const std::string table = good.text.substr(body_end);
  const struct {
    std::string_view name;
    std::string text;
  } cases[] = {
      {"a wrong startxref",
       with_table(table.substr(0, table.rfind("startxref")) + "startxref\n17\n%%EOF\n")},
      {"startxref past the end",
       with_table(table.substr(0, table.rfind("startxref")) + "startxref\n99999999\n%%EOF\n")},
      {"no startxref", with_table("trailer << /Root 1 0 R >>\n")},
      // The subsection announces more entries than follow: "trailer" is read
      // as an offset and the section has no trailer, so no Root.
      {"a truncated table",
       with_table(fmt::format("xref\n0 9\n{:010} 00000 n \ntrailer\n<< /Root 1 0 R /Size 5 >>\n"
                              "startxref\n{}\n%%EOF\n",
                              good.offsets[0].second, body_end))},
      {"a trailer without Root",
       with_table(
           fmt::format("xref\n1 1\n{:010} 00000 n \ntrailer\n<< /Size 5 >>\nstartxref\n{}\n%%EOF\n",
                       good.offsets[0].second, body_end))},
      {"a section that is neither table nor stream",
       with_table(fmt::format("junk\nstartxref\n{}\n%%EOF\n", body_end))},
  };
  for (const auto& c : cases) {
    auto o = open_text(c.text);
    ASSERT_TRUE(o.doc) << c.name << ": " << o.doc.error();
    EXPECT_EQ(o.notes, kRebuilt) << c.name;
    EXPECT_EQ(o.doc->pages().size(), 2u) << c.name;
  }
}

TEST(PdfDocument, RebuildFindsHeadersAndTheLastDefinition) {
  // Headers with line breaks and without a space before "obj"; a number
  // glued to a word is no header, and neither is "endobj".
  const std::string text =
      "%PDF-1.4\n"
      "1\n0\nobj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] >> endobj\n"
      "5 0obj (glued) endobj\n"
      "3 0 obj << /Type /Page /Tag (first) >> endobj\n"
      "x\n4 0 obj << /Type /Page /Tag (four) >> endobj\n"
      "abc\n120obj << /Type /Page /Tag (bad) >> endobj\n"
      "3 0 obj << /Type /Page /Tag (again) >> endobj\n"
      "trailer << /Root 1 0 R >>\n";
  auto o = open_text(text);
  ASSERT_TRUE(o.doc) << o.doc.error();
  EXPECT_EQ(o.notes, kRebuilt);
  EXPECT_EQ(page_lines(*o.doc), (std::vector<std::string>{"rotate 0 again", "rotate 0 four"}));
  EXPECT_TRUE(o.doc->get_object(120).is_null());
  // "5 0obj" is found as a header, though "0obj" then reads as one keyword.
  EXPECT_EQ(o.doc->object_numbers(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
}

TEST(PdfDocument, RebuildFindsTheCatalogByTypeAndKeepsWhatTheChainRead) {
  // No trailer keyword at all: the catalog with the lower number wins.
  const std::string two_catalogs =
      "%PDF-1.5\n"
      "9 0 obj << /Type /Catalog /Pages 3 0 R /Which 9 >> endobj\n"
      "5 0 obj << /Type /Catalog /Pages 3 0 R /Which 5 >> endobj\n"
      "3 0 obj << /Type /Page >> endobj\n";
  auto o = open_text(two_catalogs);
  ASSERT_TRUE(o.doc) << o.doc.error();
  EXPECT_EQ(o.doc->catalog().dictionary().get("Which").as_integer_or(0), 5);
  EXPECT_EQ(o.doc->pages().size(), 1u);

  // A catalog only inside an object stream, and no trailer: refused.
  const std::string objstm_body = "1 0 << /Type /Catalog /Pages 1 0 R >>";
  const std::string hidden = fmt::format(
      "%PDF-1.5\n2 0 obj << /Type /ObjStm /N 1 /First 4 /Length {} "
      ">>\nstream\n{}\nendstream\nendobj\n",
      objstm_body.size(), objstm_body);
  EXPECT_EQ(open_text(hidden).doc.error(), kNoReadablePages);

  // What a partly read chain put in the trailer is kept over the scan's.
  PdfWriter w;
  write_pages(w, 1);
  w.object(7, "<< /Type /Catalog /Pages 2 0 R /Which 7 >>");
  const std::size_t at = w.text.size();
  // The chain's only section has no Root; the last "trailer" has one.
  w.text += "xref\n0 1\n0000000000 65535 f \ntrailer << /Size 3 /Info 2 0 R >>\n";
  w.text += fmt::format("trailer << /Root 7 0 R /Info 1 0 R >>\nstartxref\n{}\n%%EOF\n", at);
  auto kept = open_text(w.text);
  ASSERT_TRUE(kept.doc) << kept.doc.error();
  EXPECT_EQ(kept.notes, kRebuilt);
  EXPECT_EQ(kept.doc->trailer().get("Info").ref().number, 2);
  EXPECT_EQ(kept.doc->catalog().dictionary().get("Which").as_integer_or(0), 7);
}

TEST(PdfDocument, RefusalsComeWithTheirSentence) {
  PdfWriter w;
  write_pages(w, 1);
  PdfWriter encrypted = w;
  encrypted.table(0, "/Size 4 /Root 1 0 R /Encrypt << /Filter /Standard >>");
  Notes notes = {"earlier"};
  EXPECT_EQ(open(encrypted.text, notes).error(), kPasswordProtected);
  EXPECT_EQ(notes, Notes{"earlier"});  // nothing added on a refusal

  // Encryption is checked before the catalog.
  EXPECT_EQ(open_text("%PDF-1.4\ntrailer << /Encrypt 5 0 R >>\n").doc.error(), kPasswordProtected);
  EXPECT_EQ(open_text("%PDF-1.4\n1 0 obj << /Type /Page >> endobj\n").doc.error(),
            kNoReadablePages);
  EXPECT_EQ(open_text("").doc.error(), kNoReadablePages);
  PdfWriter not_dict = w;
  not_dict.table(0, "/Size 4 /Root 3");
  EXPECT_EQ(open_text(not_dict.text).doc.error(), kNoReadablePages);
}

// A cross-reference stream section over the objects `w` holds, with the
// given W and entries written by `row`.
std::string xref_stream_file(PdfWriter w, std::string_view widths, std::string_view extra,
                             const std::string& rows) {
  const std::size_t at = w.text.size();
  w.stream(90, fmt::format("/Type /XRef /W {} /Root 1 0 R {}", widths, extra), rows);
  w.text += fmt::format("startxref\n{}\n%%EOF\n", at);
  return w.text;
}

std::string be(std::uint64_t v, int width) {
  std::string s;
  for (int k = width - 1; k >= 0; --k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  return s;
}

TEST(PdfDocument, CrossReferenceStreamWidths) {
  PdfWriter w;
  write_pages(w, 1);
  const auto off = [&](int i) { return w.offsets[static_cast<std::size_t>(i)].second; };
  // W [1 2 1], no Index: Size entries from object 0.
  std::string rows = be(0, 1) + be(0, 2) + be(0, 1);
  for (int i = 0; i < 3; ++i) rows += be(1, 1) + be(off(i), 2) + be(0, 1);
  auto a = open_text(xref_stream_file(w, "[1 2 1]", "/Size 4", rows));
  ASSERT_TRUE(a.doc) << a.doc.error();
  EXPECT_TRUE(a.notes.empty());
  EXPECT_EQ(a.doc->pages().size(), 1u);

  // W [0 2 0] with an Index: every entry is type 1; a real width truncates.
  std::string offsets_only;
  for (int i = 0; i < 3; ++i) offsets_only += be(off(i), 2);
  auto b = open_text(xref_stream_file(w, "[0 2.9 0]", "/Index [1 3]", offsets_only));
  ASSERT_TRUE(b.doc) << b.doc.error();
  EXPECT_TRUE(b.notes.empty());
  EXPECT_EQ(b.doc->pages().size(), 1u);

  // Widths past 8 are cut to 8; entries that do not fit end the reading.
  std::string wide;
  for (int i = 0; i < 3; ++i) wide += be(1, 1) + be(off(i), 8) + be(0, 1);
  auto c = open_text(xref_stream_file(w, "[1 12 1]", "/Index [1 3 50 1000]", wide + "x"));
  ASSERT_TRUE(c.doc) << c.doc.error();
  EXPECT_TRUE(c.notes.empty());
  EXPECT_EQ(c.doc->object_numbers(), (std::vector<std::int32_t>{1, 2, 3}));

  // W with fewer than three elements gives no entries: the Root is there
  // but cannot be found.
  EXPECT_EQ(open_text(xref_stream_file(w, "[1 2]", "/Size 4", rows)).doc.error(), kNoReadablePages);
}

TEST(PdfDocument, HybridFileTableEntriesWinOverTheStream) {
  PdfWriter w;
  write_pages(w, 1, "/Tag (table)");
  w.object(3, "<< /Type /Page /Tag (stream) >>");  // only the stream points here
  const std::string objstm_body = "8 0 (only in the stream)";
  w.stream(7, fmt::format("/Type /ObjStm /N 1 /First 4"), objstm_body);
  const std::size_t stm = w.text.size();
  std::string rows;
  rows += be(1, 1) + be(w.offsets[3].second, 4) + be(0, 1);  // object 3, the other copy
  rows += be(1, 1) + be(w.offsets[4].second, 4) + be(0, 1);  // object 7
  rows += be(2, 1) + be(7, 4) + be(0, 1);                    // object 8 in 7
  w.stream(20, "/Type /XRef /W [1 4 1] /Index [3 1 7 2] /Size 21", rows);
  const std::size_t at = w.text.size();
  w.text += "xref\n";
  for (int i = 0; i < 3; ++i)
    w.text += fmt::format("{} 1\n{:010} 00000 n \n", w.offsets[static_cast<std::size_t>(i)].first,
                          w.offsets[static_cast<std::size_t>(i)].second);
  w.text += fmt::format("trailer\n<< /Size 21 /Root 1 0 R /XRefStm {} >>\nstartxref\n{}\n%%EOF\n",
                        stm, at);
  auto o = open_text(w.text);
  ASSERT_TRUE(o.doc) << o.doc.error();
  EXPECT_TRUE(o.notes.empty());
  EXPECT_EQ(page_lines(*o.doc), std::vector<std::string>{"0 0 612 792 rotate 0 table"});
  EXPECT_EQ(o.doc->get_object(8).bytes(), "only in the stream");
}

TEST(PdfDocument, StreamLengthsAreCheckedAgainstEndstream) {
  PdfWriter w;
  write_pages(w, 1);
  w.object(10, "<< /Length 3 >>\nstream\nabcdef\nendstream");              // too short
  w.object(11, "<< /Length 300 >>\nstream\r\nabcdef\r\nendstream");        // too long
  w.object(12, "<< /Length 13 0 R >>\nstream\nabc endstream\nendstream");  // by reference
  w.object(13, "13");
  w.object(14, "<< /Length 14 0 R >>\nstream\nself\nendstream");  // refers to itself
  w.table(0, "/Size 15 /Root 1 0 R");
  auto o = open_text(w.text);
  ASSERT_TRUE(o.doc) << o.doc.error();
  const struct {
    std::int32_t number;
    std::string_view data;
  } cases[] = {{10, "abcdef"}, {11, "abcdef"}, {12, "abc endstream"}, {14, "self"}};
  for (const auto& c : cases) {
    const PdfObject s = o.doc->get_object(c.number);
    ASSERT_EQ(s.kind(), PdfObject::Kind::Stream) << c.number;
    EXPECT_EQ(s.bytes(), c.data) << c.number;
  }
}

TEST(PdfDocument, ObjectStreamsFindObjectsByIndex) {
  PdfWriter w;
  write_pages(w, 1);
  // The header's numbers disagree with the cross-reference stream; the
  // object is found by its index all the same.
  const std::string body = "77 0 99 6 (zero)(one)";
  w.stream(7, "/Type /ObjStm /N 2 /First 10", body);
  // A header cut short: the second offset is missing.
  w.stream(8, "/Type /ObjStm /N 2 /First 4", "5 0 7");
  std::string rows;
  for (int i = 0; i < 3; ++i)
    rows += be(1, 1) + be(w.offsets[static_cast<std::size_t>(i)].second, 4) + be(0, 1);
  rows += be(1, 1) + be(w.offsets[3].second, 4) + be(0, 1);
  rows += be(1, 1) + be(w.offsets[4].second, 4) + be(0, 1);
  rows += be(2, 1) + be(7, 4) + be(0, 1);  // 20: index 0 of 7
  rows += be(2, 1) + be(7, 4) + be(1, 1);  // 21: index 1 of 7
  rows += be(2, 1) + be(7, 4) + be(5, 1);  // 22: past N
  rows += be(2, 1) + be(8, 4) + be(0, 1);  // 23: index 0 of 8
  rows += be(2, 1) + be(8, 4) + be(1, 1);  // 24: its offset is missing
  rows += be(2, 1) + be(3, 4) + be(0, 1);  // 25: in an object that is no stream
  auto o = open_text(xref_stream_file(w, "[1 4 1]", "/Index [1 3 7 2 20 6]", rows));
  ASSERT_TRUE(o.doc) << o.doc.error();
  EXPECT_EQ(o.doc->get_object(20).bytes(), "zero");
  EXPECT_EQ(o.doc->get_object(21).bytes(), "one");
  EXPECT_TRUE(o.doc->get_object(22).is_null());
  EXPECT_EQ(o.doc->get_object(23).as_integer_or(-1), 7);
  EXPECT_TRUE(o.doc->get_object(24).is_null());
  EXPECT_TRUE(o.doc->get_object(25).is_null());
  EXPECT_EQ(o.doc->object_stream_decodes(), 2u);
}

TEST(PdfDocument, ObjectStreamDecodedOnce) {
  constexpr std::int32_t kObjects = 100'000;
  auto o = open_text(testing::object_stream_file(kObjects));
  ASSERT_TRUE(o.doc) << o.doc.error();
  EXPECT_TRUE(o.notes.empty());
  EXPECT_EQ(page_lines(*o.doc), std::vector<std::string>{"0 0 100 200 rotate 0 "});
  for (std::int32_t i = 2; i < kObjects; ++i) {
    const PdfObject v = o.doc->get_object(i + 3);
    ASSERT_EQ(v.dictionary().get("Index").as_integer_or(-1), i);
  }
  EXPECT_EQ(o.doc->object_stream_decodes(), 1u);
}

TEST(PdfDocument, LoopsAndDeepChainsReadAsNull) {
  PdfWriter w;
  write_pages(w, 1);
  w.object(10, "[10 0 R (self)]");
  w.object(11, "[12 0 R]");
  w.object(12, "[11 0 R]");
  // A chain of 100 objects, each an array holding a reference to the next.
  for (int i = 0; i < 100; ++i) w.object(100 + i, fmt::format("<< /Next {} 0 R >>", 101 + i));
  w.object(200, "(end)");
  w.table(0, "/Size 201 /Root 1 0 R");
  auto o = open_text(w.text);
  ASSERT_TRUE(o.doc) << o.doc.error();
  const PdfDocument& d = *o.doc;
  const PdfObject self = d.get_object(10);
  ASSERT_EQ(self.array().size(), 2u);
  EXPECT_TRUE(d.resolve(self.array()[0]).kind() == PdfObject::Kind::Array);
  // Through the cache the reference resolves now; while it was being read it
  // read as null, which a nested resolve shows for a fresh loop.
  EXPECT_TRUE(d.resolve(d.get_object(11).array()[0]).kind() == PdfObject::Kind::Array);
  // Resolving step by step never nests: every link resolves.
  PdfObject cur = d.get_object(100);
  int links = 0;
  while (cur.has_dictionary()) {
    cur = d.resolve(cur.dictionary().get("Next"));
    ++links;
  }
  EXPECT_EQ(links, 100);
  EXPECT_EQ(cur.bytes(), "end");
}

TEST(PdfDocument, ReadsNestPastSixtyFourAsNull) {
  // A chain of streams, each Length a reference to the next object; the
  // last stream's Length is an integer that takes the data past a false
  // "endstream". Read from the head, the last Length is read `chain` deep:
  // cut at 64, the last stream falls back to the search and keeps "ab".
  for (const int chain : {63, 64}) {
    PdfWriter w;
    write_pages(w, 1);
    for (int i = 0; i < chain; ++i)
      w.object(100 + i,
               fmt::format("<< /Length {} 0 R >>\nstream\nab\nendstream x\nendstream", 101 + i));
    w.object(100 + chain, "14");
    w.table(0, fmt::format("/Size {} /Root 1 0 R", 101 + chain));
    auto o = open_text(w.text);
    ASSERT_TRUE(o.doc) << o.doc.error();
    EXPECT_EQ(o.doc->get_object(100).bytes(), "ab");
    EXPECT_EQ(o.doc->get_object(100 + chain - 1).bytes(),
              chain <= kMaxResolveDepth - 1 ? "ab\nendstream x" : "ab")
        << chain;
  }
}

TEST(PdfDocument, PageTreeInheritsAndCutsLoops) {
  PdfWriter w;
  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.object(2,
           "<< /Type /Pages /Rotate 90 /MediaBox [0 0 10 20] /Kids [3 0 R 4 0 R 5 0 R 3 0 R 2 0 R "
           "6 0 R 7 0 R 9 0 R] >>");
  w.object(3, "<< /Type /Page /Rotate 0 /Tag (a) >>");
  w.object(4, "<< /Type /Pages /MediaBox [0 0 30 40] /Kids [4 0 R 8 0 R 3 0 R] >>");
  w.object(5, "<< /Type /Page /Kids [8 0 R] /Tag (c) >>");
  // Not a Pages type, but Kids: an inner node.
  w.object(6, "<< /Type /Template /Kids [<< /Tag (direct) >>] >>");
  w.object(7, "(not a node)");
  w.object(8, "<< /Tag (b) >>");
  w.object(9, "<< /Kids [] >>");
  w.table(0, "/Size 10 /Root 1 0 R");
  auto o = open_text(w.text);
  ASSERT_TRUE(o.doc) << o.doc.error();
  EXPECT_EQ(page_lines(*o.doc), (std::vector<std::string>{
                                    "0 0 10 20 rotate 0 a",
                                    "0 0 30 40 rotate 90 b",
                                    "0 0 10 20 rotate 90 c",
                                    "0 0 10 20 rotate 90 direct",
                                }));
  // The root itself a page.
  PdfWriter single;
  single.object(1, "<< /Type /Catalog /Pages << /MediaBox [0 0 1 2] >> >>");
  single.table(0, "/Size 2 /Root 1 0 R");
  auto s = open_text(single.text);
  ASSERT_TRUE(s.doc);
  EXPECT_EQ(page_lines(*s.doc), std::vector<std::string>{"0 0 1 2 rotate 0 "});
}

TEST(PdfDocument, PageTreeDepthIsCutAt128) {
  // 130 levels of Pages nodes, each holding a direct page and the next
  // level: pages below depth 128 are not listed. (Written directly inside
  // each other, the nodes would meet the parser's container limit first.)
  PdfWriter w;
  w.object(1, "<< /Type /Catalog /Pages 100 0 R >>");
  for (int level = 0; level < 130; ++level)
    w.object(100 + level, fmt::format("<< /Type /Pages /Kids [<< /Tag ({}) >> {} 0 R] >>",
                                      level + 1, 101 + level));
  w.table(0, "/Size 300 /Root 1 0 R");
  auto o = open_text(w.text);
  ASSERT_TRUE(o.doc) << o.doc.error();
  const auto pages = o.doc->pages();
  // The node at depth d holds a page at depth d + 1: levels 0 to 127.
  ASSERT_EQ(pages.size(), 128u);
  EXPECT_EQ(pages.back().get("Tag").bytes(), "128");
}

}  // namespace
}  // namespace io::pdf::document
