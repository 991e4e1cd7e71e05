#include "commands/select_ops.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <set>

#include "commands/geometry.hpp"
#include "commands/test_support.hpp"
#include "model/image.hpp"

namespace commands::select_ops {
namespace {

using namespace commands::testing;
using Tag = model::NodeKind::Tag;
using geom::Affine;

model::Node filled(Tag tag, std::string_view name, Affine t = {}) {
  return model::Node::with_fill(node_of(tag, name, t), model::paint::Rgba{0, 0, 1, 1});
}

model::Node layer(std::string_view name, bool visible = true, bool locked = false, Affine t = {}) {
  model::Node n = model::Node::new_layer(name, model::paint::Rgba{1, 0, 0, 1});
  n.visible = visible;
  n.locked = locked;
  n.transform = t;
  return n;
}

model::Node rect(std::string_view name, geom::Rect box, Affine t = {}) {
  model::Node n = filled(Tag::Rect, name, t);
  n.kind.get_mut<model::NodeKind::Rect>()->rect = box;
  return n;
}

TEST(Clipboard, RefusesContentThatIsNotOneTreePerObject) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId g = add(doc, page, node_of(Tag::Group, "g"));
  add(doc, g, node_of(Tag::Rect, "a"));
  add(doc, g, node_of(Tag::Rect, "b"));
  const auto good = copy_subtree(doc, g);
  ASSERT_EQ(good.size(), 3u);
  ASSERT_TRUE(ClipboardContent::make({good}, {}));

  using Break = void (*)(std::vector<std::vector<model::NodeEntry>>&);
  const std::pair<const char*, Break> cases[] = {
      {"empty list", [](auto& s) { s.push_back({}); }},
      {"same ids twice", [](auto& s) { s.push_back(s[0]); }},
      {"repeated uuid", [](auto& s) { s[0][2].uuid = s[0][1].uuid; }},
      {"child outside the list",
       [](auto& s) {
         std::vector<NodeId> kids{s[0][1].id, NodeId::fresh()};
         s[0][0].children = persist::Vector<NodeId>::from(kids.begin(), kids.end());
       }},
      {"parent outside the list", [](auto& s) { s[0][2].parent = Parent::node(NodeId::fresh()); }},
      {"child naming another parent", [](auto& s) { s[0][2].parent = Parent::node(s[0][1].id); }},
      {"cycle",
       [](auto& s) {
         // b and a hold each other; the root lists neither.
         s[0][0].children = persist::Vector<NodeId>{};
         std::vector<NodeId> a{s[0][2].id};
         std::vector<NodeId> b{s[0][1].id};
         s[0][1].children = persist::Vector<NodeId>::from(a.begin(), a.end());
         s[0][2].children = persist::Vector<NodeId>::from(b.begin(), b.end());
         s[0][1].parent = Parent::node(s[0][2].id);
         s[0][2].parent = Parent::node(s[0][1].id);
       }},
      {"no content", [](auto& s) { s[0][1].node = nullptr; }},
  };
  for (const auto& [what, make_bad] : cases) {
    std::vector<std::vector<model::NodeEntry>> subtrees{good};
    make_bad(subtrees);
    EXPECT_FALSE(ClipboardContent::make(std::move(subtrees), {})) << what;
  }
}

TEST(Clipboard, CopyCarriesImagesAndPastesMakeFreshIdentities) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const auto asset = std::make_shared<const model::ImageAsset>(
      model::ImageAsset::make("image/png", std::vector<std::uint8_t>{1, 2, 3}));
  model::testing::must_apply(
      doc, model::tx::Tx::make("Image").with(model::tx::TxOp::SetImage{asset->key(), asset}));
  model::Node picture = node_of(Tag::Image, "pic");
  picture.kind.get_mut<model::NodeKind::Image>()->image = asset->key();
  const NodeId g = add(doc, page, node_of(Tag::Group, "g"));
  const NodeId pic = add(doc, g, picture);
  add(doc, g, picture);

  // The group and its selected child: the child twice, the image once.
  const ClipboardContent content =
      copy_selection(doc, std::vector<NodeId>{g, pic, NodeId::fresh()});
  ASSERT_EQ(content.subtrees().size(), 2u);
  ASSERT_EQ(content.images().size(), 1u);

  Document other;
  const auto first = paste(other, other.pages[0].id, content, {}, PasteKind::PasteInPlace, 1, {});
  ASSERT_TRUE(first);
  EXPECT_EQ(
      std::count_if(first->tx.ops.begin(), first->tx.ops.end(),
                    [](const auto& op) { return op.template get<model::tx::TxOp::SetImage>(); }),
      1);
  model::testing::must_apply(other, first->tx);
  const auto second = paste(other, other.pages[0].id, content, {}, PasteKind::PasteInPlace, 1, {});
  ASSERT_TRUE(second);
  for (const auto& op : second->tx.ops) {
    EXPECT_EQ(op.get<model::tx::TxOp::SetImage>(), nullptr);
  }
  model::testing::must_apply(other, second->tx);
  EXPECT_EQ(other.nodes.size(), 8u);
  std::set<base::Uuid> uuids;
  for (const auto& [id, entry] : other.nodes) uuids.insert(entry->uuid);
  EXPECT_EQ(uuids.size(), 8u);
  EXPECT_NE(other.image(asset->key()), nullptr);
  EXPECT_FALSE(paste(other, other.pages[0].id, ClipboardContent{}, {}, PasteKind::Paste, 1, {}));
}

TEST(Paste, SeriesStepsOnThePageThroughTurnedLayers) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId low =
      add(doc, page,
          layer("low", true, false, Affine::rotate(std::numbers::pi / 2) * Affine::scale(2)));
  add(doc, page, layer("hidden", false));
  add(doc, page, layer("locked", true, true));
  const NodeId a = add(doc, low, rect("a", {0, 0, 10, 10}, Affine::translate(3, 4)));
  ClipboardContent content = copy_selection(doc, std::vector<NodeId>{a});
  EXPECT_EQ(paste_target(doc, page), Parent::node(low));

  const Affine source = node_world_transform(doc, a);
  // Paste, Paste, Paste in Place, Paste: the series is 1, 2, (0), 3.
  const std::pair<PasteKind, double> series[] = {{PasteKind::Paste, 10},
                                                 {PasteKind::Paste, 20},
                                                 {PasteKind::PasteInPlace, 0},
                                                 {PasteKind::Paste, 30}};
  std::uint32_t counter = 0;
  for (const auto& [kind, offset] : series) {
    const auto r = paste(doc, page, content, {}, kind, counter + 1, {});
    ASSERT_TRUE(r);
    model::testing::must_apply(doc, r->tx);
    const NodeId pasted = r->new_selection.front();
    EXPECT_EQ(doc.node(pasted)->parent, Parent::node(low));
    const Affine moved = node_world_transform(doc, pasted);
    EXPECT_NEAR(moved.e, source.e + offset, 1e-9);
    EXPECT_NEAR(moved.f, source.f + offset, 1e-9);
    if (kind == PasteKind::Paste) ++counter;
  }
  // Hidden and locked layers on top pass; with none usable, the page.
  Document bare;
  add(bare, bare.pages[0].id, layer("hidden", false));
  EXPECT_EQ(paste_target(bare, bare.pages[0].id), Parent::page(bare.pages[0].id));
}

TEST(Paste, FrontAndBackOfTheSelection) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId g = add(doc, page, layer("locked layer", true, true));
  const NodeId x = add(doc, g, rect("x", {0, 0, 1, 1}));
  const NodeId y = add(doc, g, rect("y", {0, 0, 1, 1}));
  const NodeId z = add(doc, page, rect("z", {0, 0, 1, 1}));
  const auto content = copy_selection(doc, std::vector<NodeId>{z});
  struct Case {
    PasteKind kind;
    std::vector<NodeId> selection;
    Parent parent;
    std::uint64_t index;
  };
  const Case cases[] = {
      {PasteKind::PasteInFront, {y, z}, Parent::page(page), 2},  // ties go to the later id
      {PasteKind::PasteInBack, {z, y}, Parent::page(page), 1},   // ties keep the earlier id
      {PasteKind::PasteInFront, {x}, Parent::node(g), 1},        // inside a locked layer
      {PasteKind::PasteInBack, {}, Parent::page(page), 0},
      {PasteKind::PasteInFront, {NodeId::fresh()}, Parent::page(page), 2},
  };
  for (const Case& c : cases) {
    const auto r = paste(doc, page, content, c.selection, c.kind, 1, {});
    ASSERT_TRUE(r);
    const auto& insert = std::get<model::tx::TxOp::Insert>(r->tx.ops.back().value);
    EXPECT_EQ(insert.parent, c.parent);
    EXPECT_EQ(insert.index, c.index);
    EXPECT_EQ(r->tx.label, c.kind == PasteKind::PasteInFront ? "Paste in Front" : "Paste in Back");
  }
}

TEST(ObjectsAtPoint, TopmostFirstWithinTheTolerance) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId g = add(doc, page, node_of(Tag::Group, "g", Affine::translate(100, 0)));
  const NodeId lower = add(doc, g, rect("lower", {0, 0, 10, 10}));
  const NodeId upper = add(doc, g, rect("upper", {5, 0, 15, 10}));
  model::Node hidden_group = node_of(Tag::Group, "hidden");
  hidden_group.visible = false;
  const NodeId hg = add(doc, page, hidden_group);
  add(doc, hg, rect("inside hidden", {0, 0, 50, 50}));
  model::Node line = node_of(Tag::Path, "line");
  line.kind.get_mut<model::NodeKind::Path>()->elements = std::make_shared<const geom::BezPath>(
      geom::BezPath{geom::PathEl::move_to({0, 100}), geom::PathEl::line_to({50, 100})});
  line.strokes = std::make_shared<const std::vector<model::paint::Stroke>>(
      std::vector{model::paint::Stroke::solid({0, 0, 0, 1}, 4)});
  const NodeId path = add(doc, page, line);
  model::Node label = node_of(Tag::Text, "label");
  const NodeId text = add(doc, page, label);
  const geom::Rect tb = node_bounds_in(doc, text);

  struct Case {
    double x, y, zoom;
    std::vector<NodeId> hits;
  };
  const Case cases[] = {
      {107, 5, 1, {upper, lower}},
      {103, 5, 1, {lower}},
      {116, 5, 1, {}},         // one unit outside a filled rectangle
      {20, 104.9, 1, {path}},  // 3 + half the stroke width
      {20, 105.1, 1, {}},
      {20, 99999, 0, {path}},  // zoom 0 reads as 1e-6
      {30, 30, 1, {}},         // inside a hidden group
      {tb.x0 - 2.9, tb.y0, 1, {text}},
      {tb.x1 + 3, tb.y0, 1, {}},  // the upper edge is outside
  };
  for (const Case& c : cases) {
    auto hits = objects_at_point(doc, page, c.x, c.y, c.zoom);
    std::erase_if(hits, [&](NodeId id) { return c.zoom == 0 && id != path; });
    EXPECT_EQ(hits, c.hits) << c.x << "," << c.y << " zoom " << c.zoom;
    // Given every leaf as near, top-most first, the answer is the same.
    const std::vector<NodeId> everything{text, path, upper, lower};
    auto near_hits = objects_at_point(doc, page, c.x, c.y, c.zoom, &everything);
    std::erase_if(near_hits, [&](NodeId id) { return c.zoom == 0 && id != path; });
    EXPECT_EQ(near_hits, c.hits) << c.x << "," << c.y << " zoom " << c.zoom << " near";
  }
  // Only the near leaves are looked at, each still tested exactly, and
  // leaves of another page never count.
  const std::vector<NodeId> only_lower{lower};
  EXPECT_EQ(objects_at_point(doc, page, 107, 5, 1, &only_lower), std::vector<NodeId>{lower});
  const std::vector<NodeId> none;
  EXPECT_TRUE(objects_at_point(doc, page, 107, 5, 1, &none).empty());
  EXPECT_TRUE(objects_at_point(doc, page, 116, 5, 1, &only_lower).empty());
  EXPECT_TRUE(objects_at_point(doc, PageId(page.value + 999), 107, 5, 1, &only_lower).empty());
}

TEST(Wrap, KeepsPagePlacesAcrossParents) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId a = add(doc, page, rect("a", {0, 0, 1, 1}, Affine::translate(5, 5)));
  const NodeId g = add(doc, page, node_of(Tag::Group, "g", Affine::rotate(0.4) * Affine::scale(3)));
  const NodeId b = add(doc, g, rect("b", {0, 0, 1, 1}, Affine::translate(1, 2)));
  const Affine wa = node_world_transform(doc, a);
  const Affine wb = node_world_transform(doc, b);
  EXPECT_FALSE(wrap_in_container(doc, std::vector<NodeId>{a}, "Make Mask", "Mask Group",
                                 model::NodeKind::make(Tag::Group), {}));
  EXPECT_FALSE(wrap_in_container(doc, std::vector<NodeId>{g, b}, "Make Mask", "Mask Group",
                                 model::NodeKind::make(Tag::Group), {}));
  const auto r = wrap_in_container(doc, std::vector<NodeId>{a, b}, "Make Clipping Mask",
                                   "Clip Group", model::NodeKind::make(Tag::Group), {});
  ASSERT_TRUE(r);
  model::testing::must_apply(doc, r->tx);
  const NodeId c = r->new_selection.front();
  EXPECT_EQ(doc.node(c)->parent, Parent::node(g));
  EXPECT_EQ(doc.node(c)->node->name, "Clip Group");
  EXPECT_EQ(doc.node(c)->children.to_vector(), (std::vector<NodeId>{b, a}));
  for (const auto& [id, w] : {std::pair{a, wa}, std::pair{b, wb}}) {
    const Affine now = node_world_transform(doc, id);
    EXPECT_NEAR(now.a, w.a, 1e-9);
    EXPECT_NEAR(now.c, w.c, 1e-9);
    EXPECT_NEAR(now.e, w.e, 1e-9);
    EXPECT_NEAR(now.f, w.f, 1e-9);
  }
}

TEST(SelectOps, GroupPathAndFilters) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId outer = add(doc, page, node_of(Tag::Group, "Outer"));
  const NodeId frame = add(doc, outer, node_of(Tag::Frame, "Frame"));
  const NodeId inner = add(doc, frame, node_of(Tag::Group, "Inner"));
  const NodeId r = add(doc, inner, rect("r", {0, 0, 1, 1}));
  GroupPath path;
  EXPECT_FALSE(path.enter(doc, frame));
  EXPECT_TRUE(path.enter(doc, inner));
  EXPECT_EQ(path.ids, (std::vector<NodeId>{outer, inner}));
  EXPECT_EQ(
      path.breadcrumb(doc, "Page"),
      (std::vector<BreadcrumbItem>{{"Page", 0, true}, {"Outer", 1, true}, {"Inner", 2, false}}));
  EXPECT_EQ(path.exit_to(1), inner);
  EXPECT_EQ(path.exit_to(5), std::nullopt);
  EXPECT_TRUE(path.exit_all());
  EXPECT_FALSE(path.exit_all());

  model::Node locked = node_of(Tag::Group, "locked");
  locked.locked = true;
  const NodeId lg = add(doc, page, locked);
  const NodeId lr = add(doc, lg, rect("lr", {0, 0, 1, 1}));
  EXPECT_EQ(editable_targets(doc, {lr, r, inner, NodeId::fresh(), r}), (std::vector<NodeId>{r, r}));

  geom::path::VectorPath open;
  open.subpaths.resize(3);
  open.subpaths[0].nodes.resize(2);
  open.subpaths[1].nodes.resize(1);
  open.subpaths[2].nodes.resize(3);
  open.subpaths[2].closed = true;
  const std::vector<geom::path::VectorPath> paths{geom::path::VectorPath{}, open};
  EXPECT_EQ(open_contours(paths), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 0}}));
}

}  // namespace
}  // namespace commands::select_ops
