#include "model/colors.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "model/node.hpp"
#include "model/tx/apply.hpp"

namespace model {
namespace {

using paint::GradientStop;
using paint::Paint;

constexpr Rgba kRed{1, 0, 0, 1};
constexpr Rgba kGreen{0, 1, 0, 1};
constexpr Rgba kBlue{0, 0, 1, 1};

TEST(Colours, SameAtEightBits) {
  const float nan = std::nanf("");
  struct Case {
    Rgba a, b;
    bool same;
  };
  const Case cases[] = {
      {{1, 0, 0, 1}, {0.999f, 0, 0, 1}, true},
      {{1.5f, 0, 0, 1}, {1, 0, 0, 1}, true},
      {{-0.2f, 0, 0, 1}, {0, 0, 0, 1}, true},
      {{nan, 0, 0, 1}, {0, 0, 0, 1}, true},
      {{0.2f, 0, 0, 1}, {0.25f, 0, 0, 1}, false},
      {{0, 0, 0, 1}, {0, 0, 0, 0.5f}, false},            // alpha counts
      {{0.5f, 0, 0, 1}, {128.0f / 255, 0, 0, 1}, true},  // 127.5 rounds up to 128
      {{0.5f, 0, 0, 1}, {127.0f / 255, 0, 0, 1}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rgba::same_8bit(c.a, c.b), c.same)
        << c.a.r << "," << c.a.a << " vs " << c.b.r << "," << c.b.a;
  }
}

Paint gradient(std::vector<Rgba> colours) {
  std::vector<GradientStop> stops;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    stops.push_back(GradientStop{static_cast<float>(i), colours[i]});
  }
  Paint p;
  p.kind = paint::Radial{{0, 0}, {1, 1}, paint::make_stops(std::move(stops))};
  return p;
}

TEST(Colours, NodeVisitsPaintsStrokesAndRunFillsInOrder) {
  Node text = Node::make("T", NodeKind::Tag::Text);
  text.paints = std::make_shared<const std::vector<Paint>>(
      std::vector<Paint>{gradient({kRed, kGreen, kBlue}), Paint::solid(kBlue)});
  text.strokes = std::make_shared<const std::vector<paint::Stroke>>(
      std::vector<paint::Stroke>{paint::Stroke::solid(kGreen, 2)});
  rich::TextRun& run = text.kind.get_mut<NodeKind::Text>()->run;
  run = rich::TextRun::make("abcd");
  CharFormat filled = run.base_char_format();
  filled.fill = Rgba{0.2f, 0.2f, 0.2f, 1};
  run.rich_mut().runs = std::make_shared<const std::vector<rich::Run>>(std::vector<rich::Run>{
      rich::Run{0, 1, filled}, rich::Run{1, 2, [&] {
                                           CharFormat f = run.base_char_format();
                                           f.underline = true;
                                           return f;
                                         }()}});
  run.rich_mut().base.fill = kRed;  // the base fill is not a colour of the object

  const Node original = text;
  std::vector<Rgba> seen;
  Node::for_each_colour(text, [&](Rgba& c) {
    seen.push_back(c);
    c.a = 0.5f;
  });
  const std::vector<Rgba> want{kRed, kGreen, kBlue, kBlue, kGreen, Rgba{0.2f, 0.2f, 0.2f, 1}};
  EXPECT_EQ(seen, want);
  // Changes land in new lists; the old snapshot is untouched.
  EXPECT_EQ((*text.paints)[1], Paint::solid(Rgba{0, 0, 1, 0.5f}));
  EXPECT_EQ((*original.paints)[1], Paint::solid(kBlue));
  EXPECT_EQ((*text.kind.get<NodeKind::Text>()->run.rich->runs)[0].format.fill->a, 0.5f);
  EXPECT_EQ((*original.kind.get<NodeKind::Text>()->run.rich->runs)[0].format.fill->a, 1.0f);

  // A text without run fills keeps its RichText record.
  Node plain = Node::make("T", NodeKind::Tag::Text);
  const auto record = plain.kind.get<NodeKind::Text>()->run.rich;
  Node::for_each_colour(plain, [](Rgba&) {});
  EXPECT_EQ(plain.kind.get<NodeKind::Text>()->run.rich, record);
}

TEST(Colours, SelectionColoursAreDistinctAndInFirstSeenOrder) {
  Document doc;
  const PageId page = doc.pages[0].id;
  Node group = Node::make("G", NodeKind::Tag::Group);
  group.paints = std::make_shared<const std::vector<Paint>>(
      std::vector<Paint>{Paint::solid(kRed), Paint::solid(Rgba{0.999f, 0, 0, 1})});
  Node child = Node::make("R", NodeKind::Tag::Rect);
  child.paints = std::make_shared<const std::vector<Paint>>(
      std::vector<Paint>{gradient({kGreen, kRed, Rgba{0, 1, 0, 0.5f}})});
  Node bare = Node::make("E", NodeKind::Tag::Ellipse);
  bare.paints = Node::empty_paints();
  const Subtree g = Subtree::make(std::make_shared<const Node>(group));
  const Subtree c = Subtree::make(std::make_shared<const Node>(child));
  const Subtree e = Subtree::make(std::make_shared<const Node>(bare));
  const auto applied =
      tx::apply(doc, tx::Tx::make("Build")
                         .with(tx::TxOp::Insert{Parent::page(page), g.entries, 0})
                         .with(tx::TxOp::Insert{Parent::node(g.entries[0].id), c.entries, 0})
                         .with(tx::TxOp::Insert{Parent::page(page), e.entries, 1}));
  ASSERT_TRUE(applied.has_value());
  const Document& d = applied->document;
  const NodeId gid = g.entries[0].id;
  const NodeId cid = c.entries[0].id;
  const NodeId eid = e.entries[0].id;

  const std::vector<NodeId> ids{cid, gid, NodeId(~0ull - 2), eid, cid};
  EXPECT_EQ(subtree_ids_of(d, ids), (std::vector<NodeId>{cid, gid, eid}));

  const std::vector<Rgba> colours = selection_colours(d, ids);
  EXPECT_EQ(colours, (std::vector<Rgba>{kGreen, kRed, Rgba{0, 1, 0, 0.5f}}));
  EXPECT_TRUE(Document::same_content(d, applied->document));
  EXPECT_TRUE(selection_colours(d, std::vector<NodeId>{NodeId(~0ull), NodeId(~0ull - 1)}).empty());
  EXPECT_TRUE(selection_colours(d, std::vector<NodeId>{eid}).empty());
}

}  // namespace
}  // namespace model
