#include "io/excalidraw.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "base/base64.hpp"
#include "io/import/doc.hpp"
#include "io/import/table.hpp"
#include "io/picture.hpp"

namespace io::excalidraw {
namespace {

using json = nlohmann::json;
using mqli::MqliObject;
using mqli::MqliObjectKind;

import::ImportedFile scene(json elements, json files = nullptr) {
  json top = {{"type", "excalidraw"}, {"elements", std::move(elements)}};
  if (!files.is_null()) top["files"] = std::move(files);
  auto read = read_document(top.dump(), "Sketch");
  EXPECT_TRUE(read) << (read ? "" : read.error());
  return read ? std::move(*read) : import::ImportedFile{};
}

std::vector<const MqliObject*> of_kind(const import::ImportedFile& f, MqliObjectKind kind) {
  std::vector<const MqliObject*> out;
  for (const MqliObject& o : f.document.objects) {
    if (o.kind == kind) out.push_back(&o);
  }
  return out;
}

const MqliObject* named(const import::ImportedFile& f, std::string_view name) {
  for (const MqliObject& o : f.document.objects) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

json rect(double x, double y, double w, double h) {
  return {{"type", "rectangle"}, {"x", x}, {"y", y}, {"width", w}, {"height", h}};
}

TEST(Excalidraw, PlacesContentAtFortyInADocumentEightyLarger) {
  const auto one = scene(json::array({rect(10, 20, 100, 50)}));
  EXPECT_EQ(one.document.width, 180);
  EXPECT_EQ(one.document.height, 130);
  ASSERT_EQ(one.document.objects.size(), 2u);
  EXPECT_EQ(one.document.objects[0].kind, MqliObjectKind::Layer);
  EXPECT_EQ(one.document.objects[0].name, "Sketch");
  const MqliObject& r = one.document.objects[1];
  EXPECT_EQ(r.name, "Rectangle");
  ASSERT_TRUE(r.shape);
  EXPECT_EQ(r.shape->width, 100);
  EXPECT_EQ(r.shape->height, 50);
  EXPECT_EQ(r.shape->placement, (mqli::Matrix{1, 0, 0, 1, 40, 40}));
  EXPECT_EQ(r.parent, one.document.objects[0].id);

  json deleted = rect(10, 20, 100, 50);
  deleted["isDeleted"] = true;
  const auto none = scene(json::array({deleted, deleted}));
  EXPECT_EQ(none.document.width, 180);
  EXPECT_EQ(none.document.height, 180);
  EXPECT_EQ(none.document.objects.size(), 1u);
}

TEST(Excalidraw, RoundnessAndExactQuarterTurns) {
  struct Case {
    double w, h;
    json roundness;
    double radius;
  };
  const Case cases[] = {{200, 60, {{"type", 3}}, 15}, {400, 300, {{"type", 3}}, 32}, {400, 300, nullptr, 0}};
  for (const Case& c : cases) {
    json r = rect(0, 0, c.w, c.h);
    r["roundness"] = c.roundness;
    const auto f = scene(json::array({r}));
    EXPECT_EQ(f.document.objects[1].shape->radii[0], c.radius);
    EXPECT_EQ(f.document.objects[1].shape->radii[3], c.radius);
  }
  json turned = rect(0, 0, 100, 50);
  turned["angle"] = std::numbers::pi / 2;
  const mqli::Matrix m = scene(json::array({turned})).document.objects[1].shape->placement;
  EXPECT_EQ(m.a, 0);
  EXPECT_EQ(m.b, 1);
  EXPECT_EQ(m.c, -1);
  EXPECT_EQ(m.d, 0);
  // Turned about its centre (90, 65).
  EXPECT_DOUBLE_EQ(m.e, 115);
  EXPECT_DOUBLE_EQ(m.f, 15);
}

TEST(Excalidraw, ArrowHeadsAndStrokes) {
  struct Case {
    json start, end;
    mqli::ArrowKind want_start, want_end;
  };
  using mqli::ArrowKind;
  const Case cases[] = {
      {nullptr, json(), ArrowKind::None, ArrowKind::Arrow},
      {"arrow", nullptr, ArrowKind::Arrow, ArrowKind::Arrow},
      {"triangle", "", ArrowKind::Triangle, ArrowKind::None},
      {"triangle_outline", "dot", ArrowKind::Triangle, ArrowKind::Circle},
      {"circle", "circle_outline", ArrowKind::Circle, ArrowKind::Circle},
      {"bar", "crowfoot_one", ArrowKind::Bar, ArrowKind::None},
      {"diamond", "diamond_outline", ArrowKind::Square, ArrowKind::Square},
  };
  for (const Case& c : cases) {
    json arrow = {{"type", "arrow"}, {"x", 5}, {"y", 5}, {"points", {{0, 0}, {30, 0}, {30, 20}}},
                  {"strokeColor", "#ff0000"}, {"strokeWidth", -2}, {"strokeStyle", "dotted"}};
    if (!c.start.is_null()) arrow["startArrowhead"] = c.start;
    if (c.end.is_null() && c.want_start == ArrowKind::Arrow) arrow["endArrowhead"] = nullptr;
    if (!c.end.is_null()) arrow["endArrowhead"] = c.end;
    const auto f = scene(json::array({arrow}));
    const MqliObject* a = named(f, "Arrow");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->stroke->start_arrow, c.want_start);
    EXPECT_EQ(a->stroke->end_arrow, c.want_end);
    EXPECT_EQ(a->stroke->width, 0);
    EXPECT_EQ(a->stroke->dashes, (std::vector<double>{1, 3}));
    EXPECT_EQ(a->stroke->paint.color, (mqli::MqliColor{255, 0, 0, 255}));
    EXPECT_EQ(a->fill->kind, mqli::PaintKind::None);
    const bool diamond = c.want_start == ArrowKind::Square;
    EXPECT_EQ(f.notes, diamond ? std::vector<std::string>{"Diamond arrowheads became square, the closest match."}
                               : std::vector<std::string>{});
  }
}

TEST(Excalidraw, FreehandStrokesAreSmoothedAndLinesNeedTwoPoints) {
  json points = json::array();
  for (int i = 0; i <= 100; ++i) points.push_back({i, 0.1 * std::sin(i)});
  const auto f = scene(json::array({
      {{"type", "freedraw"}, {"x", 0}, {"y", 0}, {"width", 100}, {"height", 1}, {"points", points}},
      {{"type", "line"}, {"points", {{0, 0}}}},
      {{"type", "line"}, {"points", {{0, 0}, "junk", {10, 10}}}},
  }));
  const MqliObject* drawing = named(f, "Drawing");
  ASSERT_TRUE(drawing);
  ASSERT_EQ(drawing->path.contours.size(), 1u);
  EXPECT_FALSE(drawing->path.contours[0].closed);
  EXPECT_LT(drawing->path.contours[0].nodes.size(), 10u);
  EXPECT_EQ(of_kind(f, MqliObjectKind::Path).size(), 2u);
  ASSERT_TRUE(named(f, "Line"));
  EXPECT_EQ(named(f, "Line")->path.contours[0].nodes.size(), 2u);
}

TEST(Excalidraw, TextFontsAndNames) {
  struct Case {
    json family;
    std::string want;
  };
  const Case cases[] = {{0, "Sans Serif"},  {11, "Sans Serif"}, {-3, "Sans Serif"}, {2.9, "Helvetica"},
                        {json(), "Helvetica"}, {1, "Virgil"},    {3, "Cascadia Code"}, {10, "Assistant"},
                        {"5", "Helvetica"}};
  for (const Case& c : cases) {
    json t = {{"type", "text"}, {"text", "Hi"}, {"x", 0}, {"y", 0}, {"width", 20}, {"height", 25}, {"fontSize", 20}};
    if (!c.family.is_null()) t["fontFamily"] = c.family;
    const auto f = scene(json::array({t}));
    const auto texts = of_kind(f, MqliObjectKind::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text->character.family, c.want) << c.family.dump();
    EXPECT_EQ(texts[0]->transform, (mqli::Matrix{1, 0, 0, 1, 40, 56}));
    EXPECT_EQ(texts[0]->text->paragraph.leading, 25);
    EXPECT_EQ(texts[0]->fill->color, (mqli::MqliColor{0x1e, 0x1e, 0x1e, 255}));
  }
  // 39 letters and a character outside the BMP: the cut never splits it.
  const std::string long_text = std::string(39, 'a') + "\xF0\x9F\x98\x80" + std::string(10, 'b');
  const auto f = scene(json::array({{{"type", "text"}, {"text", long_text}, {"textAlign", "center"}},
                                    {{"type", "text"}, {"text", ""}},
                                    {{"type", "text"}, {"text", std::string(50, 'c')}}}));
  const auto texts = of_kind(f, MqliObjectKind::Text);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->name, std::string(39, 'a'));
  EXPECT_EQ(texts[0]->text->string, long_text);
  EXPECT_EQ(texts[0]->text->paragraph.alignment, mqli::TextAlign::Center);
  EXPECT_EQ(texts[1]->name, std::string(40, 'c'));
}

TEST(Excalidraw, PicturesFromTheirDataUrls) {
  import::RgbaPicture red;
  red.width = 2;
  red.height = 1;
  for (std::uint8_t b : {255, 0, 0, 255, 255, 0, 0, 255}) red.pixels.push_back(b);
  const auto png = import::rgba_to_picture(red);
  ASSERT_TRUE(png);
  const json files = {{"pic", {{"dataURL", "data:image/png;base64," + png->data}}},
                      {"broken", {{"dataURL", "data:image/png;base64,AAAA"}}},
                      {"nocomma", {{"dataURL", "no comma here"}}}};
  json image = {{"type", "image"}, {"fileId", "pic"}, {"x", 0}, {"y", 0}, {"width", 20}, {"height", 30}};
  const auto f = scene(json::array({image}), files);
  const auto images = of_kind(f, MqliObjectKind::Image);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0]->image, png->data);
  EXPECT_EQ(images[0]->transform, (mqli::Matrix{10, 0, 0, 30, 40, 40}));
  EXPECT_TRUE(f.notes.empty());
  for (const char* id : {"broken", "nocomma", "missing"}) {
    image["fileId"] = id;
    const auto bad = scene(json::array({image, image}), files);
    EXPECT_TRUE(of_kind(bad, MqliObjectKind::Image).empty());
    EXPECT_EQ(bad.notes, std::vector<std::string>{"An embedded image could not be read."}) << id;
  }
}

TEST(Excalidraw, FramesGroupsAndNotesOnce) {
  const auto in = [](json e, json groups) {
    e["groupIds"] = std::move(groups);
    return e;
  };
  const auto group_parents = [](const import::ImportedFile& f) {
    std::vector<std::string> out;
    for (const MqliObject& o : f.document.objects) {
      if (o.kind != MqliObjectKind::Group) continue;
      std::string parent = "layer";
      for (const MqliObject& p : f.document.objects) {
        if (o.parent == p.id && p.kind == MqliObjectKind::Group) parent = "group";
      }
      out.push_back(parent);
    }
    return out;
  };
  // ["b", "a"] then ["c", "a"]: a once, holding b and c.
  auto f = scene(json::array({in(rect(0, 0, 5, 5), {"b", "a"}), in(rect(9, 9, 5, 5), {"c", "a"})}));
  EXPECT_EQ(group_parents(f), (std::vector<std::string>{"layer", "group", "group"}));
  // ["a", "b"] then ["a", "c"]: a twice, inside b and inside c.
  f = scene(json::array({in(rect(0, 0, 5, 5), {"a", "b"}), in(rect(9, 9, 5, 5), {"a", "c"})}));
  EXPECT_EQ(group_parents(f), (std::vector<std::string>{"layer", "group", "layer", "group"}));

  // An element of a frame goes under it and leaves the open groups open.
  json framed = in(rect(1, 1, 2, 2), {"g"});
  framed["frameId"] = "F";
  f = scene(json::array({in(rect(0, 0, 5, 5), {"g"}), framed, in(rect(4, 4, 5, 5), {"g"}),
                         {{"type", "frame"}, {"id", "F"}, {"x", 0}, {"y", 0}, {"width", 50}, {"height", 50}},
                         {{"type", "embeddable"}}, {{"type", "magicframe"}}, {{"type", ""}},
                         in(rect(0, 0, 1, 1), {"h"}),
                         {{"type", "ellipse"}, {"width", 10}, {"height", 10}, {"backgroundColor", "#00ff00"},
                          {"fillStyle", "hachure"}},
                         {{"type", "diamond"}, {"width", 10}, {"height", 10}, {"backgroundColor", "transparent"},
                          {"fillStyle", "cross-hatch"}},
                         {{"type", "rectangle"}, {"backgroundColor", "#00ff0000"}, {"fillStyle", "zigzag"}},
                         {{"type", "rectangle"}, {"backgroundColor", "#abc"}, {"fillStyle", "solid"}}}));
  const auto frames = of_kind(f, MqliObjectKind::Frame);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]->name, "Frame");
  const auto groups = of_kind(f, MqliObjectKind::Group);
  ASSERT_EQ(groups.size(), 2u);  // g once, h once
  std::size_t in_frame = 0, in_g = 0;
  for (const MqliObject& o : f.document.objects) {
    in_frame += o.parent == frames[0]->id;
    in_g += o.parent == groups[0]->id;
  }
  EXPECT_EQ(in_frame, 1u);
  EXPECT_EQ(in_g, 2u);
  EXPECT_EQ(f.notes, (std::vector<std::string>{"Some elements had no equivalent and were left out.",
                                               "Sketchy fill textures (hachure, cross-hatch) became solid fills."}));
  ASSERT_TRUE(named(f, "Ellipse") && named(f, "Diamond"));
  EXPECT_TRUE(named(f, "Ellipse")->transform.is_identity());
  EXPECT_EQ(named(f, "Diamond")->fill->kind, mqli::PaintKind::None);
}

TEST(Excalidraw, FileEntryRefusalsAndTheLayerName) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("mql-excalidraw-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto write = [&](const std::string& name, std::string_view text) {
    std::ofstream(dir / name) << text;
    return dir / name;
  };
  struct Case {
    std::string name, text, error;
  };
  const Case cases[] = {
      {"array.excalidraw", "[1, 2]", "\u201carray.excalidraw\u201d: This is not a valid Excalidraw file."},
      {"junk.excalidraw", "{\"elements\": [", "\u201cjunk.excalidraw\u201d: This is not a valid Excalidraw file."},
      {"deep.excalidraw", std::string(200, '[') + std::string(200, ']'),
       "\u201cdeep.excalidraw\u201d: This is not a valid Excalidraw file."},
      {"empty.excalidraw", "{\"elements\": []}",
       "\u201cempty.excalidraw\u201d: This Excalidraw file has no elements to import."},
      {"none.excalidraw", "{\"files\": {}}", "\u201cnone.excalidraw\u201d: This Excalidraw file has no elements to import."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(import_file(write(c.name, c.text)).error(), c.error);
    // The import table hands the extension to this reader.
    EXPECT_EQ(import::import_file(dir / c.name).error(), c.error);
  }
  const auto read = import::import_file(write("drawing.excalidraw", R"({"elements": [{"type": "ellipse", "width": 4, "height": 4}]})"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->document.objects.front().name, "drawing");
  EXPECT_EQ(read_document(R"({"elements": [{"type": "line"}]})", "").value().document.objects.size(), 1u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace io::excalidraw
