#include "app/mqli_map/load.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "io/import/doc.hpp"
#include "io/mqli/decode.hpp"
#include "io/mqli/util.hpp"
#include "model/components/instance_copy.hpp"
#include "model/design_token.hpp"
#include "model/equality.hpp"
#include "model/image.hpp"
#include "model/node.hpp"
#include "model/tx/apply.hpp"

namespace app::mqli_map::load {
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

LoadedDocument load(MqliDocument d, bool newer = false, bool assemble = false) {
  auto loaded = file_to_document(std::move(d), "Test", newer, no_layout(), assemble);
  EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : message(loaded.error()));
  return std::move(*loaded);
}

const mk::Node& node_of(const LoadedDocument& l, int id) {
  const mk::NodeEntry* e = l.document.entry_by_uuid(fixed(id));
  EXPECT_NE(e, nullptr) << id;
  return *e->node;
}

const mk::NodeEntry& entry_of(const LoadedDocument& l, int id) {
  return *l.document.entry_by_uuid(fixed(id));
}

// ---------------------------------------------------------------- document level

TEST(Load, AFileWithoutPagesGetsPageOneUnderTheDefaultPageUuid) {
  const LoadedDocument l = load(with_layer());
  ASSERT_EQ(l.document.pages_iter().size(), 1u);
  EXPECT_EQ(l.document.pages_iter()[0].name, "Page 1");
  EXPECT_TRUE(l.base->had_no_pages);
  EXPECT_EQ(l.base->page_uuids.at(l.document.pages_iter()[0].id), io::import::doc::kDefaultPageId);
}

TEST(Load, PagesKeepFileOrderAndGuidesOfUnknownPagesLandOnTheFirst) {
  MqliDocument d = with_layer();
  d.pages = {MqliPage{"A", fixed(0x101), {}}, MqliPage{"B", fixed(0x102), Extras{{"x", 1}}},
             MqliPage{"C", fixed(0x103), {}}};
  MqliGuide lost;
  lost.position = 5;
  lost.page = fixed(0x999);
  MqliGuide on_c;
  on_c.position = 7;
  on_c.vertical = true;
  on_c.page = fixed(0x103);
  d.guides = {lost, on_c};
  const mk::PageId next_before = mk::PageId::fresh();
  const LoadedDocument l = load(d);
  const auto& pages = l.document.pages_iter();
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].name, "A");
  EXPECT_EQ(pages[1].name, "B");
  EXPECT_EQ(pages[2].name, "C");
  EXPECT_GT(pages[1].id, next_before);
  EXPECT_GT(pages[2].id, pages[1].id);
  EXPECT_LT(pages[0].id, pages[1].id) << "the first page keeps the fresh document's id";
  ASSERT_EQ(pages[0].guides->size(), 1u);
  EXPECT_EQ((*pages[0].guides)[0].position(), 5);
  ASSERT_EQ(pages[2].guides->size(), 1u);
  EXPECT_EQ((*pages[2].guides)[0].axis(), 1);
  EXPECT_NE(pages[1].attrs.get("x"), nullptr);
  EXPECT_FALSE(l.base->had_no_pages);
}

TEST(Load, ParentsAndPagesDecidePlacement) {
  MqliDocument d;
  d.artboards_listed = true;
  d.pages = {MqliPage{"A", fixed(0x101), {}}, MqliPage{"B", fixed(0x102), {}}};
  MqliObject a = object(MqliObjectKind::Layer, 1);
  a.page = fixed(0x101);
  MqliObject child_first = object(MqliObjectKind::Path, 3, 2);  // parent comes later
  MqliObject b = object(MqliObjectKind::Layer, 2);
  b.page = fixed(0x102);
  MqliObject lost = object(MqliObjectKind::Layer, 4);
  lost.page = fixed(0x999);
  MqliObject s1 = object(MqliObjectKind::Path, 5, 2, "first");
  MqliObject s2 = object(MqliObjectKind::Path, 6, 2, "second");
  d.objects = {a, child_first, b, lost, s1, s2};
  const LoadedDocument l = load(d);
  const auto& pages = l.document.pages_iter();
  EXPECT_TRUE(entry_of(l, 3).parent.is_page()) << "a child listed before its parent";
  EXPECT_EQ(entry_of(l, 4).parent, mk::Parent::page(pages[0].id));
  const mk::NodeEntry& parent = entry_of(l, 2);
  EXPECT_EQ(parent.parent, mk::Parent::page(pages[1].id));
  ASSERT_EQ(parent.children.size(), 2u);
  EXPECT_EQ(l.document.node(parent.children[0])->node->name, "first");
  EXPECT_EQ(l.document.node(parent.children[1])->node->name, "second");
}

// The document a load makes is the one made by putting each object in alone,
// in file order, at the end of its parent: interleaved layers, a child
// listed before its parent, a parent that is not in the file, a long child
// list and a deep chain.
TEST(Load, ObjectsLoadAsIfPutInOneAtATimeInFileOrder) {
  MqliDocument d;
  d.artboards_listed = true;
  d.pages = {MqliPage{"A", fixed(0x101), {}}, MqliPage{"B", fixed(0x102), {}}};
  const auto add = [&](MqliObjectKind kind, int id, std::optional<int> parent, int page) {
    MqliObject o = object(kind, id, parent, fmt::format("o{}", id));
    o.page = fixed(page);
    d.objects.push_back(std::move(o));
  };
  add(MqliObjectKind::Layer, 1, {}, 0x101);
  add(MqliObjectKind::Layer, 2, {}, 0x102);
  add(MqliObjectKind::Path, 3, 7, 0x102);  // its parent comes later
  add(MqliObjectKind::Group, 4, 1, 0x101);
  add(MqliObjectKind::Path, 5, 2, 0x101);
  add(MqliObjectKind::Path, 6, 0x999, 0x101);  // its parent is nowhere
  add(MqliObjectKind::Group, 7, 4, 0x101);
  for (int i = 0; i < 70; ++i) add(MqliObjectKind::Path, 100 + i, i % 2 ? 4 : 2, 0x101);
  add(MqliObjectKind::Layer, 8, {}, 0x101);
  int chain_parent = 8;
  for (int i = 0; i < 3000; ++i) {
    add(MqliObjectKind::Group, 1000 + i, chain_parent, 0x101);
    chain_parent = 1000 + i;
  }
  const LoadedDocument l = load(d);
  ASSERT_EQ(l.document.nodes_iter().size(), d.objects.size());
  const auto& pages = l.document.pages_iter();
  EXPECT_EQ(entry_of(l, 3).parent, mk::Parent::page(pages[1].id));
  EXPECT_EQ(entry_of(l, 6).parent, mk::Parent::page(pages[0].id));
  EXPECT_EQ(entry_of(l, 5).parent, mk::Parent::node(entry_of(l, 2).id));
  const mk::ChildList& many = entry_of(l, 4).children;
  ASSERT_EQ(many.size(), 36u);
  EXPECT_TRUE(many.check_invariants());
  EXPECT_EQ(many.position_of(entry_of(l, 7).id), 0u);
  EXPECT_EQ(many.position_of(entry_of(l, 169).id), 35u);

  // The same objects put in one at a time, each at the end of its parent.
  mk::Document alone = l.document;
  for (const mk::Page& page : pages)
    for (std::size_t n = page.children.size(); n > 0; --n) {
      auto removed = mk::tx::apply(alone, mk::tx::Tx::make("-").with(mk::tx::TxOp::Remove{
                                              page.children[n - 1]}));
      ASSERT_TRUE(removed.has_value());
      alone = std::move(removed->document);
    }
  ASSERT_TRUE(alone.nodes_iter().empty());
  for (const MqliObject& o : d.objects) {
    const mk::NodeEntry& loaded = *l.document.entry_by_uuid(o.id);
    const std::size_t end = alone.children(loaded.parent)->size();
    mk::Subtree one = mk::Subtree::with_ids(loaded.node, loaded.id, loaded.uuid);
    auto put = mk::tx::apply(alone, mk::tx::Tx::make("+").with(mk::tx::TxOp::insert(
                                        loaded.parent, end, std::move(one.entries.front()))));
    ASSERT_TRUE(put.has_value()) << mk::message(put.error());
    alone = std::move(put->document);
  }
  EXPECT_TRUE(mk::content_equal(alone, l.document));
}

// A file the store would refuse is refused for its first fault in file
// order, and a number the document cannot hold anywhere comes first.
TEST(Load, RefusalsNameTheFirstFaultInFileOrder) {
  const auto layer = [](int id) { return object(MqliObjectKind::Layer, id); };
  const auto path = [](int id, int parent) { return object(MqliObjectKind::Path, id, parent); };
  MqliObject unholdable = object(MqliObjectKind::Text, 9, 3);
  unholdable.transform.e = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::vector<MqliObject> objects;
    const char* expected;  // the error's text, "" for a content error
  };
  const std::vector<Case> cases = {
      {"an object inside a path, then a repeated UUID",
       {layer(1), path(2, 1), layer(3), path(4, 2), layer(3)},
       "NotContainer"},
      {"a repeated UUID, then an object inside a path of an earlier layer",
       {layer(1), path(2, 1), layer(3), layer(3), path(4, 2)},
       "DuplicateUuid(00000000000040008000000000000003)"},
      {"an object inside a path, then a number the document cannot hold",
       {layer(1), path(2, 1), path(4, 2), layer(3), unholdable},
       ""},
  };
  for (const Case& c : cases) {
    MqliDocument d;
    d.artboards_listed = true;
    d.objects = c.objects;
    auto loaded = file_to_document(d, "x", false, no_layout(), false);
    ASSERT_FALSE(loaded.has_value()) << c.what;
    if (*c.expected == '\0') {
      EXPECT_TRUE(std::holds_alternative<mk::ContentError>(loaded.error().value)) << c.what;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<mk::TxError>(loaded.error().value)) << c.what;
    EXPECT_TRUE(message(loaded.error()).starts_with(c.expected))
        << c.what << ": " << message(loaded.error());
  }
}

TEST(Load, ModesAreSetOnlyWhenTheFileListsThem) {
  const LoadedDocument none = load(with_layer());
  EXPECT_EQ(none.document.modes_iter().size(), 0u);
  EXPECT_TRUE(none.document.mode.empty());
  MqliDocument d = with_layer();
  d.token_modes = {"Light", "Dark"};
  const LoadedDocument some = load(d);
  ASSERT_EQ(some.document.modes_iter().size(), 2u);
  EXPECT_EQ(some.document.modes_iter()[1], "Dark");
  EXPECT_TRUE(some.document.mode.empty());
}

TEST(Load, TokensWithOneIdTextBothLoadAndReferencesTakeTheLater) {
  MqliDocument d = with_layer();
  MqliToken t1;
  t1.id = "brand";
  t1.value = {MqliColor{1, 2, 3, 255}, {}};
  MqliToken t2 = t1;
  t2.name = "later";
  d.tokens = {t1, t2};
  MqliObject p = object(MqliObjectKind::Path, 2, 1);
  p.fill = MqliPaint::solid({0, 0, 0, 255});
  p.fill->token = "brand";
  p.tokens = {{"fill", "brand"}, {"stroke", "nothing"}, {"gap", ""}};
  d.objects.push_back(p);
  const LoadedDocument l = load(d);
  ASSERT_EQ(l.document.tokens_iter().size(), 2u);
  std::uint64_t later = 0;
  for (const auto& [id, token] : l.document.tokens_iter())
    if (token->name == "later") later = id;
  const mk::Node& n = node_of(l, 2);
  EXPECT_EQ((*n.paints)[0].token(), later);
  ASSERT_EQ(n.tokens->size(), 1u) << "bindings to no token are dropped";
  EXPECT_EQ(n.tokens->at(mk::SharedText("fill")), later);
}

// A reader that never saves gets the same document without the file model;
// only the page ids and the current page stay for it.
TEST(Load, WithoutTheFileTheDocumentIsTheSame) {
  MqliDocument d = with_layer();
  d.pages = {MqliPage{"A", fixed(0x101), {}}, MqliPage{"B", fixed(0x102), {}}};
  d.current_page = fixed(0x102);
  MqliObject path = object(MqliObjectKind::Path, 2, 1, "Curve");
  MqliContour c;
  c.nodes.resize(3);
  c.nodes[1].anchor = {10, 5};
  c.nodes[2].anchor = {20, 0};
  c.nodes[2].in_handle = Point{15, -4};
  path.path.contours = {c};
  MqliObject text = object(MqliObjectKind::Text, 3, 1, "Caption");
  text.text->string = "Hello";
  MqliObject image = object(MqliObjectKind::Image, 4, 1);
  image.image =
      "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEUlEQVR4nGP4z8DwH4QZYAwAR8oH+"
      "WdZbrcAAAAASUVORK5CYII=";
  MqliObject main = object(MqliObjectKind::Group, 5, 1, "Main");
  main.component.emplace();
  MqliObject child = object(MqliObjectKind::Path, 6, 5, "Inside");
  child.path.contours = {c};
  MqliObject use = object(MqliObjectKind::Group, 7, 1, "Use");
  use.instance.emplace();
  use.instance->master = fixed(5);
  d.objects.insert(d.objects.end(), {path, text, image, main, child, use});

  const LoadedDocument kept = load(d);
  auto without = file_to_document(d, "Test", false, no_layout(), false, KeepFile::No);
  ASSERT_TRUE(without.has_value()) << message(without.error());
  // Node ids are drawn afresh by each load: objects pair by UUID, and an
  // instance's master by its UUID.
  ASSERT_EQ(kept.document.nodes_iter().size(), without->document.nodes_iter().size());
  for (const auto& [id, entry] : kept.document.nodes_iter()) {
    const mk::NodeEntry* other = without->document.entry_by_uuid(entry->uuid);
    ASSERT_NE(other, nullptr);
    if (const auto* i = entry->node->kind.get<mk::NodeKind::Instance>()) {
      const auto* j = other->node->kind.get<mk::NodeKind::Instance>();
      ASSERT_NE(j, nullptr);
      EXPECT_EQ(kept.document.node(*i->master)->uuid, without->document.node(*j->master)->uuid);
      EXPECT_EQ(entry->children.size(), other->children.size());
      continue;
    }
    EXPECT_TRUE(*entry->node == *other->node) << entry->node->name.view();
  }
  EXPECT_EQ(kept.document.images_iter().size(), without->document.images_iter().size());
  EXPECT_TRUE(without->base->file.objects.empty());
  EXPECT_EQ(without->document.pages_iter()[1].id, initial_page(without->document, *without->base));
}

TEST(Load, EqualPicturesAreStoredOnce) {
  MqliDocument d = with_layer();
  const std::string png =
      "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEUlEQVR4nGP4z8DwH4QZYAwAR8oH+"
      "WdZbrcAAAAASUVORK5CYII=";
  MqliObject a = object(MqliObjectKind::Image, 2, 1);
  a.image = png;
  MqliObject b = object(MqliObjectKind::Image, 3, 1);
  b.image = png;
  MqliObject jpeg = object(MqliObjectKind::Image, 4, 1);
  jpeg.image = "/9j/4AAQSkZJRgABAQ==";
  d.objects.insert(d.objects.end(), {a, b, jpeg});
  const LoadedDocument l = load(d);
  EXPECT_EQ(l.document.images_iter().size(), 2u);
  const auto* ia = node_of(l, 2).kind.get<mk::NodeKind::Image>();
  const auto* ib = node_of(l, 3).kind.get<mk::NodeKind::Image>();
  EXPECT_EQ(ia->image, ib->image);
  EXPECT_EQ(ia->image_size.width, 2);
  const auto* ij = node_of(l, 4).kind.get<mk::NodeKind::Image>();
  EXPECT_EQ(ij->image_size, (mk::NodeKind::ImageSize{0, 0}));
  EXPECT_EQ(l.document.image(ij->image)->media_type(), "image/png");
}

// Most objects leave their stroke at the default: they share one stroke
// list, while a stroke of their own, or a second one, gets a list of its own.
TEST(Load, DefaultStrokesShareOneList) {
  MqliDocument d = with_layer();
  MqliObject plain = object(MqliObjectKind::Path, 2, 1);
  MqliObject text = object(MqliObjectKind::Text, 3, 1);
  MqliObject wide = object(MqliObjectKind::Path, 4, 1);
  wide.stroke->width = 4;
  MqliObject twice = object(MqliObjectKind::Path, 5, 1);
  twice.more_strokes.push_back(MqliStroke{});
  MqliObject frame = object(MqliObjectKind::Frame, 6, 1);
  frame.shape = MqliRectShape{0, 0, 10, 10, {}, {}, {}, {}};
  d.objects.insert(d.objects.end(), {plain, text, wide, twice, frame});
  const LoadedDocument l = load(d);
  const mk::StrokeList& shared = node_of(l, 2).strokes;
  ASSERT_EQ(shared->size(), 1u);
  EXPECT_EQ((*shared)[0].width, 1);
  EXPECT_EQ((*shared)[0].paint, mk::paint::Paint::solid(mk::paint::Rgba{0, 0, 0, 1}));
  EXPECT_EQ(node_of(l, 3).strokes, shared);
  EXPECT_EQ(node_of(l, 6).strokes, shared);
  ASSERT_EQ(node_of(l, 4).strokes->size(), 1u);
  EXPECT_EQ((*node_of(l, 4).strokes)[0].width, 4);
  EXPECT_EQ(node_of(l, 5).strokes->size(), 2u);
  EXPECT_NE(node_of(l, 5).strokes, shared);
}

TEST(Load, ANewerFileLoadsLockedWithoutAssembly) {
  MqliDocument d = with_layer();
  d.artboards_listed = false;
  const LoadedDocument l = load(d, true, true);
  EXPECT_TRUE(l.document.locked);
  EXPECT_FALSE(l.base->assembled);
  EXPECT_EQ(l.document.nodes_iter().size(), 1u) << "no frame was made of the implicit artboard";
}

TEST(Load, TwoObjectsSharingAUuidFailTheWholeLoad) {
  MqliDocument d = with_layer();
  d.objects.push_back(object(MqliObjectKind::Path, 2, 1));
  d.objects.push_back(object(MqliObjectKind::Path, 2, 1));
  auto loaded = file_to_document(d, "x", false, no_layout(), false);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_TRUE(std::holds_alternative<mk::TxError>(loaded.error().value));
}

TEST(Load, NumbersTheDocumentCannotHoldRefuseTheLoad) {
  MqliDocument d = with_layer();
  MqliObject r = object(MqliObjectKind::Path, 2, 1);
  MqliRectShape s;
  s.x = 1e308;
  s.width = 1e308;  // the far corner overflows
  io::import::doc::set_shape(r, s);
  d.objects.push_back(r);
  auto loaded = file_to_document(d, "x", false, no_layout(), false);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_TRUE(std::holds_alternative<mk::ContentError>(loaded.error().value));
}

// A hook that changes the master's child whenever it is asked: the
// instance then needs refreshing again, so layout never settles. It counts
// the passes.
class Restless final : public LayoutHook {
 public:
  mutable int calls = 0;
  std::optional<mk::tx::Tx> layout(const mk::Document& doc, mk::NodeId id) const override {
    // One answer a pass: for the instance's copy of the child, which every
    // refresh rewrites.
    if (doc.node(id)->uuid != mk::components::copy_uuid(fixed(4), "Dot")) return std::nullopt;
    ++calls;
    const mk::NodeEntry* dot = doc.entry_by_uuid(fixed(3));
    mk::Node n = *dot->node;
    n.opacity = 1.0 / (calls + 1);
    return mk::tx::Tx::make("Auto layout")
        .with(mk::tx::TxOp::SetNode{std::make_shared<const mk::Node>(std::move(n)), dot->id});
  }
};

TEST(Load, LayoutThatNeverSettlesStopsAfterFourPasses) {
  MqliDocument d = with_layer();
  MqliObject master = object(MqliObjectKind::Group, 2, 1, "Main");
  master.component = MqliComponent{};
  MqliObject child = object(MqliObjectKind::Path, 3, 2, "Dot");
  MqliObject inst = object(MqliObjectKind::Group, 4, 1, "Copy");
  inst.instance = MqliInstance{fixed(2), {}, {}, {}};
  d.objects.insert(d.objects.end(), {master, child, inst});
  Restless hook;
  auto loaded = file_to_document(d, "x", false, hook, false);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(hook.calls, 4);
  const auto* dot = loaded->document.entry_by_uuid(fixed(3));
  EXPECT_EQ(dot->node->opacity, 1.0 / 5) << "the last pass's answer was applied";
}

TEST(Load, AnInstanceIsRefreshedFromItsMasterWithoutAHook) {
  MqliDocument d = with_layer();
  MqliObject master = object(MqliObjectKind::Group, 2, 1, "Main");
  master.component = MqliComponent{};
  MqliObject dot = object(MqliObjectKind::Path, 3, 2, "Dot");
  dot.fill = MqliPaint::solid({255, 0, 0, 255});
  MqliObject inst = object(MqliObjectKind::Group, 4, 1, "Copy");
  inst.instance = MqliInstance{fixed(2), {}, {}, {}};
  d.objects.insert(d.objects.end(), {master, dot, inst});  // the instance has no copy yet
  const LoadedDocument l = load(d);
  const mk::NodeEntry& copy = entry_of(l, 4);
  ASSERT_EQ(copy.children.size(), 1u);
  EXPECT_EQ(l.document.node(copy.children[0])->node->name, "Dot");
}

// ---------------------------------------------------------------- objects to nodes

TEST(LoadNode, PaintLayerBrushAndMotionTravelAsExtras) {
  MqliDocument d = with_layer();
  MqliObject layer = object(MqliObjectKind::Group, 2, 1);
  layer.extras["paintLayer"] = nlohmann::json::object();
  layer.opacity = 0.5;
  layer.blend_mode = BlendMode::Screen;
  MqliObject bad_brush = object(MqliObjectKind::Path, 3, 2);
  bad_brush.extras["brushStroke"] = nlohmann::json{{"brush", 3}};
  MqliObject moving = object(MqliObjectKind::Path, 4, 2);
  moving.extras["motion"] = nlohmann::json{{"tracks", nlohmann::json::array()}};
  moving.extras["owner"] = "agent";
  MqliObject unreadable = object(MqliObjectKind::Path, 5, 2);
  unreadable.extras["motion"] = 7;
  d.objects.insert(d.objects.end(), {layer, bad_brush, moving, unreadable});
  const LoadedDocument l = load(d);

  const mk::Node& pl = node_of(l, 2);
  const auto* payload = pl.kind.get<mk::NodeKind::PaintLayer>();
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->opacity, 0.5);
  EXPECT_EQ(payload->blend, mk::BlendMode::Screen);
  EXPECT_EQ(pl.opacity, 1);
  EXPECT_EQ(pl.attrs.get("paintLayer"), nullptr);

  const mk::Node& bb = node_of(l, 3);
  EXPECT_EQ(bb.kind.tag(), mk::NodeKind::Tag::Path);
  EXPECT_NE(bb.attrs.get("brushStroke"), nullptr);

  const mk::Node& mv = node_of(l, 4);
  EXPECT_EQ(mv.owner, mk::SharedText("agent"));
  EXPECT_NE(mv.attrs.get("owner"), nullptr) << "the owner stays in the attributes";
  const mk::Node& un = node_of(l, 5);
  EXPECT_EQ(un.motion, nullptr);
  EXPECT_NE(un.attrs.get("motion"), nullptr);
}

TEST(LoadNode, InstancesNeedAUsableMaster) {
  struct Case {
    const char* what;
    bool component;
    bool master_inside_instance;
    bool master_missing;
    bool instance;
  };
  const Case cases[] = {
      {"usable", true, false, false, true},
      {"master without component", false, false, false, false},
      {"master is the instance's child", true, true, false, false},
      {"master not in the file", true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MqliDocument d = with_layer();
    MqliObject inst = object(MqliObjectKind::Group, 4, 1, "Copy");
    inst.instance = MqliInstance{c.master_missing ? fixed(99) : fixed(2), {}, {}, {}};
    MqliObject master = object(MqliObjectKind::Group, 2, c.master_inside_instance ? 4 : 1, "Main");
    if (c.component) master.component = MqliComponent{};
    if (c.master_inside_instance) {
      d.objects.insert(d.objects.end(), {inst, master});
    } else {
      d.objects.insert(d.objects.end(), {master, inst});
    }
    const LoadedDocument l = load(d);
    EXPECT_EQ(node_of(l, 4).kind.tag() == mk::NodeKind::Tag::Instance, c.instance);
  }
}

TEST(LoadNode, OverrideKeysBecomeUuidsWhereANamePathMatches) {
  MqliDocument d = with_layer();
  MqliObject master = object(MqliObjectKind::Group, 2, 1, "Main");
  master.component = MqliComponent{};
  MqliObject label = object(MqliObjectKind::Text, 3, 2, "Label");
  MqliObject label2 = object(MqliObjectKind::Text, 5, 2, "Label");
  MqliObject inst = object(MqliObjectKind::Group, 4, 1, "Copy");
  MqliOverride text;
  text.text = "Hi";
  MqliOverride removed;
  removed.fill = MqliPaint{};
  inst.instance = MqliInstance{fixed(2), {}, {{"Label#2", text}, {"Gone", removed}}, {}};
  d.objects.insert(d.objects.end(), {master, label, label2, inst});
  auto loaded = file_to_document(d, "x", false, no_layout(), false);
  ASSERT_TRUE(loaded.has_value());
  // The instance record as loaded, before the refresh replaced anything.
  const auto& o = *loaded->base->document.entry_by_uuid(fixed(4))
                       ->node->kind.get<mk::NodeKind::Instance>()
                       ->overrides;
  std::string key;
  io::fmt_uuid(fixed(5), key);
  ASSERT_TRUE(o.contains(mk::SharedText(key)));
  EXPECT_EQ(o.at(mk::SharedText(key)).text, mk::SharedText("Hi"));
  ASSERT_TRUE(o.contains(mk::SharedText("Gone")));
  EXPECT_EQ(o.at(mk::SharedText("Gone")).fill.kind, mk::PaintOverride::Kind::Cleared);
}

TEST(LoadNode, TheParagraphStyleReferenceDecidesTheLink) {
  MqliDocument d = with_layer();
  MqliTextStyle para;
  para.id = fixed(0x201);
  para.kind = TextStyleKind::Paragraph;
  MqliTextStyle chars;
  chars.id = fixed(0x202);
  d.text_styles = {para, chars};
  MqliObject unknown_para = object(MqliObjectKind::Text, 2, 1);
  unknown_para.text->paragraph.paragraphStyle = fixed(0x2ff);
  unknown_para.text->character.characterStyle = fixed(0x202);
  MqliObject char_only = object(MqliObjectKind::Text, 3, 1);
  char_only.text->character.characterStyle = fixed(0x202);
  MqliObject both = object(MqliObjectKind::Text, 4, 1);
  both.text->paragraph.paragraphStyle = fixed(0x201);
  both.text->character.characterStyle = fixed(0x202);
  d.objects.insert(d.objects.end(), {unknown_para, char_only, both});
  const LoadedDocument l = load(d);
  EXPECT_FALSE(node_of(l, 2).text_style);
  EXPECT_EQ(node_of(l, 3).text_style->value, l.base->style_ids.at(fixed(0x202)));
  EXPECT_EQ(node_of(l, 4).text_style->value, l.base->style_ids.at(fixed(0x201)));
}

TEST(LoadNode, FrameBoxesFollowScaleAndMoveOnly) {
  struct Case {
    Matrix placement;
    mk::NodeKind::Frame want_box;
  };
  MqliRectShape box;
  box.x = 1;
  box.y = 2;
  box.width = 10;
  box.height = 20;
  const double c = std::cos(0.5), s = std::sin(0.5);
  const std::pair<Matrix, geom::Rect> cases[] = {
      {Matrix{2, 0, 0, 2, 10, 0}, geom::Rect{12, 4, 32, 44}},
      {Matrix{c, s, -s, c, 0, 0}, geom::Rect{1, 2, 11, 22}},
      {Matrix{0, 0, 0, 2, 0, 0}, geom::Rect{1, 2, 11, 22}},
  };
  for (const auto& [placement, want] : cases) {
    MqliDocument d = with_layer();
    MqliObject f = object(MqliObjectKind::Frame, 2, 1);
    box.placement = placement;
    io::import::doc::set_shape(f, box);
    d.objects.push_back(f);
    const LoadedDocument l = load(d);
    const auto* frame = node_of(l, 2).kind.get<mk::NodeKind::Frame>();
    EXPECT_EQ(frame->rect, want);
    ASSERT_NE(frame->corners, nullptr) << "the corner part keeps the transform";
    EXPECT_EQ(frame->corners->transform.b, placement.b);
  }
}

TEST(LoadNode, LayersWithoutColourGetTheDefaultLabel) {
  const LoadedDocument l = load(with_layer());
  const mk::Node& layer = node_of(l, 1);
  ASSERT_TRUE(layer.layer_color);
  EXPECT_EQ(*layer.layer_color, (mk::Rgba{79 / 255.0f, 128 / 255.0f, 1.0f, 1.0f}));
}

// ---------------------------------------------------------------- new and open

TEST(NewDocument, HoldsOnePageWithLayerOne) {
  const LoadedDocument l = new_document("Untitled");
  ASSERT_EQ(l.document.pages_iter().size(), 1u);
  const mk::Page& page = l.document.pages_iter()[0];
  EXPECT_EQ(page.name, "Page 1");
  ASSERT_EQ(page.children.size(), 1u);
  const mk::Node& layer = *l.document.node(page.children[0])->node;
  EXPECT_EQ(layer.name, "Layer 1");
  EXPECT_EQ(*layer.layer_color, (mk::Rgba{79 / 255.0f, 128 / 255.0f, 1.0f, 1.0f}));
  EXPECT_FALSE(l.document.locked);
  EXPECT_EQ(l.document.name, "Untitled");
  EXPECT_TRUE(l.base->had_no_pages);
  EXPECT_TRUE(l.base->assembled);
}

TEST(NewDocument, FramedHoldsFrameOne) {
  const LoadedDocument l = new_framed_document("Agent");
  const auto boards = l.document.boards(l.document.pages_iter()[0].id);
  ASSERT_EQ(boards.size(), 1u);
  const mk::Node& frame = *l.document.node(boards[0])->node;
  EXPECT_EQ(frame.name, "Frame 1");
  EXPECT_EQ(frame.kind.get<mk::NodeKind::Frame>()->rect, (geom::Rect{0, 0, 1280, 800}));
}

TEST(OpenDocument, DamagedBytesGiveOneSentence) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"{\"format\":", "not a Marqueline document, or it is damaged: "},
      {"[1,2]", "not a Marqueline document, or it is damaged: the top level is not an object"},
      {R"({"format":"other","version":5,"width":10,"height":10})",
       "not a Marqueline document, or it is damaged: not a Marqueline document"},
      {"", "not a Marqueline document, or it is damaged: "},
  };
  for (const auto& [bytes, start] : cases) {
    const auto opened = open_document(bytes, "x", no_layout());
    ASSERT_FALSE(opened.has_value()) << bytes;
    const std::string text = message(opened.error());
    EXPECT_EQ(text.substr(0, start.size()), start) << text;
    EXPECT_GT(text.size(),
              std::string_view("not a Marqueline document, or it is damaged: ").size());
  }
}

TEST(OpenDocument, ANewerFileOpensLockedAndNamesWhatItNeeds) {
  const std::string_view newer =
      R"({"format":"marqueline","version":9,"width":100,"height":100,"requires":["paint-layers","holograms"],"objects":[{"id":"00000000-0000-4000-8000-000000000001","kind":"layer","name":"L"}]})";
  const auto opened = open_document(newer, "x", no_layout());
  ASSERT_TRUE(opened.has_value());
  EXPECT_TRUE(opened->newer);
  EXPECT_TRUE(opened->loaded.document.locked);
  EXPECT_EQ(opened->version, 9);
  EXPECT_EQ(opened->unknown_features, std::vector<std::string>{"holograms"});
  EXPECT_FALSE(opened->loaded.base->assembled);

  const std::string_view v7 =
      R"({"format":"marqueline","version":7,"width":100,"height":100,"requires":["paint-layers","motion-tracks"],"objects":[{"id":"00000000-0000-4000-8000-000000000001","kind":"layer","name":"L"}]})";
  const auto current = open_document(v7, "x", no_layout());
  ASSERT_TRUE(current.has_value());
  EXPECT_FALSE(current->newer);
  EXPECT_FALSE(current->loaded.document.locked);
  EXPECT_TRUE(current->loaded.base->assembled);
}

TEST(OpenDocument, PastedTextLoadsWithoutAssembly) {
  const std::string_view pasted =
      R"({"format":"marqueline","version":5,"width":100,"height":50,"objects":[{"id":"00000000-0000-4000-8000-000000000001","kind":"layer","name":"L"}]})";
  const auto pastes = open_clipboard_document(pasted, "Clipboard", no_layout());
  ASSERT_TRUE(pastes.has_value());
  EXPECT_EQ(pastes->loaded.document.nodes_iter().size(), 1u);
  const auto opens = open_document(pasted, "x", no_layout());
  ASSERT_TRUE(opens.has_value());
  EXPECT_EQ(opens->loaded.document.nodes_iter().size(), 2u) << "the implicit artboard's frame";
}

}  // namespace
}  // namespace app::mqli_map::load

namespace app::mqli_map::load {
namespace {

TEST(OpenDocumentFile, OpensOnTheImportWorkerAndNamesTheFileOnFailure) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("mql-open-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path good = dir / "good.mqli";
  const fs::path bad = dir / "bad.mqli";
  std::ofstream(good)
      << R"({"format":"marqueline","version":5,"width":10,"height":10,"artboardsListed":true,"objects":[{"id":"00000000-0000-4000-8000-000000000001","kind":"layer","name":"L"}]})";
  std::ofstream(bad) << R"({"format":"marqueline","version":5,"width":-1,"height":10})";
  const auto opened = open_document_file(good, "Good", no_layout());
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(opened->loaded.document.name, "Good");
  const auto refused = open_document_file(bad, "Bad", no_layout());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(
      refused.error(),
      "\u201cbad.mqli\u201d: not a Marqueline document, or it is damaged: the artboard size is "
      "out of range");
  const auto missing = open_document_file(dir / "gone.mqli", "Gone", no_layout());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(),
            "\u201cgone.mqli\u201d could not be opened: No such file or directory (os error 2)");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace app::mqli_map::load
