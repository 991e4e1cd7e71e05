#include "io/svg/import.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "io/import/table.hpp"

namespace io::svg {
namespace {

using mqli::MqliObject;
using mqli::MqliObjectKind;

import::ImportResult run(std::string_view text, std::string_view name = "Drawing") {
  return import_svg({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                    std::nullopt, name);
}

const MqliObject* named(const mqli::MqliDocument& doc, std::string_view name) {
  for (const MqliObject& o : doc.objects)
    if (o.name == name) return &o;
  return nullptr;
}

std::vector<std::string> names_under(const mqli::MqliDocument& doc, const MqliObject& parent) {
  std::vector<std::string> out;
  for (const MqliObject& o : doc.objects)
    if (o.parent == parent.id) out.push_back(o.name);
  return out;
}

std::string gzip(std::string_view data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// An SVG of exactly `size` bytes once inflated.
std::string svg_of_size(std::size_t size) {
  std::string text = "<svg width='10' height='10'><!--";
  const std::string tail = "--></svg>";
  text.append(size - text.size() - tail.size(), 'x');
  return text + tail;
}

TEST(SvgImport, RefusalsHaveTheirSentences) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string_view error;
  };
  const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";
  const Case cases[] = {
      {"empty", "", kNotSvg},
      {"three bytes", "abc", kNotSvg},
      {"a picture", png, kNotSvg},
      {"upper-case tag", "<SVG width='1' height='1'/>", kNotSvg},
      {"no size", "<svg width='0' height='10'/>", kNoSize},
      {"too wide", "<svg width='1000001' height='10'><rect width='1' height='1'/></svg>", kTooLarge},
      {"truncated gzip", gzip(svg_of_size(1000)).substr(0, 12), kSvgzDamaged},
      {"gzip past the cap", gzip(svg_of_size(kMaxInflatedBytes + 1)), kSvgzTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run(c.bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_TRUE(run("<svg width='1000000' height='10'><rect width='1' height='1'/></svg>"));
  const auto exact = run(gzip(svg_of_size(kMaxInflatedBytes)));
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->document.width, 10);
}

TEST(SvgImport, AByteOrderMarkChangesNothing) {
  const std::string svg = "<svg width='10' height='20'><rect id='r' width='5' height='5'/></svg>";
  const auto plain = run(svg);
  const auto marked = run("\xEF\xBB\xBF" + svg);
  ASSERT_TRUE(plain && marked);
  EXPECT_EQ(marked->document.objects.size(), plain->document.objects.size());
  EXPECT_EQ(marked->notes, plain->notes);
  EXPECT_EQ(marked->document.height, 20);
}

TEST(SvgImport, LayersGroupsAndTheDefaultLayer) {
  const auto r = run(R"svg(<svg xmlns:inkscape="x" width="100" height="100">
    <g inkscape:label="Background"><rect id="a" width="10" height="10"/></g>
    <g><circle r="5" opacity="0.5"/></g>
    <rect id="loose" width="10" height="10" style="display:none"/>
    <defs><rect id="unused" width="1" height="1"/></defs>
  </svg>)svg", "File");
  ASSERT_TRUE(r) << r.error();
  const auto& doc = r->document;
  std::vector<std::pair<std::string, mqli::MqliColor>> layers;
  for (const MqliObject& o : doc.objects)
    if (o.kind == MqliObjectKind::Layer) layers.emplace_back(o.name, *o.layer_color);
  const std::vector<std::pair<std::string, mqli::MqliColor>> expected = {
      {"Background", {0x4f, 0x80, 0xff, 255}},
      {"Layer 2", {0xff, 0x4f, 0x4f, 255}},
      {"File", {0x4f, 0xc8, 0x4f, 255}}};
  EXPECT_EQ(layers, expected);
  EXPECT_TRUE(r->notes.empty());
  const MqliObject* loose = named(doc, "loose");
  ASSERT_TRUE(loose);
  EXPECT_FALSE(loose->visible);  // imported hidden, not left out
  EXPECT_EQ(names_under(doc, *named(doc, "File")), std::vector<std::string>{"loose"});
  EXPECT_EQ(named(doc, "Path")->opacity, 0.5);
  EXPECT_FALSE(named(doc, "unused"));
}

TEST(SvgImport, LooseContentBetweenLayersStaysInTheDefaultLayer) {
  const auto r = run(R"svg(<svg width="10" height="10"><rect id="a" width="1" height="1"/>
    <g id="L"><rect id="in" width="1" height="1"/></g><a><rect id="b" width="1" height="1"/></a></svg>)svg",
                     "Drawing");
  ASSERT_TRUE(r) << r.error();
  std::vector<std::string> order;
  for (const MqliObject& o : r->document.objects) order.push_back(o.name);
  EXPECT_EQ(order, (std::vector<std::string>{"Drawing", "a", "b", "L", "in"}));
}

TEST(SvgImport, ClipGroupsAndTheirNotes) {
  const auto r = run(R"svg(<svg width="100" height="100">
    <clipPath id="c"><rect width="50" height="50" fill="none"/></clipPath>
    <clipPath id="t"><text>x</text></clipPath>
    <mask id="m"/>
    <clipPath id="bb" clipPathUnits="objectBoundingBox"><rect width="1" height="1"/></clipPath>
    <g><g clip-path="url(#c)" id="clipped"><rect id="inside" width="80" height="80"/></g>
       <rect id="masked" clip-path="url(#m)" width="5" height="5"/>
       <rect id="texted" clip-path="url('#t')" width="5" height="5"/>
       <rect id="boxed" clip-path="url(#bb)" width="5" height="5"/>
       <rect id="shape" clip-path='url("#c")' width="5" height="5"/>
       <use href="#inside"/><use href="#inside"/><foreignObject/>
       <rect filter="url(#f)" mask="url(#m)" width="1" height="1"/><rect filter="none" width="1" height="1"/>
       <text>hello</text><image href="x.png"/>
    </g></svg>)svg");
  ASSERT_TRUE(r) << r.error();
  const auto& doc = r->document;
  const MqliObject* group = named(doc, "clipped");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->kind, MqliObjectKind::Group);
  EXPECT_TRUE(group->clip);
  EXPECT_EQ(names_under(doc, *group), (std::vector<std::string>{"Clipping Path", "inside"}));
  const MqliObject* clipping = named(doc, "Clipping Path");
  EXPECT_EQ(clipping->fill->kind, mqli::PaintKind::None);
  EXPECT_EQ(clipping->stroke->paint.kind, mqli::PaintKind::None);
  EXPECT_EQ(import::doc::path_bounds(clipping->path), (import::doc::Rect{0, 0, 50, 50}));
  // A clipped shape goes into a clip group of its own.
  const MqliObject* shape = named(doc, "shape");
  ASSERT_TRUE(shape);
  const auto parent = std::find_if(doc.objects.begin(), doc.objects.end(),
                                   [&](const MqliObject& o) { return o.id == shape->parent; });
  EXPECT_EQ(parent->name, "Clip Group");
  for (const char* unclipped : {"masked", "texted", "boxed"}) {
    EXPECT_TRUE(named(doc, unclipped)) << unclipped;
  }
  const std::vector<std::string> notes = {
      "Clipping paths that couldn\u2019t be read were left out.",
      "Linked copies (<use>) were left out.",
      "Embedded HTML was left out.",
      "Filters were left out.",
      "Masks were left out.",
      "Linked images were left out: they are found only when the SVG is opened from a file.",
  };
  std::vector<std::string> sorted_notes = r->notes, sorted_expected = notes;
  std::sort(sorted_notes.begin(), sorted_notes.end());
  std::sort(sorted_expected.begin(), sorted_expected.end());
  EXPECT_EQ(sorted_notes, sorted_expected);
}

TEST(SvgImport, ClipRulesAndLayerClips) {
  const auto r = run(R"svg(<svg width="100" height="100">
    <clipPath id="odd"><rect clip-rule="evenodd" width="5" height="5"/><rect width="9" height="9"/></clipPath>
    <clipPath id="second"><rect width="5" height="5"/><rect clip-rule="evenodd" width="9" height="9"/></clipPath>
    <g id="layer" clip-path="url(#odd)"><rect id="a" width="50" height="50"/></g>
    <g><rect id="b" clip-path="url(#second)" width="50" height="50"/></g>
  </svg>)svg");
  ASSERT_TRUE(r) << r.error();
  std::vector<bool> rules;
  for (const MqliObject& o : r->document.objects)
    if (o.name == "Clipping Path") rules.push_back(o.path.even_odd);
  EXPECT_EQ(rules, (std::vector<bool>{true, false}));
  const MqliObject* layer = named(r->document, "layer");
  EXPECT_EQ(layer->kind, MqliObjectKind::Layer);
  EXPECT_EQ(names_under(r->document, *layer), std::vector<std::string>{"Clip Group"});
}

TEST(SvgImport, CommonAttributes) {
  const auto r = run(R"svg(<svg xmlns:inkscape="i" xmlns:sodipodi="s" width="10" height="10"><g>
    <rect width="1" height="1" inkscape:label="" data-name="dn" opacity="50%" mix-blend-mode="Multiply"/>
    <rect width="1" height="1" id="two" opacity="2" style="mix-blend-mode:hard-light" visibility="hidden"/>
    <rect width="1" height="1" id="neg" opacity="-1" sodipodi:insensitive="true"/>
    <rect width="1" height="1" id="bad" opacity="x"/>
  </g></svg>)svg");
  ASSERT_TRUE(r) << r.error();
  const auto& doc = r->document;
  EXPECT_EQ(named(doc, "dn")->opacity, 0.5);
  EXPECT_EQ(named(doc, "dn")->blend_mode, mqli::BlendMode::Multiply);
  EXPECT_EQ(named(doc, "two")->opacity, 1);
  EXPECT_EQ(named(doc, "two")->blend_mode, mqli::BlendMode::Normal);
  EXPECT_FALSE(named(doc, "two")->visible);
  EXPECT_EQ(named(doc, "neg")->opacity, 0);
  EXPECT_TRUE(named(doc, "neg")->locked);
  EXPECT_EQ(named(doc, "bad")->opacity, 1);
}

TEST(SvgImport, ADamagedFileGivesItsShapesInOneLayer) {
  for (const char* text : {"<svg width='10' height='10'><g><rect id='r' width='5' height='5'/>",
                           "<html><svg width='10' height='10'><rect id='r' width='5' height='5'/></svg></html>"}) {
    SCOPED_TRACE(text);
    const auto r = run(text, "Broken");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->notes, std::vector<std::string>{std::string(kFlatNote)});
    const MqliObject* layer = named(r->document, "Broken");
    ASSERT_TRUE(layer);
    EXPECT_EQ(names_under(r->document, *layer), std::vector<std::string>{"r"});
  }
  const auto only_defs = run("<svg width='10' height='10'><defs/></svg>", "Empty");
  ASSERT_TRUE(only_defs);
  EXPECT_TRUE(only_defs->notes.empty());
  ASSERT_EQ(only_defs->document.objects.size(), 1u);
  EXPECT_EQ(only_defs->document.objects[0].name, "Empty");
}

TEST(SvgImport, GradientsInheritThroughBothHrefSpellings) {
  const auto paints = [](const char* attribute) {
    const std::string text = std::string(R"svg(<svg xmlns:xlink="x" width="100" height="50">
      <linearGradient id="base"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient>
      <linearGradient id="g" )svg") + attribute + R"svg(="#base" x1="0" x2="1"/>
      <rect width="100" height="50" fill="url(#g)"/></svg>)svg";
    const auto r = run(text);
    EXPECT_TRUE(r);
    return *named(r->document, "Path")->fill;
  };
  const mqli::MqliPaint xlink = paints("xlink:href");
  const mqli::MqliPaint plain = paints("href");
  EXPECT_EQ(xlink.kind, mqli::PaintKind::Linear);
  EXPECT_EQ(xlink.stops.size(), 2u);
  EXPECT_EQ(plain, xlink);
}

TEST(SvgImport, ShapesWithNumbersPastADoubleAreLeftOutWithANote) {
  const auto r = run(R"svg(<svg width="100" height="100"><rect id="ok" width="5" height="5"/>
    <rect width="1e400" height="10"/><path d="M0 0 L1e400 5"/>
    <rect width="5" height="5" stroke="red" stroke-width="1e400"/>
    <rect width="5" height="5" transform="scale(1e300) scale(1e300)"/></svg>)svg");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->notes, std::vector<std::string>{"Shapes with numbers too large to draw were left out."});
  std::vector<std::string> paths;
  for (const MqliObject& o : r->document.objects)
    if (o.kind == MqliObjectKind::Path) paths.push_back(o.name);
  EXPECT_EQ(paths, std::vector<std::string>{"ok"});
}

TEST(SvgImport, PatternsLeaveANote) {
  const auto r = run(R"svg(<svg width="10" height="10"><pattern id="p"/>
    <rect width="5" height="5" fill="url(#p)"/></svg>)svg");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->notes, std::vector<std::string>{"Patterns were left out."});
  EXPECT_EQ(named(r->document, "Path")->fill->kind, mqli::PaintKind::None);
}

TEST(SvgBuild, PaintsAndStrokes) {
  using nano::SvgPaint;
  const import::doc::Rect box{0, 0, 100, 50};
  SvgPaint linear;
  linear.kind = SvgPaint::Kind::Gradient;
  linear.stops = {{0, 255, 0, 0, 255}, {1.5, 0, 0, 255, 255}};
  linear.transform = {0, -100, 100, 0, 0, 0};  // (0,0) to (100,0)
  const mqli::MqliPaint l = build::convert_paint(linear, box, {});
  EXPECT_EQ(l.kind, mqli::PaintKind::Linear);
  EXPECT_EQ(l.start, (mqli::Point{0, 0}));
  EXPECT_EQ(l.end, (mqli::Point{1, 0}));
  EXPECT_EQ(l.stops[1].offset, 1);
  EXPECT_EQ(l.color, (mqli::MqliColor{255, 0, 0, 255}));

  SvgPaint radial = linear;
  radial.gradient_kind = 1;
  radial.transform = {10, 0, 0, 10, 50, 25};
  const mqli::MqliPaint rp = build::convert_paint(radial, box, {});
  EXPECT_EQ(rp.kind, mqli::PaintKind::Radial);
  EXPECT_EQ(rp.start, (mqli::Point{0.5, 0.5}));
  EXPECT_EQ(rp.end, (mqli::Point{0.6, 0.5}));

  SvgPaint flat = linear;
  flat.transform = {1, 0, 0, 0, 0, 0};
  EXPECT_EQ(build::convert_paint(flat, box, {}).kind, mqli::PaintKind::Solid);
  SvgPaint empty = linear;
  empty.stops.clear();
  EXPECT_EQ(build::convert_paint(empty, box, {}).kind, mqli::PaintKind::None);
  // A box of no height keeps the handles finite.
  const mqli::MqliPaint line = build::convert_paint(linear, {0, 5, 100, 0}, {});
  EXPECT_EQ(line.start.y, -5);

  nano::SvgNodeGeometry g;
  g.stroke = {SvgPaint::Kind::Color, 255, 0, 0, 255, {}, {}, 0};
  g.stroke_width = 2;
  g.dashes = {3, -1};
  g.miter_limit = 0.5;
  MqliObject o = import::doc::new_object(MqliObjectKind::Path);
  build::apply_paints(o, g, box, {}, 1);
  EXPECT_EQ(o.fill->kind, mqli::PaintKind::None);
  EXPECT_EQ(o.stroke->paint.color, (mqli::MqliColor{255, 0, 0, 255}));
  EXPECT_EQ(o.stroke->width, 2);
  EXPECT_EQ(o.stroke->dashes, (std::vector<double>{3, 0}));
  EXPECT_EQ(o.stroke->miter_limit, 1);
}

TEST(SvgImport, TheImportTableReadsSvgFilesAndNamesThemInErrors) {
  const auto dir = std::filesystem::temp_directory_path() / ("mql-svg-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "Art.svg") << "<svg width='30' height='20'><rect width='5' height='5'/></svg>";
  std::ofstream(dir / "Zipped.SVGZ", std::ios::binary)
      << gzip("<svg width='30' height='20'><rect width='5' height='5'/></svg>");
  std::ofstream(dir / "Plain.svg") << "plain words";
  const auto art = import::import_file(dir / "Art.svg");
  ASSERT_TRUE(art) << art.error();
  EXPECT_EQ(art->document.width, 30);
  EXPECT_EQ(art->document.objects.front().name, "Art");
  const auto zipped = import::import_file(dir / "Zipped.SVGZ");
  ASSERT_TRUE(zipped) << zipped.error();
  EXPECT_EQ(zipped->document.height, 20);
  const auto plain = import::import_file(dir / "Plain.svg");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "\u201cPlain.svg\u201d: This is not an SVG file.");
  EXPECT_EQ(import::import_limit("svg"), 268'435'456u);
  EXPECT_EQ(import::import_limit("svgz"), 268'435'456u);
  std::filesystem::remove_all(dir);
}

TEST(SvgImport, TextArrivesThroughItsOwnEntry) {
  const auto pasted = import_svg_text(
      "<svg xmlns='http://www.w3.org/2000/svg' width='30' height='20'>"
      "<rect width='5' height='5'/><image href='/etc/hostname.png'/></svg>");
  ASSERT_TRUE(pasted) << pasted.error();
  EXPECT_EQ(pasted->document.objects.front().name, "Layer 1");
  EXPECT_EQ(pasted->notes, std::vector<std::string>{
                               "Linked images were left out: they are found only when the SVG is "
                               "opened from a file."});
  const auto words = import_svg_text("plain words");
  ASSERT_FALSE(words);
  EXPECT_EQ(words.error(), kNotSvg);  // no file name
}

TEST(SvgImport, PlaceKeepsTheFirstOfSeveralFrames) {
  const auto dir = std::filesystem::temp_directory_path() / ("mql-svg-place-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='900' height='300'><g>";
  for (int i = 0; i < 3; ++i) {
    const std::string x = std::to_string(i * 300);
    svg += "<g data-mql-frame='' data-name='Board " + std::to_string(i + 1) +
           "'><rect data-mql-box='' x='" + x + "' width='280' height='280' fill='#fff'/>"
           "<rect x='" + x + "' width='10' height='10'/></g>";
  }
  svg += "</g></svg>";
  std::ofstream(dir / "Boards.svg") << svg;
  const auto placed = import::import_first_page(dir / "Boards.svg");
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(placed->notes,
            std::vector<std::string>{"\u201cBoards.svg\u201d has 3 pages; only the first was placed."});
  std::vector<std::string> frames;
  for (const auto& o : placed->document.objects) {
    if (o.kind == MqliObjectKind::Frame) frames.push_back(o.name);
  }
  EXPECT_EQ(frames, std::vector<std::string>{"Board 1"});
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace io::svg
