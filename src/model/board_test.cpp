#include "model/board.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "model/document.hpp"
#include "model/node.hpp"
#include "model/tx/tx_testing.hpp"

namespace model {
namespace {

using testing::first_page;
using testing::must_apply;
using Tag = NodeKind::Tag;

constexpr paint::Rgba kRed{1, 0, 0, 1};
constexpr paint::Rgba kBlue{0, 0, 1, 1};

NodeId put(Document& doc, Parent parent, Node node) {
  NodeEntry entry = Subtree::make(std::make_shared<const Node>(std::move(node))).entries.front();
  const NodeId id = entry.id;
  must_apply(doc, tx::Tx::make("Add").append_child(doc, parent, std::move(entry)));
  return id;
}

Node frame(std::string_view name, geom::Rect rect) {
  Node n = Node::make(name, Tag::Frame);
  n.kind.get_mut<NodeKind::Frame>()->rect = rect;
  return n;
}

Node marked(Node n) {
  n.layer_color = kBlue;
  return n;
}

Node named(Tag tag, std::string_view name = "") {
  return Node::make(name, tag);
}

TEST(Boards, WhichFramesAreBoards) {
  Document doc;
  const PageId page = first_page(doc);
  const Parent on_page = Parent::page(page);

  const NodeId top = put(doc, on_page, frame("Top", {0, 0, 10, 10}));
  const NodeId group = put(doc, on_page, named(Tag::Group));
  const NodeId in_group = put(doc, Parent::node(group), frame("In group", {}));
  const NodeId layer = put(doc, on_page, marked(named(Tag::Group, "Layer")));
  const NodeId in_layer = put(doc, Parent::node(layer), frame("In layer", {}));
  const NodeId shape_in_layer = put(doc, Parent::node(layer), named(Tag::Rect));
  const NodeId deep = put(doc, Parent::node(in_layer), frame("Two below a layer", {}));
  const NodeId outer = put(doc, on_page, frame("Outer", {}));
  const NodeId inner = put(doc, Parent::node(outer), frame("Inner", {}));
  const NodeId text = put(doc, on_page, named(Tag::Text));

  struct Case {
    NodeId id;
    bool board;
  };
  const Case cases[] = {{top, true},    {group, false},    {in_group, false},
                        {layer, false}, {in_layer, true},  {shape_in_layer, false},
                        {deep, false},  {outer, true},     {inner, false},
                        {text, false},  {NodeId(0), false}};
  for (const Case& c : cases) EXPECT_EQ(doc.is_board(c.id), c.board) << c.id.value;
  EXPECT_EQ(doc.boards(page), (std::vector<NodeId>{top, in_layer, outer}));

  // Marking the outer frame as a layer makes its inner frame a board; the
  // outer frame still passes the test but is no longer listed.
  Node outer_marked = marked(*doc.node(outer)->node);
  must_apply(doc, tx::Tx::make("Mark").with(
                      tx::TxOp::SetNode{std::make_shared<const Node>(outer_marked), outer}));
  EXPECT_TRUE(doc.is_board(inner));
  EXPECT_TRUE(doc.is_board(outer));
  EXPECT_EQ(doc.boards(page), (std::vector<NodeId>{top, in_layer, inner}));
  EXPECT_TRUE(doc.boards(PageId(0)).empty());
}

TEST(Boards, SummaryBoundsFillAndPage) {
  Document doc;
  const PageId page = first_page(doc);
  Node layer = marked(named(Tag::Group, "Layer"));
  layer.transform = geom::Affine::translate(100, 50);
  const NodeId layer_id = put(doc, Parent::page(page), layer);

  Node board = frame("Card", {0, 0, 10, 20});
  board.transform = geom::Affine::rotate(std::numbers::pi / 4);
  paint::Paint hidden = paint::Paint::solid(kRed);
  hidden.visible = false;
  paint::Paint gradient;
  gradient.kind = paint::Linear{};
  board.paints = std::make_shared<const std::vector<paint::Paint>>(
      std::vector<paint::Paint>{gradient, hidden, paint::Paint::solid(kBlue)});
  board.exported = false;
  const NodeId id = put(doc, Parent::node(layer_id), board);

  const auto info = doc.board_info(id);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "Card");
  EXPECT_EQ(info->id, id);
  EXPECT_EQ(info->page, page);
  EXPECT_EQ(info->fill, kBlue);
  EXPECT_FALSE(info->exported);
  // The rotated rectangle's corners, moved by the layer.
  const double s = std::sqrt(0.5);
  EXPECT_NEAR(info->bounds.x0, 100 - 20 * s, 1e-9);
  EXPECT_NEAR(info->bounds.x1, 100 + 10 * s, 1e-9);
  EXPECT_NEAR(info->bounds.y0, 50, 1e-9);
  EXPECT_NEAR(info->bounds.y1, 50 + 30 * s, 1e-9);

  // A shaped frame is measured by its shape's box; only gradients: no fill.
  Node shaped = frame("Shaped", {0, 0, 10, 10});
  auto corners = std::make_shared<RoundedCorners>();
  corners->transform = geom::Affine::scale(2, 3);
  shaped.kind.get_mut<NodeKind::Frame>()->corners = corners;
  shaped.paints =
      std::make_shared<const std::vector<paint::Paint>>(std::vector<paint::Paint>{gradient});
  const NodeId shaped_id = put(doc, Parent::page(page), shaped);
  const auto shaped_info = doc.board_info(shaped_id);
  ASSERT_TRUE(shaped_info);
  EXPECT_EQ(shaped_info->bounds, (geom::Rect{0, 0, 20, 30}));
  EXPECT_FALSE(shaped_info->fill);

  EXPECT_FALSE(doc.board_info(layer_id));
  EXPECT_EQ(doc.board_infos(page).size(), 2u);
}

TEST(Boards, HitTestTakesTheLastBoardAndHalfOpenEdges) {
  Document doc;
  const PageId page = first_page(doc);
  const NodeId a = put(doc, Parent::page(page), frame("A", {0, 0, 100, 100}));
  const NodeId b = put(doc, Parent::page(page), frame("B", {50, 50, 150, 150}));
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x, y;
    std::optional<NodeId> want;
  };
  const Case cases[] = {
      {10, 10, a},
      {60, 60, b},
      {0, 0, a},
      {100, 10, std::nullopt},
      {10, 100, std::nullopt},
      {99.999, 10, a},
      {150, 60, std::nullopt},
      {kNan, 10, std::nullopt},
      {149, 149, b},
      {-1, 5, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(doc.board_at(page, c.x, c.y), c.want) << c.x << "," << c.y;
  }
}

TEST(LayerPaths, NamesNumbersAndDefaultNames) {
  Document doc;
  const Parent on_page = Parent::page(first_page(doc));
  const NodeId root = put(doc, on_page, named(Tag::Group, "Root"));
  const Parent in_root = Parent::node(root);
  const NodeId g1 = put(doc, in_root, named(Tag::Group));
  const NodeId g2 = put(doc, in_root, named(Tag::Group));
  const NodeId p2 = put(doc, Parent::node(g2), named(Tag::Path));
  const NodeId g3 = put(doc, in_root, named(Tag::Group));
  const NodeId t = put(doc, in_root, named(Tag::Text));
  const NodeId slash = put(doc, in_root, named(Tag::Rect, "A/B"));
  const NodeId literal = put(doc, in_root, named(Tag::Rect, "group#2"));
  const NodeId layer = put(doc, in_root, marked(named(Tag::Group)));
  const NodeId ellipse = put(doc, Parent::node(layer), named(Tag::Ellipse));
  const NodeId framed = put(doc, in_root, named(Tag::Frame));
  const NodeId image = put(doc, in_root, named(Tag::Image));
  const NodeId inst = put(doc, in_root, named(Tag::Instance));
  const NodeId paint_layer = put(doc, in_root, named(Tag::PaintLayer));
  const NodeId brush = put(doc, in_root, named(Tag::BrushStroke));
  const NodeId layer_frame = put(doc, in_root, marked(named(Tag::Frame)));

  const std::vector<LayerPath> want{
      {"group", g1},
      {"group#2", g2},
      {"group#2/path", p2},
      {"group#3", g3},
      {"text", t},
      {"A-B", slash},
      {"group#2", literal},
      {"layer", layer},
      {"layer/path", ellipse},
      {"frame", framed},
      {"image", image},
      {"group#4", inst},
      {"group#5", paint_layer},
      {"path", brush},
      {"frame#2", layer_frame},
  };
  EXPECT_EQ(doc.layer_paths(root), want);
  EXPECT_TRUE(doc.layer_paths(NodeId(0)).empty());
  EXPECT_TRUE(doc.layer_paths(t).empty());

  // Counting without building gives the bytes the built texts hold, and
  // stops soon after the limit.
  std::uint64_t bytes = 0;
  for (const auto& [path, id] : want) bytes += path.size();
  EXPECT_EQ(layer_paths_bytes(doc, root, bytes), bytes);
  EXPECT_GT(layer_paths_bytes(doc, root, 10), 10u);
  EXPECT_LT(layer_paths_bytes(doc, root, 10), bytes);
  EXPECT_EQ(layer_paths_bytes(doc, t, 0), 0u);
}

// Builds a chain of groups `depth` deep under the page, directly in the
// node map (a transaction per level would be slow for a test).
NodeId deep_chain(Document& doc, std::size_t depth, std::vector<NodeId>& chain) {
  const PageId page = first_page(doc);
  const auto node = std::make_shared<const Node>(Node::make("", Tag::Group));
  chain.clear();
  for (std::size_t i = 0; i < depth; ++i) chain.push_back(NodeId::fresh());
  auto nodes = doc.nodes.transient();
  auto uuids = doc.uuids.transient();
  for (std::size_t i = 0; i < depth; ++i) {
    NodeEntry e{.id = chain[i],
                .uuid = base::uuid_v4(),
                .parent = i == 0 ? Parent::page(page) : Parent::node(chain[i - 1]),
                .children = {},
                .node = node};
    if (i + 1 < depth) e.children = e.children.push_back(chain[i + 1]);
    uuids.insert(e.uuid.bytes, e.id);
    nodes.insert(e.id, std::make_shared<const NodeEntry>(std::move(e)));
  }
  doc.nodes = std::move(nodes).persistent();
  doc.uuids = std::move(uuids).persistent();
  Page p = doc.pages[0];
  p.children = p.children.push_back(chain[0]);
  doc.pages = doc.pages.set(0, p);
  return chain[0];
}

TEST(LayerPaths, DeepNestingIsWalkedWithoutRecursionAndStopsAtTheLimit) {
  Document doc;
  std::vector<NodeId> chain;
  const NodeId root = deep_chain(doc, 10'000, chain);
  ASSERT_EQ(doc.page_of(chain.back()), first_page(doc));
  const auto paths = doc.layer_paths(root);
  ASSERT_EQ(paths.size(), kLayerPathLevels);
  EXPECT_EQ(paths[0], (LayerPath{"group", chain[1]}));
  EXPECT_EQ(paths[1], (LayerPath{"group/group", chain[2]}));
  EXPECT_EQ(paths.back().second, chain[kLayerPathLevels]);
  EXPECT_EQ(paths.back().first.size(), kLayerPathLevels * 6 - 1);
  std::uint64_t bytes = 0;
  for (const auto& [path, id] : paths) bytes += path.size();
  EXPECT_EQ(layer_paths_bytes(doc, root, UINT64_MAX), bytes);
}

TEST(Components, LookupsWalkEveryNodeInIdOrder) {
  Document doc;
  const Parent on_page = Parent::page(first_page(doc));
  const auto component = [](std::optional<std::string> set) {
    Node n = Node::make("C", Tag::Frame);
    auto part = std::make_shared<ComponentPart>();
    if (set) part->variant_set = SharedText(*set);
    n.component = part;
    return n;
  };
  const NodeId plain = put(doc, on_page, component(std::nullopt));
  const NodeId empty_set = put(doc, on_page, component(""));
  const NodeId buttons = put(doc, on_page, component("Buttons"));
  put(doc, on_page, named(Tag::Frame));
  const auto instance_of = [](std::optional<NodeId> main) {
    Node n = Node::make("I", Tag::Instance);
    n.kind.get_mut<NodeKind::Instance>()->master = main;
    return n;
  };
  const NodeId i1 = put(doc, on_page, instance_of(buttons));
  put(doc, on_page, instance_of(std::nullopt));
  put(doc, on_page, instance_of(plain));
  const NodeId i4 = put(doc, Parent::node(buttons), instance_of(buttons));

  EXPECT_EQ(doc.component_ids(), (std::vector<NodeId>{plain, empty_set, buttons}));
  EXPECT_EQ(doc.components_in_set(""), (std::vector<NodeId>{empty_set}));
  EXPECT_EQ(doc.components_in_set("Buttons"), (std::vector<NodeId>{buttons}));
  EXPECT_TRUE(doc.components_in_set("buttons").empty());
  EXPECT_EQ(doc.instances_of(buttons), (std::vector<NodeId>{i1, i4}));
  EXPECT_TRUE(doc.instances_of(NodeId(0)).empty());
}

}  // namespace
}  // namespace model
