// Hostile PDF files, each read in a child process of its own as the
// importer reads them (the document, its pages, their contents, every
// object and function): each opens or is refused with its sentence, within
// a memory bound; the table of times goes to the output.

#include <zlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "base/app_dirs_testing.hpp"
#include "base/testing/sanitized.hpp"
#include "io/import/runtime.hpp"
#include "io/pdf/document.hpp"
#include "io/pdf/function.hpp"
#include "io/pdf/pdf_testing.hpp"
#include "io/pdf/routines.hpp"
#include "io/picture_testing.hpp"

namespace io::pdf {
namespace {

namespace fs = std::filesystem;
using testing::PdfWriter;

// What the importer would do with the file; a line for the parent.
std::string read_like_the_importer(const fs::path& file) {
  auto bytes = import::read_file_limited(file, 1ull << 30);
  if (!bytes) return bytes.error();
  std::vector<std::string> notes;
  auto doc = document::open(Bytes(bytes->begin(), bytes->end()), notes);
  std::vector<std::uint8_t>().swap(*bytes);
  if (!doc) return doc.error();
  const std::vector<PdfDictionary> pages = doc->pages();
  if (pages.empty()) return std::string(document::kNoReadablePages);
  std::size_t content_bytes = 0;
  for (const PdfDictionary& page : pages) {
    Bytes content;
    const PdfObject contents = doc->resolve(dict_get(page, "Contents"));
    if (contents.kind() == PdfObject::Kind::Array) {
      for (const PdfObject& part : contents.array())
        append_content_stream(*doc, notes, content, part);
    } else {
      append_content_stream(*doc, notes, content, contents);
    }
    content_bytes += content.size();
  }
  std::size_t objects = 0;
  std::size_t outputs = 0;
  for (const std::int32_t n : doc->object_numbers()) {
    const PdfObject v = doc->get_object(n);
    objects += v.is_null() ? 0 : 1;
    if (v.dictionary().contains("FunctionType"))
      outputs += function::evaluate(function::read_function(*doc, v), {0.5}).size();
  }
  std::string line = fmt::format("{} pages, {} objects, {} content bytes, {} outputs", pages.size(),
                                 objects, content_bytes, outputs);
  for (const std::string& n : notes) line += "; " + n;
  return line;
}

TEST(PdfHostile, FilesOpenOrAreRefusedWithinBounds) {
  base::testing::TempDir tmp("mql-pdf-hostile");
  struct Row {
    std::string name;
    std::function<void(std::ofstream&)> write;
    std::string expected;  // the start of the outcome
  };
  const Row rows[] = {
      {"a Flate bomb",
       [](std::ofstream& out) {
         // Two layers: a few hundred bytes that inflate to 200 MiB.
         const std::string bomb =
             testing::deflate_bytes(testing::deflate_bytes(std::string(200u << 20, '\0'), 9), 9);
         PdfWriter w;
         testing::write_pages(w, 1, "/Contents 10 0 R");
         w.stream(10, "/Filter [/FlateDecode /FlateDecode]", bomb);
         w.table(0, "/Size 11 /Root 1 0 R");
         out << w.text;
       },
       "1 pages, 4 objects, 134217729 content bytes, 0 outputs; " +
           std::string(filters::kTooLargeNote)},
      {"one object stream of 100,000 objects",
       [](std::ofstream& out) { out << testing::object_stream_file(100'000); },
       "1 pages, 100003 objects"},
      {"object streams inflating to the limit, read in turn",
       [](std::ofstream& out) {
         // Four streams of two objects each, padded to 200 MiB; the
         // cross-reference stream lists their objects alternately, and the
         // catalog is the last object of the last stream.
         PdfWriter w;
         w.object(1, "<< /MediaBox [0 0 10 10] >>");
         std::string rows;
         auto row = [&](int type, std::uint32_t f2, std::uint32_t f3) {
           rows.push_back(static_cast<char>(type));
           for (int k = 3; k >= 0; --k) rows.push_back(static_cast<char>(f2 >> (8 * k)));
           rows.push_back(static_cast<char>(f3));
         };
         for (int s = 0; s < 4; ++s) {
           const std::string body = fmt::format("{} 0 {} 20 ", 20 + s, 30 + s) +
                                    std::string(10, ' ') + "(first)" + std::string(3, ' ') +
                                    (s == 3 ? "<< /Type /Catalog /Pages 1 0 R >>" : "(second)") +
                                    std::string(200u << 20, ' ');
           w.stream(10 + s, "/Type /ObjStm /N 2 /First 10 /Filter [/FlateDecode /FlateDecode]",
                    testing::deflate_bytes(testing::deflate_bytes(body, 9), 9));
         }
         const std::size_t xref = w.text.size();
         row(1, static_cast<std::uint32_t>(w.offsets[0].second), 0);
         for (int s = 0; s < 4; ++s) row(1, static_cast<std::uint32_t>(w.offsets[1 + s].second), 0);
         for (int round = 0; round < 2; ++round)
           for (int s = 0; s < 4; ++s)
             row(2, static_cast<std::uint32_t>(10 + s), static_cast<std::uint32_t>(round));
         row(1, static_cast<std::uint32_t>(xref), 0);
         w.stream(40, "/Type /XRef /W [1 4 1] /Index [1 1 10 4 20 4 30 4 40 1] /Root 33 0 R", rows);
         w.text += fmt::format("startxref\n{}\n%%EOF\n", xref);
         out << w.text;
       },
       "1 pages"},
      {"a Prev chain of 10,000 sections",
       [](std::ofstream& out) {
         PdfWriter w;
         testing::write_pages(w, 1);
         std::size_t prev = w.table(0, "/Size 4 /Root 1 0 R");
         for (int i = 0; i < 10'000; ++i) {
           const std::size_t at = w.text.size();
           w.text += fmt::format(
               "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 4 /Prev {} >>\n", prev);
           prev = at;
         }
         w.text += fmt::format("startxref\n{}\n%%EOF\n", prev);
         out << w.text;
       },
       "1 pages, 3 objects"},
      {"a page tree of 130 direct levels",
       [](std::ofstream& out) {
         std::string tree;
         for (int level = 0; level < 130; ++level)
           tree += "<< /Type /Pages /Kids [<< /Type /Page >> ";
         for (int level = 0; level < 130; ++level) tree += "] >> ";
         PdfWriter w;
         w.object(1, "<< /Type /Catalog /Pages " + tree + " >>");
         w.table(0, "/Size 2 /Root 1 0 R");
         out << w.text;
       },
       // The parser's container limit cuts the nesting before the walk's.
       "127 pages, 1 objects"},
      {"a page tree of 100,000 kids",
       [](std::ofstream& out) {
         PdfWriter w;
         testing::write_pages(w, 100'000);
         w.table(0, "/Size 100003 /Root 1 0 R");
         out << w.text;
       },
       "100000 pages, 100002 objects"},
      {"400,000 object headers inside one long value",
       [](std::ofstream& out) {
         // Each header's value runs on to the end of the file: read in full
         // for every header, the scan would take hours.
         out << "%PDF-1.7\n";
         for (int i = 0; i < 400'000; ++i) out << i + 1 << " 0 obj << /K ";
       },
       std::string(document::kNoReadablePages)},
      {"a 50 MB file of [",
       [](std::ofstream& out) { out << "%PDF-1.7\n"
                                    << std::string(50'000'000, '['); },
       std::string(document::kNoReadablePages)},
      {"a calculator program of a million operators",
       [](std::ofstream& out) {
         std::string program = "{";
         for (int i = 0; i < 500'000; ++i) program += " 1 add";
         program += " }";
         PdfWriter w;
         testing::write_pages(w, 1);
         w.stream(10, "/FunctionType 4 /Domain [0 1]", program);
         w.table(0, "/Size 11 /Root 1 0 R");
         out << w.text;
       },
       "1 pages, 4 objects, 1 content bytes, 1 outputs"},
  };
  std::string table =
      fmt::format("{:<52} {:>8} {:>8} {:>8}  {}\n", "file", "MB", "peak MiB", "seconds", "outcome");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path file = tmp.path / "hostile.pdf";
    {
      std::ofstream out(file, std::ios::binary);
      row.write(out);
      ASSERT_TRUE(out.good());
    }
    const auto size = static_cast<double>(fs::file_size(file));
    const fs::path outcome_file = tmp.path / "outcome";
    const auto start = std::chrono::steady_clock::now();
    const auto [exited, peak_mib] = import::testing::in_child([&] {
      std::string line;
      try {
        line = read_like_the_importer(file);
      } catch (const std::bad_alloc&) {
        line = "out of memory";
      }
      std::ofstream(outcome_file, std::ios::binary) << line;
      return true;
    });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove(file);
    ASSERT_TRUE(exited);
    std::ifstream in(outcome_file, std::ios::binary);
    const std::string outcome((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(outcome.starts_with(row.expected)) << outcome;
    table += fmt::format("{:<52} {:>8.1f} {:>8} {:>8.2f}  {}\n", row.name, size / 1e6, peak_mib,
                         seconds, outcome.substr(0, 100));
    // A sanitizer's shadow memory and quarantine are not the reader's.
    if (!base::testing::kSanitized) {
      EXPECT_LT(static_cast<double>(peak_mib), (4 * size) / (1024 * 1024) + 256);
    }
  }
  std::fputs(table.c_str(), stdout);
}

}  // namespace
}  // namespace io::pdf
