#include "model/diff.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "model/design_token.hpp"
#include "model/image.hpp"
#include "model/mode_variable.hpp"
#include "model/named_style.hpp"
#include "model/tx/tx_testing.hpp"

namespace model {
namespace {

using testing::add;
using testing::content;
using testing::must_apply;
using tx::Tx;
using tx::TxOp;
using Tag = NodeKind::Tag;

// Page 1: G { A, B }, H {}, T.  Page 2: empty.
struct Fixture {
  Document doc;
  PageId p1, p2;
  NodeId g, a, b, h, t;

  Fixture() {
    p1 = testing::first_page(doc);
    Page second = Page::make("Page 2");
    p2 = second.id;
    must_apply(doc, Tx::make("p").with(TxOp::InsertPage{second, 1}));
    g = add(doc, Parent::page(p1), Tag::Group);
    a = add(doc, Parent::node(g), Tag::Rect);
    b = add(doc, Parent::node(g), Tag::Rect);
    h = add(doc, Parent::page(p1), Tag::Group);
    t = add(doc, Parent::page(p1), Tag::Text);
  }

  Document with(TxOp op) const {
    Document out = doc;
    must_apply(out, Tx::make("t").with(std::move(op)));
    return out;
  }
};

NodeChange changed(NodeId id, bool content, bool children) {
  return NodeChange{id, DiffKind::Changed, content, children};
}
NodeChange added(NodeId id) {
  return NodeChange{id, DiffKind::Added, true, true};
}
NodeChange removed(NodeId id) {
  return NodeChange{id, DiffKind::Removed, true, true};
}

TEST(DocDiff, UnchangedCopyIsEmpty) {
  const Fixture f;
  const Document copy = f.doc;
  EXPECT_TRUE(Document::diff(f.doc, copy).empty());
  // Documents made apart share no page: one page removed, one added.
  const DocDiff apart = Document::diff(Document(), Document());
  ASSERT_EQ(apart.pages.size(), 2u);
  EXPECT_EQ(apart.pages[0].kind, DiffKind::Removed);
  EXPECT_EQ(apart.pages[1].kind, DiffKind::Added);
}

TEST(DocDiff, NodeChanges) {
  const Fixture f;
  auto recoloured = std::make_shared<const Node>(
      Node::with_fill(*f.doc.node(f.a)->node, paint::Rgba{1, 0, 0, 1}));
  auto equal_copy = std::make_shared<const Node>(*f.doc.node(f.a)->node);
  Node nan_node = *f.doc.node(f.a)->node;
  nan_node.opacity = std::numeric_limits<double>::quiet_NaN();
  Document with_nan = f.with(TxOp::SetNode{std::make_shared<const Node>(nan_node), f.a});
  auto nan_copy = std::make_shared<const Node>(*with_nan.node(f.a)->node);

  NodeEntry under_group = testing::fresh(Tag::Rect);
  NodeEntry on_page = testing::fresh(Tag::Rect);

  struct Case {
    const char* what;
    const Document& older;
    Document newer;
    std::vector<NodeChange> nodes;
    std::vector<KeyChange> pages;
  };
  const Case cases[] = {
      {"add under a group",
       f.doc,
       f.with(TxOp::insert(Parent::node(f.g), 0, under_group)),
       {changed(f.g, false, true), added(under_group.id)},
       {}},
      {"add on a page",
       f.doc,
       f.with(TxOp::insert(Parent::page(f.p1), 0, on_page)),
       {added(on_page.id)},
       {{f.p1.value, DiffKind::Changed}}},
      {"move between groups",
       f.doc,
       f.with(TxOp::Move{Parent::node(f.h), f.a, 0}),
       {changed(f.g, false, true), changed(f.a, false, true), changed(f.h, false, true)},
       {}},
      {"reorder within a group",
       f.doc,
       f.with(TxOp::Move{Parent::node(f.g), f.a, 1}),
       {changed(f.g, false, true)},
       {}},
      {"recolour", f.doc, f.with(TxOp::SetNode{recoloured, f.a}), {changed(f.a, true, false)}, {}},
      {"equal content record", f.doc, f.with(TxOp::SetNode{equal_copy, f.a}), {}, {}},
      {"content holding a NaN",
       with_nan,
       [&] {
         Document d = with_nan;
         must_apply(d, Tx::make("t").with(TxOp::SetNode{nan_copy, f.a}));
         return d;
       }(),
       {changed(f.a, true, false)},
       {}},
      {"remove a group",
       f.doc,
       f.with(TxOp::Remove{f.g}),
       {removed(f.g), removed(f.a), removed(f.b)},
       {{f.p1.value, DiffKind::Changed}}},
  };
  for (const Case& c : cases) {
    const DocDiff d = Document::diff(c.older, c.newer);
    EXPECT_EQ(d.nodes, c.nodes) << c.what;
    EXPECT_EQ(d.pages, c.pages) << c.what;
    EXPECT_FALSE(d.document_changed || d.modes_changed) << c.what;

    // Reversed: added and removed swap, changes keep their flags.
    const DocDiff back = Document::diff(c.newer, c.older);
    ASSERT_EQ(back.nodes.size(), d.nodes.size()) << c.what;
    for (std::size_t i = 0; i < d.nodes.size(); ++i) {
      NodeChange expected = d.nodes[i];
      if (expected.kind == DiffKind::Added)
        expected.kind = DiffKind::Removed;
      else if (expected.kind == DiffKind::Removed)
        expected.kind = DiffKind::Added;
      EXPECT_EQ(back.nodes[i], expected) << c.what;
    }
  }
}

TEST(DocDiff, AUuidAloneIsNoChange) {
  const Fixture f;
  Document other = f.doc;
  NodeEntry entry = *other.node(f.t);
  entry.uuid = new_uuid_v4();
  other.nodes = other.nodes.insert(f.t, std::make_shared<const NodeEntry>(entry));
  EXPECT_TRUE(Document::diff(f.doc, other).empty());
}

TEST(DocDiff, PagesModesAndDocumentSettings) {
  const Fixture f;
  const Page third = Page::make("Page 3");
  struct Case {
    const char* what;
    Document newer;
    std::vector<KeyChange> pages;
    bool modes_changed;
    bool document_changed;
  };
  AttrMap attrs;
  AttrMap::insert(attrs, "rulers", nlohmann::json::object({{"unit", "mm"}}));
  auto image = std::make_shared<const ImageAsset>(
      ImageAsset::make("image/png", std::vector<std::uint8_t>{1, 2}));
  const Case cases[] = {
      {"rename a page",
       f.with(TxOp::UpdatePage{SharedText("Home"), Page::no_guides(), f.p2}),
       {{f.p2.value, DiffKind::Changed}},
       false,
       false},
      {"same name again",
       f.with(TxOp::UpdatePage{SharedText("Page 2"), Page::no_guides(), f.p2}),
       {},
       false,
       false},
      {"move a page", f.with(TxOp::MovePage{f.p2, 0}), {}, false, false},
      {"delete an empty page",
       f.with(TxOp::RemovePage{f.p2}),
       {{f.p2.value, DiffKind::Removed}},
       false,
       false},
      {"add a page",
       f.with(TxOp::InsertPage{third, 0}),
       {{third.id.value, DiffKind::Added}},
       false,
       false},
      {"page attributes",
       f.with(TxOp::SetPageAttrs{attrs, f.p1}),
       {{f.p1.value, DiffKind::Changed}},
       false,
       false},
      {"lock", f.with(TxOp::SetDocumentInfo{f.doc.name, true}), {}, false, true},
      {"rename the document",
       f.with(TxOp::SetDocumentInfo{SharedText("Poster"), false}),
       {},
       false,
       true},
      {"document attributes", f.with(TxOp::SetDocumentAttrs{attrs}), {}, false, true},
      {"add an image", f.with(TxOp::SetImage{image->key(), image}), {}, false, true},
      {"switch mode", f.with(TxOp::SetModes{f.doc.modes, SharedText("Dark")}), {}, true, false},
      {"mode list", f.with(TxOp::SetModes{{SharedText("Dark")}, SharedText()}), {}, true, false},
  };
  for (const Case& c : cases) {
    const DocDiff d = Document::diff(f.doc, c.newer);
    EXPECT_TRUE(d.nodes.empty()) << c.what;
    EXPECT_EQ(d.pages, c.pages) << c.what;
    EXPECT_EQ(d.modes_changed, c.modes_changed) << c.what;
    EXPECT_EQ(d.document_changed, c.document_changed) << c.what;
  }

  // An equal image under the same key is no change; a new record with other
  // bytes under that key is.
  const Document with_image = f.with(TxOp::SetImage{image->key(), image});
  Document same_again = with_image;
  must_apply(same_again, Tx::make("t").with(TxOp::SetImage{
                             image->key(), std::make_shared<const ImageAsset>(*image)}));
  EXPECT_TRUE(Document::diff(with_image, same_again).empty());
  Document other_bytes = with_image;
  auto other = std::make_shared<const ImageAsset>(
      ImageAsset::make("image/png", std::vector<std::uint8_t>{9}));
  must_apply(other_bytes, Tx::make("t").with(TxOp::SetImage{image->key(), other}));
  EXPECT_TRUE(Document::diff(with_image, other_bytes).document_changed);
}

TEST(DocDiff, KeyedRecords) {
  const Fixture f;
  DesignToken token;
  token.id = 5;
  NamedStyle style;
  style.id = TextStyleId{6};
  NamedStyle bigger = style;
  bigger.size = 48;
  auto variable = std::make_shared<const ModeVariable>(*ModeVariable::make("gap", 7, 8.0));

  Document older = f.doc;
  must_apply(older, Tx::make("t")
                        .with(TxOp::SetToken{5, std::make_shared<const DesignToken>(token)})
                        .with(TxOp::SetTextStyle{6, std::make_shared<const NamedStyle>(style)})
                        .with(TxOp::SetModeVariable{7, variable}));
  Document newer = older;
  must_apply(newer,
             Tx::make("t")
                 .with(TxOp::SetToken{5, std::make_shared<const DesignToken>(token)})  // equal
                 .with(TxOp::SetToken{2, std::make_shared<const DesignToken>(token)})
                 .with(TxOp::SetTextStyle{6, std::make_shared<const NamedStyle>(bigger)})
                 .with(TxOp::SetModeVariable{7, nullptr}));
  const DocDiff d = Document::diff(older, newer);
  EXPECT_EQ(d.tokens, (std::vector<KeyChange>{{2, DiffKind::Added}}));
  EXPECT_EQ(d.text_styles, (std::vector<KeyChange>{{6, DiffKind::Changed}}));
  EXPECT_EQ(d.mode_variables, (std::vector<KeyChange>{{7, DiffKind::Removed}}));
  EXPECT_TRUE(d.nodes.empty());
  EXPECT_FALSE(d.empty());
}

}  // namespace
}  // namespace model
