// EPS, PostScript and Illustrator files: through the real gs, and through
// fake ones for each way a conversion fails.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "base/app_dirs_testing.hpp"
#include "io/import/table.hpp"
#include "io/pdf/pdf_testing.hpp"
#include "io/pdf/postscript.hpp"

namespace io::import {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEps =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 100\n"
    "1 0 0 setrgbcolor 10 10 100 50 rectfill\n"
    "0 0 1 setrgbcolor 4 setlinewidth newpath 10 90 moveto 190 90 lineto stroke\nshowpage\n";

// Sets an environment variable for the test's length.
struct ScopedEnv {
  std::string name;
  std::optional<std::string> before;
  ScopedEnv(std::string n, std::optional<std::string> value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) before = v;
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  ~ScopedEnv() {
    if (before) {
      ::setenv(name.c_str(), before->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
};

fs::path write(const fs::path& dir, std::string_view name, std::string_view bytes) {
  const fs::path p = dir / name;
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

std::size_t count_paths(const ImportedFile& f) {
  std::size_t n = 0;
  for (const auto& o : f.document.objects) n += o.kind == mqli::MqliObjectKind::Path;
  return n;
}

std::string dos_eps(std::string_view postscript) {
  std::string header(30, '\0');
  header[0] = static_cast<char>(0xC5);
  header[1] = static_cast<char>(0xD0);
  header[2] = static_cast<char>(0xD3);
  header[3] = static_cast<char>(0xC6);
  header[4] = 30;
  const auto length = static_cast<std::uint32_t>(postscript.size());
  for (int i = 0; i < 4; ++i) header[8 + std::size_t(i)] = static_cast<char>(length >> (8 * i));
  return header + std::string(postscript) + "preview bytes";
}

TEST(PdfPostScript, RealGhostscriptConvertsEpsDosEpsAndPostScript) {
  if (!fs::exists("/usr/bin/gs")) GTEST_SKIP() << "gs is not installed";
  base::testing::TempDir dir("mql-eps");
  ScopedEnv gs("MARQUELINE_GS", std::nullopt);
  const std::string ps = "%!PS\n0 0 1 setrgbcolor 100 100 200 150 rectfill showpage\n";
  const fs::path files[] = {write(dir.path, "art.eps", kEps), write(dir.path, "dos.eps", dos_eps(kEps)),
                            write(dir.path, "page.ps", ps), write(dir.path, "old.ai", kEps)};
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.filename().string());
    auto result = import_file(f);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_GE(count_paths(*result), 1u);
  }
  auto eps = import_file(files[0]);
  ASSERT_TRUE(eps.has_value());
  EXPECT_EQ(eps->document.width, 200);  // cropped to the bounding box
  EXPECT_EQ(eps->document.height, 100);
}

TEST(PdfPostScript, IllustratorFilesByTheirFirstBytes) {
  base::testing::TempDir dir("mql-ai");
  io::pdf::testing::PdfWriter w;
  io::pdf::testing::write_pages(w, 1);
  w.table(0, "/Size 4 /Root 1 0 R");
  auto pdf = import_file(write(dir.path, "art.ai", w.text));
  ASSERT_TRUE(pdf.has_value()) << pdf.error();

  // The placeholder page of a file saved without PDF content, its words
  // split over two text objects, in any case and spacing.
  io::pdf::testing::PdfWriter p;
  p.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  p.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  p.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << "
              "/Font << /F << /Type /Font /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >> >>");
  p.stream(4, "", "BT /F 12 Tf (This file was SAVED) Tj ET BT /F 12 Tf (without   PDF\n Content.) Tj ET");
  p.table(0, "/Size 5 /Root 1 0 R");
  const auto placeholder = import_file(write(dir.path, "old.ai", p.text));
  ASSERT_FALSE(placeholder.has_value());
  EXPECT_EQ(placeholder.error(), "\u201cold.ai\u201d: " + std::string(kIllustratorWithoutPdf));

  struct Case {
    std::string bytes;
    std::string error;
  };
  const Case cases[] = {
      {"%!PS but not Adobe", std::string(kNotIllustrator)},
      {"plain text", std::string(kNotIllustrator)},
  };
  for (const Case& c : cases) {
    const auto r = import_file(write(dir.path, "x.ai", c.bytes));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "\u201cx.ai\u201d: " + c.error);
  }
  // A DOS EPS whose section runs past the end keeps its C5 first byte.
  std::string damaged = dos_eps(kEps);
  damaged[8] = static_cast<char>(0xFF);
  damaged[9] = static_cast<char>(0xFF);
  const auto bad = import_file(write(dir.path, "bad.eps", damaged));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "\u201cbad.eps\u201d: " + std::string(kNotPostScript));
  const auto tiny = import_file(write(dir.path, "tiny.eps", "%"));
  ASSERT_FALSE(tiny.has_value());
  EXPECT_EQ(tiny.error(), "\u201ctiny.eps\u201d: " + std::string(kNotPostScript));
}

TEST(PdfPostScript, FakeGhostscriptFailures) {
  base::testing::TempDir dir("mql-gs");
  // Conversions make their folders here, so none left behind shows.
  const fs::path temp = dir.path / "tmp";
  fs::create_directory(temp);
  ScopedEnv tmpdir("TMPDIR", temp.string());
  const auto script = [&](std::string_view name, std::string_view body) {
    const fs::path p = write(dir.path, name, fmt::format("#!/bin/sh\n{}\n", body));
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  };
  const fs::path eps = write(dir.path, "art.eps", kEps);
  struct Case {
    std::optional<std::string> gs;
    std::optional<std::string> path;
    std::string error;
  };
  const Case cases[] = {
      {script("fails", "exit 1"), std::nullopt, std::string(kGhostscriptFailed)},
      {script("silent", "exit 0"), std::nullopt, std::string(kGhostscriptFailed)},
      {script("empty", "for a; do case $a in -sOutputFile=*) : > \"${a#-sOutputFile=}\";; esac; done"),
       std::nullopt, std::string(kGhostscriptFailed)},
      {(dir.path / "no-such-gs").string(), std::nullopt,
       std::string(kGhostscriptNotStarted) + "No such file or directory"},
      {std::nullopt, (dir.path / "empty-bin").string(), std::string(kNoGhostscript)},
  };
  fs::create_directory(dir.path / "empty-bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gs.value_or("none"));
    ScopedEnv gs("MARQUELINE_GS", c.gs);
    std::optional<ScopedEnv> path;
    if (c.path) path.emplace("PATH", *c.path);
    const auto r = import_file(eps);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "\u201cart.eps\u201d: " + c.error);
    EXPECT_TRUE(fs::is_empty(temp));
  }
  // A program that hangs is killed at the limit and its folder removed.
  ScopedEnv gs("MARQUELINE_GS", script("hangs", "sleep 600"));
  const auto hung = convert_with_ghostscript(kEps, {}, std::chrono::milliseconds(500));
  ASSERT_FALSE(hung.has_value());
  EXPECT_EQ(hung.error(), kGhostscriptTimedOut);
  EXPECT_TRUE(fs::is_empty(temp));
}

}  // namespace
}  // namespace io::import
