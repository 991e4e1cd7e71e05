// The content interpreter and page import on small files written here:
// paths, paints, clips, forms, layers and the limits that bound the work.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "io/import/doc.hpp"
#include "io/pdf/content.hpp"
#include "io/pdf/import.hpp"
#include "io/pdf/pdf_testing.hpp"

namespace io::pdf {
namespace {

using mqli::MqliDocument;
using mqli::MqliObject;
using mqli::MqliObjectKind;
using testing::PdfWriter;

// One letter page drawing `content`; `extra` objects numbered from 5, the
// page's resources given as dictionary entries.
std::string one_page(std::string_view content, std::string_view resources = "",
                     const std::vector<std::string>& extra = {}, std::string_view page_entries = "") {
  return testing::letter_page(content, resources, extra, page_entries);
}

io::import::ImportedFile imported(const std::string& file) {
  auto result = import_bytes(file, {});
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error());
  if (!result) return {};
  return std::move(*result);
}

std::vector<const MqliObject*> named(const MqliDocument& doc, std::string_view name) {
  std::vector<const MqliObject*> out;
  for (const MqliObject& o : doc.objects)
    if (o.name == name) out.push_back(&o);
  return out;
}

const MqliObject* by_id(const MqliDocument& doc, const mqli::Uuid& id) {
  for (const MqliObject& o : doc.objects)
    if (o.id == id) return &o;
  return nullptr;
}

bool has_note(const io::import::ImportedFile& f, std::string_view text) {
  return std::count(f.notes.begin(), f.notes.end(), std::string(text)) == 1;
}

// Contours as "closed:nodes" words, for comparing whole paths at once.
std::string shape_of(const mqli::MqliPath& path) {
  std::string out;
  for (const auto& c : path.contours) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{}:{}", c.closed ? "closed" : "open", c.nodes.size());
  }
  return out;
}

TEST(PdfContent, PathsFromConstructionOperators) {
  struct Case {
    std::string content;
    std::string shape;  // empty: nothing painted
  };
  const Case cases[] = {
      {"0 0 m 10 0 l 10 10 l h f", "closed:3"},
      {"0 0 m 10 0 l 0 0 l f", "closed:2"},
      {"0 0 m 5 5 m 10 10 l S", "open:2"},
      {"10 10 m 10 10 l 20 20 l S", "open:2"},
      {"0 0 m 10 0 l h 20 0 l S", "closed:2 open:2"},
      {"0 0 m 0 0 0 0 0 0 c S", ""},
      {"10 10 l 20 20 l S", "open:2"},  // no current point: the first l starts there
      {"0 0 m 10 10 l f n", "open:2"},  // n after f sees an empty path
      {"10 10 20 20 re f", "closed:4"},
      {"W n 0 0 m 5 5 l S", "open:2"},  // a clip on an empty path makes no group
      // Operators split over nothing but a stream of numbers draw nothing.
      {"1 2 3 4 5 6 7 8", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const auto f = imported(one_page(c.content));
    const auto paths = named(f.document, "Path");
    if (c.shape.empty()) {
      EXPECT_TRUE(paths.empty());
      continue;
    }
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(shape_of(paths[0]->path), c.shape);
    EXPECT_TRUE(named(f.document, "Clip Group").empty());
  }
}

TEST(PdfContent, CoordinatesLandOnThePageWithTheirMatrix) {
  // The unrotated page flips y; cm scales by 2 and moves by (10, -10).
  const auto f = imported(one_page("2 0 0 2 10 10 cm 0 0 m 5 0 l S"));
  const auto paths = named(f.document, "Path");
  ASSERT_EQ(paths.size(), 1u);
  const auto& nodes = paths[0]->path.contours.at(0).nodes;
  EXPECT_EQ(nodes.at(0).anchor, (mqli::Point{10, 782}));
  EXPECT_EQ(nodes.at(1).anchor, (mqli::Point{20, 782}));
  EXPECT_DOUBLE_EQ(paths[0]->stroke->width, 2);

  // 2,000 numbers before m: the last two are the point.
  std::string many;
  for (int i = 0; i < 2000; ++i) many += fmt::format("{} ", i);
  const auto g = imported(one_page(many + "m 0 0 l S"));
  const auto line = named(g.document, "Path");
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0]->path.contours.at(0).nodes.at(0).anchor, (mqli::Point{1998, 792 - 1999}));

  // cm needs exactly six operands.
  const auto h = imported(one_page("1 2 0 0 2 10 10 cm 0 0 m 5 0 l S"));
  EXPECT_EQ(named(h.document, "Path").at(0)->path.contours.at(0).nodes.at(0).anchor,
            (mqli::Point{0, 792}));
}

TEST(PdfContent, CirclesKeepSmoothHandles) {
  const double k = 0.5522847498 * 10;
  const auto f = imported(one_page(fmt::format(
      "10 0 m 10 {0} {0} 10 0 10 c {1} 10 -10 {0} -10 0 c -10 {1} {1} -10 0 -10 c {0} -10 10 {1} "
      "10 0 c h f",
      k, -k)));
  const auto paths = named(f.document, "Path");
  ASSERT_EQ(paths.size(), 1u);
  const auto& contour = paths[0]->path.contours.at(0);
  EXPECT_TRUE(contour.closed);
  ASSERT_EQ(contour.nodes.size(), 4u);
  for (const auto& n : contour.nodes) {
    EXPECT_TRUE(n.in_handle && n.out_handle);
    EXPECT_TRUE(n.smooth);
  }
}

TEST(PdfContent, StrokesFollowTheGraphicsState) {
  const auto f = imported(one_page(
      "q 2 0 0 2 0 0 cm 1 w 1 J 2 j 4 M [3 1 -2] 0 d 0 0 1 RG 0 0 m 10 0 l S Q "
      "q 0.001 0 0 0.001 0 0 cm 0 0 m 10 0 l S Q"));
  const auto paths = named(f.document, "Path");
  ASSERT_EQ(paths.size(), 2u);
  const auto& s = *paths[0]->stroke;
  EXPECT_DOUBLE_EQ(s.width, 2);
  EXPECT_EQ(s.cap, mqli::LineCap::Round);
  EXPECT_EQ(s.join, mqli::LineJoin::Bevel);
  EXPECT_DOUBLE_EQ(s.miter_limit, 4);
  EXPECT_EQ(s.dashes, (std::vector<double>{6, 2, 0}));
  EXPECT_EQ(s.paint.color, (mqli::MqliColor{0, 0, 255, 255}));
  EXPECT_EQ(paths[0]->fill->kind, mqli::PaintKind::None);
  EXPECT_DOUBLE_EQ(paths[1]->stroke->width, 0.01);
}

TEST(PdfContent, ColoursThroughEverySpace) {
  struct Case {
    std::string content;
    mqli::MqliColor fill;
  };
  const std::string resources =
      "/ColorSpace << /Ix [/Indexed /DeviceRGB 1 <ff000000ff00>] "
      "/Sep [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
      "/C1 [1 0 0 0] /N 1 >>] "
      "/Ps [/Separation /Spot /DeviceRGB << /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1] "
      "/Length 13 >>] "
      "/Lab [/Lab << /WhitePoint [0.95 1 1.09] >>] /Gray [/Separation /G /DeviceGray 5 0 R] "
      "/Icc [/ICCBased << /N 3 >>] >>";
  const Case cases[] = {
      {"1 0 0 rg", {255, 0, 0, 255}},
      {"0.5 g", {128, 128, 128, 255}},
      {"1 0 0 0 k", {0, 255, 255, 255}},
      {"0.5 0 0 0.6 k", {0, 102, 102, 255}},
      {"/Ix cs 1 sc", {0, 255, 0, 255}},
      {"/Ix cs 7 sc", {0, 255, 0, 255}},  // past the palette: the highest index
      {"/Sep cs 1 scn", {0, 255, 255, 255}},
      {"/Lab cs 100 0 0 sc", {255, 255, 255, 255}},
      {"/Lab cs 50 0 0 sc", {119, 119, 119, 255}},
      {"/Gray cs 0.25 scn", {64, 64, 64, 255}},  // an unreadable tint passes through
      {"/Icc cs 0 0 1 sc", {0, 0, 255, 255}},
      {"/Missing cs 0 1 0 sc", {0, 255, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const auto f = imported(one_page(c.content + " 0 0 m 10 0 l 10 10 l f", resources,
                                     {"<< /Bogus 1 >>"}));
    const auto paths = named(f.document, "Path");
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0]->fill->color, c.fill);
  }
}

TEST(PdfContent, NotesComeOncePerFile) {
  std::string qs;
  for (int i = 0; i < 1001; ++i) qs += "q ";
  qs += "1 0 0 rg ";
  qs += "Q ";  // matches the 1001st q, which saved nothing: red stays
  qs += "0 0 m 10 0 l 10 10 l f ";
  for (int i = 0; i < 1000; ++i) qs += "Q ";
  qs += "0 0 m 10 0 l 10 10 l f K 0 0 0 1 k 0 0 0 1 K ";
  const auto f = imported(one_page(qs));
  const auto paths = named(f.document, "Path");
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0]->fill->color, (mqli::MqliColor{255, 0, 0, 255}));
  EXPECT_EQ(paths[1]->fill->color, (mqli::MqliColor{0, 0, 0, 255}));
  EXPECT_TRUE(has_note(f, content::kQDepth));
  EXPECT_TRUE(has_note(f, "CMYK colors were converted to RGB directly, without a color profile."));
}

TEST(PdfContent, ExtGStateAlphaBlendAndSoftMask) {
  struct Case {
    std::string state;
    mqli::BlendMode blend;
    double fill_alpha;
    double stroke_alpha;
    bool smask_note;
  };
  const Case cases[] = {
      {"<< /BM /HardLight >>", mqli::BlendMode::Overlay, 1, 1, false},
      {"<< /BM [/Multiply /Screen] >>", mqli::BlendMode::Multiply, 1, 1, false},
      {"<< /BM [] >>", mqli::BlendMode::Normal, 1, 1, false},
      {"<< /ca 0.5 /SMask /None >>", mqli::BlendMode::Normal, 0.5, 1, false},
      {"<< /CA 0.25 /SMask << /S /Luminosity >> >>", mqli::BlendMode::Normal, 1, 0.25, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    const auto f = imported(one_page("/E gs 0 0 m 10 0 l 10 10 l B",
                                     fmt::format("/ExtGState << /E {} >>", c.state)));
    const auto paths = named(f.document, "Path");
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0]->blend_mode, c.blend);
    EXPECT_DOUBLE_EQ(paths[0]->fill->opacity, c.fill_alpha);
    EXPECT_DOUBLE_EQ(paths[0]->stroke->paint.opacity, c.stroke_alpha);
    EXPECT_EQ(has_note(f, content::kSoftMask), c.smask_note);
  }
}

TEST(PdfContent, ClipsAndFormsBecomeClipGroups) {
  // re W n clips what follows until Q; the form's box clips its content.
  const auto f = imported(one_page(
      "q 0 0 50 50 re W n 0 0 m 10 0 l 10 10 l f Q 0 0 m 5 0 l S /F Do", "/XObject << /F 5 0 R >>",
      {"<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Length 17 >>\nstream\n"
       "0 0 m 1 0 l 1 1 l f\nendstream"}));
  const auto groups = named(f.document, "Clip Group");
  ASSERT_EQ(groups.size(), 2u);
  const auto clips = named(f.document, "Clipping Path");
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_TRUE(groups[0]->clip && groups[1]->clip);
  const auto paths = named(f.document, "Path");
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0]->parent, groups[0]->id);
  EXPECT_NE(paths[1]->parent, groups[0]->id);
  EXPECT_EQ(paths[2]->parent, groups[1]->id);
  EXPECT_EQ(clips[1]->parent, groups[1]->id);
  const auto box = io::import::doc::path_bounds(clips[1]->path);
  EXPECT_EQ(box, (io::import::doc::Rect{0, 692, 100, 100}));
}

TEST(PdfContent, NestedFormsStopAtThirteen) {
  // The form draws itself through its own resources.
  const auto f = imported(one_page(
      "/F Do", "/XObject << /F 5 0 R >>",
      {"<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /F 5 0 R "
       ">> >> /Length 27 >>\nstream\n0 0 m 1 0 l 1 1 l f /F Do\nendstream"}));
  EXPECT_EQ(named(f.document, "Clip Group").size(), 13u);
  EXPECT_EQ(named(f.document, "Path").size(), 13u);
  EXPECT_TRUE(has_note(f, content::kFormDepth));
}

TEST(PdfContent, TheOperatorLimitGivesUpOnTheFile) {
  // A form of a million operators drawn 21 times, then a path on page 2.
  std::string body;
  for (int i = 0; i < 1'000'000; ++i) body += "n\n";
  PdfWriter w;
  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.object(2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 /MediaBox [0 0 612 792] >>");
  w.object(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /XObject << /F 5 0 R "
              ">> >> >>");
  std::string page;
  page += "0 0 m 1 0 l 1 1 l f ";
  for (int i = 0; i < 21; ++i) page += "/F Do ";
  w.stream(4, "", page);
  w.stream(5, "/Type /XObject /Subtype /Form", body);
  w.object(6, "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>");
  w.stream(7, "", "0 0 m 1 0 l 1 1 l f");
  w.table(0, "/Size 8 /Root 1 0 R");
  const auto f = imported(w.text);
  EXPECT_EQ(named(f.document, "Path").size(), 1u);
  EXPECT_EQ(named(f.document, "Page 2").size(), 2u);  // its layer and artboard still made
  EXPECT_TRUE(has_note(f, content::kTooComplex));
}

TEST(PdfContent, LongOperandsKeepTheirFirstValues) {
  std::string dash = "[";
  for (int i = 0; i < 70'000; ++i) dash += "1 ";
  const auto f = imported(one_page(dash + "] 0 d [[[[1]]]] 0 0 m 1 1 l S"));
  const auto paths = named(f.document, "Path");
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0]->stroke->dashes.size(), content::kMaxOperandItems);
  EXPECT_TRUE(has_note(f, content::kOperandTooLong));
}

TEST(PdfContent, OutOfRangeCoordinatesAreLeftOut) {
  // Numbers of 400 digits: their products overflow to infinity.
  const std::string huge = "1" + std::string(398, '0') + ".5";
  const auto f = imported(one_page(fmt::format(
      "{0} 0 0 {0} 0 0 cm {0} {0} m 0 0 l S {0} 0 0 1 0 0 cm 0 0 m 1 1 l S 0 0 m 5 5 l W n", huge)));
  EXPECT_TRUE(named(f.document, "Path").empty());
  EXPECT_TRUE(named(f.document, "Clip Group").empty());
  EXPECT_TRUE(has_note(f, content::kOutOfRange));
}

TEST(PdfContent, InlineImagesAreSkippedByTheirLength) {
  // The data holds bytes that read as operators; the length keeps them out.
  struct Case {
    std::string image;
  };
  const Case cases[] = {
      {"BI /W 4 /H 2 /BPC 8 /CS /RGB ID 0 0 m 1 1 l S 9 9 m 8 8 EI"},  // 24 bytes exactly
      {"BI /IM true /W 9 /H 3 ID 1 1 l S EI"},                           // 6 bytes
      {"BI /W 1 /H 1 /F /AHx ID 00 0 0 m 1 1 l S > EI"},                 // filtered: up to EI
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const auto f = imported(one_page(c.image + " 5 5 m 6 6 l S"));
    const auto paths = named(f.document, "Path");
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0]->path.contours.at(0).nodes.at(0).anchor, (mqli::Point{5, 787}));
  }
}

TEST(PdfPages, BoxesRotationAndHeaders) {
  struct Case {
    std::string page_entries;
    double width;
    double height;
  };
  const Case cases[] = {
      {"", 612, 792},
      {"/CropBox [0 0 0 0]", 612, 792},
      {"/CropBox [612 792 0 0]", 612, 792},
      {"/CropBox [10 20 110 220]", 100, 200},
      {"/Rotate 90", 792, 612},
      {"/Rotate -90", 792, 612},
      {"/Rotate 270", 792, 612},
      {"/Rotate 45", 612, 792},
      {"/Rotate 90.9", 792, 612},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_entries);
    const auto f = imported(one_page("", "", {}, c.page_entries));
    EXPECT_EQ(f.document.width, c.width);
    EXPECT_EQ(f.document.height, c.height);
    EXPECT_EQ(named(f.document, "Page 1").size(), 2u);  // layer and artboard frame
    EXPECT_TRUE(f.document.pages.empty());
  }
  // Rotated a quarter: the box's bottom-left corner lands at the origin.
  const auto r = imported(one_page("0 0 m 0 10 l S", "", {}, "/Rotate 90"));
  const auto& nodes = named(r.document, "Path").at(0)->path.contours.at(0).nodes;
  EXPECT_EQ(nodes.at(0).anchor, (mqli::Point{0, 0}));
  EXPECT_EQ(nodes.at(1).anchor, (mqli::Point{10, 0}));

  const std::string file = one_page("");
  EXPECT_TRUE(import_bytes(std::string(1024, 'x') + file, {}).has_value());
  const auto refused = import_bytes(std::string(1025, 'x') + file, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kNotPdf);
  EXPECT_EQ(import_bytes("%PDF", {}).error(), kNotPdf);
}

TEST(PdfPages, ThreePagesAndOptionalContentLayers) {
  PdfWriter w;
  w.object(1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [9 0 R 10 0 R] /D << /OFF "
              "[10 0 R] >> >> >>");
  w.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] /Resources "
              "<< /Properties << /On 9 0 R /Off 10 0 R >> >> >>");
  for (int i = 0; i < 3; ++i) w.object(3 + i, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
  w.stream(6, "",
           "/OC /On BDC 0 0 m 1 0 l 1 1 l f EMC /OC /Off BDC 0 0 m 1 0 l 1 1 l f EMC "
           "/OC /On BDC 0 0 m 1 0 l 1 1 l f EMC 0 0 m 2 0 l S");
  w.object(9, "<< /Type /OCG /Name <FEFF0041> >>");
  w.object(10, "<< /Type /OCG /Name () >>");
  w.table(0, "/Size 11 /Root 1 0 R");
  const auto f = imported(w.text);
  ASSERT_EQ(f.document.pages.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.document.pages[std::size_t(i)].name, fmt::format("Page {}", i + 1));
  EXPECT_EQ(f.document.current_page, f.document.pages[0].id);
  const auto shown = named(f.document, "A");
  const auto hidden = named(f.document, "Layer");
  ASSERT_EQ(shown.size(), 3u);  // one per page
  ASSERT_EQ(hidden.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(shown[std::size_t(i)]->visible);
    EXPECT_FALSE(hidden[std::size_t(i)]->visible);
    EXPECT_EQ(shown[std::size_t(i)]->page, f.document.pages[std::size_t(i)].id);
  }
  // Hidden content stays in its hidden layer; what shows may move into
  // the page's artboard frame when the document is assembled.
  std::size_t in_hidden = 0, in_pages = 0;
  for (const MqliObject* p : named(f.document, "Path")) {
    const MqliObject* up = by_id(f.document, *p->parent);
    while (up && up->parent) up = by_id(f.document, *up->parent);
    ASSERT_NE(up, nullptr);
    if (up->name == "Layer") ++in_hidden;
    if (up->name.starts_with("Page ") || up->name == "A") ++in_pages;
  }
  EXPECT_EQ(in_hidden, 3u);
  EXPECT_EQ(in_pages, 9u);
}

}  // namespace
}  // namespace io::pdf

namespace io::pdf {
namespace {

TEST(PdfShadings, GradientsFromShadingsAndPatterns) {
  const std::string axial =
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << /FunctionType 2 "
      "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> {} >>";
  const std::string radial =
      "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [50 50 0 50 50 25] /Function << "
      "/FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>";
  const std::string mesh = "<< /ShadingType 4 /ColorSpace /DeviceRGB >>";
  const std::string resources =
      "/Shading << /Ax 5 0 R /Half 6 0 R /Rad 7 0 R /Mesh 8 0 R >> /Pattern << /P 9 0 R /P2 10 0 R "
      "/Bad 11 0 R /T 12 0 R /PM 13 0 R >> /ColorSpace << /UP [/Pattern /DeviceRGB] >>";
  const std::vector<std::string> objects = {
      fmt::format(fmt::runtime(axial), ""),
      fmt::format(fmt::runtime(axial), "/Domain [0.5 1]"),
      radial,
      mesh,
      "<< /PatternType 2 /Shading 5 0 R >>",
      "<< /PatternType 2 /Shading 5 0 R /Matrix [2 0 0 2 0 0] >>",
      "<< /PatternType 2 /Shading 5 0 R /Matrix [2 0 0 2 0] >>",
      "<< /PatternType 1 >>",
      "<< /PatternType 2 /Shading 8 0 R >>",
  };
  struct Case {
    std::string content;
    mqli::PaintKind kind;
    mqli::Point start;
    mqli::Point end;
    mqli::MqliColor color;  // of the first stop, or the flat colour
    std::vector<std::string_view> notes;
  };
  // A rectangle of 100 x 50 whose page bounds start at (0, 742).
  const std::string rect = " 0 0 100 50 re f";
  const Case cases[] = {
      {"/Pattern cs /P scn" + rect, mqli::PaintKind::Linear, {0, 1}, {1, 1}, {255, 0, 0, 255}, {}},
      {"/Pattern cs /P2 scn" + rect, mqli::PaintKind::Linear, {0, 1}, {2, 1}, {255, 0, 0, 255}, {}},
      {"/Pattern cs /Bad scn" + rect, mqli::PaintKind::Linear, {0, 1}, {1, 1}, {255, 0, 0, 255}, {}},
      {"/Pattern cs /Nope scn" + rect, mqli::PaintKind::Solid, {0, 0.5}, {1, 0.5},
       content::kPatternGrey, {content::kTilingPattern}},
      {"/UP cs 0 0 1 /T scn" + rect, mqli::PaintKind::Solid, {0, 0.5}, {1, 0.5}, {0, 0, 255, 255},
       {content::kTilingPattern}},
      {"/Pattern cs /PM scn" + rect, mqli::PaintKind::Solid, {0, 0.5}, {1, 0.5},
       content::kPatternGrey, {content::kMeshShading}},
      // A line has no height: gradients need positive bounds.
      {"/Pattern CS /P SCN 0 0 m 100 0 l S", mqli::PaintKind::Solid, {0, 0.5}, {1, 0.5},
       content::kPatternGrey, {}},
      {"0 0 100 50 re W n /Ax sh", mqli::PaintKind::Linear, {0, 1}, {1, 1}, {255, 0, 0, 255}, {}},
      {"0 0 100 50 re W n /Rad sh", mqli::PaintKind::Radial, {0.5, 0}, {0.75, 0}, {0, 0, 0, 255},
       {}},
      {"/Mesh sh", mqli::PaintKind::None, {}, {}, {}, {content::kMeshShading}},
      {"0 0 1 1 re W n 5 5 1 1 re W n /Ax sh", mqli::PaintKind::None, {}, {}, {},
       {content::kUnboundedShading}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const auto f = imported(one_page(c.content, resources, objects));
    std::vector<const MqliObject*> drawn = named(f.document, "Path");
    for (const MqliObject* o : named(f.document, "Shading")) drawn.push_back(o);
    for (std::string_view n : c.notes) EXPECT_TRUE(has_note(f, n)) << n;
    if (c.notes.empty()) {
      EXPECT_TRUE(f.notes.empty());
    }
    if (c.kind == mqli::PaintKind::None) {
      EXPECT_TRUE(drawn.empty());
      continue;
    }
    ASSERT_EQ(drawn.size(), 1u);
    const mqli::MqliPaint& paint =
        drawn[0]->fill->kind != mqli::PaintKind::None ? *drawn[0]->fill : drawn[0]->stroke->paint;
    EXPECT_EQ(paint.kind, c.kind);
    EXPECT_EQ(paint.color, c.color);
    if (c.kind == mqli::PaintKind::Solid) continue;
    EXPECT_NEAR(paint.start.x, c.start.x, 1e-9);
    EXPECT_NEAR(paint.start.y, c.start.y, 1e-9);
    EXPECT_NEAR(paint.end.x, c.end.x, 1e-9);
    EXPECT_NEAR(paint.end.y, c.end.y, 1e-9);
    ASSERT_EQ(paint.stops.size(), 17u);
    EXPECT_EQ(paint.stops[8].offset, 0.5);
  }
  // Domain [0.5 1] samples the second half of the function.
  const auto half = imported(one_page("0 0 100 50 re W n /Half sh", resources, objects));
  const auto& stops = named(half.document, "Shading").at(0)->fill->stops;
  EXPECT_EQ(stops.front().color, (mqli::MqliColor{128, 0, 128, 255}));
  EXPECT_EQ(stops.back().color, (mqli::MqliColor{0, 0, 255, 255}));
}

}  // namespace
}  // namespace io::pdf
