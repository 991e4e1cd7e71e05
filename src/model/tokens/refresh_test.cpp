#include "model/tokens/refresh.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <nlohmann/json.hpp>
#include <vector>

#include "model/design_token.hpp"
#include "model/history/history.hpp"
#include "model/named_style.hpp"
#include "model/styles/text_styles.hpp"
#include "model/tokens/merge.hpp"
#include "model/tx/tx_testing.hpp"

namespace model::tokens {
namespace {

using testing::first_page;
using testing::must_apply;
using testing::picture;
using tx::Tx;
using tx::TxOp;
using Tag = NodeKind::Tag;

constexpr paint::Rgba kRed{1, 0, 0, 1};
constexpr paint::Rgba kBlue{0, 0, 1, 1};
constexpr paint::Rgba kGrey{0.5f, 0.5f, 0.5f, 1};

std::shared_ptr<const Node> shared(Node n) {
  return std::make_shared<const Node>(std::move(n));
}

NodeId put(Document& doc, Parent parent, Node node) {
  NodeEntry entry = Subtree::make(shared(std::move(node))).entries.front();
  const NodeId id = entry.id;
  must_apply(doc, Tx::make("Add").append_child(doc, parent, std::move(entry)));
  return id;
}

std::uint64_t add_token(Document& doc, DesignToken token) {
  const std::uint64_t id = token.id;
  must_apply(doc, Tx::make("Token").with(
                      TxOp::SetToken{id, std::make_shared<const DesignToken>(std::move(token))}));
  return id;
}

Node bind(Node n, std::string_view property, std::uint64_t token) {
  TokenMap map = *n.tokens;
  map.insert_or_assign(SharedText(property), token);
  n.tokens = std::make_shared<const TokenMap>(std::move(map));
  return n;
}

paint::Rgba colour_of(const paint::Paint& p) {
  return std::get<paint::Solid>(p.kind).color;
}

TokenValue type_value(std::string_view family, double size, std::optional<double> leading) {
  return TokenValue::typography(TokenValue::Typography{.line_height = leading,
                                                       .family = SharedText(family),
                                                       .size = size,
                                                       .tracking = 0,
                                                       .weight = 400});
}

// A document whose bound values all follow its tokens, with the ids of
// what is bound.
struct Bound {
  Document doc;
  std::uint64_t brand, radius, type, gap, width;
  std::uint64_t style;
  NodeId card, label, row, first, second, outlined;

  Bound() {
    brand = add_token(doc, DesignToken::colour("Brand", kBlue));
    radius =
        add_token(doc, DesignToken::make("Radius", DesignToken::kRadius, TokenValue::number(4)));
    type = add_token(doc,
                     DesignToken::make("Body", DesignToken::kType, type_value("Inter", 16, 20.0)));
    gap = add_token(doc, DesignToken::make("Gap", DesignToken::kSpacing, TokenValue::number(10)));
    width = add_token(doc, DesignToken::make("Line", DesignToken::kSpacing, TokenValue::number(2)));

    NamedStyle body = NamedStyle::make("Body", 16);
    body.type_token = type;
    body.family = SharedText("Inter");
    body.leading = 20.0;
    NamedStyle::set_styles(body, NamedStyle::char_style(body), NamedStyle::para_style(body));
    style = body.id.value;
    must_apply(doc, Tx::make("Style").with(
                        TxOp::SetTextStyle{style, std::make_shared<const NamedStyle>(body)}));

    const Parent page = Parent::page(first_page(doc));
    Node card = Node::make("Card", Tag::Rect);
    card.kind.get_mut<NodeKind::Rect>()->rect = {0, 0, 100, 50};
    card.kind.get_mut<NodeKind::Rect>()->radii = {4, 4, 4, 4};
    paint::Stroke outline = paint::Stroke::solid(kBlue, 1);
    outline.paint = outline.paint.with_token(brand);
    card.strokes = std::make_shared<const std::vector<paint::Stroke>>(std::vector{outline});
    card.paints = std::make_shared<const std::vector<paint::Paint>>(
        std::vector{paint::Paint::solid(kBlue).with_token(brand), paint::Paint::solid(kGrey)});
    this->card = put(doc, page, bind(card, "radius", radius));

    Node text = Node::make("Label", NodeKind(NodeKind::Text{rich::TextRun::make("Hello")}));
    text_ops::apply_named_style(text.kind.get_mut<NodeKind::Text>()->run, std::nullopt, body);
    label = put(doc, page, text);

    row = put(doc, page, bind(Node::make("Row", Tag::Group), "gap", gap));
    Node a = Node::make("A", Tag::Rect);
    a.kind.get_mut<NodeKind::Rect>()->rect = {0, 0, 10, 10};
    first = put(doc, Parent::node(row), a);
    Node b = a;
    b.transform = geom::Affine::translate(20, 0);
    second = put(doc, Parent::node(row), b);

    Node line = Node::make("Line", Tag::Path);
    line.strokes = std::make_shared<const std::vector<paint::Stroke>>(
        std::vector{paint::Stroke::solid(kGrey, 2)});
    outlined = put(doc, page, bind(line, "stroke", width));
  }

  void set_token(std::uint64_t id, TokenValue value) {
    DesignToken t = *doc.token(id);
    t.default_value = std::move(value);
    must_apply(doc,
               Tx::make("Token").with(TxOp::SetToken{id, std::make_shared<const DesignToken>(t)}));
  }
};

TEST(RefreshBoundValues, EverythingInStepGivesBackTheTransactionAlone) {
  Bound b;
  const Tx rename = Tx::make("Rename").with(TxOp::SetDocumentInfo{SharedText("Other"), false});
  const Tx out = refresh_bound_values(b.doc, rename);
  EXPECT_EQ(out, rename);
}

TEST(RefreshBoundValues, TokenChangeReachesEveryBoundValueInTheSameTransaction) {
  Bound b;
  auto h = history::EditHistory::make(b.doc);
  const auto before = picture(b.doc);

  Tx change =
      Tx::make("Retheme").with(TxOp::SetToken{b.brand, std::make_shared<const DesignToken>([&] {
                                                DesignToken t = *b.doc.token(b.brand);
                                                t.default_value = TokenValue::colour(kRed);
                                                return t;
                                              }())});
  for (const auto& [id, value] : std::vector<std::pair<std::uint64_t, TokenValue>>{
           {b.radius, TokenValue::number(12)},
           {b.type, type_value("Serif", 30, std::nullopt)},
           {b.gap, TokenValue::number(3)},
           {b.width, TokenValue::number(5)}}) {
    DesignToken t = *b.doc.token(id);
    t.default_value = value;
    change.push(TxOp::SetToken{id, std::make_shared<const DesignToken>(t)});
  }
  const Tx out = refresh_bound_values(b.doc, change);
  EXPECT_EQ(out.label, "Retheme");
  ASSERT_GT(out.ops.size(), change.ops.size());
  // The caller's operations first, then styles, then nodes by id.
  for (std::size_t i = 0; i < change.ops.size(); ++i) EXPECT_EQ(out.ops[i], change.ops[i]);
  ASSERT_TRUE(out.ops[change.ops.size()].get<TxOp::SetTextStyle>());
  std::vector<NodeId> node_order;
  for (std::size_t i = change.ops.size() + 1; i < out.ops.size(); ++i) {
    ASSERT_TRUE(out.ops[i].get<TxOp::SetNode>());
    node_order.push_back(out.ops[i].get<TxOp::SetNode>()->id);
  }
  EXPECT_EQ(node_order, (std::vector<NodeId>{b.card, b.label, b.second, b.outlined}));

  ASSERT_TRUE(h.apply_at(out, history::EditMeta{}).has_value());
  const Document& now = h.document();
  const Node& card = *now.node(b.card)->node;
  EXPECT_EQ(colour_of((*card.paints)[0]), kRed);
  EXPECT_EQ(colour_of((*card.paints)[1]), kGrey);  // not linked
  EXPECT_EQ(colour_of(card.strokes->front().paint), kRed);
  EXPECT_EQ(card.kind.get<NodeKind::Rect>()->radii, (std::array<double, 4>{12, 12, 12, 12}));

  const NamedStyle& style = *now.text_style(b.style);
  EXPECT_EQ(style.family, "Serif");
  EXPECT_EQ(style.size, 30);
  EXPECT_FALSE(style.leading);
  EXPECT_EQ(style.formats->chars.size, 30);  // the stored formats follow too
  const auto& run = now.node(b.label)->node->kind.get<NodeKind::Text>()->run;
  EXPECT_EQ(run.size, 30);
  EXPECT_EQ(run.family, "Serif");

  // Children of the gap group: the second lines up 3 after the first.
  EXPECT_EQ(now.node(b.second)->node->transform, geom::Affine::translate(13, 0));
  EXPECT_EQ(now.node(b.outlined)->node->strokes->front().width, 5);

  ASSERT_TRUE(h.undo().has_value());
  EXPECT_EQ(picture(h.document()), before);
}

TEST(RefreshBoundValues, CurrentModeValuesAndByteExactModeNames) {
  Bound b;
  DesignToken brand = *b.doc.token(b.brand);
  brand.mode_values.emplace(SharedText("Dark"), TokenValue::colour(kRed));
  const Tx tx = Tx::make("Dark")
                    .with(TxOp::SetToken{b.brand, std::make_shared<const DesignToken>(brand)})
                    .with(TxOp::SetModes{b.doc.modes, SharedText("Dark")});
  Document doc = b.doc;
  must_apply(doc, refresh_bound_values(b.doc, tx));
  EXPECT_EQ(colour_of(doc.node(b.card)->node->paints->front()), kRed);

  const Tx other = Tx::make("dark").with(TxOp::SetModes{doc.modes, SharedText("dark")});
  must_apply(doc, refresh_bound_values(doc, other));
  EXPECT_EQ(colour_of(doc.node(b.card)->node->paints->front()),
            kBlue);  // the default again
}

TEST(RefreshBoundValues, MismatchedBindingsAreLeftAlone) {
  Bound b;
  // Tokens of the wrong kind of value: a style bound to a colour, a radius
  // to a colour, a gradient linked to a colour token.
  NamedStyle style = *b.doc.text_style(b.style);
  style.type_token = b.brand;
  style.size = 99;
  Node card = *b.doc.node(b.card)->node;
  card = bind(card, "radius", b.brand);
  paint::Paint gradient;
  gradient.kind = paint::Linear{};
  card.paints =
      std::make_shared<const std::vector<paint::Paint>>(std::vector{gradient.with_token(b.brand)});
  Node row = bind(*b.doc.node(b.row)->node, "radius", b.radius);  // not a rectangle
  Node missing = bind(*b.doc.node(b.outlined)->node, "stroke", 999'999'999);
  const Tx tx = Tx::make("Edit")
                    .with(TxOp::SetTextStyle{b.style, std::make_shared<const NamedStyle>(style)})
                    .with(TxOp::SetNode{shared(card), b.card})
                    .with(TxOp::SetNode{shared(row), b.row})
                    .with(TxOp::SetNode{shared(missing), b.outlined});
  EXPECT_EQ(refresh_bound_values(b.doc, tx), tx);

  // A transaction the document rejects comes back as it was.
  const Tx bad = Tx::make("Bad").with(TxOp::Remove{NodeId(0)});
  EXPECT_EQ(refresh_bound_values(b.doc, bad), bad);
}

TEST(MergeTokens, UpdatesByNameAndRefreshesInOneUndoableStep) {
  Bound b;
  auto h = history::EditHistory::make(b.doc);
  const auto before = picture(b.doc);
  DesignToken brand = DesignToken::colour("Brand", kRed);
  DesignToken radius = DesignToken::make("Radius", DesignToken::kRadius, TokenValue::number(9));
  DesignToken body = DesignToken::make("Body", DesignToken::kType, type_value("Mono", 11, 14.0));
  DesignToken line = DesignToken::make("Line", DesignToken::kSpacing, TokenValue::number(2));
  AttrMap::insert(line.attrs, "from",
                  nlohmann::json("library"));  // identity fields do not count
  const auto result = merge(b.doc, {brand, radius, body, line}, "Merge Library Tokens");
  EXPECT_EQ(result.count, 3u);
  EXPECT_EQ(result.tx.label, "Merge Library Tokens");
  EXPECT_FALSE(result.tx.owner);

  ASSERT_TRUE(h.apply_at(result.tx, history::EditMeta{}).has_value());
  const Document& now = h.document();
  const DesignToken& merged = *now.token(b.brand);
  EXPECT_EQ(merged.default_value, TokenValue::colour(kRed));
  EXPECT_EQ(merged.uuid, b.doc.token(b.brand)->uuid);  // identity kept
  EXPECT_NE(merged.uuid, brand.uuid);
  EXPECT_FALSE(now.token(brand.id));  // not added under the incoming id
  const Node& card = *now.node(b.card)->node;
  EXPECT_EQ(colour_of(card.paints->front()), kRed);
  EXPECT_EQ(colour_of(card.strokes->front().paint), kRed);
  EXPECT_EQ(card.kind.get<NodeKind::Rect>()->radii[2], 9);
  EXPECT_EQ(now.text_style(b.style)->family, "Mono");
  EXPECT_EQ(now.text_style(b.style)->leading, 14.0);
  EXPECT_TRUE(now.token(b.width)->attrs.empty());

  ASSERT_EQ(h.undo_count(), 1u);
  ASSERT_TRUE(h.undo().has_value());
  EXPECT_EQ(picture(h.document()), before);
}

TEST(MergeTokens, NewTokensNeverTakeAnotherTokensPlace) {
  Bound b;
  DesignToken twin = DesignToken::colour("brand", kRed);  // differs only in case: a new token
  twin.id = b.brand;                                      // and it claims Brand's id
  DesignToken zero = DesignToken::colour("Zero", kRed);
  zero.id = 0;
  DesignToken first = DesignToken::colour("First", kRed);
  DesignToken clash = DesignToken::colour("Second", kRed);
  clash.id = first.id;
  DesignToken again = DesignToken::colour("First", kGrey);  // same name, same id: later wins
  again.id = first.id;
  const auto result = merge(b.doc, {twin, zero, first, clash, again}, "Merge");
  EXPECT_EQ(result.count, 5u);
  Document doc = b.doc;
  must_apply(doc, result.tx);
  EXPECT_EQ(doc.token(b.brand)->name, "Brand");
  EXPECT_EQ(doc.token(b.brand)->default_value, TokenValue::colour(kBlue));
  std::vector<std::string> names;
  for (const auto& [id, token] : doc.tokens) {
    EXPECT_NE(id, 0u);
    names.push_back(token->name.str());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Body", "Brand", "First", "Gap", "Line", "Radius",
                                             "Second", "Zero", "brand"}));
  EXPECT_EQ(doc.token(first.id)->default_value, TokenValue::colour(kGrey));
}

TEST(MergeTokens, FreshIdAlreadyHeld) {
  // The counter knows nothing of ids that came from a file: the next ids it
  // hands out are already held by the document, and by a token of the merge.
  Bound b;
  Document doc = b.doc;
  const std::uint64_t n = next_id();
  std::vector<std::uint64_t> held;
  for (std::uint64_t id = n + 1; id <= n + 3; ++id) {
    DesignToken token = DesignToken::colour("Held " + std::to_string(id), kGrey);
    token.id = id;
    held.push_back(id);
    must_apply(doc, Tx::make("t").with(TxOp::SetToken{
                        id, std::make_shared<const DesignToken>(std::move(token))}));
  }
  DesignToken zero = DesignToken::colour("Zero", kRed);  // draws n + 1..3, all held, then n + 4
  zero.id = 0;
  DesignToken own = DesignToken::colour("Own", kRed);  // brings n + 5 itself
  own.id = n + 5;
  DesignToken clash = DesignToken::colour("Clash", kRed);  // claims a held id, then draws n + 5
  clash.id = n + 2;
  DesignToken same = DesignToken::colour("Own", kBlue);  // same name, other id: shares Own's
  same.id = 0;
  const auto result = merge(doc, {zero, own, clash, same}, "Merge");
  EXPECT_EQ(result.count, 4u);
  must_apply(doc, result.tx);

  for (const std::uint64_t id : held) {
    ASSERT_TRUE(doc.token(id));
    EXPECT_EQ(doc.token(id)->name, "Held " + std::to_string(id));
    EXPECT_EQ(doc.token(id)->default_value, TokenValue::colour(kGrey));
  }
  ASSERT_TRUE(doc.token(n + 5));
  EXPECT_EQ(doc.token(n + 5)->name, "Own");
  EXPECT_EQ(doc.token(n + 5)->default_value, TokenValue::colour(kBlue)) << "the later one wins";
  std::map<std::string, std::uint64_t> ids;
  for (const auto& [id, token] : doc.tokens) {
    EXPECT_EQ(token->id, id);
    EXPECT_TRUE(ids.emplace(token->name.str(), id).second) << token->name.str() << " twice";
  }
  EXPECT_TRUE(ids.contains("Zero"));
  EXPECT_TRUE(ids.contains("Clash"));
  EXPECT_EQ(ids.size(), b.doc.tokens.size() + 3 + 3);
}

TEST(MergeTokens, NothingNewCountsNothing) {
  Bound b;
  const auto none = merge(b.doc, {}, "Merge");
  EXPECT_EQ(none.count, 0u);
  EXPECT_TRUE(none.tx.ops.empty());
  DesignToken same = DesignToken::colour("Brand", kBlue);  // other id, uuid
  AttrMap::insert(same.attrs, "x", nlohmann::json(1));
  const auto unchanged = merge(b.doc, {same}, "Merge");
  EXPECT_EQ(unchanged.count, 0u);
  EXPECT_TRUE(unchanged.tx.ops.empty());
}

}  // namespace
}  // namespace model::tokens
