#include "app/coop/summary.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/design_token.hpp"
#include "model/mode_variable.hpp"
#include "model/named_style.hpp"
#include "model/tx/tx_testing.hpp"

namespace app::summary {
namespace {

using model::Document;
using model::NodeId;
using model::Parent;
using model::testing::add;
using model::testing::must_apply;
using model::tx::Tx;
using model::tx::TxOp;
using Tag = model::NodeKind::Tag;
using Lines = std::vector<std::string>;

// A document with a page holding rectangles A and B, and a second page.
struct Docs {
  Document before;
  NodeId a, b;
  model::PageId page, second;
  Docs() {
    page = model::testing::first_page(before);
    a = add(before, Parent::page(page), Tag::Rect, "A");
    b = add(before, Parent::page(page), Tag::Rect, "B");
    model::Page p = model::Page::make("Second");
    second = p.id;
    must_apply(before, Tx::make("t").with(TxOp::InsertPage{p, 1}));
  }
  Document edited(const std::function<void(Document&, Docs&)>& change) {
    Document after = before;
    change(after, *this);
    return after;
  }
};

void set_node(Document& doc, NodeId id, const std::function<void(model::Node&)>& change) {
  model::Node node = *doc.node(id)->node;
  change(node);
  must_apply(doc, Tx::make("t").with(TxOp::SetNode{std::make_shared<const model::Node>(node), id}));
}

TEST(ChangeSummary, LinesSayWhatChanged) {
  struct Case {
    std::string what;
    std::function<void(Document&, Docs&)> change;
    Lines lines;
  };
  const std::vector<Case> cases = {
      {"one added object",
       [](Document& d, Docs& f) { add(d, Parent::page(f.second), Tag::Rect, "Logo"); },
       {"Added 1 object: Logo", "Changed page Second"}},
      {"four names, then the count past four",
       [](Document& d, Docs& f) {
         for (const char* n : {"C", "D", "E", "F", "G", "H"}) {
           add(d, Parent::page(f.second), Tag::Rect, n);
         }
       },
       {"Added 6 objects: C, D, E, F, 2 more", "Changed page Second"}},
      {"every word in order",
       [](Document& d, Docs& f) {
         set_node(d, f.a, [](model::Node& n) {
           n.name = model::SharedText("Hero");
           n.transform = geom::Affine::translate(5, 0);
           n.paints = std::make_shared<const std::vector<model::paint::Paint>>(
               std::vector{model::paint::Paint::solid({1, 0, 0, 1})});
           n.strokes = std::make_shared<const std::vector<model::paint::Stroke>>(
               std::vector{model::paint::Stroke{}});
           n.opacity = 0.5;
           n.visible = false;
         });
       },
       {"Hero: renamed, moved or resized, fill, stroke, opacity, visibility"}},
      {"a box that moved, and a text",
       [](Document& d, Docs& f) {
         set_node(d, f.b, [](model::Node& n) {
           n.kind.get_mut<model::NodeKind::Rect>()->rect.x1 += 10;
         });
         add(d, Parent::page(f.page), Tag::Text, "Note");
       },
       {"Added 1 object: Note", "B: moved or resized", "Changed page Page 1"}},
      {"a removed object is named from before",
       [](Document& d, Docs& f) {
         must_apply(d, Tx::make("t").with(TxOp::Remove{f.b}));
       },
       {"Removed 1 object: B", "Changed page Page 1"}},
      {"pages and document settings",
       [](Document& d, Docs& f) {
         must_apply(d, Tx::make("t")
                           .with(TxOp::RemovePage{f.second})
                           .with(TxOp::InsertPage{model::Page::make("Third"), 1})
                           .with(TxOp::SetDocumentInfo{model::SharedText("Renamed"), false}));
       },
       {"Removed page Second", "Added page Third", "Document name or settings"}},
      {"identical snapshots", [](Document&, Docs&) {}, {}},
  };
  for (const Case& c : cases) {
    Docs f;
    const Document after = f.edited(c.change);
    const ChangeSummary s = proposal_summary(f.before, after, "T", "S", true);
    EXPECT_EQ(s.lines, c.lines) << c.what;
  }
}

TEST(ChangeSummary, OnlyANewParentReadsChangedThenRegrouped) {
  Docs f;
  Document named = f.edited([](Document& d, Docs& g) {
    set_node(d, g.a, [](model::Node& n) { n.name = model::SharedText("Card"); });
  });
  Document moved = named;
  must_apply(moved, Tx::make("t").with(TxOp::Move{Parent::page(f.second), f.a, 0}));
  EXPECT_EQ(proposal_summary(named, moved, "", "", false).lines,
            (Lines{"Card: changed, reordered or regrouped", "Changed page Page 1",
                   "Changed page Second"}));
}

TEST(ChangeSummary, TextContentAndNineChangedObjects) {
  Docs f;
  std::vector<NodeId> ids;
  Document before = f.edited([&](Document& d, Docs& g) {
    for (int i = 0; i < 9; ++i) ids.push_back(add(d, Parent::page(g.second), Tag::Text, "T"));
  });
  Document after = before;
  for (NodeId id : ids) {
    set_node(after, id, [](model::Node& n) {
      n.kind.get_mut<model::NodeKind::Text>()->run.text = model::SharedText("changed");
    });
  }
  const ChangeSummary s = proposal_summary(before, after, "", "", false);
  ASSERT_EQ(s.lines.size(), 9u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(s.lines[i], "T: text");
  EXPECT_EQ(s.lines[8], "1 more changed");
}

TEST(ChangeSummary, ValueChangesOfTokensVariablesAndStyles) {
  Docs f;
  auto colour = std::make_shared<const model::DesignToken>(model::DesignToken::make(
      "Brand", model::DesignToken::kColour,
      model::TokenValue::colour({1.0f, 0.0f, 0.0f, 1.0f})));
  model::DesignToken spaced = model::DesignToken::make("Gap", model::DesignToken::kSpacing,
                                                       model::TokenValue::number(8));
  spaced.mode_values.emplace(model::SharedText("Dark"), model::TokenValue::number(12.5));
  auto gap = std::make_shared<const model::DesignToken>(spaced);
  auto two = std::make_shared<const model::ModeVariable>(*model::ModeVariable::make("scale", 7, 2));
  auto more =
      std::make_shared<const model::ModeVariable>(*model::ModeVariable::make("scale", 7, 2.5));
  auto style = std::make_shared<const model::NamedStyle>(model::NamedStyle::make("Body", 16));
  model::NamedStyle bigger_style = *style;
  bigger_style.size = 18;

  Document before = f.before;
  must_apply(before, Tx::make("t")
                         .with(TxOp::SetToken{gap->id, gap})
                         .with(TxOp::SetModeVariable{7, two})
                         .with(TxOp::SetTextStyle{style->id.value, style}));
  Document after = before;
  must_apply(after,
             Tx::make("t")
                 .with(TxOp::SetToken{colour->id, colour})
                 .with(TxOp::SetToken{gap->id, nullptr})
                 .with(TxOp::SetModeVariable{7, more})
                 .with(TxOp::SetTextStyle{
                     style->id.value, std::make_shared<const model::NamedStyle>(bigger_style)}));
  const ChangeSummary s = proposal_summary(before, after, "", "", false);
  using K = ValueChange::Kind;
  // Tokens come in id order.
  const ValueChange added{"Brand", "", "#ff0000", K::Added};
  const ValueChange removed{"Gap", "8 · Dark 12.50", "", K::Removed};
  std::vector<ValueChange> expected;
  expected.push_back(colour->id < gap->id ? added : removed);
  expected.push_back(colour->id < gap->id ? removed : added);
  expected.push_back({"scale", "2", "2.50", K::Changed});
  expected.push_back({"Body", "Sans Serif 16", "Sans Serif 18", K::Changed});
  EXPECT_EQ(s.values, expected);
  EXPECT_TRUE(s.lines.empty());
}

TEST(ChangeSummary, CarriesTitleSummaryAndFinished) {
  Docs f;
  const ChangeSummary s = proposal_summary(f.before, f.before, "Add a card", "One card", true);
  EXPECT_EQ(s.title, "Add a card");
  EXPECT_EQ(s.summary, "One card");
  EXPECT_TRUE(s.finished);
  EXPECT_TRUE(s.lines.empty());
  EXPECT_TRUE(s.values.empty());
}

TEST(ChangeSummary, NameListSkipsMissingIdsAndCountsAllPastFour) {
  Docs f;
  const NodeId gone{999'999'999};
  EXPECT_EQ(name_list(f.before, std::vector{f.a, gone, f.b}), "A, B");
  EXPECT_EQ(name_list(f.before, std::vector{gone, f.a, f.b, f.a, f.b}), "A, B, A, B, 1 more");
  EXPECT_EQ(name_list(f.before, std::vector<NodeId>{}), "");
}

TEST(ChangeSummary, NumberText) {
  const std::vector<std::pair<double, std::string>> cases = {
      {2.0, "2"},           {2.5, "2.50"},  {-3.0, "-3"},   {3.0000000001, "3"},
      {2.999, "3.00"},      {-0.0, "0"},    {1e300, "9223372036854775807"},
      {-1e300, "-9223372036854775808"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(number_text(v), text) << v;
}

}  // namespace
}  // namespace app::summary
