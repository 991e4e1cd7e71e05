#include "model/tx/apply.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "model/design_token.hpp"
#include "model/diff.hpp"
#include "model/image.hpp"
#include "model/motion/track.hpp"
#include "model/tx/tx_testing.hpp"

namespace model::tx {
namespace {

using testing::add;
using testing::broken_invariant;
using testing::content;
using testing::fresh;
using testing::picture;
using Tag = NodeKind::Tag;

// Never handed out in these tests' documents.
constexpr NodeId kMissing{4'000'000'000};
constexpr PageId kMissingPage{4'000'000'001};

// Page 1: G { A { C (text) }, B (rect) }, T (text), I (image)
// Page 2: empty.
struct Fixture {
  Document doc;
  PageId p1, p2;
  NodeId g, a, c, b, t, img;

  Fixture() {
    p1 = testing::first_page(doc);
    Page second = Page::make("Page 2");
    p2 = second.id;
    testing::must_apply(doc, Tx::make("Page").with(TxOp::InsertPage{second, 1}));
    g = add(doc, Parent::page(p1), Tag::Group, "G");
    a = add(doc, Parent::node(g), Tag::Group, "A");
    c = add(doc, Parent::node(a), Tag::Text, "C");
    b = add(doc, Parent::node(g), Tag::Rect, "B");
    t = add(doc, Parent::page(p1), Tag::Text, "T");
    img = add(doc, Parent::page(p1), Tag::Image, "I");
  }

  std::vector<NodeId> kids(Parent parent) const { return doc.children(parent)->to_vector(); }
};

std::expected<Applied, TxError> run(const Document& doc, TxOp op) {
  return apply(doc, Tx::make("t").with(std::move(op)));
}

// Applies, checks the invariants, then checks that the inverse restores
// exactly what was there.
Document apply_and_check_inverse(const Document& doc, const Tx& tx) {
  auto out = apply(doc, tx);
  EXPECT_TRUE(out.has_value()) << message(out.error());
  if (!out) return doc;
  EXPECT_EQ(broken_invariant(out->document), "");
  EXPECT_TRUE(SharedText::same(out->inverse.label, tx.label));
  auto back = apply(out->document, out->inverse);
  EXPECT_TRUE(back.has_value()) << message(back.error());
  if (back) {
    EXPECT_TRUE(Document::diff(doc, back->document).empty());
    EXPECT_EQ(picture(doc), picture(back->document));
  }
  return out->document;
}

TEST(TxApply, EveryErrorWithItsText) {
  const Fixture f;
  Document one_page;
  NodeEntry known_uuid =
      Subtree::with_ids(content(Tag::Rect), NodeId::fresh(),
                        base::Uuid{{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23,
                                    0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}})
          .entries.front();
  Document with_uuid = f.doc;
  testing::must_apply(with_uuid,
                      Tx::make("u").append_child(with_uuid, Parent::page(f.p2), known_uuid));
  NodeEntry same_uuid = fresh(Tag::Rect);
  same_uuid.uuid = known_uuid.uuid;

  NodeEntry existing_id = fresh(Tag::Rect);
  existing_id.id = f.t;

  struct Case {
    const char* what;
    const Document& doc;
    TxOp op;
    std::string text;
  };
  // Ids far above anything a test process hands out, so they name nothing.
  const Case cases[] = {
      {"remove a missing node", f.doc, TxOp::Remove{NodeId(900000042)},
       "NoSuchNode(NodeId(900000042))"},
      {"insert on a missing page", f.doc,
       TxOp::insert(Parent::page(PageId(900000003)), 0, fresh(Tag::Rect)),
       "NoSuchParent(Page(PageId(900000003)))"},
      {"insert under a missing node", f.doc,
       TxOp::insert(Parent::node(NodeId(900000007)), 0, fresh(Tag::Rect)),
       "NoSuchParent(Node(NodeId(900000007)))"},
      {"remove a missing page", f.doc, TxOp::RemovePage{PageId(900000003)},
       "NoSuchPage(PageId(900000003))"},
      {"insert a taken id", f.doc, TxOp::insert(Parent::page(f.p2), 0, existing_id),
       fmt::format("DuplicateId({})", f.t.value)},
      {"insert a taken uuid", with_uuid, TxOp::insert(Parent::page(f.p2), 0, same_uuid),
       "DuplicateUuid(0123456789abcdef0123456789abcdef)"},
      {"insert under text", f.doc, TxOp::insert(Parent::node(f.c), 0, fresh(Tag::Rect)),
       fmt::format("NotContainer(NodeId({}))", f.c.value)},
      {"insert past the end", f.doc, TxOp::insert(Parent::node(f.g), 3, fresh(Tag::Rect)),
       "IndexOutOfRange { index: 3, len: 2 }"},
      {"move into a descendant", f.doc, TxOp::Move{Parent::node(f.a), f.g, 0},
       fmt::format("Cycle(NodeId({}))", f.g.value)},
      {"remove a page with children", f.doc, TxOp::RemovePage{f.p1}, "NotEmpty"},
      {"remove the only page", one_page, TxOp::RemovePage{testing::first_page(one_page)},
       "LastPage"},
      {"insert nothing", f.doc, TxOp::Insert{Parent::page(f.p2), {}, 0}, "BadSubtree"},
  };
  for (const Case& c : cases) {
    const testing::DocPicture before = picture(c.doc);
    auto out = run(c.doc, c.op);
    ASSERT_FALSE(out.has_value()) << c.what;
    EXPECT_EQ(message(out.error()), c.text) << c.what;
    EXPECT_EQ(picture(c.doc), before) << c.what;
  }
}

TEST(TxApply, AFailureLeavesNoTraceOfEarlierOperations) {
  const Fixture f;
  const testing::DocPicture before = picture(f.doc);
  const Document copy = f.doc;
  NodeEntry entry = fresh(Tag::Group);
  const NodeId root = entry.id;
  const Tx tx = Tx::make("t")
                    .with(TxOp::insert(Parent::page(f.p2), 0, entry))
                    .with(TxOp::SetDocumentInfo{SharedText("renamed"), true})
                    .with(TxOp::Move{Parent::node(kMissing), root, 0});
  auto out = apply(f.doc, tx);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), TxError(TxError::NoSuchParent{Parent::node(kMissing)}));
  EXPECT_TRUE(Document::same_content(copy, f.doc));
  EXPECT_EQ(picture(f.doc), before);
  EXPECT_EQ(f.doc.node(root), nullptr);
}

TEST(TxApply, EmptyTransactionGivesAnEqualDocumentAndEmptyInverse) {
  const Fixture f;
  const Tx tx = Tx::make("Nothing").with_owner(SharedText("me"));
  auto out = apply(f.doc, tx);
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(Document::same_content(f.doc, out->document));
  EXPECT_TRUE(out->inverse.ops.empty());
  EXPECT_TRUE(SharedText::same(out->inverse.label, tx.label));
  EXPECT_TRUE(SharedText::same(*out->inverse.owner, *tx.owner));
}

TEST(TxApply, InsertPositionsAndParents) {
  const Fixture f;
  const Parent group = Parent::node(f.g);

  NodeEntry last = fresh(Tag::Rect);
  const Document appended =
      apply_and_check_inverse(f.doc, Tx::make("t").with(TxOp::insert(group, 2, last)));
  EXPECT_EQ(appended.children(group)->to_vector(), (std::vector<NodeId>{f.a, f.b, last.id}));
  EXPECT_EQ(appended.node(last.id)->parent, group);

  NodeEntry first = fresh(Tag::Rect);
  const Document prepended =
      apply_and_check_inverse(f.doc, Tx::make("t").with(TxOp::insert(group, 0, first)));
  EXPECT_EQ(prepended.children(group)->to_vector(), (std::vector<NodeId>{first.id, f.a, f.b}));

  auto under_image = run(f.doc, TxOp::insert(Parent::node(f.img), 0, fresh(Tag::Rect)));
  EXPECT_EQ(under_image.error(), TxError(TxError::NotContainer{f.img}));
  auto missing_page = run(f.doc, TxOp::insert(Parent::page(kMissingPage), 0, fresh(Tag::Rect)));
  EXPECT_EQ(missing_page.error(), TxError(TxError::NoSuchParent{Parent::page(kMissingPage)}));
}

// Records from outside: is it a tree, and which error wins when several
// things are wrong.
TEST(TxApply, InsertedSubtreesAreCheckedBeforeUse) {
  const Fixture f;
  const Parent target = Parent::page(f.p2);
  struct Rec {
    int id;      // index into `ids`; -1 for a stray id
    int parent;  // index into `ids` for the record's parent; -1: a page
    std::vector<int> children;
    Tag tag = Tag::Group;
  };
  struct Case {
    const char* what;
    std::vector<Rec> records;
    std::optional<TxError> error;  // none: applies
  };
  std::vector<NodeId> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(NodeId::fresh());
  const NodeId stray = NodeId::fresh();

  const std::vector<Case> cases = {
      {"a chain", {{0, -1, {1}}, {1, 0, {2}}, {2, 1, {}}}, std::nullopt},
      {"siblings out of pre-order", {{0, -1, {1, 2}}, {2, 0, {}}, {1, 0, {}}}, std::nullopt},
      {"a stray child id", {{0, -1, {1}}, {1, 0, {-1}}, {2, 1, {}}}, TxError::BadSubtree{}},
      {"a cycle below the root", {{0, -1, {}}, {1, 2, {2}}, {2, 1, {1}}}, TxError::BadSubtree{}},
      {"the root listed as a child", {{0, -1, {}}, {1, 0, {0}}}, TxError::BadSubtree{}},
      {"a child naming another parent", {{0, -1, {1}}, {1, -1, {}}}, TxError::BadSubtree{}},
      {"a record listed twice", {{0, -1, {1, 1}}, {1, 0, {}}, {2, 0, {}}}, TxError::BadSubtree{}},
      {"child counts that do not add up",
       {{0, -1, {1}}, {1, 0, {2}}, {2, 1, {0}}},
       TxError::BadSubtree{}},
      {"a text holding children",
       {{0, -1, {1}}, {1, 0, {2}, Tag::Text}, {2, 1, {}}},
       TxError::NotContainer{ids[1]}},
      {"two records sharing an id",
       {{0, -1, {1}}, {1, 0, {}}, {1, 0, {}}},
       TxError::BadSubtree{}},  // the count rule sees it first
      {"two records sharing an id, counts adding up",
       {{0, -1, {0}}, {0, 0, {}}},
       TxError::DuplicateId{ids[0].value}},
  };
  for (const Case& c : cases) {
    std::vector<NodeEntry> entries;
    for (const Rec& r : c.records) {
      NodeEntry e = fresh(r.tag);
      e.id = r.id < 0 ? stray : ids[r.id];
      e.parent = r.parent < 0 ? Parent::page(f.p1) : Parent::node(ids[r.parent]);
      std::vector<NodeId> kids;
      for (int k : r.children) kids.push_back(k < 0 ? stray : ids[k]);
      e.children = ChildList::from(kids.begin(), kids.end());
      entries.push_back(std::move(e));
    }
    const TxOp op = TxOp::Insert{target, entries, 0};
    auto out = run(f.doc, op);
    if (!c.error) {
      ASSERT_TRUE(out.has_value()) << c.what << ": " << message(out.error());
      EXPECT_EQ(broken_invariant(out->document), "") << c.what;
      continue;
    }
    ASSERT_FALSE(out.has_value()) << c.what;
    EXPECT_EQ(out.error(), *c.error) << c.what << ": " << message(out.error());
  }

  // A record without content.
  NodeEntry empty = fresh(Tag::Rect);
  empty.node = nullptr;
  EXPECT_EQ(run(f.doc, TxOp::Insert{target, {empty}, 0}).error(), TxError(TxError::BadSubtree{}));

  // Two records sharing a uuid.
  NodeEntry root = fresh(Tag::Group);
  NodeEntry kid = fresh(Tag::Rect);
  kid.parent = Parent::node(root.id);
  kid.uuid = root.uuid;
  root.children = {kid.id};
  EXPECT_EQ(run(f.doc, TxOp::Insert{target, {root, kid}, 0}).error(),
            TxError(TxError::DuplicateUuid{root.uuid}));

  // The document duplicate checks run before the position check.
  NodeEntry ok = fresh(Tag::Group);
  NodeEntry taken = fresh(Tag::Rect);
  taken.id = f.b;
  taken.parent = Parent::node(ok.id);
  ok.children = {taken.id};
  EXPECT_EQ(run(f.doc, TxOp::Insert{target, {ok, taken}, 9}).error(),
            TxError(TxError::DuplicateId{f.b.value}));
}

TEST(TxApply, RemoveTakesTheSubtreeAndItsInverseBringsItBack) {
  const Fixture f;
  auto out = run(f.doc, TxOp::Remove{f.g});
  ASSERT_TRUE(out.has_value());
  const Document& after = out->document;
  EXPECT_EQ(broken_invariant(after), "");
  for (NodeId gone : {f.g, f.a, f.c, f.b}) {
    EXPECT_EQ(after.node(gone), nullptr);
    EXPECT_FALSE(after.node_by_uuid(*f.doc.uuid_of(gone)));
  }
  ASSERT_EQ(out->inverse.ops.size(), 1u);
  const auto* insert = out->inverse.ops[0].get<TxOp::Insert>();
  ASSERT_NE(insert, nullptr);
  EXPECT_EQ(insert->parent, Parent::page(f.p1));
  EXPECT_EQ(insert->index, 0u);
  std::vector<NodeId> order;
  for (const NodeEntry& e : insert->entries) order.push_back(e.id);
  EXPECT_EQ(order, (std::vector<NodeId>{f.g, f.a, f.c, f.b}));

  apply_and_check_inverse(f.doc, Tx::make("Delete").with(TxOp::Remove{f.a}));
  apply_and_check_inverse(f.doc, Tx::make("Delete").with(TxOp::Remove{f.t}));
}

TEST(TxApply, MoveRulesAndPositions) {
  Fixture f;
  const NodeId third = add(f.doc, Parent::node(f.g), Tag::Rect);  // G: A, B, third

  const Document moved =
      apply_and_check_inverse(f.doc, Tx::make("t").with(TxOp::Move{Parent::node(f.g), f.a, 2}));
  EXPECT_EQ(moved.children(Parent::node(f.g))->to_vector(), (std::vector<NodeId>{f.b, third, f.a}));

  const Document across =
      apply_and_check_inverse(f.doc, Tx::make("t").with(TxOp::Move{Parent::page(f.p2), f.c, 0}));
  EXPECT_EQ(across.node(f.c)->parent, Parent::page(f.p2));
  EXPECT_TRUE(across.children(Parent::node(f.a))->empty());

  EXPECT_EQ(run(f.doc, TxOp::Move{Parent::node(f.g), f.g, 0}).error(),
            TxError(TxError::Cycle{f.g}));
  EXPECT_EQ(run(f.doc, TxOp::Move{Parent::node(f.a), f.g, 0}).error(),
            TxError(TxError::Cycle{f.g}));
  EXPECT_EQ(run(f.doc, TxOp::Move{Parent::node(f.g), f.a, 3}).error(),
            TxError(TxError::IndexOutOfRange{3, 2}));
  EXPECT_EQ(run(f.doc, TxOp::Move{Parent::node(f.g), kMissing, 0}).error(),
            TxError(TxError::NoSuchNode{kMissing}));

  // A node its parent does not list.
  Document broken = f.doc;
  Page page = broken.pages[0];
  page.children = page.children.erase(1);  // T
  broken.pages = broken.pages.set(0, page);
  EXPECT_EQ(run(broken, TxOp::Move{Parent::node(f.g), f.t, 0}).error(),
            TxError(TxError::NoSuchNode{f.t}));
  EXPECT_EQ(run(broken, TxOp::Remove{f.t}).error(), TxError(TxError::NoSuchNode{f.t}));
}

TEST(TxApply, SetNodeAndSetMotion) {
  const Fixture f;
  EXPECT_EQ(run(f.doc, TxOp::SetNode{content(Tag::Path), f.g}).error(),
            TxError(TxError::NotContainer{f.g}));
  EXPECT_EQ(run(f.doc, TxOp::SetNode{content(Tag::Rect), kMissing}).error(),
            TxError(TxError::NoSuchNode{kMissing}));
  Document childless = f.doc;
  testing::must_apply(childless, Tx::make("t").with(TxOp::Remove{f.c}));
  const auto path = content(Tag::Path);
  const Document changed =
      apply_and_check_inverse(childless, Tx::make("t").with(TxOp::SetNode{path, f.a}));
  EXPECT_EQ(changed.node(f.a)->node, path);

  auto motion = std::make_shared<const motion::Motion>();
  const Document animated =
      apply_and_check_inverse(f.doc, Tx::make("t").with(TxOp::SetMotion{f.b, motion}));
  EXPECT_EQ(animated.node(f.b)->node->motion, motion);
  EXPECT_EQ(animated.node(f.b)->node->name, "B");
  EXPECT_EQ(run(f.doc, TxOp::SetMotion{kMissing, motion}).error(),
            TxError(TxError::NoSuchNode{kMissing}));
}

TEST(ApplyTx, SetNodeWithoutContentIsRefused) {
  const Fixture f;
  const testing::DocPicture before = picture(f.doc);
  // A leaf, a container with children, and one after an operation that
  // succeeded: each is an error, never an abort, and leaves no trace.
  const NodeId targets[] = {f.b, f.g, f.t};
  for (const NodeId id : targets) {
    EXPECT_EQ(run(f.doc, TxOp::SetNode{nullptr, id}).error(), TxError(TxError::BadSubtree{}))
        << id.value;
  }
  auto after_rename = apply(
      f.doc,
      Tx::make("t").with(TxOp::SetNode{content(Tag::Rect), f.b}).with(TxOp::SetNode{nullptr, f.t}));
  ASSERT_FALSE(after_rename.has_value());
  EXPECT_EQ(message(after_rename.error()), "BadSubtree");
  // A missing node is still reported as missing.
  EXPECT_EQ(run(f.doc, TxOp::SetNode{nullptr, kMissing}).error(),
            TxError(TxError::NoSuchNode{kMissing}));
  EXPECT_EQ(picture(f.doc), before);
}

TEST(TxApply, PageOperations) {
  const Fixture f;
  const Page fresh_page = Page::make("Page 3");
  const Document three =
      apply_and_check_inverse(f.doc, Tx::make("t").with(TxOp::InsertPage{fresh_page, 0}));
  EXPECT_EQ(three.pages[0].id, fresh_page.id);
  EXPECT_EQ(run(f.doc, TxOp::InsertPage{fresh_page, 3}).error(),
            TxError(TxError::IndexOutOfRange{3, 2}));
  Page taken = f.doc.pages[0];
  taken.children = {};
  EXPECT_EQ(run(f.doc, TxOp::InsertPage{taken, 0}).error(),
            TxError(TxError::DuplicateId{f.p1.value}));
  EXPECT_EQ(run(f.doc, TxOp::InsertPage{f.doc.pages[0], 0}).error(),
            TxError(TxError::NotEmpty{}));  // has children, and its id is taken

  const Document removed =
      apply_and_check_inverse(f.doc, Tx::make("t").with(TxOp::RemovePage{f.p2}));
  EXPECT_EQ(removed.pages.size(), 1u);
  EXPECT_EQ(run(removed, TxOp::RemovePage{f.p1}).error(), TxError(TxError::LastPage{}));

  const Document swapped =
      apply_and_check_inverse(f.doc, Tx::make("t").with(TxOp::MovePage{f.p1, 1}));
  EXPECT_EQ(swapped.pages[1].id, f.p1);
  EXPECT_EQ(run(f.doc, TxOp::MovePage{f.p1, 2}).error(), TxError(TxError::IndexOutOfRange{2, 2}));
  EXPECT_EQ(run(f.doc, TxOp::MovePage{kMissingPage, 0}).error(),
            TxError(TxError::NoSuchPage{kMissingPage}));

  auto guides = std::make_shared<const std::vector<Guide>>(1, *Guide::make(10.0, 1));
  const Document updated = apply_and_check_inverse(
      f.doc, Tx::make("t").with(TxOp::UpdatePage{SharedText("Home"), guides, f.p2}));
  EXPECT_EQ(updated.page(f.p2)->name, "Home");
  EXPECT_EQ(updated.page(f.p2)->guides, guides);
  EXPECT_EQ(run(f.doc, TxOp::UpdatePage{SharedText("x"), guides, kMissingPage}).error(),
            TxError(TxError::NoSuchPage{kMissingPage}));

  AttrMap attrs;
  AttrMap::insert(attrs, "grid", nlohmann::json(8));
  const Document attributed =
      apply_and_check_inverse(f.doc, Tx::make("t").with(TxOp::SetPageAttrs{attrs, f.p1}));
  EXPECT_TRUE(AttrMap::same(attributed.page(f.p1)->attrs, attrs));
  EXPECT_EQ(run(f.doc, TxOp::SetPageAttrs{attrs, kMissingPage}).error(),
            TxError(TxError::NoSuchPage{kMissingPage}));
}

TEST(TxApply, KeyedMapsAndDocumentSettings) {
  const Fixture f;
  // Deleting what is not there succeeds and inverts to the same.
  auto nothing = run(f.doc, TxOp::SetToken{77, nullptr});
  ASSERT_TRUE(nothing.has_value());
  EXPECT_EQ(nothing->inverse.ops[0], TxOp(TxOp::SetToken{77, nullptr}));

  DesignToken token;
  token.id = 77;
  auto shared = std::make_shared<const DesignToken>(token);
  const Document with_token =
      apply_and_check_inverse(f.doc, Tx::make("t").with(TxOp::SetToken{77, shared}));
  EXPECT_EQ(with_token.token(77), shared);
  auto deleted = run(with_token, TxOp::SetToken{77, nullptr});
  EXPECT_EQ(deleted->inverse.ops[0], TxOp(TxOp::SetToken{77, shared}));

  auto image = std::make_shared<const ImageAsset>(
      ImageAsset::make("image/png", std::vector<std::uint8_t>{1, 2, 3}));
  const Document with_image =
      apply_and_check_inverse(f.doc, Tx::make("t").with(TxOp::SetImage{image->key(), image}));
  EXPECT_EQ(with_image.image(image->key()), image);

  const persist::Vector<SharedText> modes{SharedText("Light"), SharedText("Dark")};
  const Document moded =
      apply_and_check_inverse(f.doc, Tx::make("t").with(TxOp::SetModes{modes, SharedText("Dark")}));
  EXPECT_EQ(moded.modes, modes);
  EXPECT_EQ(moded.mode, "Dark");

  const Document info = apply_and_check_inverse(
      f.doc, Tx::make("t").with(TxOp::SetDocumentInfo{SharedText("Poster"), true}));
  EXPECT_EQ(info.name, "Poster");
  EXPECT_TRUE(info.locked);

  AttrMap attrs;
  AttrMap::insert(attrs, "rulers", nlohmann::json::object({{"unit", "mm"}}));
  const Document attributed =
      apply_and_check_inverse(f.doc, Tx::make("t").with(TxOp::SetDocumentAttrs{attrs}));
  EXPECT_TRUE(AttrMap::same(attributed.attrs, attrs));
}

TEST(TxApply, InverseRunsInReverseOrder) {
  const Fixture f;
  NodeEntry entry = fresh(Tag::Group);
  const Tx tx = Tx::make("Several")
                    .with_owner(SharedText("agent"))
                    .with(TxOp::insert(Parent::page(f.p2), 0, entry))
                    .with(TxOp::Move{Parent::node(entry.id), f.t, 0})
                    .with(TxOp::SetNode{content(Tag::Frame), entry.id})
                    .with(TxOp::Remove{f.g});
  auto out = apply(f.doc, tx);
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->inverse.ops.size(), 4u);
  EXPECT_NE(out->inverse.ops[0].get<TxOp::Insert>(), nullptr);
  EXPECT_NE(out->inverse.ops[1].get<TxOp::SetNode>(), nullptr);
  EXPECT_EQ(out->inverse.ops[2], TxOp(TxOp::Move{Parent::page(f.p1), f.t, 1}));
  EXPECT_EQ(out->inverse.ops[3], TxOp(TxOp::Remove{entry.id}));
  EXPECT_TRUE(SharedText::same(*out->inverse.owner, *tx.owner));
  apply_and_check_inverse(f.doc, tx);
}

// A page with many children: removes and moves find their places through
// the list's index, and undo puts every child back where it stood.
TEST(Apply, LongSiblingListsKeepTheirOrder) {
  Document doc;
  const Parent page = Parent::page(testing::first_page(doc));
  Tx build = Tx::make("Add");
  std::vector<NodeId> model;
  for (std::uint64_t i = 0; i < 300; ++i) {
    NodeEntry e = fresh(Tag::Rect);
    model.push_back(e.id);
    build.push(TxOp::insert(page, i, std::move(e)));
  }
  testing::must_apply(doc, build);
  const Document start = doc;
  std::uint64_t seed = 5;
  const auto next = [&seed](std::size_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>((seed >> 33) % n);
  };
  std::vector<Tx> undo;
  for (int step = 0; step < 200; ++step) {
    const std::size_t from = next(model.size());
    const NodeId id = model[from];
    Tx tx = Tx::make("Edit");
    if (step % 3 == 0) {
      tx.push(TxOp::Remove{id});
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(from));
    } else {
      const std::size_t to = next(model.size());
      tx.push(TxOp::Move{page, id, to});
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(from));
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(to), id);
    }
    auto applied = apply(doc, tx);
    ASSERT_TRUE(applied.has_value());
    doc = std::move(applied->document);
    undo.push_back(std::move(applied->inverse));
    ASSERT_EQ(doc.page(page.page_id().value())->children.to_vector(), model) << "step " << step;
  }
  for (auto it = undo.rbegin(); it != undo.rend(); ++it) testing::must_apply(doc, *it);
  EXPECT_TRUE(Document::diff(start, doc).empty());
  EXPECT_TRUE(doc.pages[0].children.check_invariants());
}

}  // namespace
}  // namespace model::tx
