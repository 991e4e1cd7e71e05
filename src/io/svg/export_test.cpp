// The SVG writer: text forms, structure, refusals and hostile values.

#include "io/svg/export.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/process.hpp"
#include "io/import/doc.hpp"
#include "io/svg/xml.hpp"

namespace io::svg::exporting {
namespace {

namespace doc = import::doc;
using mqli::MqliColor;
using mqli::MqliObjectKind;
using mqli::MqliPaint;

// Answers nothing, so every fallback of the writer is taken.
class NoServices final : public SvgExportServices {
 public:
  std::optional<mqli::MqliPath> outline_stroke(const mqli::MqliPath&,
                                               const mqli::MqliStroke&) override {
    return std::nullopt;
  }
  std::optional<std::vector<SvgTextLine>> layout_text(const MqliObject&, const Rect&) override {
    return std::nullopt;
  }
  std::optional<std::vector<SvgGlyphGroup>> text_outlines(const MqliObject&) override {
    return std::nullopt;
  }
  int font_weight(const mqli::MqliCharStyle&) override { return 400; }
};

MqliDocument empty_doc(double w, double h) {
  MqliDocument d;
  d.width = w;
  d.height = h;
  return d;
}

MqliObject square(double x, double y, double size, std::string_view name) {
  MqliObject o = doc::new_object(MqliObjectKind::Path);
  o.name = std::string(name);
  mqli::MqliContour c;
  c.closed = true;
  for (auto p : {mqli::Point{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}}) {
    mqli::MqliPathNode n;
    n.anchor = p;
    c.nodes.push_back(n);
  }
  o.path.contours = {c};
  *o.fill = MqliPaint::solid({255, 0, 0, 255});
  o.stroke->width = 0;
  return o;
}

std::string write(const MqliDocument& d, SvgExportOptions options = {}) {
  NoServices services;
  auto r = write_document(d, options, services);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r.value_or("");
}

TEST(SvgExport, NumberFormat) {
  const struct {
    double value;
    const char* text;
  } kCases[] = {{2, "2"},         {0.5, "0.5"},     {1.0 / 3, "0.333"}, {-0.0004, "0"},
                {1e21, "1000000000000000000000"}, {100.25, "100.25"},  {99.99951, "100"},
                {-0.0001, "0"},   {2.0004, "2"},    {-1.5, "-1.5"},     {0.0005, "0.001"},
                {1280, "1280"},   {std::nan(""), "0"}};
  for (const auto& c : kCases) EXPECT_EQ(format_number(c.value), c.text) << c.value;
  EXPECT_EQ(format_matrix({1, 0, 0, 1, 10.5, -3}), "matrix(1 0 0 1 10.5 -3)");
}

TEST(SvgExport, EscapingKeepsValuesInsideTheirQuotes) {
  EXPECT_EQ(escape_text("a&b<c>\"d'\te\nf\rg\x01h", true), "a&amp;b&lt;c&gt;&quot;d'&#9;e&#10;f&#13;gh");
  EXPECT_EQ(escape_text("a&b<c>\"d'\te\nf\x1f", false), "a&amp;b&lt;c&gt;&quot;d'\te\nf");
}

TEST(SvgExport, HostilePictureTextAddsNoMarkup) {
  // A picture and names carrying quotes and angle brackets, as a hand-made
  // file could hold them.
  MqliDocument d = empty_doc(100, 100);
  MqliObject image = doc::new_object(MqliObjectKind::Image);
  image.image = R"x(iVBOR" onload="alert(1)"/><script>x</script><x y=")x";
  image.name = R"x(n"/><script>)x";
  d.objects.push_back(image);
  const std::string svg = write(d);
  EXPECT_EQ(svg.find("<script"), std::string::npos) << svg;
  EXPECT_EQ(svg.find("onload=\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("&quot; onload=&quot;"), std::string::npos) << svg;
  const auto parsed = xml::tokenize(svg);
  EXPECT_TRUE(parsed.well_formed);
}

TEST(SvgExport, EmptyPageIsTheRootAlone) {
  EXPECT_EQ(write(empty_doc(1280, 800)),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><svg xmlns=\"http://www.w3.org/2000/svg\" "
            "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
            "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" version=\"1.1\" "
            "width=\"1280\" height=\"800\" viewBox=\"0 0 1280 800\"/>\n");
}

TEST(SvgExport, BackgroundRectangle) {
  const struct {
    bool option;
    std::uint8_t alpha;
    const char* expected;  // nullptr: no rectangle
  } kCases[] = {
      {true, 255, "\n <rect width=\"10\" height=\"20\" fill=\"#ffffff\"/>\n</svg>"},
      {true, 128, "\n <rect width=\"10\" height=\"20\" fill=\"#ffffff\" fill-opacity=\"0.502\"/>"},
      {true, 0, nullptr},
      {false, 255, nullptr},
  };
  for (const auto& c : kCases) {
    MqliDocument d = empty_doc(10, 20);
    d.background = {255, 255, 255, c.alpha};
    const std::string svg = write(d, {.outline_text = false, .background = c.option});
    if (c.expected) {
      EXPECT_NE(svg.find(c.expected), std::string::npos) << svg;
    } else {
      EXPECT_EQ(svg.find("<rect"), std::string::npos) << svg;
    }
  }
}

TEST(SvgExport, LayersGroupsAndGeneratedIdsInOrder) {
  MqliDocument d = empty_doc(100, 100);
  MqliObject layer = doc::new_layer("Back & front", 0);
  d.objects.push_back(layer);
  MqliObject clip = doc::new_object(MqliObjectKind::Group);
  clip.clip = true;
  doc::insert_object(d, clip, layer.id);
  doc::insert_object(d, square(0, 0, 10, "shape"), clip.id);
  MqliObject inner = square(2, 2, 4, "1 star");
  *inner.fill = MqliPaint{};
  inner.fill->kind = mqli::PaintKind::Linear;
  inner.fill->stops = {{0, {0, 0, 0, 255}, {}}, {1.5, {255, 255, 255, 128}, {}}};
  doc::insert_object(d, inner, clip.id);
  MqliObject masked = doc::new_object(MqliObjectKind::Group);
  masked.mask = mqli::MqliMask{.clip = false, .inverted = false, .extras = {}};
  doc::insert_object(d, masked, layer.id);
  doc::insert_object(d, square(0, 0, 5, "m"), masked.id);  // the first child masks
  doc::insert_object(d, square(0, 0, 10, "shape"), masked.id);

  const std::string svg = write(d);
  const auto at = [&](std::string_view s) { return svg.find(s); };
  EXPECT_NE(at("<clipPath id=\"clip1\">"), std::string::npos) << svg;
  EXPECT_NE(at("<linearGradient id=\"gradient2\""), std::string::npos) << svg;
  EXPECT_NE(at("<mask id=\"mask3\" maskUnits=\"userSpaceOnUse\" x=\"-20\" y=\"-20\" width=\"45\" "
               "height=\"45\">"),
            std::string::npos)
      << svg;
  EXPECT_NE(at("<g id=\"Back___front\" data-name=\"Back &amp; front\" "
               "inkscape:groupmode=\"layer\" inkscape:label=\"Back &amp; front\">"),
            std::string::npos)
      << svg;
  EXPECT_NE(at("<g clip-path=\"url(#clip1)\">"), std::string::npos) << svg;
  EXPECT_NE(at("id=\"_1_star\""), std::string::npos) << svg;
  // The clipping shape itself is not drawn; the masked group's shape is.
  EXPECT_EQ(svg.find("id=\"shape\"", at("id=\"shape\"") + 1), std::string::npos) << svg;
  EXPECT_NE(at("<path id=\"shape\" data-name=\"shape\" d=\"M0 0 L10 0 L10 10 L0 10 Z\" "
               "fill=\"#ff0000\"/>"),
            std::string::npos)
      << svg;
  EXPECT_NE(at("<stop offset=\"1\" stop-color=\"#ffffff\" stop-opacity=\"0.502\"/>"),
            std::string::npos)
      << svg;
  EXPECT_TRUE(xml::tokenize(svg).well_formed);
}

TEST(SvgExport, Refusals) {
  MqliDocument frames = empty_doc(100, 100);
  frames.artboards_listed = true;
  MqliObject layer = doc::new_layer("Layer 1", 0);
  frames.objects.push_back(layer);
  EXPECT_EQ(NoServices{}.font_weight({}), 400);
  {
    NoServices s;
    EXPECT_EQ(write_document(frames, {}, s).error(), kNothingToExport);
  }
  MqliObject frame = doc::new_frame(0, 0, 50, 40, "Card");
  frame.exported = false;
  doc::insert_object(frames, frame, layer.id);
  {
    NoServices s;
    EXPECT_EQ(write_document(frames, {}, s).error(), kNoFrameExported);
  }
  MqliObject second = doc::new_frame(100, 0, 30, 20, "Second");
  doc::insert_object(frames, second, layer.id);
  const std::string svg = write(frames);
  EXPECT_NE(svg.find("width=\"30\" height=\"20\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("data-name=\"Second\""), std::string::npos) << svg;
  EXPECT_EQ(svg.find("data-name=\"Card\""), std::string::npos) << svg;

  MqliDocument boards = empty_doc(100, 100);
  boards.artboards = {doc::new_artboard("A", 0, 0, 10, 10, std::nullopt)};
  boards.artboards.front().exported = false;
  {
    NoServices s;
    EXPECT_EQ(write_document(boards, {}, s).error(), kNoArtboardExported);
  }
}

TEST(SvgExport, PaintAttributes) {
  MqliDocument d = empty_doc(200, 100);
  MqliObject o = square(0, 0, 10, "");
  *o.fill = MqliPaint::solid({255, 0, 0, 128});
  o.stroke->width = 2;
  o.stroke->join = mqli::LineJoin::Round;
  o.stroke->cap = mqli::LineCap::Square;
  o.stroke->dashes = {4, 2.5};
  d.objects.push_back(o);
  MqliObject r = square(0, 0, 200, "");
  r.path.contours.front().nodes[2].anchor = {200, 100};
  r.path.contours.front().nodes[3].anchor = {0, 100};
  *r.fill = MqliPaint{};
  r.fill->kind = mqli::PaintKind::Radial;
  r.fill->start = {0.5, 0.5};
  r.fill->end = {1, 0.5};
  r.fill->stops = {{0, {0, 0, 0, 255}, {}}};
  d.objects.push_back(r);
  const std::string svg = write(d);
  EXPECT_NE(svg.find("fill=\"#ff0000\" fill-opacity=\"0.502\" stroke=\"#000000\" "
                     "stroke-width=\"2\" stroke-linecap=\"square\" stroke-linejoin=\"round\" "
                     "stroke-dasharray=\"4 2.5\""),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find("cx=\"100\" cy=\"50\" r=\"100\""), std::string::npos) << svg;
}

TEST(SvgExport, SeveralPaintsBecomeLayers) {
  MqliDocument d = empty_doc(100, 100);
  MqliObject o = square(0, 0, 10, "Box");
  o.more_fills = {MqliPaint::solid({0, 0, 255, 255})};
  o.stroke->width = 1;
  d.objects.push_back(o);
  const std::string svg = write(d);
  EXPECT_NE(svg.find("<g id=\"Box\" data-name=\"Box\">\n"
                     "  <path id=\"Box_2\" data-name=\"Box\" d=\"M0 0 L10 0 L10 10 L0 10 Z\" "
                     "fill=\"#ff0000\"/>\n"
                     "  <path id=\"Box_3\" data-name=\"Box\" d=\"M0 0 L10 0 L10 10 L0 10 Z\" "
                     "fill=\"#0000ff\"/>\n"
                     "  <path id=\"Box_4\" data-name=\"Box\" d=\"M0 0 L10 0 L10 10 L0 10 Z\" "
                     "fill=\"none\" stroke=\"#000000\" stroke-width=\"1\" "
                     "stroke-miterlimit=\"10\"/>\n"
                     " </g>"),
            std::string::npos)
      << svg;
}

TEST(SvgExport, TextLinesAndRuns) {
  MqliDocument d = empty_doc(100, 100);
  MqliObject t = doc::new_object(MqliObjectKind::Text);
  t.text->string = "Hello <world>\nsecond";
  t.text->character.size = 10;
  mqli::MqliRun run;
  run.start = 6;
  run.length = 7;
  run.style = t.text->character;
  run.style.underline = true;
  t.text->runs = {run};
  t.transform = {1, 0, 0, 1, 110, 20};
  // Thousandths of an em; a line's first character takes none.
  t.text->kerns = {{1, 100}, {14, 70}, {15, 50}};
  *t.fill = MqliPaint::solid({0, 0, 0, 255});
  t.stroke->width = 0;
  d.objects.push_back(t);
  const std::string svg = write(d);
  EXPECT_NE(svg.find("<tspan x=\"0\" y=\"0\" dx=\"0 1 0 0 0 0 0 0 0 0 0 0 0\">"), std::string::npos)
      << svg;
  EXPECT_NE(svg.find("<tspan x=\"0\" y=\"12\" dx=\"0 0.5 0 0 0 0\">"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">Hello <tspan text-decoration=\"underline\">"
                     "&lt;world&gt;</tspan></tspan>\n  <tspan x=\"0\" y=\"12\" "),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find("transform=\"matrix(1 0 0 1 110 20)\""), std::string::npos) << svg;
}

TEST(SvgExport, WellFormedForXmllint) {
  MqliDocument d = empty_doc(100, 100);
  MqliObject layer = doc::new_layer("L \"1\"", 0);
  d.objects.push_back(layer);
  doc::insert_object(d, square(0, 0, 10, "a<b"), layer.id);
  MqliObject t = doc::new_object(MqliObjectKind::Text);
  t.text->string = "x & y\x02";
  doc::insert_object(d, t, layer.id);
  doc::insert_object(d, doc::new_frame(5, 5, 20, 20, "F"), layer.id);
  const std::string svg = write(d);
  std::string pattern =
      (std::filesystem::temp_directory_path() / "mql-svg-export-XXXXXX").string();
  const std::filesystem::path dir = mkdtemp(pattern.data());
  const auto file = dir / "out.svg";
  std::ofstream(file, std::ios::binary) << svg;
  base::process::Command cmd;
  cmd.program = "xmllint";
  cmd.args = {"--noout", "--nonet", file.string()};
  cmd.time_limit = std::chrono::seconds(30);
  const auto r = base::process::run(cmd);
  ASSERT_TRUE(r) << "xmllint (libxml2-utils) is not installed";
  EXPECT_TRUE(r->success()) << svg;
  std::filesystem::remove_all(dir);
}

TEST(SvgExport, SharedIdsCannotMultiplyTheOutput) {
  // Each level holds two objects of one id, each the parent of the next
  // level's two: followed by id, the tree would double at every level.
  MqliDocument d = empty_doc(10, 10);
  MqliObject layer = doc::new_layer("L", 0);
  d.objects.push_back(layer);
  mqli::Uuid parent = layer.id;
  for (int level = 0; level < 60; ++level) {
    MqliObject g = doc::new_object(MqliObjectKind::Group);
    g.parent = parent;
    d.objects.push_back(g);
    d.objects.push_back(g);
    parent = g.id;
  }
  MqliObject leaf = square(0, 0, 1, "leaf");
  leaf.parent = parent;
  d.objects.push_back(leaf);
  const std::string svg = write(d);
  EXPECT_LT(svg.size(), 20000u);
  EXPECT_TRUE(xml::tokenize(svg).well_formed);
}

// Weights from a service that knows bold faces.
class BoldServices final : public SvgExportServices {
 public:
  std::optional<mqli::MqliPath> outline_stroke(const mqli::MqliPath&,
                                               const mqli::MqliStroke&) override {
    return std::nullopt;
  }
  std::optional<std::vector<SvgTextLine>> layout_text(const MqliObject&, const Rect&) override {
    return std::nullopt;
  }
  std::optional<std::vector<SvgGlyphGroup>> text_outlines(const MqliObject&) override {
    return std::nullopt;
  }
  int font_weight(const mqli::MqliCharStyle& s) override { return s.style == "Bold" ? 700 : 400; }
};

TEST(SvgExport, RunStylesAndTextOnAPath) {
  MqliDocument d = empty_doc(100, 100);
  MqliObject t = doc::new_object(MqliObjectKind::Text);
  t.text->string = "abcdef";
  t.text->character.underline = true;
  mqli::MqliRun bold{0, 2, t.text->character};
  bold.style.style = "Bold";
  mqli::MqliRun plain{2, 2, t.text->character};
  plain.style.underline = false;
  plain.style.baselineShift = 3;
  mqli::MqliRun same{4, 2, t.text->character};
  t.text->runs = {bold, plain, same};
  *t.fill = MqliPaint::solid({0, 0, 0, 255});
  t.stroke->width = 0;
  d.objects.push_back(t);
  MqliObject on = t;
  on.id = doc::new_object(MqliObjectKind::Text).id;
  on.text->runs.clear();
  on.text->onPath = mqli::MqliTextOnPath{};
  on.text->onPath->path.contours.resize(1);
  on.text->onPath->path.contours[0].nodes.resize(2);
  on.text->onPath->path.contours[0].nodes[1].anchor = {100, 0};
  on.text->onPath->start = 0.25;
  on.text->onPath->flipped = true;
  d.objects.push_back(on);
  BoldServices services;
  const auto svg = write_document(d, {}, services);
  ASSERT_TRUE(svg);
  EXPECT_NE(svg->find("<tspan x=\"0\" y=\"0\"><tspan font-weight=\"700\">ab</tspan>"
                      "<tspan text-decoration=\"none\" baseline-shift=\"3\">cd</tspan>ef</tspan>"),
            std::string::npos)
      << *svg;
  EXPECT_NE(svg->find("<path id=\"textPath1\" d=\"M100 0 L0 0\"/>"), std::string::npos) << *svg;
  EXPECT_NE(svg->find("<textPath href=\"#textPath1\" startOffset=\"75%\">abcdef</textPath>"),
            std::string::npos)
      << *svg;
}

TEST(SvgExport, TextOnAPathKeepsItsRunsAndKerning) {
  MqliDocument d = empty_doc(100, 100);
  MqliObject on = doc::new_object(MqliObjectKind::Text);
  on.text->string = "ab\ncd\u00ADef";
  on.text->character.size = 20;
  mqli::MqliRun bold{0, 2, on.text->character};
  bold.style.style = "Bold";
  mqli::MqliRun big{6, 2, on.text->character};
  big.style.size = 40;
  on.text->runs = {bold, big};
  // Thousandths of an em of the size at that position: 10 and 20 units.
  on.text->kerns = {{4, 500}, {7, 500}};
  on.text->onPath = mqli::MqliTextOnPath{};
  on.text->onPath->path.contours.resize(1);
  on.text->onPath->path.contours[0].nodes.resize(2);
  on.text->onPath->path.contours[0].nodes[1].anchor = {100, 0};
  *on.fill = MqliPaint::solid({0, 0, 0, 255});
  on.stroke->width = 0;
  d.objects.push_back(on);
  BoldServices services;
  const auto svg = write_document(d, {}, services);
  ASSERT_TRUE(svg);
  // The line feed and the soft hyphen write nothing and take no dx.
  EXPECT_NE(svg->find("<textPath href=\"#textPath1\" startOffset=\"0%\" dx=\"0 0 0 10 0 20\">"
                      "<tspan font-weight=\"700\">ab</tspan>cd<tspan font-size=\"40\">ef</tspan>"
                      "</textPath>"),
            std::string::npos)
      << *svg;
  EXPECT_TRUE(xml::tokenize(*svg).well_formed);
}

TEST(SvgExport, NameIdsTakeTheFirstFreeSuffix) {
  MqliDocument d = empty_doc(10, 10);
  for (const char* name : {"A_2", "A", "A", " A ", "1a", "\u00e9t\u00e9 \u2019x"}) {
    d.objects.push_back(square(0, 0, 1, name));
  }
  const std::string svg = write(d);
  std::vector<std::string> ids;
  for (std::size_t at = svg.find(" id=\""); at != std::string::npos; at = svg.find(" id=\"", at + 1)) {
    const std::size_t start = at + 5;
    ids.push_back(svg.substr(start, svg.find('"', start) - start));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"A_2", "A", "A_3", "A_4", "_1a",
                                           "\u00e9t\u00e9__x"}))
      << svg;
}

}  // namespace
}  // namespace io::svg::exporting
