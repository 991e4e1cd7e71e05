#include "model/document.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "model/design_token.hpp"
#include "model/image.hpp"
#include "model/mode_variable.hpp"
#include "model/named_style.hpp"
#include "model/node.hpp"

namespace model {
namespace {

std::shared_ptr<const Node> content(NodeKind::Tag tag, std::string_view name = "n") {
  return std::make_shared<const Node>(Node::make(name, tag));
}

// Puts a new node at the end of `parent`'s children, keeping every index of
// the document in step. A test stand-in for inserting through a transaction.
NodeId place(Document& doc, Parent parent, NodeKind::Tag tag) {
  Subtree subtree = Subtree::make(content(tag));
  NodeEntry entry = subtree.entries.front();
  entry.parent = parent;
  if (auto page_id = parent.page_id()) {
    const std::size_t index = *doc.page_index(*page_id);
    Page page = doc.pages[index];
    page.children = page.children.push_back(entry.id);
    doc.pages = doc.pages.set(index, page);
  } else {
    NodeEntry owner = *doc.node(*parent.node_id());
    owner.children = owner.children.push_back(entry.id);
    doc.nodes = doc.nodes.insert(owner.id, std::make_shared<const NodeEntry>(owner));
  }
  doc.uuids = doc.uuids.insert(entry.uuid.bytes, entry.id);
  doc.nodes = doc.nodes.insert(entry.id, std::make_shared<const NodeEntry>(entry));
  return entry.id;
}

// Page 1: G (group) { A (group) { C (text) }, B (rectangle) }, T (text)
// Page 2: F (frame), I (instance), P (paint layer), X (path)
struct Tree {
  Document doc;
  PageId p1, p2;
  NodeId g, a, b, c, t, f, i, p, x;

  Tree() {
    p1 = doc.pages[0].id;
    Page second = Page::make("Page 2");
    p2 = second.id;
    doc.pages = doc.pages.push_back(second);
    using Tag = NodeKind::Tag;
    g = place(doc, Parent::page(p1), Tag::Group);
    a = place(doc, Parent::node(g), Tag::Group);
    c = place(doc, Parent::node(a), Tag::Text);
    b = place(doc, Parent::node(g), Tag::Rect);
    t = place(doc, Parent::page(p1), Tag::Text);
    f = place(doc, Parent::page(p2), Tag::Frame);
    i = place(doc, Parent::page(p2), Tag::Instance);
    p = place(doc, Parent::page(p2), Tag::PaintLayer);
    x = place(doc, Parent::page(p2), Tag::Path);
  }
};

TEST(Document, ANewDocumentHasOnePageAndNothingElse) {
  const Document doc;
  EXPECT_EQ(doc.name, "Untitled");
  EXPECT_FALSE(doc.locked);
  ASSERT_EQ(doc.pages.size(), 1u);
  EXPECT_EQ(doc.pages[0].name, "Page 1");
  EXPECT_NE(doc.pages[0].id.value, 0u);
  EXPECT_TRUE(doc.pages[0].children.empty());
  EXPECT_TRUE(doc.pages[0].guides->empty());
  EXPECT_TRUE(AttrMap::same(doc.pages[0].attrs, AttrMap::shared_empty()));
  EXPECT_TRUE(doc.nodes.empty());
  EXPECT_TRUE(doc.uuids.empty());
  EXPECT_TRUE(doc.images.empty());
  EXPECT_TRUE(doc.tokens.empty());
  EXPECT_TRUE(doc.modes.empty());
  EXPECT_TRUE(doc.mode.empty());
  EXPECT_TRUE(doc.text_styles.empty());
  EXPECT_TRUE(doc.mode_variables.empty());
  EXPECT_TRUE(AttrMap::same(doc.attrs, AttrMap::shared_empty()));
}

// Runs in a fresh process of this test program, where nothing took an id yet.
TEST(Document, TheFirstDocumentOfAProcessHasPageOne) {
  if (std::getenv("MQL_FIRST_ID_CHILD")) {
    EXPECT_EQ(Document().pages[0].id, PageId(1));
    EXPECT_EQ(NodeId::fresh(), NodeId(2));
    return;
  }
  base::process::Command cmd;
  cmd.program = "/proc/self/exe";
  cmd.args = {"--gtest_filter=Document.TheFirstDocumentOfAProcessHasPageOne"};
  cmd.env = std::vector<std::string>{"MQL_FIRST_ID_CHILD=1"};
  cmd.time_limit = std::chrono::seconds(60);
  const auto outcome = base::process::run(cmd);
  ASSERT_TRUE(outcome.has_value()) << message(outcome.error());
  EXPECT_TRUE(outcome->success()) << outcome->out;
}

TEST(Document, PagesAndNodesDrawConsecutiveIdsFromOneCounter) {
  const Page first = Page::make("A");
  const Subtree node = Subtree::make(content(NodeKind::Tag::Rect));
  const Page second = Page::make("B");
  EXPECT_EQ(node.entries[0].id.value, first.id.value + 1);
  EXPECT_EQ(second.id.value, first.id.value + 2);
  const Document doc;
  EXPECT_EQ(doc.pages[0].id.value, second.id.value + 1);
}

TEST(Subtree, ConstructorsTakeIdsOnlyWhenNoneIsGiven) {
  const auto node = content(NodeKind::Tag::Ellipse);
  const std::uint64_t before = next_id();

  const Subtree made = Subtree::make(node);
  ASSERT_EQ(made.entries.size(), 1u);
  EXPECT_EQ(made.entries[0].id.value, before + 1);

  const Subtree given = Subtree::with_id(node, NodeId(5));
  const base::Uuid uuid = new_uuid_v4();
  const Subtree both = Subtree::with_ids(node, NodeId(6), uuid);
  EXPECT_EQ(next_id(), before + 2) << "with_id/with_ids moved the counter";

  EXPECT_EQ(given.entries[0].id, NodeId(5));
  EXPECT_EQ(both.entries[0].id, NodeId(6));
  EXPECT_EQ(both.entries[0].uuid, uuid);
  for (const Subtree* s : {&made, &given, &both}) {
    const NodeEntry& e = s->entries[0];
    EXPECT_EQ(e.parent, Parent::page(PageId(0)));
    EXPECT_TRUE(e.children.empty());
    EXPECT_EQ(e.node, node);
    EXPECT_EQ(e.uuid.bytes[6] >> 4, 4);
    EXPECT_EQ(e.uuid.bytes[8] >> 6, 0b10);
  }
  EXPECT_NE(made.entries[0].uuid, given.entries[0].uuid);
}

TEST(Document, LookupsFollowTheTree) {
  const Tree tree;
  const Document& doc = tree.doc;

  const NodeEntry* g = doc.node(tree.g);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->id, tree.g);
  EXPECT_EQ(g->parent, Parent::page(tree.p1));
  EXPECT_EQ(g->children.to_vector(), (std::vector<NodeId>{tree.a, tree.b}));
  EXPECT_EQ(doc.node(NodeId(0)), nullptr);
  EXPECT_EQ(Document().node(tree.g), nullptr);

  ASSERT_NE(doc.page(tree.p2), nullptr);
  EXPECT_EQ(doc.page(tree.p2)->name, "Page 2");
  EXPECT_EQ(doc.page(PageId(0)), nullptr);
  EXPECT_EQ(doc.page_index(tree.p1), 0u);
  EXPECT_EQ(doc.page_index(tree.p2), 1u);
  EXPECT_EQ(doc.page_index(PageId(tree.g.value)), std::nullopt);

  const auto* top = doc.children(Parent::page(tree.p1));
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->to_vector(), (std::vector<NodeId>{tree.g, tree.t}));
  const auto* inner = doc.children(Parent::node(tree.a));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->to_vector(), (std::vector<NodeId>{tree.c}));
  const auto* leaf = doc.children(Parent::node(tree.c));
  ASSERT_NE(leaf, nullptr);
  EXPECT_TRUE(leaf->empty());
  // A missing page or node has no child list at all, not an empty one.
  EXPECT_EQ(doc.children(Parent::page(PageId(tree.g.value))), nullptr);
  EXPECT_EQ(doc.children(Parent::node(NodeId(tree.p1.value))), nullptr);
}

TEST(Document, UuidLookups) {
  Tree tree;
  const Document& doc = tree.doc;
  const base::Uuid c_uuid = doc.node(tree.c)->uuid;
  EXPECT_EQ(doc.uuid_of(tree.c), c_uuid);
  EXPECT_EQ(doc.node_by_uuid(c_uuid), tree.c);
  ASSERT_NE(doc.entry_by_uuid(c_uuid), nullptr);
  EXPECT_EQ(doc.entry_by_uuid(c_uuid)->id, tree.c);
  EXPECT_EQ(doc.uuid_of(NodeId(0)), std::nullopt);
  const base::Uuid stranger = new_uuid_v4();
  EXPECT_EQ(doc.node_by_uuid(stranger), std::nullopt);
  EXPECT_EQ(doc.entry_by_uuid(stranger), nullptr);

  // The index names an id the node map lacks: no entry.
  Document broken = doc;
  broken.nodes = broken.nodes.erase(tree.c);
  EXPECT_EQ(broken.node_by_uuid(c_uuid), tree.c);
  EXPECT_EQ(broken.entry_by_uuid(c_uuid), nullptr);
}

TEST(Document, PageOfWalksUpToThePage) {
  const Tree tree;
  struct Case {
    NodeId id;
    std::optional<PageId> want;
  };
  const Case cases[] = {
      {tree.g, tree.p1}, {tree.c, tree.p1},         {tree.b, tree.p1},
      {tree.f, tree.p2}, {NodeId(0), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tree.doc.page_of(c.id), c.want) << c.id.value;

  // An ancestor's entry is missing: none, not a wrong page.
  Document broken = tree.doc;
  broken.nodes = broken.nodes.erase(tree.a);
  EXPECT_EQ(broken.page_of(tree.c), std::nullopt);
  EXPECT_EQ(broken.page_of(tree.b), tree.p1);
}

TEST(Document, IsAncestorOrSelf) {
  const Tree tree;
  struct Case {
    NodeId ancestor;
    NodeId id;
    bool want;
  };
  const Case cases[] = {
      {tree.g, tree.c, true},     {tree.a, tree.c, true},       {tree.c, tree.c, true},
      {tree.c, tree.g, false},    {tree.b, tree.c, false},      {tree.t, tree.c, false},
      {tree.f, tree.c, false},    {NodeId(0), NodeId(0), true}, {NodeId(0), tree.c, false},
      {tree.g, NodeId(0), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tree.doc.is_ancestor_or_self(c.ancestor, c.id), c.want)
        << c.ancestor.value << " over " << c.id.value;
  }
}

TEST(Document, SubtreeIdsArePreOrder) {
  const Tree tree;
  struct Case {
    NodeId root;
    std::vector<NodeId> want;
  };
  const Case cases[] = {
      {tree.g, {tree.g, tree.a, tree.c, tree.b}},
      {tree.a, {tree.a, tree.c}},
      {tree.c, {tree.c}},
      {NodeId(0), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(tree.doc.subtree_ids(c.root), c.want) << c.root.value;
  EXPECT_TRUE(Document().subtree_ids(tree.g).empty());
}

TEST(Document, BrokenParentLinksCannotHangTheWalks) {
  // A and C name each other as parent: a cycle no valid document has.
  Tree tree;
  NodeEntry a = *tree.doc.node(tree.a);
  a.parent = Parent::node(tree.c);
  NodeEntry c = *tree.doc.node(tree.c);
  c.children = c.children.push_back(tree.a);
  tree.doc.nodes = tree.doc.nodes.insert(tree.a, std::make_shared<const NodeEntry>(a));
  tree.doc.nodes = tree.doc.nodes.insert(tree.c, std::make_shared<const NodeEntry>(c));
  EXPECT_EQ(tree.doc.page_of(tree.c), std::nullopt);
  EXPECT_FALSE(tree.doc.is_ancestor_or_self(tree.g, tree.c));
  EXPECT_LE(tree.doc.subtree_ids(tree.a).size(), tree.doc.nodes.size() + 1);
}

TEST(Document, CheckParent) {
  const Tree tree;
  struct Case {
    const char* name;
    Parent parent;
    std::optional<TxError> error;
    const char* text;
  };
  const Parent no_page = Parent::page(PageId(tree.g.value));
  const Parent no_node = Parent::node(NodeId(tree.p1.value));
  const Case cases[] = {
      {"page", Parent::page(tree.p1), std::nullopt, ""},
      {"group", Parent::node(tree.g), std::nullopt, ""},
      {"frame", Parent::node(tree.f), std::nullopt, ""},
      {"instance", Parent::node(tree.i), std::nullopt, ""},
      {"paint layer", Parent::node(tree.p), std::nullopt, ""},
      {"missing page", no_page, TxError::NoSuchParent{no_page}, "NoSuchParent(Page(PageId(%)))"},
      {"missing node", no_node, TxError::NoSuchParent{no_node}, "NoSuchParent(Node(NodeId(%)))"},
      {"text", Parent::node(tree.c), TxError::NotContainer{tree.c}, "NotContainer(NodeId(%))"},
      {"rectangle", Parent::node(tree.b), TxError::NotContainer{tree.b}, "NotContainer(NodeId(%))"},
      {"path", Parent::node(tree.x), TxError::NotContainer{tree.x}, "NotContainer(NodeId(%))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = tree.doc.check_parent(c.parent);
    if (!c.error) {
      EXPECT_TRUE(result.has_value());
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), *c.error);
    std::string text = c.text;
    const auto id = c.parent.page_id() ? c.parent.page_id()->value : c.parent.node_id()->value;
    text.replace(text.find('%'), 1, std::to_string(id));
    EXPECT_EQ(message(result.error()), text);
  }
}

TEST(TxError, TextIsTheStructuralDebugForm) {
  base::Uuid uuid;
  for (int i = 0; i < 16; ++i) uuid.bytes[i] = static_cast<std::uint8_t>(0x01 + 0x22 * (i % 8));
  struct Case {
    TxError error;
    const char* text;
  };
  const Case cases[] = {
      {TxError::NoSuchNode{NodeId(42)}, "NoSuchNode(NodeId(42))"},
      {TxError::NoSuchParent{Parent::page(PageId(3))}, "NoSuchParent(Page(PageId(3)))"},
      {TxError::NoSuchParent{Parent::node(NodeId(7))}, "NoSuchParent(Node(NodeId(7)))"},
      {TxError::NoSuchPage{PageId(3)}, "NoSuchPage(PageId(3))"},
      {TxError::DuplicateId{42}, "DuplicateId(42)"},
      {TxError::DuplicateUuid{uuid}, "DuplicateUuid(0123456789abcdef0123456789abcdef)"},
      {TxError::NotContainer{NodeId(7)}, "NotContainer(NodeId(7))"},
      {TxError::IndexOutOfRange{5, 3}, "IndexOutOfRange { index: 5, len: 3 }"},
      {TxError::Cycle{NodeId(7)}, "Cycle(NodeId(7))"},
      {TxError::NotEmpty{}, "NotEmpty"},
      {TxError::LastPage{}, "LastPage"},
      {TxError::BadSubtree{}, "BadSubtree"},
  };
  for (const auto& c : cases) EXPECT_EQ(message(c.error), c.text);
}

TEST(Document, SameContentComparesIdentityNotContent) {
  Document base;
  base.modes = persist::Vector<SharedText>{SharedText("Light"), SharedText("Dark")};
  AttrMap::insert(base.attrs, "rulers", nlohmann::json{{"unit", "mm"}});

  struct Case {
    const char* name;
    Document other;
    bool same;
  };
  auto with = [&base](auto change) {
    Document d = base;
    change(d);
    return d;
  };
  const Case cases[] = {
      {"a copy", base, true},
      {"another new document", Document(), false},
      {"mode list rebuilt with the same names", with([](Document& d) {
         d.modes = persist::Vector<SharedText>{SharedText("Light"), SharedText("Dark")};
       }),
       false},
      {"attributes rebuilt equal", with([](Document& d) {
         d.attrs = AttrMap::from_pairs({{"rulers", nlohmann::json{{"unit", "mm"}}}});
       }),
       true},
      {"attributes changed", with([](Document& d) {
         AttrMap::insert(d.attrs, "rulers", nlohmann::json{{"unit", "px"}});
       }),
       false},
      {"name rebuilt equal", with([](Document& d) { d.name = SharedText("Untitled"); }), true},
      {"renamed", with([](Document& d) { d.name = SharedText("Poster"); }), false},
      {"current mode", with([](Document& d) { d.mode = SharedText("Dark"); }), false},
      {"locked", with([](Document& d) { d.locked = true; }), false},
      {"pages rebuilt equal",
       with([](Document& d) { d.pages = persist::Vector<Page>{d.pages[0]}; }), false},
      {"a node",
       with([](Document& d) { place(d, Parent::page(d.pages[0].id), NodeKind::Tag::Rect); }),
       false},
      {"an image", with([](Document& d) {
         auto asset = std::make_shared<const ImageAsset>(
             ImageAsset::make("image/png", std::vector<std::uint8_t>{}));
         d.images = d.images.insert(asset->key(), asset);
       }),
       false},
      {"a token", with([](Document& d) {
         d.tokens = d.tokens.insert(1, std::make_shared<const DesignToken>(DesignToken{1}));
       }),
       false},
      {"a variable", with([](Document& d) {
         d.mode_variables = d.mode_variables.insert(
             1, std::make_shared<const ModeVariable>(*ModeVariable::make("gap", 1, 8.0)));
       }),
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Document::same_content(base, c.other), c.same) << c.name;
    EXPECT_EQ(Document::same_content(c.other, base), c.same) << c.name;
  }
  // Two empty mode lists match however they were made.
  Document plain;
  Document cleared = plain;
  cleared.modes = persist::Vector<SharedText>{SharedText("Dark")}.erase(0);
  EXPECT_TRUE(Document::same_content(plain, cleared));
}

TEST(Document, CopiesShareEveryCollection) {
  const Tree tree;
  const Document copy = tree.doc;  // NOLINT: the copy is the point
  EXPECT_TRUE(Document::same_content(tree.doc, copy));
  EXPECT_TRUE(decltype(copy.nodes)::same(copy.nodes, tree.doc.nodes));
  EXPECT_TRUE(decltype(copy.uuids)::same(copy.uuids, tree.doc.uuids));
  EXPECT_TRUE(decltype(copy.pages)::same(copy.pages, tree.doc.pages));
  EXPECT_EQ(copy.node(tree.c), tree.doc.node(tree.c)) << "an entry was copied";
}

TEST(Document, PageNames) {
  Document doc;
  const PageId first = doc.pages[0].id;
  doc.pages = doc.pages.set(0, [&] {
    Page p = doc.pages[0];
    p.name = SharedText("Page");
    return p;
  }());
  for (const char* name : {"Page 2", "Home", "Page 4"}) {
    doc.pages = doc.pages.push_back(Page::make(name));
  }
  const PageId home = doc.pages[2].id;

  struct Taken {
    const char* name;
    std::optional<PageId> except;
    bool want;
  };
  const Taken taken[] = {
      {"Page", std::nullopt, true},   {"Page", first, false}, {"page", std::nullopt, false},
      {"Home", home, false},          {"Home", first, true},  {"Page 3", std::nullopt, false},
      {"Home ", std::nullopt, false},
  };
  for (const auto& c : taken) {
    EXPECT_EQ(doc.page_name_taken(c.name, c.except), c.want) << c.name;
  }

  struct Unique {
    const char* base;
    std::optional<PageId> except;
    const char* want;
  };
  const Unique unique[] = {
      {"Page", std::nullopt, "Page 3"}, {"Page", first, "Page"},
      {"Home", home, "Home"},           {"Home", std::nullopt, "Home 2"},
      {"About", std::nullopt, "About"}, {"Page 2", std::nullopt, "Page 2 2"},
  };
  for (const auto& c : unique) {
    EXPECT_EQ(doc.unique_page_name(c.base, c.except), c.want) << c.base;
  }
}

TEST(Document, KeyedRecordLookupsAndIteration) {
  Document doc;
  const auto token = std::make_shared<const DesignToken>(DesignToken{next_id()});
  doc.tokens = doc.tokens.insert(token->id, token);
  const auto variable = std::make_shared<const ModeVariable>(*ModeVariable::make("gap", 9, 8.0));
  doc.mode_variables = doc.mode_variables.insert(9, variable);
  for (const char* bytes : {"b", "a", "c"}) {
    std::vector<std::uint8_t> data(bytes, bytes + 1);
    auto asset = std::make_shared<const ImageAsset>(ImageAsset::make("image/png", std::move(data)));
    doc.images = doc.images.insert(asset->key(), asset);
  }
  const std::string key_a = image_key(std::vector<std::uint8_t>{'a'});
  std::vector<std::shared_ptr<const NamedStyle>> styles;
  for (const char* name : {"Body", "Heading"}) {
    NamedStyle style;
    style.id = TextStyleId{next_id()};
    style.name = SharedText(name);
    styles.push_back(std::make_shared<const NamedStyle>(style));
  }
  // Inserted out of order; iteration is by id.
  doc.text_styles = doc.text_styles.insert(styles[1]->id.value, styles[1]);
  doc.text_styles = doc.text_styles.insert(styles[0]->id.value, styles[0]);

  EXPECT_EQ(doc.token(token->id), token);
  EXPECT_EQ(doc.token(token->id + 1), nullptr);
  EXPECT_EQ(doc.mode_variable(9), variable);
  EXPECT_EQ(doc.mode_variable(8), nullptr);
  EXPECT_EQ(doc.text_style(styles[0]->id.value), styles[0]);
  EXPECT_EQ(doc.text_style(styles[1]->id), styles[1]);
  EXPECT_EQ(doc.text_style(9), nullptr);
  EXPECT_EQ(doc.text_style(TextStyleId{9}), nullptr);
  std::vector<std::string> style_names;
  for (const auto& [id, style] : doc.text_styles_iter())
    style_names.emplace_back(style->name.view());
  EXPECT_EQ(style_names, (std::vector<std::string>{"Body", "Heading"}));
  ASSERT_NE(doc.image(key_a), nullptr);
  EXPECT_EQ(doc.image(key_a)->key(), key_a);
  EXPECT_EQ(doc.image(SharedText(key_a)), doc.image(key_a));
  EXPECT_EQ(doc.image(std::string(64, '0')), nullptr);
  EXPECT_EQ(Document().image(key_a), nullptr);

  ASSERT_EQ(doc.images_iter().size(), 3u);
  std::vector<std::string> keys;
  for (const auto& [key, asset] : doc.images_iter()) keys.emplace_back(key.view());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(doc.tokens_iter().size(), 1u);
}

TEST(Document, NodesIterateByAscendingId) {
  const Tree tree;
  std::vector<NodeId> ids;
  for (const auto& [id, entry] : tree.doc.nodes_iter()) {
    EXPECT_EQ(entry->id, id);
    ids.push_back(id);
  }
  EXPECT_EQ(ids.size(), tree.doc.nodes_iter().size());
  EXPECT_EQ(ids, (std::vector<NodeId>{tree.g, tree.a, tree.c, tree.b, tree.t, tree.f, tree.i,
                                      tree.p, tree.x}));
  std::vector<std::string> names;
  for (const Page& page : tree.doc.pages_iter()) names.emplace_back(page.name.view());
  EXPECT_EQ(names, (std::vector<std::string>{"Page 1", "Page 2"}));
}

TEST(PageList, FindsEveryPageByIdThroughEveryKindOfChange) {
  // Random inserts, removals, moves and replacements (some changing the id)
  // against a plain vector: every id is found where the vector has it, and
  // ids no longer or never in the list are not found.
  std::mt19937 rng(7);
  PageList list;
  std::vector<Page> expected;
  std::vector<PageId> gone;
  for (int step = 0; step < 3000; ++step) {
    const std::size_t n = expected.size();
    const unsigned what = n < 3 ? 0 : rng() % 5;
    if (what <= 1) {
      const std::size_t at = rng() % (n + 1);
      Page page = Page::make("p");
      list = list.insert(at, page);
      expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), page);
    } else if (what == 2) {
      const std::size_t at = rng() % n;
      gone.push_back(expected[at].id);
      list = list.erase(at);
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (what == 3) {
      const std::size_t from = rng() % n;
      const std::size_t to = rng() % n;
      list = list.move(from, to);
      Page page = expected[from];
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(from));
      expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(to), page);
    } else {
      const std::size_t at = rng() % n;
      Page page = rng() % 2 == 0 ? Page::make("new id") : expected[at];
      if (page.id != expected[at].id) gone.push_back(expected[at].id);
      page.name = SharedText("renamed");
      list = list.set(at, page);
      expected[at] = page;
    }
    if (step % 97 != 0) continue;
    ASSERT_TRUE(list.check_invariants()) << step;
    ASSERT_EQ(list.to_vector(), expected) << step;
    for (std::size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(list.index_of(expected[i].id), i) << step;
    for (const PageId id : gone) ASSERT_FALSE(list.index_of(id).has_value()) << step;
  }
}

TEST(Document, PageLookupsByIdOverManyPages) {
  // Pages appended one at a time, as opening a file does, then every one
  // found by id with its place; earlier versions keep their own answers.
  Document doc;
  const Document first = doc;
  std::vector<PageId> ids{doc.pages[0].id};
  for (int i = 1; i < 20000; ++i) {
    Page page = Page::make("p");
    ids.push_back(page.id);
    doc.pages = doc.pages.push_back(page);
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    ASSERT_EQ(doc.page_index(ids[i]), i);
    ASSERT_EQ(doc.page(ids[i])->id, ids[i]);
  }
  EXPECT_EQ(first.page(ids.back()), nullptr);
  EXPECT_EQ(first.page_index(ids[0]), 0u);
  // A plain sequence given whole is indexed too.
  Document copy;
  copy.pages = persist::Vector<Page>::from(doc.pages.begin(), doc.pages.end());
  EXPECT_EQ(copy.page_index(ids[12345]), 12345u);
  EXPECT_FALSE(copy.page_index(PageId(std::numeric_limits<std::uint64_t>::max())));
}

TEST(Guide, RefusesPositionsItsFileCouldNotHold) {
  struct Case {
    double position;
    bool ok;
  };
  const Case cases[] = {
      {0.0, true},
      {-120.5, true},
      {1e300, true},
      {std::numeric_limits<double>::infinity(), false},
      {-std::numeric_limits<double>::infinity(), false},
      {std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const auto& c : cases) {
    const auto guide = Guide::make(c.position, 1);
    ASSERT_EQ(guide.has_value(), c.ok) << c.position;
    if (c.ok) {
      EXPECT_EQ(guide->position(), c.position);
      EXPECT_EQ(guide->axis(), 1);
    } else {
      EXPECT_EQ(guide.error().kind, ContentErrorKind::NotFinite);
    }
  }
}

TEST(Page, EqualityComparesEveryField) {
  const Page base = [] {
    Page p = Page::make("Home");
    p.guides = std::make_shared<const std::vector<Guide>>(
        std::vector<Guide>{*Guide::make(0.0, 0), *Guide::make(20.0, 1)});
    return p;
  }();
  auto with = [&base](auto change) {
    Page p = base;
    change(p);
    return p;
  };
  struct Case {
    const char* name;
    Page other;
    bool equal;
  };
  const Case cases[] = {
      {"copy", base, true},
      {"name rebuilt", with([](Page& p) { p.name = SharedText("Home"); }), true},
      {"guides rebuilt", with([](Page& p) {
         p.guides = std::make_shared<const std::vector<Guide>>(
             std::vector<Guide>{*Guide::make(0.0, 0), *Guide::make(20.0, 1)});
       }),
       true},
      {"guide at -0 vs 0", with([](Page& p) {
         p.guides = std::make_shared<const std::vector<Guide>>(
             std::vector<Guide>{*Guide::make(-0.0, 0), *Guide::make(20.0, 1)});
       }),
       true},
      {"other id", with([](Page& p) { p.id = PageId::fresh(); }), false},
      {"other name", with([](Page& p) { p.name = SharedText("home"); }), false},
      {"guide axis", with([](Page& p) {
         p.guides = std::make_shared<const std::vector<Guide>>(
             std::vector<Guide>{*Guide::make(0.0, 0), *Guide::make(20.0, 0)});
       }),
       false},
      {"fewer guides", with([](Page& p) { p.guides = Page::no_guides(); }), false},
      {"null guide list", with([](Page& p) { p.guides = nullptr; }), false},
      {"children", with([](Page& p) { p.children = p.children.push_back(NodeId(1)); }), false},
      {"attributes", with([](Page& p) { AttrMap::insert(p.attrs, "k", 1u); }), false},
  };
  for (const auto& c : cases) EXPECT_EQ(base == c.other, c.equal) << c.name;
}

TEST(NodeEntry, EqualityLooksIntoNodeContent) {
  const Tree tree;
  const NodeEntry& c = *tree.doc.node(tree.c);
  NodeEntry same_content = c;
  same_content.node = std::make_shared<const Node>(*c.node);  // equal, another record
  EXPECT_EQ(c, same_content);

  NodeEntry renamed = c;
  renamed.node = content(NodeKind::Tag::Text, "other name");
  EXPECT_NE(c, renamed);
  NodeEntry moved = c;
  moved.parent = Parent::page(tree.p2);
  EXPECT_NE(c, moved);
  NodeEntry other_uuid = c;
  other_uuid.uuid = new_uuid_v4();
  EXPECT_NE(c, other_uuid);
}

}  // namespace
}  // namespace model
