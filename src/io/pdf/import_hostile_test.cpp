// Hostile PDF content, each file imported in a child process of its own:
// the import ends with its notes, in bounded memory.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "io/import/child_run_testing.hpp"
#include "io/pdf/content.hpp"
#include "io/pdf/import.hpp"
#include "io/pdf/pdf_testing.hpp"

namespace io::pdf {
namespace {


// A letter page drawing `content` with `resources`; objects from 5 on.
std::string page(const std::string& content, std::string_view resources,
                 const std::vector<std::string>& objects = {}) {
  return testing::letter_page(content, resources, objects, "", true);
}

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

struct Row {
  std::string name;
  std::string file;
  std::string note;  // expected among the notes; empty for none in particular
};

std::vector<Row> rows() {
  std::vector<Row> out;
  {
    std::string cmap = "beginbfrange ";
    for (int i = 0; i < 100'000; ++i) cmap += "<0000> <FFFF> <0041> ";
    cmap += "endbfrange";
    out.push_back({"cmap of 100,000 full ranges",
                   page("BT /F 12 Tf (ABC) Tj ET", "/Font << /F 5 0 R >>",
                        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
                         fmt::format("<< /Filter /FlateDecode /Length {} >>\nstream\n{}\nendstream",
                                     testing::deflate_bytes(cmap, 9).size(),
                                     testing::deflate_bytes(cmap, 9))}),
                   std::string(encoding::kCmapTooLarge)});
  }
  {
    const std::string pixels = testing::deflate_bytes(std::string(64'000'000, '\x80'), 9);
    out.push_back({"10,000 Do of one 8,000 x 8,000 image",
                   page(repeat("q 100 0 0 100 0 0 cm /Im Do Q\n", 10'000), "/XObject << /Im 5 0 R >>",
                        {fmt::format("<< /Type /XObject /Subtype /Image /Width 8000 /Height 8000 "
                                     "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode "
                                     "/Length {} >>\nstream\n{}\nendstream",
                                     pixels.size(), pixels)}),
                   std::string(content::kImageSize)});
  }
  out.push_back({"forms that loop through each other",
                 page("/A Do", "/XObject << /A 5 0 R >>",
                      {"<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /B 6 0 R >> >> /Length 26 >>\nstream\n/B Do /B Do /B Do /B Do /B Do\nendstream",
                       "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /A 5 0 R >> >> /Length 26 >>\nstream\n/A Do /A Do /A Do /A Do /A Do\nendstream"}),
                 std::string(content::kTooComplex)});
  out.push_back({"20,000,001 operators", page(repeat("n\n", 20'000'001), ""),
                 std::string(content::kTooComplex)});
  out.push_back({"a million tiny paths", page(repeat("0 0 m 1 1 l S\n", 1'000'000), ""),
                 std::string(content::kTooComplex)});
  out.push_back({"100,000 switches between the page and a layer",
                 page(repeat("/OC /L BDC 0 0 m 1 1 l S EMC 0 0 m 2 2 l S\n", 100'000),
                      "/Properties << /L 5 0 R >>", {"<< /Type /OCG /Name (L) >>"}),
                 ""});
  out.push_back({"an array operand of 60,000,000 numbers",
                 page("[" + repeat("0 ", 60'000'000) + "] 0 d 0 0 m 1 1 l S", ""),
                 std::string(content::kOperandTooLong)});
  out.push_back({"q nested 100,000 deep", page(repeat("q ", 100'000) + "0 0 m 1 1 l S", ""),
                 std::string(content::kQDepth)});
  {
    const std::string digits(400, '9');
    out.push_back({"numbers of 400 digits in cm",
                   page(fmt::format("{0} 0 0 {0} {0} {0} cm 0 0 m 1 1 l S {0}.5 0 0 1 0 0 cm 0 0 m 1 1 l S", digits), ""),
                   std::string(content::kOutOfRange)});
  }
  return out;
}

TEST(PdfImportHostile, EachFileEndsInBoundedMemoryWithItsNotes) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    const double file_bytes = static_cast<double>(row.file.size());
    const auto run = io::import::testing::run_in_child([&] {
      auto result = import_bytes(row.file, {});
      if (!result) return "refused: " + result.error();
      std::string line = fmt::format("objects {}", result->document.objects.size());
      for (const std::string& n : result->notes) line += "\n" + n;
      return line;
    });
    ASSERT_TRUE(run.exited()) << run.outcome;
    EXPECT_TRUE(run.outcome.starts_with("objects ")) << run.outcome;
    if (!row.note.empty()) {
      EXPECT_NE(run.outcome.find(row.note), std::string::npos) << run.outcome;
    }
    EXPECT_LT(run.grown_bytes, 4 * file_bytes + 1073741824.0);
    std::printf("hostile %-40s %8.2f s, peak grew %8.1f MiB, file %8.1f KiB\n", row.name.c_str(),
                run.seconds, run.grown_bytes / 1048576.0, file_bytes / 1024.0);
  }
}

}  // namespace
}  // namespace io::pdf
