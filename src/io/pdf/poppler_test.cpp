// PDF pages, text and images held against poppler's tools: fixtures written
// here by Ghostscript, by cairo and by hand, imported, and compared with what
// pdftocairo, pdftotext and pdfimages make of the same files.

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/app_dirs_testing.hpp"
#include "base/process.hpp"
#include "base/testing/test_paths.hpp"
#include "io/pdf/import.hpp"
#include "io/pdf/pdf_testing.hpp"
#include "io/picture.hpp"
#include "base/base64.hpp"
#include "io/svg/drawing_compare_testing.hpp"

namespace io::pdf {
namespace {

namespace fs = std::filesystem;
using io::svg::testing::differing_share;
using io::svg::testing::read_png;
using testing::PdfWriter;

bool tools_present() {
  return fs::exists("/usr/bin/gs") && fs::exists("/usr/bin/pdftocairo") &&
         fs::exists("/usr/bin/pdftotext") && fs::exists("/usr/bin/pdfimages");
}

std::string run_ok(const std::string& program, std::vector<std::string> args) {
  base::process::Command cmd;
  cmd.program = program;
  cmd.args = std::move(args);
  cmd.time_limit = std::chrono::seconds(120);
  const auto r = base::process::run(cmd);
  EXPECT_TRUE(r && r->success()) << program << ": " << (r ? r->err : base::process::message(r.error()));
  return r ? r->out : std::string();
}

fs::path write(const fs::path& dir, std::string_view name, std::string_view bytes) {
  const fs::path p = dir / name;
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

fs::path gs_pdf(const fs::path& dir, std::string_view name, std::string_view postscript) {
  const fs::path ps = write(dir, std::string(name) + ".ps", postscript);
  const fs::path pdf = dir / (std::string(name) + ".pdf");
  run_ok("gs", {"-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite",
                "-sOutputFile=" + pdf.string(), ps.string()});
  return pdf;
}

int page_count(const fs::path& pdf) {
  std::istringstream in(run_ok("pdfinfo", {pdf.string()}));
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Pages:")) return std::stoi(line.substr(6));
  return 0;
}

// The share of pixels that differ between poppler's page of `theirs` and
// our page of `ours`.
double page_difference(const fs::path& ours, const fs::path& theirs, int page) {
  const fs::path dir = ours.parent_path();
  const std::string stem = fmt::format("{}-{}", ours.stem().string(), page);
  const fs::path ref = dir / (stem + "-poppler");
  run_ok("pdftocairo", {"-png", "-cropbox", "-r", "72", "-f", std::to_string(page), "-l", std::to_string(page),
                        "-singlefile", theirs.string(), ref.string()});
  const fs::path mine = dir / (stem + "-ours.png");
  run_ok(std::string(MQL_BINARY_DIR) + "/mql-render",
         {"--page", std::to_string(page), ours.string(), mine.string()});
  const auto a = read_png(ref.string() + ".png");
  const auto b = read_png(mine);
  if (!a || !b) {
    ADD_FAILURE() << stem << ": a picture could not be read";
    return 1;
  }
  if (a->width != b->width || a->height != b->height) {
    ADD_FAILURE() << stem << ": sizes differ: " << a->width << "x" << a->height << " and "
                  << b->width << "x" << b->height;
    return 1;
  }
  return differing_share(*a, *b);
}

constexpr std::string_view kStrokes = R"(%!PS
<< /PageSize [400 400] >> setpagedevice
12 setlinewidth
0 1 2 { /j exch def 0 1 2 { /c exch def
  j setlinejoin c setlinecap 0 0.3 0.8 setrgbcolor
  newpath 40 j 120 mul add 40 c 40 mul add moveto 20 0 rlineto 20 20 rlineto stroke
} for } for
[20 10] 0 setdash 4 setlinewidth 1 0 0 setrgbcolor newpath 20 180 moveto 380 180 lineto stroke
[] 0 setdash
0.2 setgray newpath 200 300 moveto 260 220 lineto 130 270 lineto 270 270 lineto 140 220 lineto closepath eofill
gsave newpath 80 300 40 0 360 arc clip 0 0.6 0 setrgbcolor 40 260 100 100 rectfill grestore
0 0 1 setrgbcolor newpath 300 330 50 0 360 arc fill
showpage
)";

std::string shading_ps(bool swapped) {
  const std::string axial = swapped ? "[350 0 50 0]" : "[50 0 350 0]";
  return fmt::format(R"(%!PS
<< /PageSize [400 400] >> setpagedevice
gsave newpath 50 50 300 100 rectclip
<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords {}
   /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> shfill
grestore
gsave newpath 200 280 100 0 360 arc clip
<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [200 280 0 200 280 100]
   /Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 0.5 0] /N 1 >> >> shfill
grestore
showpage
)",
                     axial);
}

// Spaces and forms written by hand: every colour family, tint functions of
// types 2 and 4, nested forms with matrices, rotations and a crop box.
std::string hand_written() {
  PdfWriter w;
  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 14 0 R] /Count 6 /MediaBox [0 0 300 200] "
              "/Resources << /ColorSpace << /Ix [/Indexed /DeviceRGB 2 <ff000000ff000000ff>] "
              "/Sp [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 1 0] /N 1 >>] "
              "/Sp4 [/Separation /Spot4 /DeviceRGB 12 0 R] "
              "/Dn [/DeviceN [/A /B] /DeviceRGB 13 0 R] "
              "/Lab [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>] >> "
              "/XObject << /F 10 0 R >> /Shading << /Ax 16 0 R /Ra 17 0 R >> >> >>");
  const std::string colours =
      "0.5 g 10 10 40 40 re f 0 0.5 1 rg 60 10 40 40 re f 0 0 1 0 k 110 10 40 40 re f "
      "/Ix cs 2 sc 160 10 40 40 re f /Sp cs 0.7 scn 210 10 40 40 re f "
      "/Sp4 cs 0.5 scn 10 60 40 40 re f /Dn cs 0.2 0.9 scn 60 60 40 40 re f "
      "/Lab cs 60 40 -30 sc 110 60 40 40 re f";
  w.object(3, "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>");
  w.object(4, "<< /Type /Page /Parent 2 0 R /Contents 9 0 R /Rotate 90 >>");
  w.object(5, "<< /Type /Page /Parent 2 0 R /Contents 9 0 R /Rotate 180 >>");
  w.object(6, "<< /Type /Page /Parent 2 0 R /Contents 9 0 R /Rotate 270 >>");
  w.object(7, "<< /Type /Page /Parent 2 0 R /Contents 9 0 R /CropBox [20 30 220 180] >>");
  w.stream(8, "", colours);
  w.stream(9, "", "1 0 0 rg 10 10 100 50 re f 0 0 1 RG 5 w 20 150 m 280 120 l S /F Do");
  w.stream(10, "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [1 0 0 1 150 20] "
               "/Resources << /XObject << /G 11 0 R >> >>",
           "0 0.6 0 rg 0 0 60 60 re f /G Do");
  w.stream(11, "/Type /XObject /Subtype /Form /BBox [0 0 40 40] /Matrix [0.5 0 0 0.5 50 50]",
           "1 0.5 0 rg 0 0 80 80 re f");
  w.stream(12, "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]", "{ dup 0.5 mul exch 1 exch sub 0 }");
  w.stream(13, "/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 0 3 1 roll }");
  w.object(14, "<< /Type /Page /Parent 2 0 R /Contents 15 0 R >>");
  w.stream(15, "", "q 20 20 120 160 re W n /Ax sh Q q 0.5 0 0 0.5 150 50 cm 0 0 280 280 re W n /Ra sh Q");
  w.object(16, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 140 0] /Function << "
               "/FunctionType 2 /Domain [0 1] /C0 [0 0.4 1] /C1 [1 0.8 0] /N 1 >> /Extend [true true] >>");
  w.object(17, "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [140 140 0 140 140 140] /Function << "
               "/FunctionType 2 /Domain [0 1] /C0 [0.1] /C1 [0.9] /N 1 >> /Extend [true true] >>");
  w.table(0, "/Size 18 /Root 1 0 R");
  return w.text;
}

// Written by cairo: curves, dashes and a gradient as cairo emits them.
fs::path cairo_pdf(const fs::path& dir) {
  const fs::path path = dir / "cairo.pdf";
  cairo_surface_t* s = cairo_pdf_surface_create(path.c_str(), 300, 200);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.9, 0.2, 0.1);
  cairo_arc(cr, 80, 100, 50, 0, 6.283185307);
  cairo_fill(cr);
  const double dashes[] = {12, 6};
  cairo_set_dash(cr, dashes, 2, 0);
  cairo_set_line_width(cr, 6);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_source_rgb(cr, 0.1, 0.3, 0.8);
  cairo_move_to(cr, 150, 30);
  cairo_curve_to(cr, 200, 10, 250, 190, 290, 170);
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_pattern_t* g = cairo_pattern_create_linear(160, 0, 280, 0);
  cairo_pattern_add_color_stop_rgb(g, 0, 0, 0.7, 0);
  cairo_pattern_add_color_stop_rgb(g, 1, 1, 1, 0);
  cairo_set_source(cr, g);
  cairo_rectangle(cr, 160, 120, 120, 60);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return path;
}

TEST(PdfPoppler, PagesDrawAsPopplerDrawsThem) {
  if (!tools_present()) GTEST_SKIP() << "Ghostscript or poppler's tools are missing";
  base::testing::TempDir dir("mql-pdf-pages");
  const fs::path files[] = {gs_pdf(dir.path, "strokes", kStrokes),
                            gs_pdf(dir.path, "shadings", shading_ps(false)),
                            write(dir.path, "hand.pdf", hand_written()), cairo_pdf(dir.path)};
  for (const fs::path& file : files) {
    const int pages = page_count(file);
    ASSERT_GE(pages, 1) << file;
    for (int page = 1; page <= pages; ++page) {
      const double share = page_difference(file, file, page);
      // One line per page, for the report.
      std::printf("page %s %d: %.4f of the pixels differ\n", file.filename().c_str(), page, share);
      EXPECT_LE(share, 0.01) << file.filename() << " page " << page;
    }
  }
  // The control: a shading drawn the wrong way round must be seen.
  const fs::path swapped = gs_pdf(dir.path, "swapped", shading_ps(true));
  const double control = page_difference(files[1], swapped, 1);
  std::printf("control (swapped shading): %.4f of the pixels differ\n", control);
  EXPECT_GT(control, 0.01);
}

std::map<std::string, int> word_counts(std::string_view text) {
  std::map<std::string, int> out;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) ++out[w];
  return out;
}

TEST(PdfPoppler, TextWordsAsPdftotextReadsThem) {
  if (!tools_present()) GTEST_SKIP() << "Ghostscript or poppler's tools are missing";
  base::testing::TempDir dir("mql-pdf-text");
  const fs::path standard = gs_pdf(dir.path, "standard", R"(%!PS
/Helvetica-Bold findfont 20 scalefont setfont 50 700 moveto (Bold words here) show
/Times-Italic findfont 14 scalefont setfont 50 650 moveto (An italic line of text) show
/Courier findfont 12 scalefont setfont 50 600 moveto (fixed width: 12345) show
/Times-Roman findfont 12 scalefont setfont 50 550 moveto (quotes, dashes and more) show
showpage
)");
  PdfWriter w;
  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  w.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << "
              "/Font << /W 5 0 R /U 6 0 R /C 8 0 R >> >> >>");
  w.stream(4, "", "BT /W 14 Tf 50 700 Td (ABC caf\xe9) Tj ET BT /U 14 Tf 50 650 Td (\x01\x02\x03\x04) Tj ET "
                  "BT /C 14 Tf 50 600 Td <0001000200030004> Tj ET");
  w.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding "
              "/WinAnsiEncoding /Differences [65 /X /Y /Z] >> >>");
  w.object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /ToUnicode 7 0 R >>");
  w.stream(7, "", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange "
                  "<00> <FF> endcodespacerange 1 beginbfchar <01> <0048> endbfchar 1 beginbfrange "
                  "<02> <03> <0069> endbfrange 1 beginbfrange <04> <04> [<0021>] endbfrange "
                  "endcmap CMapName currentdict /CMap defineresource pop end end");
  w.object(8, "<< /Type /Font /Subtype /Type0 /BaseFont /Fake /Encoding /Identity-H /DescendantFonts "
              "[9 0 R] /ToUnicode 10 0 R >>");
  w.object(9, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Fake /CIDSystemInfo << /Registry "
              "(Adobe) /Ordering (Identity) /Supplement 0 >> /W [0 [500 500 500 500 500]] >>");
  w.stream(10, "", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange "
                   "<0000> <FFFF> endcodespacerange 1 beginbfrange <0001> <0004> <0057> endbfrange "
                   "endcmap CMapName currentdict /CMap defineresource pop end end");
  w.table(0, "/Size 11 /Root 1 0 R");
  const fs::path mapped = write(dir.path, "mapped.pdf", w.text);

  for (const fs::path& file : {standard, mapped}) {
    SCOPED_TRACE(file.filename().string());
    const std::string theirs = run_ok("pdftotext", {"-raw", file.string(), "-"});
    auto ours = import_bytes(std::string(std::istreambuf_iterator<char>(std::ifstream(file, std::ios::binary).rdbuf()), {}), {});
    ASSERT_TRUE(ours.has_value());
    std::string joined;
    for (const auto& o : ours->document.objects)
      if (o.kind == mqli::MqliObjectKind::Text) joined += o.text->string + " ";
    EXPECT_EQ(word_counts(joined), word_counts(theirs));
  }
  // The family and style of each object follow the font names pdffonts lists.
  auto standard_doc = import_bytes(std::string(std::istreambuf_iterator<char>(std::ifstream(standard, std::ios::binary).rdbuf()), {}), {});
  ASSERT_TRUE(standard_doc.has_value());
  const std::string fonts = run_ok("pdffonts", {standard.string()});
  std::vector<std::pair<std::string, std::string>> styles;
  for (const auto& o : standard_doc->document.objects)
    if (o.kind == mqli::MqliObjectKind::Text) styles.emplace_back(o.text->character.family, o.text->character.style);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Helvetica", "Bold"}, {"Times", "Italic"}, {"Courier", "Regular"}, {"Times", "Regular"}};
  EXPECT_EQ(styles, want);
  for (const std::string_view name : {"Helvetica-Bold", "Times-Italic", "Courier", "Times-Roman"})
    EXPECT_NE(fonts.find(name), std::string::npos) << name;
}

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::optional<io::import::RgbaPicture> decode_png(std::string_view bytes) {
  const auto span = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  auto d = io::import::decode_image_with_format(span, io::import::PictureFormat::Png, {});
  if (!d) return std::nullopt;
  return std::move(d->picture);
}

std::string image_object(std::string_view entries, std::string_view data) {
  return fmt::format("<< /Type /XObject /Subtype /Image {} /Length {} >>\nstream\n{}\nendstream",
                     entries, data.size(), data);
}

// Samples that read the same whichever way 16 bits are cut to 8.
std::string samples(std::size_t n, int seed, bool wide) {
  std::string out;
  unsigned v = static_cast<unsigned>(seed) * 2654435761u;
  for (std::size_t i = 0; i < n; ++i) {
    v = v * 1103515245u + 12345u;
    const char b = static_cast<char>((v >> 16) & 0xFF);
    out.push_back(b);
    if (wide) out.push_back(b);
  }
  return out;
}

TEST(PdfPoppler, ImagesAsPdfimagesExtractsThem) {
  if (!tools_present()) GTEST_SKIP() << "Ghostscript or poppler's tools are missing";
  base::testing::TempDir dir("mql-pdf-images");
  const auto jpeg = [&](std::string_view device) {
    const fs::path ps = write(dir.path, "j.ps",
                              "%!PS\n<< /PageSize [16 16] >> setpagedevice 1 0 0 setrgbcolor 0 0 8 16 "
                              "rectfill 0 0 1 setrgbcolor 8 0 8 8 rectfill 0.2 0.8 0.3 setrgbcolor 8 8 8 8 "
                              "rectfill showpage\n");
    const fs::path out = dir.path / (std::string(device) + ".jpg");
    run_ok("gs", {"-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=" + std::string(device), "-r72",
                  "-sOutputFile=" + out.string(), ps.string()});
    return read_bytes(out);
  };
  struct Image {
    std::string name;
    std::string object;
  };
  const std::vector<Image> images = {
      {"gray 1", image_object("/Width 13 /Height 5 /ColorSpace /DeviceGray /BitsPerComponent 1", samples(10, 1, false))},
      {"gray 2", image_object("/Width 7 /Height 5 /ColorSpace /DeviceGray /BitsPerComponent 2", samples(10, 2, false))},
      {"rgb 4", image_object("/Width 5 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 4", samples(32, 3, false))},
      {"rgb 8", image_object("/Width 6 /Height 6 /ColorSpace /DeviceRGB /BitsPerComponent 8", samples(108, 4, false))},
      {"rgb 16", image_object("/Width 4 /Height 3 /ColorSpace /DeviceRGB /BitsPerComponent 16", samples(36, 5, true))},
      {"indexed 4", image_object("/Width 9 /Height 3 /ColorSpace [/Indexed /DeviceRGB 15 <" +
                                     std::string(96, 'a') + ">] /BitsPerComponent 4",
                                 samples(15, 6, false))},
      {"indexed palette", image_object("/Width 4 /Height 4 /ColorSpace [/Indexed /DeviceRGB 3 <ff0000 00ff00 0000ff 808080>] /BitsPerComponent 8",
                                       std::string("\x00\x01\x02\x03\x03\x02\x01\x00\x00\x00\x01\x01\x02\x02\x03\x03", 16))},
      {"decode gray", image_object("/Width 5 /Height 5 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]", samples(25, 7, false))},
      {"cmyk 8", image_object("/Width 3 /Height 3 /ColorSpace /DeviceCMYK /BitsPerComponent 8", samples(36, 8, false))},
      {"smask half", image_object("/Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 30 0 R", samples(192, 9, false))},
      {"dct rgb", image_object("/Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", jpeg("jpeg"))},
      {"dct gray", image_object("/Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", jpeg("jpeggray"))},
      {"stencil", image_object("/Width 11 /Height 4 /ImageMask true", samples(8, 13, false))},
      {"dct cmyk", image_object("/Width 16 /Height 16 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode", jpeg("jpegcmyk"))},
  };
  PdfWriter w;
  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  std::string xobjects, content;
  for (std::size_t i = 0; i < images.size(); ++i) {
    xobjects += fmt::format("/Im{} {} 0 R ", i, 10 + i);
    content += fmt::format("q 40 0 0 40 {} {} cm /Im{} Do Q ", 10 + (i % 10) * 50, 700 - (i / 10) * 60, i);
  }
  content += "q 40 0 0 40 10 500 cm BI /W 3 /H 2 /CS /RGB /BPC 8 ID " + samples(18, 11, false) + " EI Q";
  w.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << " +
                  xobjects + ">> >> >>");
  w.stream(4, "", content);
  for (std::size_t i = 0; i < images.size(); ++i) w.object(static_cast<int>(10 + i), images[i].object);
  w.object(30, image_object("/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8", samples(16, 12, false)));
  w.table(0, "/Size 31 /Root 1 0 R");
  const fs::path file = write(dir.path, "images.pdf", w.text);

  auto ours = import_bytes(w.text, {});
  ASSERT_TRUE(ours.has_value());
  std::vector<const mqli::MqliObject*> placed;
  for (const auto& o : ours->document.objects)
    if (o.kind == mqli::MqliObjectKind::Image) placed.push_back(&o);
  ASSERT_EQ(placed.size(), images.size() + 1);

  run_ok("pdfimages", {"-png", file.string(), (dir.path / "x").string()});
  std::istringstream list(run_ok("pdfimages", {"-list", file.string()}));
  std::vector<std::string> kinds;  // image, smask, stencil, ... in file order
  for (std::string line; std::getline(list, line);) {
    std::istringstream words(line);
    std::string page, num, type;
    if (!(words >> page >> num >> type) || page == "page" || page.starts_with("-")) continue;
    kinds.push_back(type);
  }
  std::size_t extracted = 0;
  for (std::size_t k = 0; k < placed.size(); ++k) {
    while (extracted < kinds.size() && kinds[extracted] != "image" && kinds[extracted] != "stencil") ++extracted;
    ASSERT_LT(extracted, kinds.size());
    const std::string name = k < images.size() ? images[k].name : "inline";
    SCOPED_TRACE(name);
    const auto theirs = decode_png(read_bytes(dir.path / fmt::format("x-{:03}.png", extracted)));
    ++extracted;
    const auto png = base::base64_decode(*placed[k]->image);
    ASSERT_TRUE(png.has_value());
    const auto mine = decode_png(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
    ASSERT_TRUE(theirs && mine);
    ASSERT_EQ(mine->width, theirs->width);
    ASSERT_EQ(mine->height, theirs->height);
    const std::size_t count = std::size_t(mine->width) * mine->height;
    if (name == "stencil") {
      // pdfimages writes the raw bits, a 0 bit (painted) as white.
      for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(mine->pixels[i * 4 + 3] == 255, theirs->pixels[i * 4] == 255) << i;
      continue;
    }
    if (name == "cmyk 8") {
      // Poppler converts CMYK through its own curves; ours is the direct
      // conversion, held against the samples themselves.
      const std::string cmyk = samples(36, 8, false);
      for (std::size_t i = 0; i < count; ++i) {
        const double k = static_cast<std::uint8_t>(cmyk[i * 4 + 3]) / 255.0;
        for (int c = 0; c < 3; ++c) {
          const double v = 1 - std::min(1.0, static_cast<std::uint8_t>(cmyk[i * 4 + std::size_t(c)]) / 255.0 + k);
          EXPECT_EQ(mine->pixels[i * 4 + std::size_t(c)], std::lround(v * 255)) << i;
        }
      }
      continue;
    }
    if (name == "dct cmyk") {
      // Inverted CMYK data read the right way round: red, blue and green blocks.
      const auto near = [&](std::size_t x, std::size_t y, std::array<int, 3> rgb) {
        const std::uint8_t* p = &mine->pixels[(y * mine->width + x) * 4];
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], rgb[std::size_t(c)], 80) << x << "," << y;
      };
      near(3, 3, {255, 0, 0});
      near(12, 12, {0, 0, 255});
      near(12, 3, {51, 204, 77});
      continue;
    }
    std::size_t differ = 0;
    for (std::size_t i = 0; i < count; ++i)
      for (int c = 0; c < 3; ++c) differ += mine->pixels[i * 4 + std::size_t(c)] != theirs->pixels[i * 4 + std::size_t(c)];
    EXPECT_EQ(differ, 0u);
    if (name == "smask half") {
      // The half-size mask scaled up by nearest neighbour.
      const std::string mask = samples(16, 12, false);
      EXPECT_EQ(mine->pixels[3], static_cast<std::uint8_t>(mask[0]));
      EXPECT_EQ(mine->pixels[(7 * 8 + 7) * 4 + 3], static_cast<std::uint8_t>(mask[15]));
    }
  }
}

}  // namespace
}  // namespace io::pdf
