#include "model/equality.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

#include "model/node.hpp"
#include "model/tx/tx_testing.hpp"

namespace model {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Node base_node() {
  Node n = Node::make("Box", NodeKind::Tag::Rect);
  n.paints = std::make_shared<const std::vector<paint::Paint>>(
      std::vector<paint::Paint>{paint::Paint::solid({1, 0, 0, 1}), paint::Paint::solid({0, 0, 1, 1})});
  return n;
}

TEST(ContentEquality, NodeMembersFollowTheValueRules) {
  struct Case {
    const char* what;
    std::function<void(Node&)> change;
    bool equal;
  };
  const Case cases[] = {
      {"a copy", [](Node&) {}, true},
      {"NaN transform", [](Node& n) { n.transform.e = kNaN; }, false},
      {"NaN opacity", [](Node& n) { n.opacity = kNaN; }, false},
      {"+0 against -0", [](Node& n) { n.transform.e = -0.0; }, true},
      {"same name bytes, new text", [](Node& n) { n.name = SharedText("Box"); }, true},
      {"name differs in case", [](Node& n) { n.name = SharedText("box"); }, false},
      {"fills reordered",
       [](Node& n) {
         auto list = *n.paints;
         std::swap(list[0], list[1]);
         n.paints = std::make_shared<const std::vector<paint::Paint>>(list);
       },
       false},
      {"fills rebuilt equal",
       [](Node& n) { n.paints = std::make_shared<const std::vector<paint::Paint>>(*n.paints); },
       true},
      {"absent part against a default one",
       [](Node& n) { n.component = std::make_shared<const ComponentPart>(); },
       false},
      {"attribute integer against float",
       [](Node& n) {
         n.attrs = AttrMap::shared_empty();
         AttrMap::insert(n.attrs, "k", 1.0);
       },
       false},
  };
  Node a = base_node();
  AttrMap::insert(a.attrs, "k", std::int64_t{1});
  for (const Case& c : cases) {
    Node b = a;
    c.change(b);
    EXPECT_EQ(a == b, c.equal) << c.what;
  }
  // A NaN inside a shared part never equals, not even the same instance.
  Node shared = a;
  ComponentPart part;
  part.placement.a = kNaN;
  shared.component = std::make_shared<const ComponentPart>(part);
  const Node copy = shared;
  EXPECT_FALSE(shared == copy);
}

Document built(bool locked, std::string_view mode, std::string_view name) {
  Document doc;
  doc.locked = locked;
  doc.mode = SharedText(mode);
  const NodeId layer = testing::add(doc, Parent::page(doc.pages[0].id), NodeKind::Tag::Group, "L");
  testing::add(doc, Parent::node(layer), NodeKind::Tag::Rect, name);
  return doc;
}

// Pages and node ids are fresh per document: give the second the first's.
Document rebuilt(const Document& like, bool locked, std::string_view mode) {
  Document doc = like;
  doc.locked = locked;
  doc.mode = SharedText(mode);
  // Every entry and node as new records with the same content.
  for (const auto& [id, entry] : like.nodes) {
    auto fresh = std::make_shared<NodeEntry>(*entry);
    fresh->node = std::make_shared<const Node>(*entry->node);
    doc.nodes = doc.nodes.insert(id, std::shared_ptr<const NodeEntry>(fresh));
  }
  return doc;
}

TEST(ContentEquality, DocumentsCompareByContent) {
  const Document a = built(false, "light", "r");
  EXPECT_TRUE(content_equal(a, a));
  EXPECT_TRUE(content_equal(a, rebuilt(a, false, "light")));
  EXPECT_FALSE(content_equal(a, rebuilt(a, true, "light")));
  EXPECT_FALSE(content_equal(a, rebuilt(a, false, "dark")));

  // One node's content differs however much the maps share.
  Document b = a;
  const auto& [id, entry] = *b.nodes.begin();
  Node renamed = *entry->node;
  renamed.name = SharedText("other");
  testing::must_apply(b, tx::Tx::make("Rename").with(
                             tx::TxOp::SetNode{std::make_shared<const Node>(renamed), id}));
  EXPECT_FALSE(content_equal(a, b));
}

}  // namespace
}  // namespace model
