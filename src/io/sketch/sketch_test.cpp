#include "io/sketch/sketch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "base/uuid.hpp"
#include "io/import/components.hpp"
#include "io/import/doc.hpp"
#include "io/import/table.hpp"
#include "io/mqli/encode.hpp"
#include "io/mqli/util.hpp"
#include "io/sketch/sketch_testing.hpp"

namespace io::sketch {
namespace {

using mqli::MqliDocument;
using mqli::MqliObject;
using mqli::MqliObjectKind;
using mqli::Uuid;
using namespace testing;

io::import::ImportResult run(const File& file) {
  ScratchDir dir("sketch");
  const auto bytes = file.zip(dir);
  EXPECT_FALSE(bytes.empty());
  return map_document(bytes);
}

const MqliObject* named(const MqliDocument& doc, std::string_view name) {
  for (const MqliObject& o : doc.objects)
    if (o.name == name) return &o;
  return nullptr;
}

const MqliObject* by_id(const MqliDocument& doc, const Uuid& id) {
  for (const MqliObject& o : doc.objects)
    if (o.id == id) return &o;
  return nullptr;
}

std::vector<std::string> child_names(const MqliDocument& doc, const Uuid& parent) {
  std::vector<std::string> out;
  for (const MqliObject& o : doc.objects)
    if (o.parent == parent) out.push_back(o.name);
  return out;
}

// An import context with one layer object to map layers under.
struct Harness {
  SketchImport st;
  Uuid root;
  Harness() {
    MqliObject layer = import::doc::new_layer("Page", 0);
    root = layer.id;
    st.document.objects.push_back(std::move(layer));
  }
  void map(const json& l, LayerIds* ids = nullptr) { map_layer(st, l, root, {}, ids); }
  void map_list(const json& l) { map_layer_list(st, l, root, {}, nullptr); }
  const MqliObject& last() const { return st.document.objects.back(); }
};

io::import::doc::Rect bounds(const mqli::MqliPath& path) {
  return import::doc::path_bounds(path);
}

void expect_rect(const import::doc::Rect& r, double x, double y, double w, double h) {
  EXPECT_NEAR(r.x, x, 1e-6);
  EXPECT_NEAR(r.y, y, 1e-6);
  EXPECT_NEAR(r.width, w, 1e-6);
  EXPECT_NEAR(r.height, h, 1e-6);
}

std::vector<Uuid> copies_of_named(const MqliDocument& doc, std::string_view name) {
  const MqliObject* use = named(doc, name);
  return use ? import::doc::descendant_ids(doc, use->id) : std::vector<Uuid>{};
}

File one_page(json layers) {
  return File{{page("P1", "Page One", std::move(layers))}};
}

// ---------------------------------------------------------------- the file

TEST(Sketch, FileErrors) {
  struct Case {
    const char* what;
    std::function<std::vector<std::uint8_t>(const ScratchDir&)> bytes;
    std::string_view error;
  };
  const auto zipped = [](penpot::testing::Export e) {
    return [e](const ScratchDir& d) { return e.zip(d); };
  };
  penpot::testing::Export list_doc;
  list_doc.raw("document.json", "[1, 2]");
  penpot::testing::Export bad_doc;
  bad_doc.raw("document.json", "{\"pages\": [");
  penpot::testing::Export empty_doc;
  empty_doc.raw("document.json", "");
  penpot::testing::Export no_doc;
  no_doc.raw("meta.json", "{}");
  penpot::testing::Export missing_page;
  missing_page.raw("document.json", R"({"pages": [{"_ref": "pages/gone"}]})");
  penpot::testing::Export list_page;
  list_page.raw("document.json", R"({"pages": [{"_ref": "pages/a"}, {}, {"_ref": ""}]})")
      .raw("pages/a.json", "[]");
  const std::vector<Case> cases = {
      {"a picture", [](const ScratchDir&) { return png(2, 2); }, kNotZip},
      {"no document.json", zipped(no_doc), kNoDocument},
      {"an empty document.json", zipped(empty_doc), kNoDocument},
      {"a list", zipped(list_doc), kBadDocument},
      {"broken JSON", zipped(bad_doc), kBadDocument},
      {"a missing page", zipped(missing_page), kNoPages},
      {"a page that is a list, entries without _ref", zipped(list_page), kNoPages},
  };
  for (const Case& c : cases) {
    ScratchDir dir("sketch-errors");
    const auto r = map_document(c.bytes(dir));
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}

TEST(Sketch, ImportFileNamesTheFileAndIsTheSketchRow) {
  ScratchDir dir("sketch-row");
  const auto path = dir.path() / "Board.sketch";
  import::testing::write_bytes(path, png(2, 2));
  const auto r = import::import_file(path);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "\u201cBoard.sketch\u201d: This is not a valid .sketch file (a zip archive).");
  EXPECT_EQ(import::import_limit("sketch"), std::optional<std::uint64_t>(268'435'456));

  import::testing::write_bytes(path,
                               one_page(json::array({rectangle("R", 0, 0, 10, 10)})).zip(dir));
  const auto ok = import::import_file(path);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_NE(named(ok->document, "R"), nullptr);
}

TEST(Sketch, DepthLimitSkipsAPageLikeAMissingOne) {
  // A page text of exactly n levels of lists and objects.
  const auto nested_page = [](int levels) {
    json inner = json::array();
    for (int i = 2; i < levels; ++i) inner = json::array({inner});
    json p = page("P", "Deep", json::array());
    p["extra"] = inner;  // page object (1) holds the chain (levels - 1)
    return p;
  };
  for (const auto& [levels, loads] : std::vector<std::pair<int, bool>>{{127, true}, {128, false}}) {
    File f{{page("A", "Flat", json::array()), nested_page(levels)}};
    f.conforming = false;  // the nesting hangs under a key of its own
    f.pages[1]["do_objectID"] = oid("B");
    const auto r = run(f);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->document.pages.size(), loads ? 2u : 0u) << levels;
    EXPECT_TRUE(r->notes.empty());
  }
}

TEST(Sketch, OnePageHasNoPageListTwoPagesCarryTheirArtboards) {
  File one = one_page(json::array({artboard("Board", 0, 0, 300, 200, json::array())}));
  const auto a = run(one);
  ASSERT_TRUE(a) << a.error();
  EXPECT_TRUE(a->document.pages.empty());
  const MqliObject* layer = named(a->document, "Page One");
  ASSERT_NE(layer, nullptr);
  EXPECT_FALSE(layer->page);
  EXPECT_EQ(a->document.width, 300);

  File two{{page("P1", "", json::array({artboard("", 0, 0, 100, 100, json::array())})),
            page("P2", "Second", json::array({artboard("B2", 0, 0, 50, 60, json::array())}))}};
  const auto b = run(two);
  ASSERT_TRUE(b) << b.error();
  ASSERT_EQ(b->document.pages.size(), 2u);
  EXPECT_EQ(b->document.pages[0].name, "Page");
  EXPECT_EQ(b->document.pages[1].name, "Second");
  EXPECT_EQ(b->document.current_page, b->document.pages[0].id);
  const MqliObject* first = named(b->document, "Artboard");
  const MqliObject* second = named(b->document, "B2");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->kind, MqliObjectKind::Frame);
  EXPECT_EQ(import::doc::resolve_page(b->document, by_id(b->document, *first->parent)->page),
            b->document.pages[0].id);
  EXPECT_EQ(import::doc::resolve_page(b->document, by_id(b->document, *second->parent)->page),
            b->document.pages[1].id);

  // One of two page entries missing: a one-page document, no note.
  File half = two;
  half.pages.pop_back();
  penpot::testing::Export e = half.members();
  json doc = two.document();
  e.members[0].second.clear();
  const std::string text = doc.dump();
  e.members[0].second.assign(text.begin(), text.end());
  ScratchDir dir("sketch-half");
  const auto c = map_document(e.zip(dir));
  ASSERT_TRUE(c) << c.error();
  EXPECT_TRUE(c->document.pages.empty());
  EXPECT_TRUE(c->notes.empty());
}

TEST(Sketch, PagesWithoutArtboardsGetOneAroundTheirLayers) {
  struct Case {
    const char* what;
    json layers;
    import::doc::Rect box;
  };
  const std::vector<Case> cases = {
      {"loose shapes",
       json::array(
           {rectangle("A", 10, 20, 30, 40, {{"rotation", 45}}), rectangle("B", 100, 5, 10, 10)}),
       {10, 5, 100, 55}},
      {"no layers", json::array(), {0, 0, 100, 100}},
      {"a line of no width", json::array({rectangle("L", 5, 5, 0, 10)}), {0, 0, 100, 100}},
  };
  for (const Case& c : cases) {
    const auto r = run(one_page(c.layers));
    ASSERT_TRUE(r) << c.what;
    const MqliObject* frame = named(r->document, "Page One");
    ASSERT_NE(frame, nullptr);
    // The layer keeps the page name; the artboard's frame takes it too.
    const auto frames =
        std::count_if(r->document.objects.begin(), r->document.objects.end(),
                      [](const MqliObject& o) { return o.kind == MqliObjectKind::Frame; });
    EXPECT_EQ(frames, 1) << c.what;
    for (const MqliObject& o : r->document.objects) {
      if (o.kind != MqliObjectKind::Frame) continue;
      ASSERT_TRUE(o.shape);
      expect_rect({o.shape->x + o.shape->placement.e, o.shape->y + o.shape->placement.f,
                   o.shape->width, o.shape->height},
                  c.box.x, c.box.y, c.box.width, c.box.height);
    }
  }
  EXPECT_EQ(layers_bounds(json{{"layers", json::array({rectangle("A", 10, 10, -5, 5),
                                                       rectangle("B", 0, 0, 0, 0)})}})
                .width,
            -5);
}

TEST(Sketch, ArtboardsFollowTheLayerOrderAndTheirBackgrounds) {
  json red = artboard("Red", 0, 300, 40, 40, json::array());
  red["backgroundColor"] = colour(1, 0, 0);
  json white = red;
  white["name"] = "White";
  red["hasBackgroundColor"] = true;
  const auto r =
      run(one_page(json::array({master("A", "S-A", 0, 0, 10, 10, json::array()),
                                artboard("B", 100, 0, 20, 20, json::array()),
                                master("C", "S-C", 200, 0, 30, 30, json::array()), red, white})));
  ASSERT_TRUE(r) << r.error();
  std::vector<std::string> frames;
  for (const MqliObject& o : r->document.objects)
    if (o.kind == MqliObjectKind::Frame) frames.push_back(o.name);
  EXPECT_EQ(frames, (std::vector<std::string>{"A", "B", "C", "Red", "White"}));
  EXPECT_EQ(r->document.width, 10);
  EXPECT_EQ(named(r->document, "Red")->fill->color, (mqli::MqliColor{255, 0, 0, 255}));
  EXPECT_EQ(named(r->document, "White")->fill->color, mqli::MqliColor::opaque_white());
  // The masters are components inside their frames.
  const MqliObject* a = nullptr;
  for (const MqliObject& o : r->document.objects)
    if (o.name == "A" && o.component) a = &o;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->component->set, "A");
}

TEST(Sketch, SharedColoursBecomeColourTokens) {
  File f = one_page(json::array());
  f.colours =
      json::array({colour_asset("Brand", colour(1, 0.5, 0, 1)), colour_asset("", colour(0, 0, 0)),
                   colour_asset("Ink", colour(0, 0, 0))});
  const auto r = run(f);
  ASSERT_TRUE(r) << r.error();
  const auto& tokens = r->document.tokens;
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].name, "Brand");
  EXPECT_EQ(tokens[1].name, "Ink");
  EXPECT_EQ(tokens[0].kind, mqli::TokenKind::Color);
  EXPECT_EQ(mqli::encode::token_value_to_value(tokens[0].value),
            mqli::JsonValue({{"color", "#ffff8000"}}));
  const auto id = base::parse_uuid_canonical(tokens[0].id);
  ASSERT_TRUE(id);
  EXPECT_EQ(base::to_string(*id), tokens[0].id);
  EXPECT_EQ(tokens[0].id[14], '4');
  EXPECT_NE(tokens[0].id, tokens[1].id);

  // Colours out of the format's range, and named entries of the bare colour
  // list, which files do not write but an edited file may hold.
  File odd = one_page(json::array());
  odd.conforming = false;
  odd.colours =
      json::array({json{{"name", "Clear"}, {"color", {{"red", 1}, {"green", 0.5}, {"blue", 0}}}},
                   json{{"name", "Loud"}, {"color", colour(1.7, -3, 1e308, 1)}}});
  json doc = odd.document();
  doc["assets"]["colors"] =
      json::array({json{{"name", "Listed"}, {"color", colour(0, 0, 1)}}, colour(0, 1, 0)});
  penpot::testing::Export e = odd.members();
  const std::string text = doc.dump();
  e.members[0].second.assign(text.begin(), text.end());
  ScratchDir dir("sketch-colours");
  const auto o = map_document(e.zip(dir));
  ASSERT_TRUE(o) << o.error();
  std::vector<std::string> values;
  for (const auto& t : o->document.tokens) {
    values.push_back(t.name + " " +
                     mqli::encode::token_value_to_value(t.value)["color"].get<std::string>());
  }
  EXPECT_EQ(values,
            (std::vector<std::string>{"Clear #00ff8000", "Loud #ffff00ff", "Listed #ff0000ff"}));
}

// One artboard holding a layer of every class the format has, with the
// styles that come with them.
TEST(Sketch, EveryLayerClassInOneFile) {
  const auto shape = [](std::string_view cls, std::string id, double x, json points,
                        json extra = json::object()) {
    json l = layer(cls, std::move(id), rect_frame(x, 0, 20, 20), shape_keys(std::move(points)));
    l.update(extra);
    return l;
  };
  const json corners = json::array(
      {curve_point("{0.5, 0}", "", "", 3), curve_point("{1, 1}"), curve_point("{0, 1}")});
  json star = shape("star", "Star", 0, corners, {{"numberOfPoints", 5}, {"radius", 0.5}});
  json polygon = shape("polygon", "Polygon", 30, corners, {{"numberOfPoints", 3}});
  json triangle = shape("triangle", "Triangle", 60, corners, {{"isEquilateral", false}});
  json path = shape(
      "shapePath", "Path", 90,
      json::array({curve_point("{0, 0}", "{0.5, 0}"), curve_point("{1, 1}", "", "{1, 0.5}")}));
  json sg = layer("shapeGroup", "Combined", rect_frame(120, 0, 40, 20), group_keys());
  sg["windingRule"] = 1;
  sg["layers"] = json::array({rectangle("SA", 0, 0, 20, 20), rectangle("SB", 10, 0, 20, 20)});
  sg["layers"][1]["booleanOperation"] = 1;
  json rect = rectangle("Rounded", 170, 0, 20, 20, {{"fixedRadius", 4}});
  json gradient = solid_fill(colour(1, 0, 0));
  gradient["fillType"] = 1;
  gradient["gradient"]["gradientType"] = 2;
  json picture = solid_fill(colour(0, 0, 0));
  picture["fillType"] = 4;
  rect["style"]["fills"] = json::array({gradient, picture});
  rect["style"]["borders"] = json::array({border(colour(0, 0, 0), 3, 1)});
  rect["style"]["borderOptions"]["dashPattern"] = json::array({4, 2});
  rect["style"]["contextSettings"] = graphics_context(0.5, 14);
  rect["style"]["shadows"] = json::array({json{{"_class", "shadow"},
                                               {"isEnabled", true},
                                               {"blurRadius", 4},
                                               {"color", colour(0, 0, 0, 0.5)},
                                               {"contextSettings", graphics_context()},
                                               {"offsetX", 0},
                                               {"offsetY", 2},
                                               {"spread", 0}}});
  json turned = group("Turned", 200, 0, 40, 20, json::array({rectangle("Inner", 0, 0, 10, 10)}),
                      {{"rotation", 90}, {"isFlippedHorizontal", true}});
  json slice = layer("slice", "Slice", rect_frame(0, 50, 10, 10));
  slice["backgroundColor"] = colour(1, 1, 1);
  slice["hasBackgroundColor"] = false;
  json hotspot = layer("MSImmutableHotspotLayer", "Hotspot", rect_frame(0, 70, 10, 10));
  json words = text("Words", 0, 100, 100, 20, "Hi \U0001F600",
                    json::array({string_range(0, 2, font_attributes("Sample-Bold", 12)),
                                 string_range(3, 2, font_attributes("Sample", 16))}),
                    2);
  json board = artboard("Board", 0, 0, 400, 200,
                        json::array({star, polygon, triangle, path, sg, rect, turned,
                                     bitmap("Picture", 250, 0, 40, 20, "images/pic.png"), slice,
                                     hotspot, words, instance("Use", "SYM", 300, 50, 10, 10)}));
  File f(std::vector<json>{page("P", "All",
                                json::array({master("Master", "SYM", 0, 300, 10, 10,
                                                    json::array({rectangle("Dot", 0, 0, 10, 10)})),
                                             board}))});
  f.pictures = {{"images/pic.png", png(8, 4)}};
  const auto r = run(f);
  ASSERT_TRUE(r) << r.error();
  const MqliDocument& doc = r->document;
  const auto kind = [&](std::string_view name) {
    const MqliObject* o = named(doc, name);
    return o ? std::string(mqli::name_of(o->kind)) : std::string("missing");
  };
  const std::vector<std::pair<std::string_view, MqliObjectKind>> kinds = {
      {"Star", MqliObjectKind::Path},     {"Polygon", MqliObjectKind::Path},
      {"Triangle", MqliObjectKind::Path}, {"Path", MqliObjectKind::Path},
      {"Combined", MqliObjectKind::Path}, {"Rounded", MqliObjectKind::Path},
      {"Turned", MqliObjectKind::Group},  {"Inner", MqliObjectKind::Path},
      {"Picture", MqliObjectKind::Image}, {"Words", MqliObjectKind::Text},
      {"Use", MqliObjectKind::Group},     {"Board", MqliObjectKind::Frame},
  };
  for (const auto& [name, k] : kinds) EXPECT_EQ(kind(name), mqli::name_of(k)) << name;
  EXPECT_EQ(named(doc, "Slice"), nullptr);
  EXPECT_EQ(named(doc, "Hotspot"), nullptr);
  EXPECT_EQ(r->notes,
            (std::vector<std::string>{std::string(kRoundedNote), std::string(kAngularNote),
                                      std::string(kPictureFillNote), std::string(kShadowNote),
                                      std::string(kSliceNote), std::string(kNoEquivalentNote)}));

  const MqliObject& rounded = *named(doc, "Rounded");
  EXPECT_EQ(rounded.shape->radii, (std::array<double, 4>{4, 4, 4, 4}));
  EXPECT_EQ(rounded.fill->kind, mqli::PaintKind::Radial);
  ASSERT_EQ(rounded.more_fills.size(), 1u);
  EXPECT_EQ(rounded.more_fills[0].kind, mqli::PaintKind::None);
  EXPECT_EQ(rounded.stroke->align, mqli::StrokeAlign::Inside);
  EXPECT_EQ(rounded.stroke->width, 3);
  EXPECT_EQ(rounded.stroke->dashes, (std::vector<double>{4, 2}));
  EXPECT_EQ(rounded.opacity, 0.5);
  EXPECT_EQ(rounded.blend_mode, mqli::BlendMode::Color);
  expect_rect(bounds(named(doc, "Combined")->path), 120, 0, 10, 20);
  // Turned a quarter about its centre (220, 10); flips are not read.
  expect_rect(bounds(named(doc, "Inner")->path), 220, -10, 10, 10);
  const MqliObject& words_object = *named(doc, "Words");
  EXPECT_EQ(words_object.text->runs.size(), 2u);
  EXPECT_EQ(words_object.text->area, (mqli::MqliArea{100, 20}));
  EXPECT_EQ(words_object.text->character.style, "Bold");
  const MqliObject& picture_object = *named(doc, "Picture");
  EXPECT_EQ(picture_object.transform.a, 5);
  EXPECT_EQ(picture_object.transform.d, 5);
  EXPECT_FALSE(copies_of_named(doc, "Use").empty());
}

// ---------------------------------------------------------------- geometry

TEST(SketchGeometry, LayerFrameMatrices) {
  struct Case {
    double rotation;
    json frame;
    mqli::Matrix m;
  };
  const std::vector<Case> cases = {
      {90, rect_frame(0, 0, 100, 50), {0, 1, -1, 0, 75, -25}},
      {-270, rect_frame(0, 0, 100, 50), {0, 1, -1, 0, 75, -25}},
      {0, rect_frame(10, 20, 100, 50), {1, 0, 0, 1, 10, 20}},
      {180, rect_frame(0, 0, 10, 10), {-1, 0, 0, -1, 10, 10}},
  };
  for (const Case& c : cases) {
    const LayerFrame lf = layer_frame(json{{"frame", c.frame}, {"rotation", c.rotation}}, {});
    EXPECT_EQ(lf.matrix, c.m) << c.rotation;
  }
  const LayerFrame half =
      layer_frame(json{{"frame", rect_frame(0, 0, 10, 10)}, {"rotation", -180}}, {});
  EXPECT_EQ(half.matrix.a, -1);
  EXPECT_EQ(half.matrix.d, -1);
  EXPECT_NE(half.matrix.b, 0);
  // The parent applies after the layer.
  const LayerFrame nested =
      layer_frame(json{{"frame", rect_frame(1, 2, 0, 0)}}, {2, 0, 0, 2, 5, 5});
  EXPECT_EQ(nested.matrix, (mqli::Matrix{2, 0, 0, 2, 7, 9}));
}

TEST(SketchGeometry, RotatedGroupCarriesItsChildren) {
  Harness h;
  json child =
      layer("shapePath", "P", rect_frame(0, 0, 1, 1),
            shape_keys(json::array({curve_point("{0, 0}"), curve_point("{1, 0}")}), false));
  h.map(group("G", 0, 0, 100, 50, json::array({child}), {{"rotation", 90}}));
  const MqliObject* p = named(h.st.document, "P");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->path.contours[0].nodes[0].anchor, (mqli::Point{75, -25}));
  EXPECT_EQ(p->path.contours[0].nodes[1].anchor, (mqli::Point{75, -24}));
  EXPECT_TRUE(named(h.st.document, "G")->transform.is_identity());
  EXPECT_EQ(p->parent, named(h.st.document, "G")->id);
}

TEST(SketchGeometry, PointTexts) {
  const std::vector<std::pair<std::string_view, mqli::Point>> cases = {
      {"{0.5, 1}", {0.5, 1}},       {"  { 0.5 ,  1 }  ", {0.5, 1}},
      {"0.5, 1", {0.5, 1}},         {"{1, 2, 3}", {0, 0}},
      {"{a, 2}", {0, 2}},           {"", {0, 0}},
      {"{-1e-3, +2}", {-0.001, 2}}, {"{1}", {0, 0}},
  };
  for (const auto& [text, p] : cases) EXPECT_EQ(parse_point(text), p) << text;
}

TEST(SketchGeometry, RectangleRadii) {
  const auto points = [](std::vector<double> radii) {
    json out = json::array();
    for (double r : radii) out.push_back(curve_point("{0, 0}", "", "", r));
    return out;
  };
  struct Case {
    json layer;
    std::array<double, 4> radii;
  };
  const std::vector<Case> cases = {
      {{{"points", points({0, 0, 0, 0})}, {"fixedRadius", 8}}, {8, 8, 8, 8}},
      {{{"points", points({2, 0, 0, 0})}, {"fixedRadius", 8}}, {2, 0, 0, 0}},
      {{{"points", points({-2, 0, 0, 0})}}, {-2, 0, 0, 0}},
      {{{"points", points({0, 0, 0})}, {"fixedRadius", 4}}, {4, 4, 4, 4}},
      {{{"points", points({0, 0, 0})}, {"fixedRadius", -1}}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const mqli::MqliShape s = rectangle_shape(c.layer, 30, 20);
    EXPECT_EQ(s.radii, c.radii) << c.layer.dump();
    EXPECT_EQ(s.width, 30);
    EXPECT_TRUE(s.placement.is_identity());
  }
}

TEST(SketchGeometry, CurvePointsBecomeNodes) {
  SketchImport st;
  json points =
      json::array({curve_point("{0, 0}", "{0.5, 0}"), curve_point("{1, 1}", "{1, 1}", "{1, 0.5}"),
                   json{{"point", "{0, 1}"}, {"hasCurveTo", true}}});
  const mqli::MqliPath path = points_to_path(json{{"points", points}}, st, 10, 20);
  ASSERT_EQ(path.contours.size(), 1u);
  const auto& n = path.contours[0].nodes;
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[0].out_handle, (mqli::Point{5, 0}));
  EXPECT_FALSE(n[0].in_handle);
  EXPECT_FALSE(n[0].smooth);
  EXPECT_FALSE(n[1].out_handle);  // equal to its anchor
  EXPECT_EQ(n[1].in_handle, (mqli::Point{10, 10}));
  EXPECT_TRUE(n[1].smooth);
  EXPECT_EQ(n[2].in_handle, (mqli::Point{0, 0}));
  EXPECT_TRUE(path.contours[0].closed);
  EXPECT_TRUE(st.notes.empty());

  const mqli::MqliPath open = points_to_path(
      json{{"isClosed", false},
           {"points",
            json::array({curve_point("{0, 0}", "", "", 3), curve_point("{1, 0}", "", "", 3)})}},
      st, 1, 1);
  EXPECT_FALSE(open.contours[0].closed);
  EXPECT_EQ(st.notes, std::vector<std::string>{std::string(kRoundedNote)});
  const mqli::MqliPath none = points_to_path(json::object(), st, 1, 1);
  ASSERT_EQ(none.contours.size(), 1u);
  EXPECT_TRUE(none.contours[0].nodes.empty());
  EXPECT_TRUE(none.contours[0].closed);
}

TEST(SketchGeometry, LayerBasics) {
  MqliObject o = import::doc::new_object(MqliObjectKind::Path);
  apply_layer_basics(json{{"name", ""}, {"isVisible", 0}, {"isLocked", true}}, o);
  EXPECT_EQ(o.name, "Layer");
  EXPECT_TRUE(o.visible);
  EXPECT_TRUE(o.locked);
  apply_layer_basics(json{{"name", "N"}, {"isVisible", false}}, o);
  EXPECT_EQ(o.name, "N");
  EXPECT_FALSE(o.visible);
  EXPECT_FALSE(o.locked);
}

// ---------------------------------------------------------------- layers

TEST(SketchLayers, ClippingMasksOpenClipGroups) {
  const auto masked = [](std::string id) {
    return rectangle(id, 0, 0, 10, 10, {{"hasClippingMask", true}});
  };
  Harness h;
  h.map_list(json::array({rectangle("A", 0, 0, 1, 1), masked("B"), rectangle("C", 0, 0, 1, 1),
                          rectangle("D", 0, 0, 1, 1), masked("E"), rectangle("F", 0, 0, 1, 1)}));
  const MqliDocument& doc = h.st.document;
  EXPECT_EQ(child_names(doc, h.root), (std::vector<std::string>{"A", "Clip Group", "Clip Group"}));
  std::vector<const MqliObject*> clips;
  for (const MqliObject& o : doc.objects)
    if (o.name == "Clip Group") clips.push_back(&o);
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_TRUE(clips[0]->clip);
  EXPECT_EQ(child_names(doc, clips[0]->id), (std::vector<std::string>{"B", "C", "D"}));
  EXPECT_EQ(child_names(doc, clips[1]->id), (std::vector<std::string>{"E", "F"}));

  Harness last;
  last.map_list(json::array({rectangle("A", 0, 0, 1, 1), masked("Z")}));
  EXPECT_EQ(child_names(last.st.document, last.last().parent.value()),
            std::vector<std::string>{"Z"});
}

TEST(SketchLayers, UnmappedClassesNoteOnceAndSilentOnes) {
  Harness h;
  json weird = layer("hotspot", "H", rect_frame(0, 0, 1, 1));
  h.map_list(json::array(
      {weird, artboard("Inner", 0, 0, 1, 1, json::array()),
       group("G", 0, 0, 1, 1, json::array({master("M", "S", 0, 0, 1, 1, json::array())})),
       layer("slice", "S", rect_frame(0, 0, 1, 1)), json{{"_class", ""}},
       json{{"name", "nameless"}}, json(3)}));
  EXPECT_EQ(h.st.notes,
            (std::vector<std::string>{std::string(kNoEquivalentNote), std::string(kSliceNote)}));
  EXPECT_EQ(h.st.document.objects.size(), 2u);  // the layer and G
}

TEST(SketchLayers, ShapesCarryPathsStylesAndVisibility) {
  Harness h;
  json star = layer("star", "Star", rect_frame(10, 10, 20, 20),
                    shape_keys(json::array(
                        {curve_point("{0.5, 0}"), curve_point("{1, 1}"), curve_point("{0, 1}")})));
  json oval = layer("oval", "Oval", rect_frame(0, 0, 10, 10),
                    shape_keys(json::array({curve_point("{0.5, 0}", "{0.8, 0}", "{0.2, 0}")})));
  json hidden = rectangle("Hidden", 0, 0, 5, 5, {{"isVisible", false}, {"fixedRadius", 2}});
  hidden["style"]["fills"] = json::array({solid_fill(colour(0, 0, 1))});
  h.map(group("G", 0, 0, 50, 50, json::array({star, oval, hidden})));
  const MqliObject& s = *named(h.st.document, "Star");
  EXPECT_EQ(s.kind, MqliObjectKind::Path);
  EXPECT_EQ(s.path.contours[0].nodes[0].anchor, (mqli::Point{20, 10}));
  EXPECT_TRUE(s.transform.is_identity());
  EXPECT_EQ(s.stroke->paint.kind, mqli::PaintKind::None);
  const MqliObject& o = *named(h.st.document, "Oval");
  EXPECT_EQ(o.path.contours[0].nodes[0].out_handle, (mqli::Point{8, 0}));
  const MqliObject& r = *named(h.st.document, "Hidden");
  EXPECT_FALSE(r.visible);
  ASSERT_TRUE(r.shape);
  EXPECT_EQ(r.shape->radii, (std::array<double, 4>{2, 2, 2, 2}));
  EXPECT_EQ(r.fill->color, (mqli::MqliColor{0, 0, 255, 255}));
  expect_rect(bounds(r.path), 0, 0, 5, 5);
}

TEST(SketchLayers, ShapeGroupsCombineTheirChildren) {
  const auto a = [](int op) { return rectangle("A", 0, 0, 100, 100, {{"booleanOperation", op}}); };
  const auto b = [](json op) {
    return rectangle("B", 50, 0, 100, 100, {{"booleanOperation", op}});
  };
  struct Case {
    const char* what;
    json children;
    import::doc::Rect box;
  };
  const std::vector<Case> cases = {
      {"union", json::array({a(1), b(0)}), {10, 20, 150, 100}},
      {"difference", json::array({a(2), b(1)}), {10, 20, 50, 100}},
      {"intersection", json::array({a(0), b(2)}), {60, 20, 50, 100}},
      {"any other number unites", json::array({a(0), b(-1)}), {10, 20, 150, 100}},
      {"a fraction unites", json::array({a(0), b(1.5)}), {10, 20, 150, 100}},
      {"one child", json::array({b(1)}), {60, 20, 100, 100}},
      {"a hidden child adds nothing",
       json::array({a(0), rectangle("H", 500, 0, 10, 10, {{"isVisible", false}})}),
       {10, 20, 100, 100}},
  };
  for (const Case& c : cases) {
    Harness h;
    json sg = layer("shapeGroup", "SG", rect_frame(10, 20, 200, 100), group_keys());
    sg["layers"] = c.children;
    sg["style"]["fills"] = json::array({solid_fill(colour(1, 0, 0))});
    h.map(sg);
    const MqliObject& o = h.last();
    EXPECT_EQ(o.kind, MqliObjectKind::Path) << c.what;
    expect_rect(bounds(o.path), c.box.x, c.box.y, c.box.width, c.box.height);
    EXPECT_EQ(o.fill->color, (mqli::MqliColor{255, 0, 0, 255})) << c.what;
  }
  // Exclusive or keeps both outer parts: a hole where they overlap.
  Harness x;
  json sg = layer("shapeGroup", "SG", rect_frame(0, 0, 200, 100), group_keys());
  sg["layers"] = json::array({a(0), b(3)});
  x.map(sg);
  expect_rect(bounds(x.last().path), 0, 0, 150, 100);
  EXPECT_GE(x.last().path.contours.size(), 2u);
}

TEST(SketchLayers, BitmapsScaleTheirPictureOntoTheFrame) {
  Harness h;
  h.st.images["images/p.png"] = png(400, 400);
  h.st.images["images/bad.png"] = {1, 2, 3};
  h.map(bitmap("Pic", 10, 20, 200, 100, "images/p.png"));
  const MqliObject& pic = h.last();
  EXPECT_EQ(pic.kind, MqliObjectKind::Image);
  EXPECT_EQ(pic.transform, (mqli::Matrix{0.5, 0, 0, 0.25, 10, 20}));
  ASSERT_TRUE(pic.image);
  EXPECT_FALSE(pic.image->empty());
  EXPECT_EQ(pic.fill->kind, mqli::PaintKind::None);
  EXPECT_EQ(pic.stroke->paint.kind, mqli::PaintKind::None);
  EXPECT_TRUE(h.st.notes.empty());
  for (const char* ref : {"images/bad.png", "images/none.png", "Images/p.png"}) {
    Harness miss;
    miss.st.images = h.st.images;
    miss.map(bitmap("Pic", 0, 0, 1, 1, ref));
    EXPECT_EQ(miss.st.document.objects.size(), 1u) << ref;
    EXPECT_EQ(miss.st.notes, std::vector<std::string>{std::string(kImageNote)}) << ref;
  }
}

TEST(SketchLayers, PictureMembersAreReadByExactPrefix) {
  File f = one_page(json::array(
      {bitmap("Lower", 0, 0, 4, 4, "images/a.png"), bitmap("Upper", 0, 0, 4, 4, "Images/a.png")}));
  f.pictures = {{"images/a.png", png(4, 4)}, {"Images/a.png", png(4, 4)}};
  const auto r = run(f);
  ASSERT_TRUE(r) << r.error();
  EXPECT_NE(named(r->document, "Lower"), nullptr);
  EXPECT_EQ(named(r->document, "Upper"), nullptr);
  EXPECT_EQ(r->notes, std::vector<std::string>{std::string(kImageNote)});
}

// ---------------------------------------------------------------- styles

TEST(SketchStyles, Colours) {
  const std::vector<std::pair<json, mqli::MqliColor>> cases = {
      {colour(1, 0.5, 0, 1), {255, 128, 0, 255}},
      {{{"red", 1}, {"green", 0.5}, {"blue", 0}}, {255, 128, 0, 0}},
      {{{"red", 1.2}, {"green", -0.1}, {"blue", 0.5}}, {255, 0, 128, 0}},
      {{{"red", 1e308}, {"green", -1e308}, {"blue", "1"}, {"alpha", 1.7}}, {255, 0, 0, 255}},
  };
  for (const auto& [c, expected] : cases) EXPECT_EQ(colour(&c), expected) << c.dump();
}

TEST(SketchStyles, BlendModeNumbers) {
  const std::vector<std::pair<json, mqli::BlendMode>> cases = {
      {1, mqli::BlendMode::Darken},
      {2, mqli::BlendMode::Multiply},
      {3.0, mqli::BlendMode::ColorBurn},
      {4, mqli::BlendMode::Lighten},
      {5, mqli::BlendMode::Screen},
      {6, mqli::BlendMode::ColorDodge},
      {7, mqli::BlendMode::Overlay},
      {8, mqli::BlendMode::SoftLight},
      {9, mqli::BlendMode::Overlay},
      {10, mqli::BlendMode::Difference},
      {11, mqli::BlendMode::Difference},
      {12, mqli::BlendMode::Hue},
      {13, mqli::BlendMode::Saturation},
      {14, mqli::BlendMode::Color},
      {15, mqli::BlendMode::Luminosity},
      {16, mqli::BlendMode::Normal},
      {2.5, mqli::BlendMode::Normal},
      {0, mqli::BlendMode::Normal},
      {-3, mqli::BlendMode::Normal},
      {"2", mqli::BlendMode::Normal},
      {4294967298.0, mqli::BlendMode::Normal},
  };
  for (const auto& [n, mode] : cases)
    EXPECT_EQ(blend_mode(json{{"blendMode", n}}), mode) << n.dump();
}

TEST(SketchStyles, Fills) {
  SketchImport st;
  json gradient{{"_class", "fill"},
                {"fillType", 1},
                {"gradient",
                 {{"gradientType", 2},
                  {"from", "{0.1, 0.2}"},
                  {"to", "{0.9, 1}"},
                  {"stops", json::array({{{"position", 0}, {"color", colour(1, 0, 0)}},
                                         {{"position", 1.5}, {"color", colour(0, 0, 1)}}})}}},
                {"contextSettings", graphics_context(1.5, 2)},
                {"isEnabled", false}};
  const mqli::MqliPaint g = read_fill(gradient, st);
  EXPECT_EQ(g.kind, mqli::PaintKind::Radial);
  EXPECT_EQ(g.start, (mqli::Point{0.1, 0.2}));
  EXPECT_EQ(g.end, (mqli::Point{0.9, 1}));
  ASSERT_EQ(g.stops.size(), 2u);
  EXPECT_EQ(g.stops[1].offset, 1.5);
  EXPECT_EQ(g.color, (mqli::MqliColor{255, 0, 0, 255}));
  EXPECT_EQ(g.opacity, 1.5);
  EXPECT_EQ(g.blend_mode, mqli::BlendMode::Multiply);
  EXPECT_TRUE(g.hidden);
  EXPECT_EQ(st.notes, std::vector<std::string>{std::string(kAngularNote)});

  const mqli::MqliPaint bare = read_fill(json{{"fillType", 1}}, st);
  EXPECT_EQ(bare.kind, mqli::PaintKind::Linear);
  EXPECT_EQ(bare.start, (mqli::Point{0, 0}));
  EXPECT_EQ(bare.end, (mqli::Point{0, 0}));
  EXPECT_EQ(bare.color, mqli::MqliColor::opaque_black());
  EXPECT_EQ(read_fill(json{{"fillType", 1}, {"gradient", {{"gradientType", 1}}}}, st).kind,
            mqli::PaintKind::Radial);

  const mqli::MqliPaint empty = read_fill(json::object(), st);
  EXPECT_EQ(empty.kind, mqli::PaintKind::Solid);
  EXPECT_EQ(empty.color, (mqli::MqliColor{0, 0, 0, 0}));
  EXPECT_FALSE(empty.hidden);

  const mqli::MqliPaint picture = read_fill(json{{"fillType", 4}, {"color", colour(1, 1, 1)}}, st);
  EXPECT_EQ(picture, mqli::MqliPaint{});
  EXPECT_EQ(st.notes.back(), kPictureFillNote);
}

TEST(SketchStyles, Borders) {
  SketchImport st;
  const json options{
      {"lineCapStyle", 1}, {"lineJoinStyle", 2}, {"dashPattern", json::array({4, "x", 2})}};
  struct Case {
    json border;
    mqli::StrokeAlign align;
    double width;
  };
  const std::vector<Case> cases = {
      {{{"position", 1}, {"thickness", 3}}, mqli::StrokeAlign::Inside, 3},
      {{{"position", 2}}, mqli::StrokeAlign::Outside, 1},
      {{{"position", 3}}, mqli::StrokeAlign::Outside, 1},
      {{{"position", -1}}, mqli::StrokeAlign::Center, 1},
      {{{"position", 1.5}}, mqli::StrokeAlign::Center, 1},
  };
  for (const Case& c : cases) {
    const mqli::MqliStroke s = read_border(c.border, options, st);
    EXPECT_EQ(s.align, c.align) << c.border.dump();
    EXPECT_EQ(s.width, c.width) << c.border.dump();
    EXPECT_EQ(s.cap, mqli::LineCap::Round);
    EXPECT_EQ(s.join, mqli::LineJoin::Bevel);
    EXPECT_EQ(s.dashes, (std::vector<double>{4, 0, 2}));
  }
  const mqli::MqliStroke plain =
      read_border(json{{"fillType", 4}, {"thickness", 6}}, json{{"lineCapStyle", 2}}, st);
  EXPECT_EQ(plain.paint.kind, mqli::PaintKind::None);
  EXPECT_EQ(plain.width, 6);
  EXPECT_EQ(plain.cap, mqli::LineCap::Square);
  EXPECT_EQ(plain.join, mqli::LineJoin::Miter);
  EXPECT_TRUE(plain.dashes.empty());
  EXPECT_EQ(plain.miter_limit, 10);
  EXPECT_EQ(st.notes, std::vector<std::string>{std::string(kPictureFillNote)});
}

TEST(SketchStyles, ApplyStyle) {
  SketchImport st;
  MqliObject o = import::doc::new_object(MqliObjectKind::Path);
  json s = style(json::array({solid_fill(colour(1, 0, 0)), solid_fill(colour(0, 1, 0)),
                              solid_fill(colour(0, 0, 1))}),
                 json::array({json{{"fillType", 0}, {"color", colour(0, 0, 0)}, {"thickness", 2}},
                              json{{"fillType", 0}, {"color", colour(1, 1, 1)}}}));
  s["fills"][1]["isEnabled"] = false;
  s["contextSettings"] = graphics_context(1.5, 7);
  s["shadows"] = json::array({{{"isEnabled", false}}});
  s["blur"]["isEnabled"] = true;
  apply_style(&s, o, st);
  EXPECT_EQ(o.fill->color, (mqli::MqliColor{255, 0, 0, 255}));
  ASSERT_EQ(o.more_fills.size(), 2u);
  EXPECT_TRUE(o.more_fills[0].hidden);
  EXPECT_EQ(o.stroke->width, 2);
  EXPECT_EQ(o.more_strokes.size(), 1u);
  EXPECT_EQ(o.opacity, 1);
  EXPECT_EQ(o.blend_mode, mqli::BlendMode::Overlay);
  EXPECT_EQ(st.notes, (std::vector<std::string>{std::string(kShadowNote), std::string(kBlurNote)}));

  SketchImport other;
  MqliObject bare = import::doc::new_object(MqliObjectKind::Path);
  json inner = style();
  inner["innerShadows"] = json::array({json::object()});
  inner["contextSettings"]["opacity"] = -0.2;
  apply_style(&inner, bare, other);
  EXPECT_EQ(bare.opacity, 0);
  EXPECT_EQ(bare.stroke->paint.kind, mqli::PaintKind::None);
  EXPECT_EQ(bare.fill->kind, mqli::PaintKind::None);
  EXPECT_EQ(other.notes, std::vector<std::string>{std::string(kShadowNote)});

  MqliObject none = import::doc::new_object(MqliObjectKind::Path);
  apply_style(nullptr, none, other);
  EXPECT_EQ(none.opacity, 1);
  EXPECT_EQ(none.blend_mode, mqli::BlendMode::Normal);
  EXPECT_EQ(none.stroke->paint.kind, mqli::PaintKind::None);
}

// ---------------------------------------------------------------- text

TEST(SketchText, RangesRunsAndParagraphs) {
  Harness h;
  const json red = colour(1, 0, 0);
  json a = font_attributes("Sample-BoldMT", 20, red);
  a["kerning"] = 2;
  a["paragraphStyle"] = {{"_class", "paragraphStyle"}, {"alignment", 2}, {"maximumLineHeight", 18}};
  json b = font_attributes("Sample", 12);
  b["paragraphStyle"] = {{"alignment", 1}, {"maximumLineHeight", 0}};
  json c = font_attributes("Other-Italic", 10);
  c["paragraphStyle"] = {{"alignment", 4}};
  h.map(text("T", 10, 20, 120, 40, "Hello\nthere",
             json::array({string_range(0, 5, a), string_range(6, 3, b), string_range(8, 1, c),
                          string_range(9, 5, b), string_range(-1, 2, b), string_range(3, 0, b)}),
             1));
  const MqliObject& o = h.last();
  ASSERT_EQ(o.kind, MqliObjectKind::Text);
  const mqli::MqliText& t = *o.text;
  EXPECT_EQ(t.string, "Hello\nthere");
  ASSERT_EQ(t.runs.size(), 3u);
  EXPECT_EQ(t.runs[0].start, 0);
  EXPECT_EQ(t.runs[0].length, 5);
  EXPECT_EQ(t.runs[0].style.family, "Sample");
  EXPECT_EQ(t.runs[0].style.style, "Bold");
  EXPECT_EQ(t.runs[0].style.fill, (mqli::MqliColor{255, 0, 0, 255}));
  EXPECT_EQ(t.runs[0].style.trackingEm, 100);
  EXPECT_EQ(t.runs[1].style.family, "Sample");
  EXPECT_EQ(t.runs[1].style.size, 12);
  EXPECT_EQ(t.runs[2].style.style, "Italic");
  ASSERT_EQ(t.paragraphs.size(), 2u);
  EXPECT_EQ(t.paragraphs.at(0).alignment, mqli::TextAlign::Center);
  EXPECT_EQ(t.paragraphs.at(0).leading, 18);
  EXPECT_EQ(t.paragraphs.at(1).alignment, mqli::TextAlign::Left);  // the later range replaced it
  EXPECT_FALSE(t.paragraphs.at(1).leading);
  // Base styles from the first range; its colour moves to the object's fill.
  EXPECT_EQ(t.character.size, 20);
  EXPECT_FALSE(t.character.fill);
  EXPECT_EQ(t.paragraph.alignment, mqli::TextAlign::Center);
  EXPECT_EQ(o.fill->kind, mqli::PaintKind::Solid);
  EXPECT_EQ(o.fill->color, (mqli::MqliColor{255, 0, 0, 255}));
  EXPECT_EQ(o.stroke->paint.kind, mqli::PaintKind::None);
  EXPECT_EQ(t.area, (mqli::MqliArea{120, 0}));
  EXPECT_EQ(o.transform, (mqli::Matrix{1, 0, 0, 1, 10, 20 + 0.8 * 20}));
}

TEST(SketchText, EmojiCountTwoUnitsAndTheDefaults) {
  const auto runs_for = [](int location, int length) {
    Harness h;
    h.map(text("T", 0, 0, 10, 10, "a\U0001F600b",
               json::array({string_range(location, length, json::object())})));
    return h.last().text->runs.size();
  };
  EXPECT_EQ(runs_for(3, 1), 1u);
  EXPECT_EQ(runs_for(3, 2), 0u);
  EXPECT_EQ(runs_for(0, 4), 1u);

  Harness h;
  h.map(layer("text", "Bare", rect_frame(10, 20, 50, 10),
              {{"automaticallyDrawOnUnderlyingPath", true}, {"textBehaviour", 2}}));
  const MqliObject& o = h.last();
  EXPECT_EQ(o.text->string, "");
  EXPECT_EQ(o.fill->color, mqli::MqliColor::opaque_black());
  EXPECT_EQ(o.transform, (mqli::Matrix{1, 0, 0, 1, 10, 39.2}));
  EXPECT_EQ(o.text->area, (mqli::MqliArea{50, 10}));
  EXPECT_EQ(h.st.notes, std::vector<std::string>{std::string(kTextPathNote)});

  Harness zero;
  json z = font_attributes("F", 0);
  z["kerning"] = 5;
  zero.map(text("T", 0, 0, 1, 1, "x", json::array({string_range(5, 1, z)})));
  EXPECT_EQ(zero.last().text->character.trackingEm, 0);
  EXPECT_EQ(zero.last().text->character.size, 0);
  EXPECT_TRUE(zero.last().text->runs.empty());
  EXPECT_FALSE(zero.last().text->area);
}

TEST(SketchText, FontNames) {
  const std::vector<std::tuple<std::string_view, std::string_view, std::string_view>> cases = {
      {"Sample-BoldMT", "Sample", "Bold"},
      {"SampleMT", "Sample", "Regular"},
      {"Sample-Oblique", "Sample", "Italic"},
      {"Sample-ExtraBold", "Sample-ExtraBold", "Regular"},
      {"Sample-semibold", "Sample-semibold", "Regular"},
      {"-Bold", "", "Bold"},
      {"A-B-BoldOblique", "A-B", "Bold Italic"},
      {"Sample-", "Sample-", "Regular"},
      {"M", "M", "Regular"},
      {"MT", "", "Regular"},
  };
  for (const auto& [name, family, style] : cases) {
    const auto [f, s] = font_family_style(name);
    EXPECT_EQ(f, family) << name;
    EXPECT_EQ(s, style) << name;
  }
}

// ---------------------------------------------------------------- symbols

File symbol_file(json instances) {
  json label = text("Label", 0, 0, 80, 20, "Hi",
                    json::array({string_range(0, 2, font_attributes("F", 10))}));
  label["do_objectID"] = oid("B2");
  json box = rectangle("Box", 0, 0, 100, 100);
  box["do_objectID"] = oid("B1");
  json inner =
      master("Inner", "S-INNER", 0, 400, 10, 10, json::array({rectangle("Dot", 0, 0, 10, 10)}));
  json outer = master("Outer", "S-OUTER", 0, 200, 100, 100,
                      json::array({box, label, instance("InnerUse", "S-INNER", 5, 5, 10, 10)}));
  return File{
      {page("P1", "Symbols", json::array({inner, outer})),
       page("P2", "Screens", json::array({artboard("Screen", 0, 0, 1000, 1000, instances)}))}};
}

std::vector<const MqliObject*> copies_of(const MqliDocument& doc, std::string_view instance) {
  const MqliObject* use = named(doc, instance);
  std::vector<const MqliObject*> out;
  if (!use) return out;
  for (const Uuid& id : import::doc::descendant_ids(doc, use->id)) out.push_back(by_id(doc, id));
  return out;
}

TEST(SketchSymbols, InstancesExpandWithTextOverrides) {
  File f = symbol_file(json::array(
      {instance("Plain", "S-OUTER", 0, 0, 100, 100),
       instance(
           "Told", "S-OUTER", 200, 0, 100.4, 100,
           json::array({override_value(oid("A1") + "/" + oid("B2") + "_stringValue", "Bye")}))}));
  // The schema's override names match a nested name under every one of its
  // exclusive patterns, so no nested override passes it.
  f.conforming = false;
  const auto r = run(f);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->notes.empty()) << r->notes.front();
  const auto texts = [&](std::string_view instance) {
    std::vector<std::string> out;
    for (const MqliObject* o : copies_of(r->document, instance))
      if (o->kind == MqliObjectKind::Text) out.push_back(o->text->string);
    return out;
  };
  EXPECT_EQ(texts("Plain"), std::vector<std::string>{"Hi"});
  EXPECT_EQ(texts("Told"), std::vector<std::string>{"Bye"});
  // The nested instance was filled inside its master first: each copy holds a Dot.
  for (std::string_view use : {"Plain", "Told"}) {
    const auto copies = copies_of(r->document, use);
    EXPECT_TRUE(std::any_of(copies.begin(), copies.end(), [](const MqliObject* o) {
      return o->name == "Dot";
    })) << use;
    const auto box = std::find_if(copies.begin(), copies.end(),
                                  [](const MqliObject* o) { return o->name == "Box"; });
    ASSERT_NE(box, copies.end());
  }
  // Copies sit where the instance is.
  for (const MqliObject* o : copies_of(r->document, "Told")) {
    if (o->name == "Box") expect_rect(bounds(o->path), 200, 0, 100, 100);
  }
  // The master's text is untouched.
  std::size_t his = 0;
  for (const MqliObject& o : r->document.objects)
    if (o.kind == MqliObjectKind::Text && o.text->string == "Hi") ++his;
  EXPECT_EQ(his, 2u);
}

TEST(SketchSymbols, CopyIdsFollowTheirInstanceInEveryImport) {
  const File f = symbol_file(json::array({instance("Plain", "S-OUTER", 0, 0, 100, 100)}));
  std::vector<std::vector<std::string>> paths;
  for (int round = 0; round < 2; ++round) {
    const auto r = run(f);
    ASSERT_TRUE(r) << r.error();
    const MqliObject* use = named(r->document, "Plain");
    ASSERT_NE(use, nullptr);
    std::vector<std::string> listing;
    for (const auto& [path, id] : import::components::subtree_paths(r->document, use->id)) {
      EXPECT_EQ(id, mqli::util::uuid_v5(use->id, path)) << path;
      listing.push_back(path);
    }
    paths.push_back(listing);
  }
  EXPECT_FALSE(paths[0].empty());
  EXPECT_EQ(paths[0], paths[1]);
}

TEST(SketchSymbols, NotesForMissingMastersResizesAndOtherOverrides) {
  struct Case {
    const char* what;
    json use;
    std::vector<std::string_view> notes;
  };
  const std::vector<Case> cases = {
      {"missing master", instance("U", "NOPE", 0, 0, 10, 10), {kMissingMasterNote}},
      {"0.4 wider", instance("U", "S-OUTER", 0, 0, 100.4, 100), {}},
      {"1 wider", instance("U", "S-OUTER", 0, 0, 101, 100), {kResizedNote}},
      {"an image override",
       instance(
           "U", "S-OUTER", 0, 0, 100, 100,
           json::array({override_value(oid("B1") + "_image", json{{"_class", "MSJSONFileReference"},
                                                                  {"_ref_class", "MSImageData"},
                                                                  {"_ref", "images/x.png"}})})),
       {kOverridesNote}},
      {"a text override of an unknown layer",
       instance("U", "S-OUTER", 0, 0, 100, 100,
                json::array({override_value(oid("ZZ") + "_stringValue", "x")})),
       {kOverridesNote}},
      {"no overrides", instance("U", "S-OUTER", 0, 0, 100, 100, json::array()), {}},
  };
  for (const Case& c : cases) {
    const auto r = run(symbol_file(json::array({c.use})));
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->notes, std::vector<std::string>(c.notes.begin(), c.notes.end())) << c.what;
    const MqliObject* use = named(r->document, "U");
    ASSERT_NE(use, nullptr) << c.what;
    EXPECT_EQ(use->kind, MqliObjectKind::Group);
    if (c.notes == std::vector<std::string_view>{kMissingMasterNote}) {
      EXPECT_FALSE(use->instance);
      EXPECT_TRUE(copies_of(r->document, "U").empty());
    } else {
      EXPECT_FALSE(copies_of(r->document, "U").empty()) << c.what;
    }
  }
}

TEST(SketchSymbols, LaterMasterOfOneIdWinsAndEmptyIdsMatch) {
  json a = master("First", "S", 0, 0, 10, 10, json::array({rectangle("One", 0, 0, 10, 10)}));
  json b = master("Second", "S", 0, 100, 10, 10, json::array({rectangle("Two", 0, 0, 10, 10)}));
  json blank = master("Blank", "", 0, 200, 10, 10, json::array({rectangle("Three", 0, 0, 10, 10)}));
  blank.erase("symbolID");
  File f = one_page(json::array(
      {a, b, blank, instance("U", "S", 500, 0, 10, 10), instance("V", "", 600, 0, 10, 10)}));
  f.conforming = false;  // a master without a symbol id, an instance naming none
  f.pages[0]["layers"][4]["symbolID"] = "";
  const auto r = run(f);
  ASSERT_TRUE(r) << r.error();
  EXPECT_NE(named(r->document, "First"), nullptr);
  const auto u = copies_of(r->document, "U");
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0]->name, "Two");
  const auto v = copies_of(r->document, "V");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0]->name, "Three");
}

}  // namespace
}  // namespace io::sketch
