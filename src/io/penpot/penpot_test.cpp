#include "io/penpot/penpot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "io/import/doc.hpp"
#include "io/import/table.hpp"
#include "io/penpot/penpot_testing.hpp"

namespace io::penpot {
namespace {

using mqli::MqliDocument;
using mqli::MqliObject;
using mqli::MqliObjectKind;
using testing::Export;

import::ImportResult run(const Export& e){import::testing::ScratchDir dir("penpot");
const auto bytes = e.zip(dir);
EXPECT_FALSE(bytes.empty());
return read_export(bytes);
}  // namespace

const MqliObject* named(const MqliDocument& doc, std::string_view name) {
  for (const MqliObject& o : doc.objects)
    if (o.name == name) return &o;
  return nullptr;
}

std::size_t count_named(const MqliDocument& doc, std::string_view name) {
  return static_cast<std::size_t>(std::count_if(
      doc.objects.begin(), doc.objects.end(), [&](const MqliObject& o) { return o.name == name; }));
}

std::vector<std::string> child_names(const MqliDocument& doc, const mqli::Uuid& parent) {
  std::vector<std::string> out;
  for (const MqliObject& o : doc.objects)
    if (o.parent == parent) out.push_back(o.name);
  return out;
}

std::vector<std::string> layer_names(const MqliDocument& doc) {
  std::vector<std::string> out;
  for (const MqliObject& o : doc.objects)
    if (o.kind == MqliObjectKind::Layer) out.push_back(o.name);
  return out;
}

json rect(std::string id, double x, double y, double w, double h, json extra = json::object()) {
  json s{{"id", id}, {"type", "rect"}, {"name", id}, {"x", x},
         {"y", y},   {"width", w},     {"height", h}};
  s.update(extra);
  return s;
}

// A text shape of one paragraph of the given leaves.
json text_like(std::string id, json first, json second) {
  const json paragraph{{"children", json::array({first, second})}};
  return json{
      {"id", id},
      {"type", "text"},
      {"name", id},
      {"x", 0},
      {"y", 150},
      {"width", 100},
      {"height", 20},
      {"content", {{"children", json::array({json{{"children", json::array({paragraph})}}})}}}};
}

TEST(Penpot, FileErrors) {
  struct Case {
    const char* what;
    std::function<std::vector<std::uint8_t>(const import::testing::ScratchDir&)> bytes;
    std::string_view error;
  };
  const auto zipped = [](Export e) {
    return [e](const import::testing::ScratchDir& d) { return e.zip(d); };
  };
  const std::vector<Case> cases = {
      {"not a zip", [](const auto&) { return import::testing::bytes_of("{\"files\": []}"); },
       kNotZip},
      {"no manifest", zipped(Export{}.raw("other.json", "{}")), kOlderExport},
      {"an empty manifest", zipped(Export{}.raw("manifest.json", "")), kOlderExport},
      {"a manifest that is an array", zipped(Export{}.raw("manifest.json", "[]")), kBadManifest},
      {"a manifest that is not JSON", zipped(Export{}.raw("manifest.json", "{\"files\": [")),
       kBadManifest},
      {"trailing text after the manifest", zipped(Export{}.raw("manifest.json", "{} x")),
       kBadManifest},
      {"files empty", zipped(Export{}.manifest(json::array())), kNoFiles},
      {"files missing", zipped(Export{}.raw("manifest.json", "{\"version\": 1}")), kNoFiles},
      {"files not an array", zipped(Export{}.raw("manifest.json", "{\"files\": {}}")), kNoFiles},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    import::testing::ScratchDir dir("penpot-errors");
    const auto result = read_export(c.bytes(dir));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }

  // Through the import table, errors name the file; a file without pages imports empty.
  import::testing::ScratchDir dir("penpot-file");
  const auto path = dir.path() / "Broken.penpot";
  import::testing::write_bytes(path, import::testing::bytes_of("not a zip"));
  const auto failed = import::import_file(path);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "\u201cBroken.penpot\u201d: " + std::string(kNotZip));
  const auto empty_path = dir.path() / "Empty.PENPOT";
  import::testing::write_bytes(empty_path, Export{}.one_file().zip(dir));
  const auto empty = import::import_file(empty_path);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->document.objects.empty());
  EXPECT_TRUE(empty->notes.empty());
  EXPECT_TRUE(import::opens_as_own_document(empty_path));
}

TEST(Penpot, LinkedLibrariesAndPageOrder) {
  Export three;
  three.manifest(json::array({json{{"id", "f1"}}, json{{"id", "lib"}}, json{{"id", "lib2"}}}));
  three.page(json{{"id", "p"}, {"name", "Only"}});
  const auto libs = run(three);
  ASSERT_TRUE(libs);
  EXPECT_EQ(libs->notes, std::vector<std::string>{std::string(kLibrariesNote)});
  EXPECT_EQ(layer_names(libs->document), std::vector<std::string>{"Only"});
  EXPECT_TRUE(libs->document.pages.empty());

  struct Case {
    const char* what;
    std::vector<json> pages;  // in archive order
    std::vector<std::string> layers;
  };
  const std::vector<Case> cases = {
      {"by index",
       {json{{"id", "a"}, {"name", "Two"}, {"index", 2}},
        json{{"id", "b"}, {"name", "Zero"}, {"index", 0}},
        json{{"id", "c"}, {"name", "One"}, {"index", 1}}},
       {"Zero", "One", "Two"}},
      {"equal and missing keep archive order",
       {json{{"id", "a"}, {"name", "A"}, {"index", 0}}, json{{"id", "b"}, {"name", "B"}},
        json{{"id", "c"}, {"name", "C"}, {"index", 0}}},
       {"A", "B", "C"}},
      {"fractions and large numbers count as 0",
       {json{{"id", "a"}, {"name", "Half"}, {"index", 1.5}},
        json{{"id", "b"}, {"name", "Huge"}, {"index", 3000000000LL}},
        json{{"id", "c"}, {"name", "Minus"}, {"index", -1}},
        json{{"id", "d"}, {"name", "Whole"}, {"index", 2.0}}},
       {"Minus", "Half", "Huge", "Whole"}},
      {"a page without a name is Page",
       {json{{"id", "a"}, {"name", ""}}, json{{"id", "b"}}},
       {"Page", "Page"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Export e;
    e.one_file();
    for (const json& p : c.pages) e.page(p);
    const auto r = run(e);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(layer_names(r->document), c.layers);
    EXPECT_TRUE(r->notes.empty());
    ASSERT_EQ(r->document.pages.size(), c.pages.size());
    std::size_t i = 0;
    for (const MqliObject& o : r->document.objects) {
      if (o.kind != MqliObjectKind::Layer) continue;
      EXPECT_EQ(o.page, r->document.pages[i].id);
      EXPECT_EQ(o.layer_color,
                import::doc::new_layer("x", static_cast<std::int64_t>(i)).layer_color);
      ++i;
    }
  }
}

TEST(Penpot, PageArtboards) {
  struct Case {
    const char* what;
    json top;
    std::vector<json> shapes;
    std::optional<import::doc::Rect> artboard;
  };
  const std::vector<Case> cases = {
      {"only frames",
       json::array({"fr"}),
       {json{{"id", "fr"},
             {"type", "frame"},
             {"name", "Board"},
             {"x", 5},
             {"y", 5},
             {"width", 50},
             {"height", 40}}},
       std::nullopt},
      {"no shapes", json::array(), {}, import::doc::Rect{0, 0, 100, 100}},
      {"two loose rectangles, rotated",
       json::array({"a", "b"}),
       {rect("a", 0, 0, 10, 10, {{"rotation", 45}}), rect("b", 20, 20, 10, 10, {{"rotation", 30}})},
       import::doc::Rect{0, 0, 30, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Export e;
    e.one_file().page(json{{"id", "p"}, {"name", "Canvas"}});
    if (!c.shapes.empty()) e.root("p", c.top);
    for (const json& s : c.shapes) e.shape("p", s);
    const auto r = run(e);
    ASSERT_TRUE(r) << r.error();
    const MqliObject* board = nullptr;
    for (const MqliObject& o : r->document.objects)
      if (o.kind == MqliObjectKind::Frame && o.name == "Canvas") board = &o;
    ASSERT_EQ(board != nullptr, c.artboard.has_value());
    if (!board) continue;
    const auto box = import::doc::own_bounds(*board);
    EXPECT_EQ(box, *c.artboard);
  }
}

TEST(Penpot, WalkLimits) {
  // 300 nested groups, a group that lists itself, the root named as a child,
  // a shape repeated on a second page.
  Export e;
  e.one_file();
  e.page(json{{"id", "p1"}, {"name", "One"}, {"index", 0}});
  e.page(json{{"id", "p2"}, {"name", "Two"}, {"index", 1}});
  e.root("p1", json::array({"g0", "self", "shared"}));
  for (int i = 0; i < 300; ++i) {
    json kids = i + 1 < 300 ? json::array({"g" + std::to_string(i + 1)}) : json::array();
    e.shape("p1", json{{"id", "g" + std::to_string(i)},
                       {"type", "group"},
                       {"name", "level " + std::to_string(i)},
                       {"shapes", kids}});
  }
  e.shape("p1",
          json{{"id", "self"},
               {"type", "group"},
               {"name", "Self"},
               {"shapes", json::array({"self", "00000000-0000-0000-0000-000000000000", "inner"})}});
  e.shape("p1", rect("inner", 0, 0, 1, 1));
  e.shape("p1", rect("shared", 0, 0, 5, 5));
  e.root("p2", json::array({"shared", "own"}));
  e.shape("p2", rect("shared", 0, 0, 5, 5));
  e.shape("p2", rect("own", 0, 0, 5, 5));
  const auto r = run(e);
  ASSERT_TRUE(r) << r.error();
  const MqliDocument& doc = r->document;
  EXPECT_NE(named(doc, "level 256"), nullptr);
  EXPECT_EQ(named(doc, "level 257"), nullptr);
  EXPECT_EQ(count_named(doc, "Self"), 1u);
  EXPECT_EQ(count_named(doc, "inner"), 1u);
  EXPECT_EQ(count_named(doc, "Root Frame"), 0u);
  EXPECT_EQ(count_named(doc, "shared"), 1u);
  // Under page One's board (the loose shapes' artboard became a frame there).
  const MqliObject* holder = nullptr;
  for (const MqliObject& o : doc.objects)
    if (o.id == named(doc, "shared")->parent) holder = &o;
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->name, "One");
  EXPECT_EQ(std::count(r->notes.begin(), r->notes.end(), std::string(kDepthNote)), 1);
  EXPECT_EQ(std::count(r->notes.begin(), r->notes.end(), std::string(kCycleNote)), 1);
}

TEST(Penpot, ShapesWithoutRootFollowTheTopLevelTest) {
  Export e;
  e.one_file().page(json{{"id", "p"}, {"name", "P"}});
  e.shape("p", rect("late", 0, 0, 1, 1, {{"index", 5}}));
  e.shape("p", json{{"id", "grp"},
                    {"type", "group"},
                    {"name", "grp"},
                    {"shapes", json::array({"kid"})},
                    {"index", 1}});
  e.shape("p", rect("kid", 0, 0, 1, 1, {{"parentId", "grp"}}));
  e.shape("p", rect("orphan", 0, 0, 1, 1, {{"parentId", "nowhere"}, {"index", 3}}));
  const auto r = run(e);
  ASSERT_TRUE(r) << r.error();
  const MqliObject* board = nullptr;
  for (const MqliObject& o : r->document.objects)
    if (o.kind == MqliObjectKind::Frame && o.name == "P") board = &o;
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(child_names(r->document, board->id),
            (std::vector<std::string>{"grp", "orphan", "late"}));
  EXPECT_EQ(named(r->document, "kid")->parent, named(r->document, "grp")->id);
}

TEST(Penpot, OneIndexOfMemberNames) {
  import::testing::RawZip z;
  for (const char* name :
       {"objects/m10", "files/f/pages/a.json", "files/f/pages/a/s1.json", "objects/m1.json",
        "files/f/pages/a/b/s2.json", "files/f/pages/a/deep/er/s3.json", "objects/m1-large",
        "files/f/pages/a/s1.txt", "files/f/pages//s4.json", "files/f/pages/b.json", "objects/m1",
        "files/g/pages/c.json", "objects/m2"}) {
    z.stored(name, "{}");
  }
  const auto bytes = z.build();
  const auto archive = import::zip::ZipArchive::open(bytes);
  const MemberIndex index(archive, "files/f/pages/");
  EXPECT_EQ(index.pages(), (std::vector<std::size_t>{1, 9}));
  using Shapes = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(index.shapes("a"), (Shapes{{"s1", "files/f/pages/a/s1.json"}}));
  EXPECT_EQ(index.shapes("a/b"), (Shapes{{"s2", "files/f/pages/a/b/s2.json"}}));
  EXPECT_EQ(index.shapes("a/deep/er"), (Shapes{{"s3", "files/f/pages/a/deep/er/s3.json"}}));
  EXPECT_EQ(index.shapes(""), (Shapes{{"s4", "files/f/pages//s4.json"}}));
  EXPECT_TRUE(index.shapes("b").empty());
  // The first in directory order among the names the prefix starts, ".json" ones left out.
  EXPECT_EQ(index.first_picture("objects/m1"), std::optional<std::size_t>(0));
  EXPECT_EQ(index.first_picture("objects/m1-"), std::optional<std::size_t>(6));
  EXPECT_EQ(index.first_picture("objects/m2"), std::optional<std::size_t>(12));
  EXPECT_EQ(index.first_picture("objects/m3"), std::nullopt);
  EXPECT_EQ(index.first_picture("objects/"), std::optional<std::size_t>(0));
}

TEST(Penpot, TopLevelTestAndShapeOrder) {
  PenpotShapeMap shapes;
  shapes["a"] = json{{"id", "a"}};
  shapes["b"] = json{{"id", "b"}, {"parentId", "a"}};
  shapes["c"] = json{{"id", "c"}, {"parentId", "gone"}};
  shapes["d"] = json{{"id", "d"}, {"parentId", nullptr}};
  shapes["e"] = json{{"id", "e"}, {"parentId", 7}};
  shapes["f"] = json{{"id", "f"}, {"parentId", ""}};
  shapes["g"] = json{{"id", "g"}, {"parentId", "g"}};
  const std::vector<std::pair<std::string, bool>> expected = {
      {"a", true}, {"b", false}, {"c", true}, {"d", true}, {"e", true}, {"f", true}, {"g", false}};
  for (const auto& [id, top] : expected) EXPECT_EQ(is_top_level_shape(shapes, id), top) << id;

  std::vector<json> list = {json{{"n", "two"}, {"index", 2}}, json{{"n", "one"}, {"index", 1}},
                            json{{"n", "half"}, {"index", 1.5}}, json{{"n", "none"}},
                            json{{"n", "huge"}, {"index", 3000000000LL}}};
  sort_shapes_by_index(list);
  std::vector<std::string> order;
  for (const json& j : list) order.push_back(j["n"]);
  EXPECT_EQ(order, (std::vector<std::string>{"half", "none", "huge", "one", "two"}));

  std::vector<json> many;
  for (int i = 0; i < 21; ++i) many.push_back(json{{"i", i}, {"index", (i * 7) % 5}});
  std::vector<json> cut(many.begin(), many.begin() + 20);
  sort_shapes_by_index(many);
  sort_shapes_by_index(cut);
  std::vector<int> a, b;
  for (const json& j : many)
    if (j["i"] != 20) a.push_back(j["i"]);
  for (const json& j : cut) b.push_back(j["i"]);
  EXPECT_EQ(a, b);
}

TEST(Penpot, ShapeGeometry) {
  Export e;
  e.one_file().page(json{{"id", "p"}, {"name", "P"}});
  e.root("p", json::array({"turned", "oval", "line", "curve", "clip", "open", "grid1", "grid2",
                           "raw", "star", "untyped"}));
  e.shape("p", rect("turned", 10, 20, 100, 50,
                    {{"rotation", 90}, {"r1", 1}, {"r2", 2}, {"r3", 3}, {"r4", 4}}));
  e.shape("p", json{{"id", "oval"},
                    {"type", "circle"},
                    {"name", "oval"},
                    {"x", 0},
                    {"y", 0},
                    {"width", 20},
                    {"height", 10}});
  const auto cmd = [](const char* c, double x, double y) {
    return json{{"command", c}, {"params", {{"x", x}, {"y", y}}}};
  };
  e.shape("p",
          json{{"id", "line"},
               {"type", "path"},
               {"name", "line"},
               {"content",
                json::array({cmd("move-to", 0, 0), cmd("line-to", 10, 0), cmd("line-to", 10, 10),
                             json{{"command", "close-path"}}, cmd("move-to", 20, 20),
                             cmd("line-to", 30, 30), json{{"command", "wiggle"}}})}});
  e.shape("p",
          json{{"id", "curve"},
               {"type", "bool"},
               {"name", "curve"},
               {"content",
                json::array(
                    {cmd("move-to", 0, 0),
                     json{{"command", "curve-to"},
                          {"params",
                           {{"x", 10}, {"y", 0}, {"c1x", 0}, {"c1y", 0}, {"c2x", 8}, {"c2y", 5}}}},
                     json{{"command", "curve-to"},
                          {"params",
                           {{"x", 20},
                            {"y", 0},
                            {"c1x", 12},
                            {"c1y", -5},
                            {"c2x", 20},
                            {"c2y", 0}}}}})}});
  e.shape("p",
          json{{"id", "clip"}, {"type", "frame"}, {"name", "clip"}, {"width", 10}, {"height", 10}});
  e.shape("p", json{{"id", "open"},
                    {"type", "frame"},
                    {"name", "open"},
                    {"width", 10},
                    {"height", 10},
                    {"showContent", true},
                    {"fills", json::array({json{{"fillColor", "#00ff00"}, {"fillOpacity", 0}}})}});
  e.shape("p", json{{"id", "grid1"},
                    {"type", "frame"},
                    {"name", "grid1"},
                    {"layout", "grid"},
                    {"fills", json::array({json{{"fillImage", json::object()}}})}});
  e.shape("p", json{{"id", "grid2"}, {"type", "frame"}, {"name", "grid2"}, {"layout", "grid"}});
  e.shape("p", json{{"id", "raw"},
                    {"type", "svg-raw"},
                    {"name", "raw"},
                    {"shapes", json::array({"rawkid"})}});
  e.shape("p", rect("rawkid", 0, 0, 1, 1));
  e.shape("p", json{{"id", "star"}, {"type", "star"}, {"name", "star"}});
  e.shape("p", json{{"id", "untyped"}, {"name", "untyped"}});
  const auto r = run(e);
  ASSERT_TRUE(r) << r.error();
  const MqliDocument& doc = r->document;

  const MqliObject& turned = *named(doc, "turned");
  ASSERT_TRUE(turned.shape);
  EXPECT_EQ(turned.kind, MqliObjectKind::Path);
  EXPECT_EQ(turned.shape->width, 100);
  EXPECT_EQ(turned.shape->height, 50);
  EXPECT_EQ(turned.shape->placement, (mqli::Matrix{0, 1, -1, 0, 85, -5}));
  EXPECT_EQ(turned.shape->radii, (std::array<double, 4>{1, 2, 3, 4}));

  const auto& oval = named(doc, "oval")->path;
  ASSERT_EQ(oval.contours.size(), 1u);
  const auto bounds = import::doc::path_bounds(oval);
  EXPECT_NEAR(bounds.width, 20, 1e-9);
  EXPECT_NEAR(bounds.height, 10, 1e-9);

  const auto& line = named(doc, "line")->path.contours;
  ASSERT_EQ(line.size(), 2u);
  EXPECT_TRUE(line[0].closed);
  EXPECT_EQ(line[0].nodes.size(), 3u);
  EXPECT_FALSE(line[1].closed);
  EXPECT_EQ(line[1].nodes.size(), 2u);

  const auto& curve = named(doc, "curve")->path.contours.at(0).nodes;
  ASSERT_EQ(curve.size(), 3u);
  EXPECT_FALSE(curve[0].out_handle);  // equal to its anchor
  EXPECT_EQ(curve[1].in_handle, (mqli::Point{8, 5}));
  EXPECT_EQ(curve[1].out_handle, (mqli::Point{12, -5}));
  EXPECT_FALSE(curve[2].in_handle);

  const MqliObject& clip = *named(doc, "clip");
  EXPECT_TRUE(clip.clips_content);
  EXPECT_EQ(clip.fill->color, mqli::MqliColor::opaque_white());
  const MqliObject& open = *named(doc, "open");
  EXPECT_FALSE(open.clips_content);
  EXPECT_EQ(open.fill->color, (mqli::MqliColor{0, 255, 0, 0}));
  EXPECT_EQ(named(doc, "grid1")->fill->kind, mqli::PaintKind::None);
  EXPECT_EQ(named(doc, "raw"), nullptr);
  EXPECT_EQ(named(doc, "rawkid"), nullptr);
  EXPECT_EQ(named(doc, "star"), nullptr);
  EXPECT_EQ(named(doc, "untyped"), nullptr);
  std::vector<std::string> notes = r->notes;
  std::sort(notes.begin(), notes.end());
  std::vector<std::string> expected{std::string(kGridNote), std::string(kImageFillNote),
                                    std::string(kRawSvgNote), std::string(kNoEquivalentNote)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(notes, expected);
}

// One export with every shape type, blend modes, rotation, gradients,
// strokes, shadows, flex layout and styled text, as a file from the
// application would hold them together.
TEST(Penpot, EveryShapeTypeInOneExport) {
  Export e;
  e.one_file().page(json{{"id", "p"}, {"name", "All"}});
  e.media("img", testing::png(4, 2));
  e.root("p", json::array({"flex", "loose", "svg"}));
  e.shape("p", json{{"id", "flex"},
                    {"type", "frame"},
                    {"name", "Flex"},
                    {"x", 0},
                    {"y", 0},
                    {"width", 300},
                    {"height", 200},
                    {"layout", "flex"},
                    {"layoutFlexDir", "column"},
                    {"layoutGap", {{"rowGap", 12}}},
                    {"showContent", false},
                    {"shapes", json::array({"r", "c", "pa", "b", "im", "g", "t"})}});
  e.shape("p", rect("r", 10, 10, 40, 20,
                    {{"rotation", 30},
                     {"blendMode", "multiply"},
                     {"strokes", json::array({json{{"strokeColor", "#111111"},
                                                   {"strokeCapStart", "round"},
                                                   {"strokeStyle", "dotted"}}})},
                     {"shadow", json::array({json{{"hidden", false}}})}}));
  e.shape("p", json{{"id", "c"},
                    {"type", "circle"},
                    {"name", "c"},
                    {"x", 60},
                    {"y", 10},
                    {"width", 20},
                    {"height", 20},
                    {"fills",
                     json::array({json{
                         {"fillColorGradient",
                          {{"type", "radial"},
                           {"stops", json::array({json{{"offset", 0}, {"color", "#fff"}}})}}}}})}});
  e.shape("p",
          json{{"id", "pa"},
               {"type", "path"},
               {"name", "pa"},
               {"content",
                json::array(
                    {json{{"command", "move-to"}, {"params", {{"x", 0}, {"y", 0}}}},
                     json{{"command", "line-to"}, {"params", {{"x", 5}, {"y", 0}}}},
                     json{{"command", "curve-to"},
                          {"params",
                           {{"x", 5}, {"y", 5}, {"c1x", 6}, {"c1y", 1}, {"c2x", 6}, {"c2y", 4}}}},
                     json{{"command", "close-path"}}})}});
  e.shape("p",
          json{{"id", "b"},
               {"type", "bool"},
               {"name", "b"},
               {"blendMode", "luminosity"},
               {"content",
                json::array({json{{"command", "move-to"}, {"params", {{"x", 1}, {"y", 1}}}},
                             json{{"command", "line-to"}, {"params", {{"x", 2}, {"y", 2}}}}})}});
  e.shape("p", json{{"id", "im"},
                    {"type", "image"},
                    {"name", "im"},
                    {"x", 0},
                    {"y", 100},
                    {"width", 8},
                    {"height", 4},
                    {"metadata", {{"id", "img"}}}});
  e.shape("p",
          json{{"id", "g"}, {"type", "group"}, {"name", "g"}, {"shapes", json::array({"inner"})}});
  e.shape("p", rect("inner", 100, 100, 10, 10));
  e.shape("p", text_like("t", {{"text", "Bold "}, {"fontWeight", "700"}},
                         {{"text", "\xf0\x9f\x8e\x89"}}));
  e.shape("p", json{{"id", "loose"},
                    {"type", "frame"},
                    {"name", "Loose"},
                    {"x", 400},
                    {"y", 0},
                    {"width", 50},
                    {"height", 50},
                    {"showContent", true}});
  e.shape("p", json{{"id", "svg"}, {"type", "svg-raw"}, {"name", "svg"}});
  const auto r = run(e);
  ASSERT_TRUE(r) << r.error();
  const MqliDocument& doc = r->document;
  const MqliObject& flex = *named(doc, "Flex");
  ASSERT_TRUE(flex.auto_layout);
  EXPECT_EQ(flex.auto_layout->direction, mqli::LayoutDirection::Vertical);
  EXPECT_EQ(flex.auto_layout->gap, 12);
  EXPECT_TRUE(flex.clips_content);
  EXPECT_FALSE(named(doc, "Loose")->clips_content);
  EXPECT_EQ(child_names(doc, flex.id),
            (std::vector<std::string>{"r", "c", "pa", "b", "im", "g", "t"}));
  EXPECT_EQ(named(doc, "r")->blend_mode, mqli::BlendMode::Multiply);
  EXPECT_EQ(named(doc, "r")->stroke->cap, mqli::LineCap::Round);
  EXPECT_EQ(named(doc, "r")->stroke->dashes, (std::vector<double>{1, 3}));
  EXPECT_EQ(named(doc, "c")->fill->kind, mqli::PaintKind::Radial);
  EXPECT_EQ(named(doc, "pa")->path.contours.at(0).nodes.size(), 3u);
  EXPECT_EQ(named(doc, "b")->blend_mode, mqli::BlendMode::Luminosity);
  EXPECT_EQ(named(doc, "im")->kind, MqliObjectKind::Image);
  EXPECT_EQ(named(doc, "im")->transform, (mqli::Matrix{2, 0, 0, 2, 0, 100}));
  EXPECT_EQ(child_names(doc, named(doc, "g")->id), std::vector<std::string>{"inner"});
  const MqliObject& t = *named(doc, "t");
  EXPECT_EQ(t.text->string, "Bold \xf0\x9f\x8e\x89");
  ASSERT_EQ(t.text->runs.size(), 2u);
  EXPECT_EQ(t.text->runs[0].style.style, "Bold");
  EXPECT_EQ(t.text->runs[1].start, 5);
  EXPECT_EQ(t.text->runs[1].length, 2);
  EXPECT_EQ(named(doc, "svg"), nullptr);
  std::vector<std::string> notes = r->notes;
  std::sort(notes.begin(), notes.end());
  std::vector<std::string> expected{std::string(kShadowNote), std::string(kRawSvgNote)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(notes, expected);
}

TEST(Penpot, Pictures) {
  Export e;
  e.one_file().page(json{{"id", "p"}, {"name", "P"}});
  e.root("p", json::array({"pic", "lost", "after"}));
  e.media("m1.json", import::testing::bytes_of("{}"));
  e.media("m1", testing::png(200, 100));
  e.shape("p", json{{"id", "pic"},
                    {"type", "image"},
                    {"name", "pic"},
                    {"x", 5},
                    {"y", 6},
                    {"width", 100},
                    {"height", 100},
                    {"metadata", {{"id", "m1"}}}});
  e.shape(
      "p",
      json{{"id", "lost"}, {"type", "image"}, {"name", "lost"}, {"metadata", {{"id", "nothing"}}}});
  e.shape("p", rect("after", 0, 0, 1, 1));
  const auto r = run(e);
  ASSERT_TRUE(r) << r.error();
  const MqliObject& pic = *named(r->document, "pic");
  EXPECT_EQ(pic.kind, MqliObjectKind::Image);
  ASSERT_TRUE(pic.image);
  EXPECT_EQ(pic.transform, (mqli::Matrix{0.5, 0, 0, 1, 5, 6}));
  EXPECT_EQ(named(r->document, "lost"), nullptr);
  EXPECT_NE(named(r->document, "after"), nullptr);
  EXPECT_EQ(r->notes, std::vector<std::string>{std::string(kMissingImageNote)});
}

TEST(Penpot, CommonProperties) {
  EXPECT_EQ(placement(3, 4, 10, 10, 0), (mqli::Matrix{1, 0, 0, 1, 3, 4}));
  const auto [c45, s45] = rotation_pair(45);
  EXPECT_DOUBLE_EQ(c45, std::cos(M_PI / 4));
  EXPECT_DOUBLE_EQ(s45, std::sin(M_PI / 4));
  EXPECT_EQ(rotation_pair(-270), std::pair(0.0, 1.0));
  EXPECT_EQ(rotation_pair(-90), std::pair(0.0, -1.0));
  EXPECT_NE(rotation_pair(-180).second, 0.0);  // computed, not snapped
  EXPECT_EQ(blend_mode("exclusion"), mqli::BlendMode::Difference);
  EXPECT_EQ(blend_mode("hard-light"), mqli::BlendMode::Overlay);
  EXPECT_EQ(blend_mode("color-burn"), mqli::BlendMode::ColorBurn);
  EXPECT_EQ(blend_mode("normal"), mqli::BlendMode::Normal);
  EXPECT_EQ(blend_mode("Multiply"), mqli::BlendMode::Normal);
  MqliObject o;
  read_common(json{{"opacity", 1.7}, {"hidden", "true"}, {"locked", true}, {"blendMode", "screen"}},
              o);
  EXPECT_EQ(o.name, "Layer");
  EXPECT_EQ(o.opacity, 1);
  EXPECT_TRUE(o.visible);
  EXPECT_TRUE(o.locked);
  EXPECT_EQ(o.blend_mode, mqli::BlendMode::Screen);
}

TEST(Penpot, Paints) {
  PenpotImport st;
  const Box box{100, 50, 200, 100};
  struct Case {
    json entry;
    mqli::MqliPaint expected;
  };
  const auto solid = [](std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return mqli::MqliPaint::solid({r, g, b, a});
  };
  mqli::MqliPaint linear;
  linear.kind = mqli::PaintKind::Linear;
  linear.start = {0, 0};
  linear.end = {1, 1};
  linear.stops = {{0, {255, 0, 0, 255}, {}}, {1, {0, 0, 255, 128}, {}}};
  linear.color = {255, 0, 0, 255};
  mqli::MqliPaint radial;
  radial.kind = mqli::PaintKind::Radial;
  radial.start = {-0.5, -0.5};
  radial.end = {-0.5, -0.5};
  radial.color = mqli::MqliColor::opaque_black();
  const std::vector<Case> cases = {
      {json{{"fillColor", "#ff0000"}, {"fillOpacity", 0.5}}, solid(255, 0, 0, 128)},
      {json{{"fillColor", "#8000ff00"}}, solid(0, 255, 0, 255)},
      {json{{"fillColor", "red"}}, solid(255, 0, 0, 255)},
      {json{{"fillColor", "not a colour"}}, solid(0, 0, 0, 255)},
      {json{{"fillColor", 12}}, solid(0, 0, 0, 255)},
      {json{{"fillColor", "#0000ff"}, {"fillOpacity", 1.4}}, solid(0, 0, 255, 255)},
      {json{{"fillColor", "#0000ff"}, {"fillOpacity", -1}}, solid(0, 0, 255, 0)},
      {json{{"fillColorGradient",
             {{"type", "linear"},
              {"startX", 100},
              {"startY", 50},
              {"endX", 300},
              {"endY", 150},
              {"stops",
               json::array({json{{"offset", 0}, {"color", "#ff0000"}},
                            json{{"offset", 1}, {"color", "#0000ff"}, {"opacity", 0.5}}})}}},
            {"fillColor", "#00ff00"}},
       linear},
      {json{{"fillColorGradient", {{"type", "radial"}}}}, radial},
      {json::object(), mqli::MqliPaint{}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(read_paint(st, c.entry, kFillKeys, box), c.expected) << c.entry.dump();
  EXPECT_TRUE(st.notes.empty());
  const auto zero_wide = read_paint(st, json{{"fillColorGradient", {{"startX", 5}, {"endX", 7}}}},
                                    kFillKeys, {0, 0, 0, 10});
  EXPECT_EQ(zero_wide.start.x, 5);
  EXPECT_EQ(zero_wide.end.x, 7);
  EXPECT_EQ(read_paint(st, json{{"fillImage", {}}, {"fillColor", "#fff"}}, kFillKeys, box),
            mqli::MqliPaint{});
  EXPECT_EQ(st.notes, std::vector<std::string>{std::string(kImageFillNote)});
}

TEST(Penpot, StylesOfAShape) {
  PenpotImport st;
  MqliObject o = import::doc::new_object(MqliObjectKind::Path);
  read_styles(
      st,
      json{{"fills", json::array({json{{"fillColor", "#ff0000"}}, json{{"fillImage", {}}}})},
           {"strokes", json::array({json{{"strokeColor", "#000000"},
                                         {"strokeStyle", "mixed"},
                                         {"strokeWidth", 3},
                                         {"strokeCapStart", "line-arrow"},
                                         {"strokeAlignment", "inner"}},
                                    json{{"strokeColor", "#ffffff"},
                                         {"hidden", true},
                                         {"strokeStyle", "dashed"},
                                         {"strokeCapStart", "round"},
                                         {"strokeWidth", "wide"}}})},
           {"shadow", json::array({json{{"hidden", true}}, json{{"hidden", false}}})},
           {"blur", {{"hidden", true}}}},
      o);
  EXPECT_EQ(o.fill->color, (mqli::MqliColor{255, 0, 0, 255}));
  ASSERT_EQ(o.more_fills.size(), 1u);
  EXPECT_EQ(o.more_fills[0].kind, mqli::PaintKind::None);
  EXPECT_EQ(o.stroke->dashes, (std::vector<double>{1, 3}));
  EXPECT_EQ(o.stroke->cap, mqli::LineCap::Square);
  EXPECT_EQ(o.stroke->width, 3);
  EXPECT_EQ(o.stroke->align, mqli::StrokeAlign::Inside);
  ASSERT_EQ(o.more_strokes.size(), 1u);
  EXPECT_TRUE(o.more_strokes[0].paint.hidden);
  EXPECT_EQ(o.more_strokes[0].dashes, (std::vector<double>{6, 4}));
  EXPECT_EQ(o.more_strokes[0].cap, mqli::LineCap::Round);
  EXPECT_EQ(o.more_strokes[0].width, 1);
  std::vector<std::string> notes = st.notes;
  std::sort(notes.begin(), notes.end());
  EXPECT_EQ(notes,
            (std::vector<std::string>{std::string(kImageFillNote), std::string(kShadowNote)}));

  PenpotImport quiet;
  MqliObject bare = import::doc::new_object(MqliObjectKind::Path);
  read_styles(quiet,
              json{{"strokes", json::array({json{{"strokeCapStart", "butt-ish"}}})},
                   {"shadow", json::array({json{{"hidden", true}}})},
                   {"blur", {{"value", 4}}}},
              bare);
  EXPECT_EQ(bare.stroke->cap, mqli::LineCap::Butt);
  EXPECT_EQ(quiet.notes, std::vector<std::string>{std::string(kBlurNote)});
  MqliObject none = import::doc::new_object(MqliObjectKind::Path);
  read_styles(quiet, json::object(), none);
  EXPECT_EQ(none.stroke->paint.kind, mqli::PaintKind::None);
}

TEST(Penpot, FlexLayout) {
  struct Case {
    json frame;
    double gap;
    mqli::LayoutAlign primary;
    mqli::LayoutDirection direction;
  };
  const std::vector<Case> cases = {
      {json{{"layoutFlexDir", "row"}, {"layoutGap", {{"columnGap", 8}, {"rowGap", 16}}}}, 16,
       mqli::LayoutAlign::Start, mqli::LayoutDirection::Horizontal},
      {json{{"layoutFlexDir", "column-reverse"}, {"layoutGap", {{"columnGap", 8}}}}, 8,
       mqli::LayoutAlign::Start, mqli::LayoutDirection::Vertical},
      {json{{"layoutJustifyContent", "space-between"}}, 10, mqli::LayoutAlign::Center,
       mqli::LayoutDirection::Horizontal},
      {json{{"layoutJustifyContent", "flex-end"}}, 10, mqli::LayoutAlign::Start,
       mqli::LayoutDirection::Horizontal},
      {json{{"layoutJustifyContent", "end"}}, 10, mqli::LayoutAlign::End,
       mqli::LayoutDirection::Horizontal},
      {json{{"layoutJustifyContent", "space"}}, 10, mqli::LayoutAlign::Center,
       mqli::LayoutDirection::Horizontal},
  };
  for (const Case& c : cases) {
    const auto layout = read_flex_layout(c.frame);
    EXPECT_EQ(layout.gap, c.gap) << c.frame.dump();
    EXPECT_EQ(layout.primary, c.primary) << c.frame.dump();
    EXPECT_EQ(layout.direction, c.direction) << c.frame.dump();
  }
  const auto padded =
      read_flex_layout(json{{"layoutPadding", {{"p1", 1}, {"p2", 2}, {"p3", 3}, {"p4", 4}}},
                            {"layoutAlignItems", "center"},
                            {"layoutWrapType", "wrap"}});
  EXPECT_EQ(padded.padding, (std::array<double, 4>{4, 1, 2, 3}));
  EXPECT_EQ(padded.counter, mqli::LayoutAlign::Center);
  EXPECT_TRUE(padded.wrap);
  EXPECT_FALSE(read_flex_layout(json{{"layoutWrapType", "wrap-reverse"}}).wrap);
}

json leaf(std::string text, json extra = json::object()) {
  json l{{"text", std::move(text)}};
  l.update(extra);
  return l;
}

json paragraph(std::vector<json> leaves, std::string align = "left") {
  return json{{"type", "paragraph"}, {"textAlign", align}, {"children", leaves}};
}

json text_shape(std::vector<json> paragraphs, json extra = json::object()) {
  json s{
      {"id", "t"},
      {"type", "text"},
      {"name", "t"},
      {"x", 10},
      {"y", 20},
      {"width", 100},
      {"height", 40},
      {"content",
       {{"type", "root"},
        {"children", json::array({json{{"type", "paragraph-set"}, {"children", paragraphs}}})}}}};
  s.update(extra);
  return s;
}

const MqliObject& mapped_text(PenpotImport& st, const json& shape) {
  map_text(st, shape, mqli::util::new_uuid());
  return st.document.objects.back();
}

TEST(Penpot, Text) {
  {
    PenpotImport st;
    const auto& o = mapped_text(st, text_shape({paragraph({leaf("Hello", {{"fontSize", "10"}})}),
                                                paragraph({leaf("World")})}));
    EXPECT_EQ(o.text->string, "Hello\nWorld");
    ASSERT_EQ(o.text->runs.size(), 2u);
    EXPECT_EQ(o.text->runs[0].start, 0);
    EXPECT_EQ(o.text->runs[0].length, 5);
    EXPECT_EQ(o.text->runs[1].start, 6);
    EXPECT_EQ(o.text->runs[1].length, 5);
    EXPECT_EQ(o.text->paragraphs.size(), 2u);
    EXPECT_EQ(o.transform, (mqli::Matrix{1, 0, 0, 1, 10, 28}));
    EXPECT_EQ(o.fill->color, mqli::MqliColor::opaque_black());
    EXPECT_EQ(o.stroke->paint.kind, mqli::PaintKind::None);
    EXPECT_FALSE(o.text->character.fill);
    EXPECT_TRUE(st.notes.empty());
  }
  struct StyleCase {
    json leaf_keys;
    std::string style;
    double size;
    double tracking;
  };
  const std::vector<StyleCase> styles = {
      {json{{"fontWeight", "700"}, {"fontStyle", "italic"}}, "Bold Italic", 24, 0},
      {json{{"fontWeight", "500"}, {"fontStyle", "normal"}}, "Regular", 24, 0},
      {json{{"fontWeight", 700}}, "Regular", 24, 0},
      {json{{"fontWeight", " +600 "}}, "Bold", 24, 0},
      {json{{"fontWeight", "600.0"}}, "Regular", 24, 0},
      {json{{"fontSize", "18"}}, "Regular", 18, 0},
      {json{{"fontSize", 18}}, "Regular", 24, 0},
      {json{{"fontSize", "abc"}}, "Regular", 24, 0},
      {json{{"fontSize", "20"}, {"letterSpacing", "2"}}, "Regular", 20, 100},
  };
  for (const StyleCase& c : styles) {
    PenpotImport st;
    const auto& o = mapped_text(st, text_shape({paragraph({leaf("x", c.leaf_keys)})}));
    EXPECT_EQ(o.text->character.style, c.style) << c.leaf_keys.dump();
    EXPECT_EQ(o.text->character.size, c.size) << c.leaf_keys.dump();
    EXPECT_EQ(o.text->character.trackingEm, c.tracking) << c.leaf_keys.dump();
  }
  {
    PenpotImport st;
    const auto& o = mapped_text(
        st,
        text_shape(
            {paragraph(
                {leaf("\xf0\x9f\x98\x80", {{"fills", json::array({json{{"fillColor", "#0000ff"}}})},
                                           {"textDecoration", "underline"}}),
                 leaf("b", {{"textTransform", "uppercase"}, {"textDecoration", "line-through"}})})},
            {{"content", {{"verticalAlign", "center"}}}}));
    // The content above was replaced wholesale: no paragraphs, an empty text.
    EXPECT_EQ(o.text->string, "");
    EXPECT_EQ(st.notes, std::vector<std::string>{std::string(kVerticalAlignNote)});
  }
  {
    PenpotImport st;
    json shape = text_shape({paragraph(
        {leaf("\xf0\x9f\x98\x80", {{"fills", json::array({json{{"fillColor", "#0000ff"}}})},
                                   {"textDecoration", "underline"}}),
         leaf("b", {{"textTransform", "uppercase"}, {"textDecoration", "line-through"}})})});
    shape["content"]["verticalAlign"] = "top";
    const auto& o = mapped_text(st, shape);
    ASSERT_EQ(o.text->runs.size(), 2u);
    EXPECT_EQ(o.text->runs[0].length, 2);
    EXPECT_EQ(o.text->runs[1].start, 2);
    EXPECT_TRUE(o.text->runs[0].style.underline);
    EXPECT_TRUE(o.text->runs[1].style.strikethrough);
    EXPECT_EQ(o.text->runs[1].style.case_, mqli::LetterCase::AllCaps);
    EXPECT_EQ(o.fill->color, (mqli::MqliColor{0, 0, 255, 255}));
    EXPECT_TRUE(st.notes.empty());
  }
  {
    PenpotImport st;
    const auto& o =
        mapped_text(st, text_shape({paragraph({}, "right"), paragraph({leaf("A")}, "center")}));
    EXPECT_EQ(o.text->string, "A");
    ASSERT_EQ(o.text->paragraphs.size(), 1u);
    EXPECT_EQ(o.text->paragraphs.at(0).alignment, mqli::TextAlign::Center);
    EXPECT_EQ(o.text->paragraph.alignment, mqli::TextAlign::Right);
  }
  {
    PenpotImport st;
    const auto& o = mapped_text(st, json{{"type", "text"}, {"content", "words"}});
    EXPECT_EQ(o.text->string, "");
    EXPECT_EQ(o.text->character.family, "Sans Serif");
    EXPECT_EQ(o.text->character.style, "Regular");
    EXPECT_EQ(o.text->character.size, 24);
  }
}

// A main group with a title and a box, and copies of it.
Export components_export() {
  Export e;
  e.one_file();
  e.page(json{{"id", "p1"}, {"name", "Components"}, {"index", 0}});
  e.page(json{{"id", "p2"}, {"name", "Screens"}, {"index", 1}});
  e.root("p1", json::array({"main"}));
  const auto text = [](std::string id, std::string words) {
    return json{{"id", id},
                {"type", "text"},
                {"name", "Title"},
                {"x", 0},
                {"y", 0},
                {"width", 50},
                {"height", 20},
                {"content",
                 {{"children",
                   json::array({json{{"children", json::array({paragraph({leaf(words)})})}}})}}}};
  };
  e.shape("p1", json{{"id", "main"},
                     {"type", "group"},
                     {"name", "Button"},
                     {"componentRoot", true},
                     {"mainInstance", true},
                     {"componentId", "c1"},
                     {"x", 0},
                     {"y", 0},
                     {"width", 50},
                     {"height", 20},
                     {"shapes", json::array({"box", "title"})}});
  e.shape("p1", rect("box", 0, 0, 50, 20,
                     {{"name", "Box"}, {"fills", json::array({json{{"fillColor", "#336699"}}})}}));
  e.shape("p1", text("title", "OK"));
  e.root("p2", json::array({"same", "words", "wide", "extra", "orphan", "half"}));
  const auto copy = [&](std::string id, double x, double w, std::vector<std::string> kids,
                        json extra = json::object()) {
    json s{{"id", id}, {"type", "group"}, {"name", id}, {"componentId", "c1"}, {"shapeRef", "main"},
           {"x", x},   {"y", 100},        {"width", w}, {"height", 20},        {"shapes", kids}};
    s.update(extra);
    e.shape("p2", s);
  };
  copy("same", 100, 50, {"same-box", "same-title"});
  e.shape("p2", rect("same-box", 100, 100, 50, 20,
                     {{"name", "Box"}, {"fills", json::array({json{{"fillColor", "#336699"}}})}}));
  e.shape("p2", text("same-title", "OK"));
  copy("words", 200, 50, {"words-box", "words-title"});
  e.shape("p2", rect("words-box", 200, 100, 50, 20,
                     {{"name", "Box"}, {"fills", json::array({json{{"fillColor", "#336699"}}})}}));
  e.shape("p2", text("words-title", "Cancel"));
  copy("wide", 300, 51, {"wide-box"});
  e.shape("p2", rect("wide-box", 300, 100, 51, 20, {{"name", "Box"}}));
  copy("extra", 400, 50.00000000000001, {"extra-box", "extra-title", "extra-dot"});
  e.shape("p2", rect("extra-box", 400, 100, 50, 20,
                     {{"name", "Box"}, {"fills", json::array({json{{"fillColor", "#336699"}}})}}));
  e.shape("p2", text("extra-title", "OK"));
  e.shape("p2", rect("extra-dot", 400, 100, 2, 2, {{"name", "Dot"}}));
  copy("orphan", 500, 50, {"orphan-box"}, {{"componentId", "c9"}, {"shapeRef", "nowhere"}});
  e.shape("p2", rect("orphan-box", 500, 100, 50, 20, {{"name", "Own"}}));
  copy("half", 600, 50, {}, {{"mainInstance", true}, {"componentRoot", false}});
  return e;
}

TEST(Penpot, ComponentCopies) {
  const auto r = run(components_export());
  ASSERT_TRUE(r) << r.error();
  const MqliDocument& doc = r->document;
  const MqliObject& main = *named(doc, "Button");
  ASSERT_TRUE(main.component);
  EXPECT_EQ(main.component->set, "Button");

  const MqliObject& same = *named(doc, "same");
  ASSERT_TRUE(same.instance);
  EXPECT_EQ(same.instance->master, main.id);
  EXPECT_TRUE(same.instance->overrides.empty());
  EXPECT_EQ(child_names(doc, same.id), (std::vector<std::string>{"Box", "Title"}));

  const MqliObject& words = *named(doc, "words");
  ASSERT_TRUE(words.instance);
  ASSERT_EQ(words.instance->overrides.size(), 1u);
  EXPECT_EQ(words.instance->overrides.at("Title").text, "Cancel");
  for (const MqliObject& o : doc.objects) {
    if (o.parent == words.id && o.name == "Title") {
      EXPECT_EQ(o.text->string, "Cancel");
    }
    if (o.parent == words.id && o.name == "Box") {
      // Rebuilt from the main, moved by the difference of the two placements.
      EXPECT_EQ(o.shape->x + o.shape->placement.e, 200);
      EXPECT_EQ(o.shape->y + o.shape->placement.f, 100);
    }
  }

  const MqliObject& wide = *named(doc, "wide");
  EXPECT_FALSE(wide.instance);
  EXPECT_EQ(child_names(doc, wide.id), std::vector<std::string>{"Box"});

  const MqliObject& extra = *named(doc, "extra");
  ASSERT_TRUE(extra.instance);
  EXPECT_EQ(child_names(doc, extra.id), (std::vector<std::string>{"Box", "Title"}));
  EXPECT_EQ(named(doc, "Dot"), nullptr);

  const MqliObject& orphan = *named(doc, "orphan");
  EXPECT_FALSE(orphan.instance);
  EXPECT_EQ(child_names(doc, orphan.id), std::vector<std::string>{"Own"});

  const MqliObject& half = *named(doc, "half");
  EXPECT_FALSE(half.component);
  ASSERT_TRUE(half.instance);  // a copy through its shapeRef
  EXPECT_EQ(child_names(doc, half.id), (std::vector<std::string>{"Box", "Title"}));

  std::vector<std::string> notes = r->notes;
  std::sort(notes.begin(), notes.end());
  std::vector<std::string> expected{std::string(kMainMissingNote), std::string(kResizedNote),
                                    std::string(kLayersDifferNote)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(notes, expected);
}

}  // namespace io::penpot
}  // namespace io::penpot
