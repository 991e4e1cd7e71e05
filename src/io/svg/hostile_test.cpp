// Hostile SVG files, each imported as the window imports it in a child
// process of its own: every one is imported or refused with a sentence, in
// bounded memory. Times and peaks are printed, not asserted on time.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "base/testing/sanitized.hpp"
#include "io/import/child_run_testing.hpp"
#include "io/svg/import.hpp"

namespace io::svg {
namespace {

namespace fs = std::filesystem;

using import::testing::ChildRun;

ChildRun import_in_child(const fs::path& file) {
  return import::testing::run_in_child([&] {
    const auto r = import_svg_file(file);
    return r ? fmt::format("imported, {} objects, {} notes", r->document.objects.size(), r->notes.size())
             : r.error();
  });
}

std::string gzip_of(const std::string& data) {
  std::string out(compressBound(uLong(data.size())) + 64, '\0');
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

constexpr std::string_view kHead = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>";

TEST(SvgHostile, EveryFileIsImportedOrRefusedInBoundedMemory) {
  std::string pattern = (fs::temp_directory_path() / "mql-svg-hostile-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  struct Row {
    const char* name;
    const char* file;
    std::function<std::string()> make;
    std::string_view expected;  // a refusal's sentence; empty when imported
    // What the reader takes in: the file, or the text an SVGZ inflates to.
    double read_bytes = 0;
    // A few bytes per element against a file object of about 520 bytes and
    // an element of the tree of about 200: the file model's size, not the
    // reader's. These rows show that time and memory stay linear.
    bool bounded = true;
  };
  std::mt19937_64 random(67);
  const Row rows[] = {
      {"1,025-deep nesting", "deep.svg",
       [] {
         std::string s(kHead);
         for (int i = 0; i < 1025; ++i) s += "<g fill='red'>";
         s += "<rect width='10' height='10'/>";
         for (int i = 0; i < 1025; ++i) s += "</g>";
         return s + "</svg>";
       },
       ""},
      {"a d of 1,000,000 commands", "long-path.svg",
       [] {
         std::string s = std::string(kHead) + "<path d='M0 0";
         for (int i = 0; i < 1'000'000; ++i) {
           s += fmt::format(" C{}.25 {}.5 {}.75 {}.5 {}.5 {}.25", i % 97, i % 89, i % 83, i % 79,
                            i % 73, i % 71);
         }
         return s + "'/></svg>";
       },
       ""},
      {"100,000 attributes", "attributes.svg",
       [] {
         std::string s = std::string(kHead) + "<rect width='5' height='5'";
         for (int i = 0; i < 100'000; ++i) s += fmt::format(" data-attribute-{}='value'", i);
         return s + "/></svg>";
       },
       ""},
      {"50,000 layers with loose shapes between", "between.svg",
       [] {
         std::string s(kHead);
         for (int i = 0; i < 50'000; ++i) {
           s += "<g><rect width='1' height='1'/></g><rect width='2' height='2'/>";
         }
         return s + "</svg>";
       },
       "", 0, false},
      {"1,000,000 empty groups", "groups.svg",
       [] {
         std::string s(kHead);
         for (int i = 0; i < 1'000'000; ++i) s += "<g/>";
         return s + "<rect width='1' height='1'/></svg>";
       },
       "", 0, false},
      {"an SVGZ past 64 MiB", "big.svgz",
       [] {
         std::string text(kHead);
         text += "<!--";
         text.append(kMaxInflatedBytes, 'x');
         return gzip_of(text + "--></svg>");
       },
       kSvgzTooLarge, double(kMaxInflatedBytes + 1)},
      {"10 MB of undefined entities", "entities.svg",
       [] {
         std::string s = std::string(kHead) + "<g>";
         while (s.size() < 10'000'000) s += "&undefined;";
         return s + "<rect width='5' height='5'/></g></svg>";
       },
       ""},
      {"random bytes holding <svg", "random.svg",
       [&] {
         std::string s(4'000'000, '\0');
         for (char& c : s) c = static_cast<char>(random() & 0xff);
         for (std::size_t at = 0; at + 4 < s.size(); at += 1'000'000) s.replace(at, 4, "<svg");
         return s;
       },
       ""},
  };
  std::string table = fmt::format("{:<42} {:>8} {:>9} {:>6} {:>7}  {}\n", "file", "MB read",
                                  "peak+ MB", "ratio", "seconds", "outcome");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path file = dir / row.file;
    {
      std::ofstream out(file, std::ios::binary);
      out << row.make();
      ASSERT_TRUE(out.good());
    }
    const double read = std::max(row.read_bytes, double(fs::file_size(file)));
    const ChildRun r = import_in_child(file);
    fs::remove(file);
    ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    ASSERT_FALSE(r.outcome.empty());
    if (row.expected.empty()) {
      EXPECT_TRUE(r.outcome.starts_with("imported") || r.outcome.find(std::string(kNoSize)) !=
                                                           std::string::npos)
          << r.outcome;
    } else {
      EXPECT_NE(r.outcome.find(std::string(row.expected)), std::string::npos) << r.outcome;
    }
    // A small file's peak is the allocator's and the worker thread's, not
    // the file's: those compare with one mebibyte.
    const double ratio = r.grown_bytes / std::max(read, 1048576.0);
    table += fmt::format("{:<42} {:>8.2f} {:>9.1f} {:>6.2f} {:>7.2f}  {}\n", row.name, read / 1e6,
                         r.grown_bytes / 1e6, ratio, r.seconds, r.outcome.substr(0, 70));
    // A sanitizer's shadow memory and quarantine are not the importer's.
    if (row.bounded && !base::testing::kSanitized) {
      EXPECT_LT(ratio, 8.0);
    }
  }
  std::fputs(table.c_str(), stdout);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace io::svg
