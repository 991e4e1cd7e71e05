#include "model/tx/tx.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/image.hpp"
#include "model/motion/track.hpp"
#include "model/tx/tx_testing.hpp"

namespace model::tx {
namespace {

using testing::content;
using testing::fresh;
using Tag = NodeKind::Tag;
using Kind = TouchedKey::Kind;

TEST(Tx, BuildersKeepLabelOwnerAndOrder) {
  const Tx empty = Tx::make("Rename page");
  EXPECT_TRUE(empty.ops.empty());
  EXPECT_EQ(empty.label, "Rename page");
  EXPECT_FALSE(empty.owner);
  EXPECT_EQ(empty.size_estimate(), 56u);
  EXPECT_TRUE(empty.touched_keys().empty());

  Tx owned = Tx::make("A").with_owner(SharedText("agent"));
  EXPECT_EQ(owned.owner, SharedText("agent"));
  owned = std::move(owned).with_owner(SharedText("user"));
  EXPECT_EQ(owned.owner, SharedText("user"));
  owned = std::move(owned).with_owner(std::nullopt);
  EXPECT_FALSE(owned.owner);

  Tx other = Tx::make("B")
                 .with_owner(SharedText("b"))
                 .with(TxOp::Remove{NodeId(3)})
                 .with(TxOp::Remove{NodeId(4)});
  Tx joined = Tx::make("A")
                  .with_owner(SharedText("a"))
                  .with(TxOp::Remove{NodeId(1)})
                  .append_tx(std::move(other));
  EXPECT_EQ(joined.label, "A");
  EXPECT_EQ(joined.owner, SharedText("a"));
  ASSERT_EQ(joined.ops.size(), 3u);
  EXPECT_EQ(joined.ops[0], TxOp(TxOp::Remove{NodeId(1)}));
  EXPECT_EQ(joined.ops[1], TxOp(TxOp::Remove{NodeId(3)}));
  EXPECT_EQ(joined.ops[2], TxOp(TxOp::Remove{NodeId(4)}));
}

TEST(Tx, AppendChildIndexesAfterTheLastChild) {
  Document doc;
  const Parent page = Parent::page(testing::first_page(doc));
  const NodeId group = testing::add(doc, page, Tag::Group);
  for (int i = 0; i < 3; ++i) testing::add(doc, Parent::node(group), Tag::Rect);

  const Tx tx = Tx::make("Add").append_child(doc, Parent::node(group), fresh(Tag::Rect));
  ASSERT_EQ(tx.ops.size(), 1u);
  EXPECT_EQ(tx.ops[0].get<TxOp::Insert>()->index, 3u);
  EXPECT_EQ(tx.ops[0].get<TxOp::Insert>()->parent, Parent::node(group));

  // An unknown parent gets index 0 (applying it then fails).
  const Tx lost =
      Tx::make("Add").append_child(doc, Parent::node(NodeId(999'999'999)), fresh(Tag::Rect));
  EXPECT_EQ(lost.ops[0].get<TxOp::Insert>()->index, 0u);
}

TEST(Tx, SizeEstimates) {
  auto named = [](std::string_view name, Tag tag) { return Node::make(name, tag); };

  Node text = named("Title", Tag::Text);
  text.kind.get_mut<NodeKind::Text>()->run.text = SharedText("hello");  // family "Sans Serif"
  Node path = named("", Tag::Path);
  geom::BezPath elements{geom::PathEl::move_to({0, 0}), geom::PathEl::line_to({1, 0}),
                         geom::PathEl::curve_to({1, 1}, {2, 2}, {3, 3}), geom::PathEl::close()};
  path.kind.get_mut<NodeKind::Path>()->elements = std::make_shared<const geom::BezPath>(elements);
  Node painted = named("ab", Tag::Rect);
  painted.paints = std::make_shared<const std::vector<paint::Paint>>(2);
  painted.strokes = std::make_shared<const std::vector<paint::Stroke>>(1);
  AttrMap::insert(painted.attrs, "k", nlohmann::json(12));  // 1 + 2 bytes

  motion::Motion two_keys;
  motion::Track track;
  track.keys = std::make_shared<const std::vector<motion::Keyframe>>(2);
  two_keys.tracks.push_back(track);
  two_keys.tracks.push_back(track);  // four keys in all

  const auto image = std::make_shared<const ImageAsset>(
      ImageAsset::make("image/png", std::vector<std::uint8_t>(10, 7)));

  NodeEntry with_children = fresh(Tag::Group);
  with_children.children = {NodeId(1), NodeId(2)};

  struct Case {
    const char* what;
    TxOp op;
    std::uint64_t size;
  };
  const Case cases[] = {
      {"insert of a plain record", TxOp::insert(Parent(), 0, fresh(Tag::Rect, "")), 656},
      {"insert with a name and two child ids", TxOp::Insert{Parent(), {with_children}, 0},
       120 + 536 + 16 + 1},
      {"empty insert", TxOp::Insert{}, 120},
      {"set text node", TxOp::SetNode{std::make_shared<const Node>(text), NodeId(1)},
       120 + 424 + 5 + 5 + 10},
      {"set path node", TxOp::SetNode{std::make_shared<const Node>(path), NodeId(1)},
       120 + 424 + 40 * 5},
      {"set painted node", TxOp::SetNode{std::make_shared<const Node>(painted), NodeId(1)},
       120 + 424 + 2 + 2 * 88 + 160 + 3},
      {"motion none", TxOp::SetMotion{NodeId(1), nullptr}, 120},
      {"motion with no tracks",
       TxOp::SetMotion{NodeId(1), std::make_shared<const motion::Motion>()}, 184},
      {"motion with four keys",
       TxOp::SetMotion{NodeId(1), std::make_shared<const motion::Motion>(two_keys)},
       120 + 64 + 4 * 48},
      {"token", TxOp::SetToken{1, nullptr}, 376},
      {"insert page", TxOp::InsertPage{Page::make("P"), 0}, 376},
      {"image", TxOp::SetImage{image->key(), image}, 120 + 64 + 9 + 10},
      {"image none", TxOp::SetImage{SharedText("k"), nullptr}, 120},
      {"remove", TxOp::Remove{NodeId(1)}, 120},
      {"document info", TxOp::SetDocumentInfo{SharedText("long name"), true}, 120},
  };
  for (const Case& c : cases) EXPECT_EQ(c.op.size_estimate(), c.size) << c.what;

  const Tx tx = Tx::make("x").with(cases[0].op).with(cases[6].op);
  EXPECT_EQ(tx.size_estimate(), 56u + 656 + 120);
}

TEST(Tx, TouchedKeysAreSortedAndUnique) {
  const Tx mixed = Tx::make("x")
                       .with(TxOp::Remove{NodeId(7)})
                       .with(TxOp::SetNode{content(Tag::Rect), NodeId(3)})
                       .with(TxOp::Move{Parent(), NodeId(7), 0})
                       .with(TxOp::SetToken{1, nullptr});
  EXPECT_EQ(mixed.touched_keys(),
            (std::vector<TouchedKey>{TouchedKey::node(NodeId(3)), TouchedKey::node(NodeId(7)),
                                     TouchedKey::of(Kind::Token, 1)}));

  const Tx document = Tx::make("x")
                          .with(TxOp::SetDocumentInfo{SharedText("a"), false})
                          .with(TxOp::SetDocumentAttrs{})
                          .with(TxOp::SetDocumentInfo{SharedText("b"), true});
  EXPECT_EQ(document.touched_keys(), std::vector<TouchedKey>{TouchedKey::of(Kind::Document)});

  // Kinds order first, then ids, then image keys by bytes (shorter first).
  const Page page = Page::make("P");
  const Tx every = Tx::make("x")
                       .with(TxOp::SetDocumentAttrs{})
                       .with(TxOp::SetModes{})
                       .with(TxOp::SetImage{SharedText("ab"), nullptr})
                       .with(TxOp::SetImage{SharedText("a"), nullptr})
                       .with(TxOp::SetImage{SharedText("B"), nullptr})
                       .with(TxOp::InsertPage{page, 0})
                       .with(TxOp::SetModeVariable{9, nullptr})
                       .with(TxOp::SetTextStyle{2, nullptr})
                       .with(TxOp::SetToken{50, nullptr})
                       .with(TxOp::SetToken{4, nullptr})
                       .with(TxOp::Insert{})  // no root: node 0
                       .with(TxOp::SetMotion{NodeId(8), nullptr});
  EXPECT_EQ(every.touched_keys(),
            (std::vector<TouchedKey>{
                TouchedKey::node(NodeId(0)), TouchedKey::node(NodeId(8)),
                TouchedKey::of(Kind::Token, 4), TouchedKey::of(Kind::Token, 50),
                TouchedKey::of(Kind::TextStyle, 2), TouchedKey::of(Kind::ModeVariable, 9),
                TouchedKey::page(page.id), TouchedKey::image_key(SharedText("B")),
                TouchedKey::image_key(SharedText("a")), TouchedKey::image_key(SharedText("ab")),
                TouchedKey::of(Kind::Modes), TouchedKey::of(Kind::Document)}));
}

}  // namespace
}  // namespace model::tx
