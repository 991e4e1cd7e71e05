#include "app/mqli_map/save.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/mqli_map/load.hpp"
#include "base/base64.hpp"
#include "io/import/doc.hpp"
#include "io/mqli/decode.hpp"
#include "io/mqli/rect_contour.hpp"
#include "io/mqli/util.hpp"
#include "model/image.hpp"
#include "model/named_style.hpp"
#include "model/node.hpp"
#include "model/tx/apply.hpp"

namespace app::mqli_map::save {
namespace {

using namespace io::mqli;
namespace mk = model;

Uuid fixed(int n) {
  return *util::parse_uuid(fmt::format("00000000-0000-4000-8000-{:012x}", n));
}

MqliObject object(MqliObjectKind kind, int id, std::optional<int> parent = {},
                  std::string name = {}) {
  MqliObject o = io::import::doc::new_object(kind);
  o.id = fixed(id);
  o.name = std::move(name);
  if (parent) o.parent = fixed(*parent);
  return o;
}

MqliDocument with_layer() {
  MqliDocument d;
  d.artboards_listed = true;
  d.objects.push_back(object(MqliObjectKind::Layer, 1, {}, "Layer"));
  return d;
}

LoadedDocument load(MqliDocument d) {
  auto loaded = load::file_to_document(std::move(d), "Test", false, load::no_layout(), false);
  EXPECT_TRUE(loaded.has_value());
  return std::move(*loaded);
}

mk::Document apply(const mk::Document& doc, mk::tx::TxOp op) {
  auto applied = mk::tx::apply(doc, mk::tx::Tx::make("Edit").with(std::move(op)));
  EXPECT_TRUE(applied.has_value()) << (applied ? "" : mk::message(applied.error()));
  return applied->document;
}

template <class F>
mk::Document edit(const mk::Document& doc, const Uuid& uuid, F&& change) {
  const mk::NodeEntry* e = doc.entry_by_uuid(uuid);
  mk::Node n = *e->node;
  change(n);
  return apply(doc, mk::tx::TxOp::SetNode{std::make_shared<const mk::Node>(std::move(n)), e->id});
}

mk::Document add(const mk::Document& doc, const mk::Parent& parent, std::uint64_t index,
                 mk::Node node, std::optional<Uuid> uuid = {}) {
  mk::Subtree s = mk::Subtree::make(std::make_shared<const mk::Node>(std::move(node)));
  if (uuid) s.entries[0].uuid = *uuid;
  return apply(doc, mk::tx::TxOp::insert(parent, index, s.entries[0]));
}

MqliDocument save(const mk::Document& doc, const LoadedRecord& base, SaveOptions options = {}) {
  return document_to_file(doc, base, options);
}

const MqliObject& object_of(const MqliDocument& d, const Uuid& id) {
  for (const MqliObject& o : d.objects)
    if (o.id == id) return o;
  ADD_FAILURE() << "no object";
  return d.objects.front();
}

// ---------------------------------------------------------------- pages and layers

TEST(Save, ANewDocumentWritesPagesOnlyOnceItHasMoreThanPageOne) {
  const LoadedDocument fresh = load::new_document("Untitled");
  const MqliDocument one = save(fresh.document, *fresh.base);
  EXPECT_TRUE(one.pages.empty());
  EXPECT_FALSE(one.current_page);
  for (const MqliObject& o : one.objects) EXPECT_FALSE(o.page);

  mk::Page second = mk::Page::make("Second");
  const mk::Document two = apply(fresh.document, mk::tx::TxOp::InsertPage{std::move(second), 1});
  const MqliDocument written = save(two, *fresh.base);
  ASSERT_EQ(written.pages.size(), 2u);
  EXPECT_EQ(written.pages[0].id, io::import::doc::kDefaultPageId);
  EXPECT_EQ(written.pages[1].id, derived_uuid("page", two.pages_iter()[1].id.value));
  for (const MqliObject& o : written.objects) {
    if (!o.parent) {
      EXPECT_EQ(o.page, written.pages[0].id);
    }
  }
}

TEST(Save, LooseObjectsGoIntoTheHomeLayer) {
  const LoadedDocument fresh = load::new_document("Untitled");
  mk::Document doc = fresh.document;
  const mk::PageId page = doc.pages_iter()[0].id;
  const mk::NodeId layer = doc.pages_iter()[0].children[0];
  // Before the layer: a; after it: b; inside: c.
  doc = add(doc, mk::Parent::page(page), 0, mk::Node::make("a", mk::NodeKind::Tag::Path));
  doc = add(doc, mk::Parent::page(page), 2, mk::Node::make("b", mk::NodeKind::Tag::Path));
  doc = add(doc, mk::Parent::node(layer), 0, mk::Node::make("c", mk::NodeKind::Tag::Path));
  const MqliDocument d = save(doc, *fresh.base);
  std::vector<std::string> names;
  for (const MqliObject& o : d.objects) names.push_back(o.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Layer 1", "a", "c", "b"}));
  for (std::size_t i = 1; i < d.objects.size(); ++i)
    EXPECT_EQ(d.objects[i].parent, d.objects[0].id);
}

TEST(Save, APageWithoutLayersGetsAStableSyntheticLayer) {
  const LoadedDocument fresh = load::new_document("Untitled");
  mk::Document doc =
      apply(fresh.document, mk::tx::TxOp::Remove{fresh.document.pages_iter()[0].children[0]});
  const mk::PageId page = doc.pages_iter()[0].id;
  doc = add(doc, mk::Parent::page(page), 0, mk::Node::make("dot", mk::NodeKind::Tag::Ellipse));
  const MqliDocument first = save(doc, *fresh.base);
  const MqliDocument second = save(doc, *fresh.base);
  ASSERT_EQ(first.objects.size(), 2u);
  EXPECT_EQ(first.objects[0].name, "Layer 1");
  EXPECT_EQ(first.objects[0].id, derived_uuid("layer", page.value));
  EXPECT_EQ(first.objects[0].id, second.objects[0].id);
  EXPECT_EQ(first.objects[1].parent, first.objects[0].id);
  // An empty page writes nothing at all.
  const mk::Document empty = apply(doc, mk::tx::TxOp::Remove{doc.pages_iter()[0].children[0]});
  EXPECT_TRUE(save(empty, *fresh.base).objects.empty());
}

TEST(Save, NodesUnderATransformedParentAreRewritten) {
  MqliDocument d = with_layer();
  d.objects.push_back(object(MqliObjectKind::Group, 2, 1, "Group"));
  MqliObject p = object(MqliObjectKind::Path, 3, 2, "Path");
  p.path.contours = {MqliContour{{MqliPathNode{{}, {}, {0, 0}, {}, false},
                                  MqliPathNode{{}, {}, {10, 0}, Extras{{"keep", 1}}, false}},
                                 false,
                                 {}}};
  p.extras["unknown"] = "u";
  d.objects.push_back(p);
  const LoadedDocument l = load(d);
  EXPECT_EQ(object_of(save(l.document, *l.base), fixed(3)), l.base->file.objects[2]);
  const mk::Document turned = edit(l.document, fixed(2), [](mk::Node& n) {
    n.transform = geom::Affine::rotate(std::acos(-1.0) / 2);
  });
  const MqliObject moved = object_of(save(turned, *l.base), fixed(3));
  const Point end = moved.path.contours[0].nodes[1].anchor;
  EXPECT_NEAR(end.x, 0, 1e-9);
  EXPECT_NEAR(std::abs(end.y), 10, 1e-9);
  EXPECT_EQ(moved.path.contours[0].nodes[1].extras.at("keep"), 1) << "per-node extras travel";
  EXPECT_EQ(moved.extras.at("unknown"), "u");
}

// A save that takes the baseline's unchanged objects writes what a copying
// save writes, and takes nothing from a baseline someone else still holds.
TEST(Save, TakingTheBaselineWritesTheSameFile) {
  MqliDocument d = with_layer();
  d.objects.push_back(object(MqliObjectKind::Group, 2, 1, "Group"));
  for (int i = 3; i < 8; ++i) {
    MqliObject p = object(MqliObjectKind::Path, i, i % 2 == 0 ? 1 : 2, "Path");
    p.path.contours = {MqliContour{{MqliPathNode{{}, {}, {0, 0}, {}, false},
                                    MqliPathNode{{}, {}, {10.0 * i, 0}, {}, false}},
                                   false,
                                   {}}};
    p.extras["unknown"] = i;
    d.objects.push_back(p);
  }
  const LoadedDocument l = load(d);
  const mk::Document renamed =
      edit(l.document, fixed(4), [](mk::Node& n) { n.name = mk::SharedText("Renamed"); });
  const MqliDocument copied = save(renamed, *l.base);
  const MqliDocument baseline = l.base->file;

  // Shared: copied as usual.
  EXPECT_EQ(document_to_file_taking(renamed, l.base, {}), copied);
  EXPECT_EQ(l.base->file, baseline);
  // Held by no one else: taken, the same file.
  EXPECT_EQ(document_to_file_taking(renamed, std::make_shared<LoadedRecord>(*l.base), {}), copied);
}

TEST(Save, TheCurrentPageFollowsTheShownPage) {
  MqliDocument d = with_layer();
  d.pages = {MqliPage{"A", fixed(0x101), {}}, MqliPage{"B", fixed(0x102), {}},
             MqliPage{"C", fixed(0x103), {}}};
  d.current_page = fixed(0x102);
  const LoadedDocument l = load(d);
  const auto& pages = l.document.pages_iter();
  EXPECT_EQ(initial_page(l.document, *l.base), pages[1].id);
  EXPECT_EQ(save(l.document, *l.base, {pages[2].id, false}).current_page, fixed(0x103));
  EXPECT_EQ(save(l.document, *l.base).current_page, fixed(0x102));
  // The file's current page deleted, the first page shown: the old value
  // stays and still resolves to the first page.
  const mk::Document without = apply(l.document, mk::tx::TxOp::RemovePage{pages[1].id});
  EXPECT_EQ(save(without, *l.base, {pages[0].id, false}).current_page, fixed(0x102));
  EXPECT_EQ(save(without, *l.base, {pages[2].id, false}).current_page, fixed(0x103));
}

TEST(Save, AReadOnlyDocumentKeepsTheFilesLock) {
  MqliDocument d = with_layer();
  d.locked = false;
  auto loaded = load::file_to_document(d, "x", true, load::no_layout(), true);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->document.locked);
  EXPECT_FALSE(save(loaded->document, *loaded->base, {std::nullopt, true}).locked);
  EXPECT_TRUE(save(loaded->document, *loaded->base).locked);
}

TEST(Save, TheFirstBoardSizesAnAssembledFile) {
  MqliDocument d = with_layer();
  d.width = 1280;
  d.height = 800;
  MqliObject frame = object(MqliObjectKind::Frame, 2, 1, "Board");
  MqliRectShape box;
  box.width = 1920;
  box.height = 1080;
  io::import::doc::set_shape(frame, box);
  frame.fill = MqliPaint::solid({255, 0, 0, 128});
  d.objects.push_back(frame);
  auto loaded = load::file_to_document(d, "x", false, load::no_layout(), true);
  ASSERT_TRUE(loaded);
  const MqliDocument out = save(loaded->document, *loaded->base);
  EXPECT_EQ(out.width, 1920);
  EXPECT_EQ(out.height, 1080);
  EXPECT_EQ(out.background, (MqliColor{255, 0, 0, 128}));
  EXPECT_EQ(out.extras.at("defaultFrame"), nlohmann::json::array({1280, 800}));
  EXPECT_TRUE(out.artboards_listed);
}

TEST(Save, LayersModesAreRecordedUnlessAllFour) {
  MqliDocument d;
  set_layers_modes(d, kAllModes);
  EXPECT_FALSE(d.extras.contains("layersModes"));
  set_layers_modes(d, kModeMotion | kModeDraw);
  EXPECT_EQ(d.extras.at("layersModes"), nlohmann::json::array({"draw", "motion"}));
  d.extras["layersModes"] = nlohmann::json::array({"motion", "draw", 3});
  EXPECT_EQ(layers_modes_of(d), kModeMotion | kModeDraw);
  d.extras["layersModes"] = nlohmann::json::array({"nothing"});
  EXPECT_EQ(layers_modes_of(d), kAllModes);
  d.extras["layersModes"] = "draw";
  EXPECT_EQ(layers_modes_of(d), kAllModes);
}

// ---------------------------------------------------------------- object order

TEST(FileOrder, TheBaselinesOrderWinsWhereTheTreeAllows) {
  const auto o = [](int id, std::optional<int> parent) {
    MqliObject x;
    x.id = fixed(id);
    if (parent) x.parent = fixed(*parent);
    return x;
  };
  const auto ids = [](const std::vector<MqliObject>& list) {
    std::vector<int> out;
    for (const MqliObject& x : list) out.push_back(x.id.bytes[15]);
    return out;
  };
  // Layers first, then their children.
  const std::vector<MqliObject> base{o(1, {}), o(2, {}), o(3, 1), o(4, 2)};
  const std::vector<MqliObject> walked{o(1, {}), o(3, 1), o(2, {}), o(4, 2)};
  EXPECT_EQ(ids(keep_file_order(walked, base)), (std::vector<int>{1, 2, 3, 4}));
  // A new last child comes after every known object that can precede it.
  EXPECT_EQ(ids(keep_file_order({o(1, {}), o(3, 1), o(9, 1), o(2, {}), o(4, 2)}, base)),
            (std::vector<int>{1, 2, 3, 4, 9}));
  // Siblings keep the document's order against the baseline's.
  const std::vector<MqliObject> pair{o(1, {}), o(5, 1), o(6, 1)};
  EXPECT_EQ(ids(keep_file_order({o(1, {}), o(6, 1), o(5, 1)}, pair)), (std::vector<int>{1, 6, 5}));
  // Moved to another parent: after its new parent.
  EXPECT_EQ(ids(keep_file_order({o(1, {}), o(2, {}), o(4, 2), o(3, 2)}, base)),
            (std::vector<int>{1, 2, 4, 3}));
  // A new document's empty baseline keeps the written order.
  EXPECT_EQ(ids(keep_file_order(walked, {})), (std::vector<int>{1, 3, 2, 4}));
}

// ---------------------------------------------------------------- components

TEST(SaveComponents, InstanceLinksUseNamePathsAndPagePlacements) {
  MqliDocument d = with_layer();
  d.objects.push_back(object(MqliObjectKind::Group, 2, 1, "Shifted"));
  MqliObject master = object(MqliObjectKind::Group, 3, 2, "Main");
  master.component = MqliComponent{};
  d.objects.push_back(master);
  d.objects.push_back(object(MqliObjectKind::Path, 4, 3, "Label"));
  d.objects.push_back(object(MqliObjectKind::Path, 5, 3, "Label"));
  MqliObject inst = object(MqliObjectKind::Group, 6, 2, "Copy");
  MqliOverride fill_removed;
  fill_removed.fill = MqliPaint{};
  MqliOverride text;
  text.text = "t";
  inst.instance = MqliInstance{
      fixed(3), Matrix{1, 0, 0, 1, 5, 5}, {{"Label#2", fill_removed}, {"Label", text}}, {}};
  d.objects.push_back(inst);
  const LoadedDocument l = load(d);

  mk::Document doc = edit(l.document, fixed(2),
                          [](mk::Node& n) { n.transform = geom::Affine::translate(10, 20); });
  doc = edit(doc, fixed(4), [](mk::Node& n) { n.name = mk::SharedText("Title"); });
  MqliDocument out = save(doc, *l.base);
  const MqliInstance& link = *object_of(out, fixed(6)).instance;
  EXPECT_EQ(link.master, fixed(3));
  EXPECT_EQ(link.placement, (Matrix{1, 0, 0, 1, 15, 25}));
  ASSERT_TRUE(link.overrides.contains("Title")) << "renamed: the new path";
  ASSERT_TRUE(link.overrides.contains("Label"));
  EXPECT_EQ(link.overrides.at("Label").fill, MqliPaint{}) << "removal is an explicit none paint";

  // A deleted descendant keeps its UUID text; a deleted master drops the link.
  doc = apply(doc, mk::tx::TxOp::Remove{doc.entry_by_uuid(fixed(4))->id});
  out = save(doc, *l.base);
  std::string key;
  io::fmt_uuid(fixed(4), key);
  EXPECT_TRUE(object_of(out, fixed(6)).instance->overrides.contains(key));
  doc = apply(doc, mk::tx::TxOp::Remove{doc.entry_by_uuid(fixed(3))->id});
  EXPECT_FALSE(object_of(save(doc, *l.base), fixed(6)).instance);
}

// ---------------------------------------------------------------- node writer

TEST(WriteNode, AnotherKindStartsFresh) {
  MqliDocument d = with_layer();
  MqliObject r = object(MqliObjectKind::Path, 2, 1, "Was a path");
  r.path.extras["legacy"] = 1;
  r.fill = MqliPaint::solid({1, 2, 3, 255});
  d.objects.push_back(r);
  const LoadedDocument l = load(d);
  const mk::Document doc = edit(l.document, fixed(2), [](mk::Node& n) {
    n.kind = mk::NodeKind::Text{mk::rich::TextRun::make("now text")};
    n.paints = mk::Node::empty_paints();
  });
  const MqliObject o = object_of(save(doc, *l.base), fixed(2));
  EXPECT_EQ(o.kind, MqliObjectKind::Text);
  EXPECT_TRUE(o.path.extras.empty());
  EXPECT_EQ(o.fill->kind, PaintKind::None);
}

TEST(WriteNode, LayerColours) {
  MqliDocument d = with_layer();  // no layer colour in the file
  const LoadedDocument l = load(d);
  EXPECT_FALSE(object_of(save(l.document, *l.base), fixed(1)).layer_color);
  const mk::Document renamed =
      edit(l.document, fixed(1), [](mk::Node& n) { n.name = mk::SharedText("R"); });
  EXPECT_FALSE(object_of(save(renamed, *l.base), fixed(1)).layer_color) << "still the default";
  struct Case {
    mk::Rgba label;
    MqliColor want;
  };
  for (const Case& c :
       {Case{{0.5f, 0, 1, 1}, {128, 0, 255, 255}}, Case{{-1, 2, 0, 1}, {0, 255, 0, 255}}}) {
    const mk::Document recoloured =
        edit(l.document, fixed(1), [&](mk::Node& n) { n.layer_color = c.label; });
    EXPECT_EQ(object_of(save(recoloured, *l.base), fixed(1)).layer_color, c.want);
  }
  // A layer made since the load is written with its colour, default or not.
  const mk::Document added =
      add(l.document, mk::Parent::page(l.document.pages_iter()[0].id), 1,
          mk::Node::new_layer("New", {79 / 255.0f, 128 / 255.0f, 1, 1}), fixed(9));
  EXPECT_EQ(object_of(save(added, *l.base), fixed(9)).layer_color, (MqliColor{79, 128, 255, 255}));
}

TEST(WriteNode, OwnerAndMotionEntries) {
  MqliDocument d = with_layer();
  MqliObject p = object(MqliObjectKind::Path, 2, 1);
  p.extras["owner"] = "agent";
  p.extras["motion"] = 5;  // does not read: stays an attribute
  d.objects.push_back(p);
  const LoadedDocument l = load(d);
  const mk::Document doc = edit(l.document, fixed(2), [](mk::Node& n) { n.owner.reset(); });
  const MqliObject o = object_of(save(doc, *l.base), fixed(2));
  EXPECT_FALSE(o.extras.contains("owner"));
  EXPECT_EQ(o.extras.at("motion"), 5);
}

TEST(WriteNode, PicturesKeepTheirTextWhileTheBytesMatch) {
  const std::string standard =
      "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEUlEQVR4nGP4z8DwH4QZYAwAR8oH+"
      "WdZbrcAAAAASUVORK5CYII=";
  std::string odd = standard;  // URL-safe alphabet with a line break
  std::replace(odd.begin(), odd.end(), '+', '-');
  odd.insert(20, "\n");
  MqliDocument d = with_layer();
  MqliObject img = object(MqliObjectKind::Image, 2, 1);
  img.image = odd;
  d.objects.push_back(img);
  const LoadedDocument l = load(d);
  mk::Document moved =
      edit(l.document, fixed(2), [](mk::Node& n) { n.transform = geom::Affine::translate(1, 1); });
  EXPECT_EQ(object_of(save(moved, *l.base), fixed(2)).image, odd);
  // Another picture from the document is written in the standard form.
  const mk::ImageAsset blue =
      mk::ImageAsset::make("image/png", base::base64_decode("AAEC").value());
  moved = apply(moved,
                mk::tx::TxOp::SetImage{blue.key(), std::make_shared<const mk::ImageAsset>(blue)});
  const mk::Document swapped = edit(moved, fixed(2), [&](mk::Node& n) {
    n.kind.get_mut<mk::NodeKind::Image>()->image = blue.key();
  });
  EXPECT_EQ(object_of(save(swapped, *l.base), fixed(2)).image, "AAEC");
  // A key the document does not hold keeps what was there.
  const mk::Document dangling = edit(moved, fixed(2), [](mk::Node& n) {
    n.kind.get_mut<mk::NodeKind::Image>()->image = mk::SharedText("feed");
  });
  EXPECT_EQ(object_of(save(dangling, *l.base), fixed(2)).image, odd);
}

TEST(WriteNode, RectanglesKeepTheirContourUntilTheShapeChanges) {
  MqliDocument d = with_layer();
  MqliObject r = object(MqliObjectKind::Path, 2, 1);
  MqliRectShape s;
  s.width = 10;
  s.height = 10;
  io::import::doc::set_shape(r, s);
  r.path.contours[0].extras["mark"] = 1;
  r.path.even_odd = true;
  d.objects.push_back(r);
  const LoadedDocument l = load(d);
  const mk::Document renamed =
      edit(l.document, fixed(2), [](mk::Node& n) { n.name = mk::SharedText("n"); });
  EXPECT_EQ(object_of(save(renamed, *l.base), fixed(2)).path, r.path);
  const mk::Document rounder = edit(l.document, fixed(2), [](mk::Node& n) {
    n.kind.get_mut<mk::NodeKind::Rect>()->radii[0] = 3;
  });
  const MqliObject o = object_of(save(rounder, *l.base), fixed(2));
  EXPECT_FALSE(o.path.even_odd);
  EXPECT_EQ(o.path.contours, io::rounded_rect_contour(*o.shape));
}

TEST(WriteNode, EllipsesBecomeClosedCurvesWithinATenth) {
  const LoadedDocument fresh = load::new_document("E");
  const mk::NodeId layer = fresh.document.pages_iter()[0].children[0];
  mk::Document doc =
      add(fresh.document, mk::Parent::node(layer), 0,
          mk::Node::make("E", mk::NodeKind::Ellipse{geom::Rect{0, 0, 4000, 2000}}), fixed(7));
  const MqliObject o = object_of(save(doc, *fresh.base), fixed(7));
  EXPECT_EQ(o.kind, MqliObjectKind::Path);
  EXPECT_FALSE(o.shape);
  ASSERT_EQ(o.path.contours.size(), 1u);
  EXPECT_TRUE(o.path.contours[0].closed);
  // Every point of the drawn curve lies within 0.1 of the ellipse.
  const geom::BezPath drawn = convert::contours_to_path(o.path.contours);
  double worst = 0;
  for (const geom::PathSeg& seg : geom::segments(drawn)) {
    for (int i = 0; i <= 16; ++i) {
      const geom::Point p = seg.eval(i / 16.0);
      const double x = (p.x - 2000) / 2000, y = (p.y - 1000) / 1000;
      const double r = std::hypot(x, y);
      worst = std::max(worst, std::abs(r - 1) * 1000);  // the short radius bounds the error
    }
  }
  EXPECT_LT(worst, 0.1);
}

TEST(WriteNode, BrushStrokesKeepTheirPointsUnderTheIdentity) {
  MqliDocument d = with_layer();
  MqliObject b = object(MqliObjectKind::Path, 2, 1);
  const auto stroke =
      mk::BrushStroke::make("ink", {{1.25, 2.5, 0.5f, 0, 0, 0}, {3, 4, 1, 0, 0, 16}}, 3, 20);
  b.extras["brushStroke"] = mk::BrushStroke::to_json(stroke);
  d.objects.push_back(b);
  const LoadedDocument l = load(d);
  const mk::Document renamed =
      edit(l.document, fixed(2), [](mk::Node& n) { n.name = mk::SharedText("r"); });
  const MqliObject o = object_of(save(renamed, *l.base), fixed(2));
  EXPECT_TRUE(o.path.contours.empty());
  EXPECT_EQ(o.extras.at("brushStroke"), b.extras.at("brushStroke"));
}

TEST(WriteNode, PaintLayersWriteTheirOwnOpacity) {
  MqliDocument d = with_layer();
  MqliObject g = object(MqliObjectKind::Group, 2, 1);
  g.extras["paintLayer"] = nlohmann::json::object();
  g.opacity = 0.4;
  g.clip = true;
  d.objects.push_back(g);
  const LoadedDocument l = load(d);
  const mk::Document doc = edit(l.document, fixed(2), [](mk::Node& n) {
    n.opacity = 0.9;
    n.kind.get_mut<mk::NodeKind::PaintLayer>()->opacity = 0.3;
  });
  const MqliObject o = object_of(save(doc, *l.base), fixed(2));
  EXPECT_EQ(o.opacity, 0.3);
  EXPECT_FALSE(o.clip);
  EXPECT_EQ(o.extras.at("paintLayer"), nlohmann::json::object());
}

TEST(WriteNode, TokenEntriesOfTheFileSurviveWhereTheDocumentHasNoToken) {
  MqliDocument d = with_layer();
  MqliToken t;
  t.id = "radius";
  t.value = {4.0, {}};
  t.kind = TokenKind::Radius;
  d.tokens = {t};
  MqliObject p = object(MqliObjectKind::Path, 2, 1);
  p.tokens = {{"cornerRadius", "radius"}, {"gap", "elsewhere"}, {"x", ""}};
  d.objects.push_back(p);
  const LoadedDocument l = load(d);
  const mk::Document unbound = edit(l.document, fixed(2), [](mk::Node& n) {
    n.tokens = mk::Node::empty_tokens();
    n.name = mk::SharedText("changed");
  });
  EXPECT_EQ(object_of(save(unbound, *l.base), fixed(2)).tokens,
            (std::map<std::string, std::string>{{"gap", "elsewhere"}, {"x", ""}}));
}

TEST(WriteNode, FillsAndStrokesWhenRemoved) {
  MqliDocument d = with_layer();
  MqliObject p = object(MqliObjectKind::Path, 2, 1);
  p.fill = MqliPaint::solid({1, 2, 3, 255});
  p.stroke->width = 7;
  p.stroke->cap = LineCap::Round;
  MqliObject g = object(MqliObjectKind::Group, 3, 1);
  g.fill = MqliPaint::solid({9, 9, 9, 255});  // a group's fill is not the document's
  d.objects.insert(d.objects.end(), {p, g});
  const LoadedDocument l = load(d);
  mk::Document doc = edit(l.document, fixed(2), [](mk::Node& n) {
    n.paints = mk::Node::empty_paints();
    n.strokes = mk::Node::empty_strokes();
  });
  doc = edit(doc, fixed(3), [](mk::Node& n) { n.name = mk::SharedText("g"); });
  const MqliDocument out = save(doc, *l.base);
  const MqliObject& path = object_of(out, fixed(2));
  EXPECT_EQ(path.fill, MqliPaint{});
  EXPECT_EQ(path.stroke->width, 7);
  EXPECT_EQ(path.stroke->cap, LineCap::Round);
  EXPECT_EQ(path.stroke->paint.kind, PaintKind::None);
  EXPECT_EQ(object_of(out, fixed(3)).fill, g.fill);
}

// ---------------------------------------------------------------- text writer

class WriteTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MqliDocument d = with_layer();
    MqliTextStyle para;
    para.id = fixed(0x201);
    para.kind = TextStyleKind::Paragraph;
    MqliTextStyle chars;
    chars.id = fixed(0x202);
    d.text_styles = {para, chars};
    MqliObject t = object(MqliObjectKind::Text, 2, 1);
    t.text->string =
        "a\xF0\x9F\x98\x80"
        "bc";
    t.text->character.extras["charNote"] = 1;
    t.text->paragraph.extras["paraNote"] = 2;
    MqliCharStyle bold = t.text->character;
    bold.extras.clear();
    bold.style = "Bold";
    t.text->runs = {MqliRun{1, 3, bold}};
    d.objects.push_back(t);
    loaded_ = load(d);
  }

  const MqliText& saved(const mk::Document& doc) {
    out_ = save(doc, *loaded_.base);
    return object_of(out_, fixed(2)).text;
  }
  template <class F>
  mk::Document with_text(F&& change) {
    return edit(loaded_.document, fixed(2),
                [&](mk::Node& n) { change(n, n.kind.get_mut<mk::NodeKind::Text>()->run); });
  }

  LoadedDocument loaded_;
  MqliDocument out_;
};

TEST_F(WriteTextTest, AnUnchangedTextKeepsItsPart) {
  const mk::Document moved =
      with_text([](mk::Node& n, auto&) { n.transform = geom::Affine::translate(3, 0); });
  EXPECT_EQ(saved(moved), object_of(loaded_.base->file, fixed(2)).text);
}

TEST_F(WriteTextTest, RunsOverSurrogatePairsCountUtf16Units) {
  for (const std::uint64_t start : {1u, 2u}) {  // 2 is inside the emoji
    const mk::Document doc = with_text([&](mk::Node&, mk::rich::TextRun& run) {
      mk::rich::RichText& r = run.rich_mut();
      mk::CharFormat bold;
      bold.style = mk::SharedText("Bold");
      r.runs = std::make_shared<const std::vector<mk::rich::Run>>(
          std::vector<mk::rich::Run>{{start, 6, bold}, {6, 6, bold}, {7, 9, bold}});
    });
    const MqliText& t = saved(doc);
    ASSERT_EQ(t.runs.size(), 1u) << "empty runs and runs past the end are not written";
    EXPECT_EQ(t.runs[0].start, 1);
    EXPECT_EQ(t.runs[0].length, 3);
  }
}

TEST_F(WriteTextTest, TheTextsOwnUnknownKeysAreWrittenAtTheTextLevel) {
  const mk::Document doc = with_text([](mk::Node&, mk::rich::TextRun& run) {
    run.text = mk::SharedText("changed");
    run.rich_mut().runs = std::make_shared<const std::vector<mk::rich::Run>>();
  });
  const MqliText& t = saved(doc);
  EXPECT_EQ(t.extras.at("charNote"), 1);
  EXPECT_EQ(t.extras.at("paraNote"), 2);
  EXPECT_TRUE(t.character.extras.empty());
}

TEST_F(WriteTextTest, TheAppliedStyleIsWrittenAsItsKindsReference) {
  const std::uint64_t para = loaded_.base->style_ids.at(fixed(0x201));
  const std::uint64_t chars = loaded_.base->style_ids.at(fixed(0x202));
  const MqliText& p =
      saved(with_text([&](mk::Node& n, auto&) { n.text_style = mk::TextStyleId{para}; }));
  EXPECT_EQ(p.paragraph.paragraphStyle, fixed(0x201));
  EXPECT_FALSE(p.character.characterStyle);
  const MqliText& c =
      saved(with_text([&](mk::Node& n, auto&) { n.text_style = mk::TextStyleId{chars}; }));
  EXPECT_EQ(c.character.characterStyle, fixed(0x202));
  EXPECT_FALSE(c.paragraph.paragraphStyle);
  // A style deleted from the document leaves no reference.
  mk::Document gone = with_text([&](mk::Node& n, auto&) { n.text_style = mk::TextStyleId{chars}; });
  gone = apply(gone, mk::tx::TxOp::SetTextStyle{chars, nullptr});
  const MqliText& none = saved(gone);
  EXPECT_FALSE(none.character.characterStyle);
  EXPECT_FALSE(none.paragraph.paragraphStyle);
}

// ---------------------------------------------------------------- brush outlines and frame sizes

TEST(SaveHelpers, DefaultFrameSize) {
  const std::pair<nlohmann::json, std::pair<double, double>> cases[] = {
      {nlohmann::json::array({1920, 1080}), {1920, 1080}},
      {nlohmann::json::array({0.5, 100}), {10, 20}},
      {nlohmann::json::array({100}), {10, 20}},
      {nlohmann::json::array({100, "x"}), {10, 20}},
      {"1920x1080", {10, 20}},
  };
  for (const auto& [value, want] : cases) {
    EXPECT_EQ(default_frame_size(Extras{{"defaultFrame", value}}, 10, 20), want) << value;
  }
  EXPECT_EQ(default_frame_size({}, 10, 20), (std::pair<double, double>{10, 20}));
}

TEST(SaveHelpers, BrushStrokesBakeIntoOutlines) {
  MqliDocument d;
  MqliObject b = object(MqliObjectKind::Path, 1);
  b.extras["brushStroke"] = mk::BrushStroke::to_json(
      mk::BrushStroke::make("ink", {{0, 0, 1, 0, 0, 0}, {50, 0, 1, 0, 0, 50}}, 6, 0));
  MqliObject has_path = b;
  has_path.id = fixed(2);
  has_path.path.contours = {MqliContour{{MqliPathNode{}}, false, {}}};
  MqliObject unreadable = object(MqliObjectKind::Path, 3);
  unreadable.extras["brushStroke"] = "no";
  d.objects = {b, has_path, unreadable};
  bake_brush_strokes(d);
  ASSERT_FALSE(d.objects[0].path.contours.empty());
  EXPECT_TRUE(d.objects[0].extras.contains("brushStroke"));
  EXPECT_EQ(d.objects[1].path.contours.size(), 1u);
  EXPECT_TRUE(d.objects[2].path.contours.empty());
}

}  // namespace
}  // namespace app::mqli_map::save
