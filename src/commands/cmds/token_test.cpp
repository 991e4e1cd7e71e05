#include "commands/cmds/token.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "commands/frame.hpp"
#include "commands/test_support.hpp"
#include "model/design_token.hpp"
#include "model/tx/apply.hpp"

namespace commands::cmds::token {
namespace {

using namespace commands::testing;
using model::DesignToken;
using model::NodeKind;
using model::TokenValue;
using model::tx::Tx;
using model::tx::TxOp;
using Tag = NodeKind::Tag;

model::Node rect_node(geom::Rect r, std::string_view name = "r") {
  NodeKind::Rect rect;
  rect.rect = r;
  return node_of(NodeKind(rect), name);
}

model::Node stroked(model::Node n, int count) {
  n.strokes = std::make_shared<const std::vector<model::paint::Stroke>>(
      std::vector<model::paint::Stroke>(std::size_t(count)));
  return n;
}

model::Node text_node(std::string_view text) {
  return node_of(NodeKind(NodeKind::Text{model::rich::TextRun::make(text)}), "t");
}

std::uint64_t add_token(Document& doc, DesignToken token) {
  const std::uint64_t id = token.id;
  model::testing::must_apply(doc, Tx::make("Token").with(TxOp::SetToken{
                                      id, std::make_shared<const DesignToken>(std::move(token))}));
  return id;
}

value::CommandArg text_arg(std::string name, std::string text) {
  return {std::move(name), {value::ArgValue::Name{std::move(text)}}};
}

// The handler's edit applied, or its refusal.
std::pair<Document, std::string> run(
    HandlerResult (*handler)(const CommandContext&, std::span<const value::CommandArg>),
    const Document& doc, std::vector<NodeId> selection, std::vector<value::CommandArg> args) {
  const auto r = handler(context(doc, std::move(selection)), args);
  if (!r) return {doc, message(r.error())};
  const auto& edit = std::get<CommandOutcome::Edit>(r->outcome);
  auto applied = model::tx::apply(doc, edit.tx);
  EXPECT_TRUE(applied.has_value());
  return {applied ? applied->document : doc, "ran"};
}

const model::Node& node(const Document& doc, NodeId id) { return *doc.node(id)->node; }

std::optional<std::uint64_t> bound(const Document& doc, NodeId id, std::string_view key) {
  const auto& tokens = *node(doc, id).tokens;
  const auto it = tokens.find(model::SharedText(key));
  if (it == tokens.end()) return std::nullopt;
  return it->second;
}

TEST(TokenCommands, SpacingRadiusAndTypeTokens) {
  Document doc;
  const auto page = doc.pages[0].id;
  const NodeId row = add(doc, page, node_of(Tag::Group, "row"));
  std::vector<NodeId> kids;
  for (int i = 0; i < 3; ++i) {
    model::Node r = rect_node({0, 0, 10, 10}, "k");
    r.transform = geom::Affine::translate(40.0 * i, 0);
    kids.push_back(add(doc, row, std::move(r)));
  }
  const NodeId lone = add(doc, page, node_of(Tag::Group, "lone"));
  add(doc, lone, rect_node({0, 0, 5, 5}));
  const NodeId two_strokes = add(doc, page, stroked(rect_node({0, 0, 10, 10}), 2));
  const NodeId box = add(doc, page, rect_node({0, 0, 10, 10}));
  const NodeId label = add(doc, page, text_node("Hello"));
  const auto gap = add_token(doc, DesignToken::make("gap", DesignToken::kSpacing, TokenValue::number(5)));
  const auto round = add_token(doc, DesignToken::make("round", DesignToken::kRadius, TokenValue::number(-4)));
  TokenValue::Typography heading;
  heading.family = model::SharedText("Serif");
  heading.size = 40;
  heading.weight = 700;
  const auto type = add_token(doc, DesignToken::make("heading", DesignToken::kType, TokenValue::typography(heading)));
  add_token(doc, DesignToken::make("shadow", 4, TokenValue::number(1)));

  // Spacing: the row is respaced and bound; strokes take the width.
  auto [spaced, said] = run(apply, doc, {row}, {text_arg("t", "gap")});
  ASSERT_EQ(said, "ran");
  EXPECT_EQ(bound(spaced, row, "gap"), gap);
  EXPECT_DOUBLE_EQ(node(spaced, kids[1]).transform.e, 15);
  EXPECT_DOUBLE_EQ(node(spaced, kids[2]).transform.e, 30);
  auto [widened, said2] = run(apply, doc, {two_strokes}, {text_arg("t", "gap")});
  ASSERT_EQ(said2, "ran");
  for (const auto& s : *node(widened, two_strokes).strokes) EXPECT_EQ(s.width, 5);
  EXPECT_EQ(bound(widened, two_strokes, "stroke"), gap);

  // Radius: not clamped here.
  auto [rounded, said3] = run(apply, doc, {box}, {text_arg("t", "round")});
  ASSERT_EQ(said3, "ran");
  for (double r : node(rounded, box).kind.get<NodeKind::Rect>()->radii) EXPECT_EQ(r, -4);
  EXPECT_EQ(bound(rounded, box, "radius"), round);

  // Type: the text takes it, the rectangle beside it is left alone.
  auto [typed, said4] = run(apply, doc, {label, box}, {text_arg("t", "heading")});
  ASSERT_EQ(said4, "ran");
  const auto& text = node(typed, label).kind.get<NodeKind::Text>()->run;
  EXPECT_EQ(text.family.view(), "Serif");
  EXPECT_EQ(text.size, 40);
  EXPECT_EQ(bound(typed, label, "type"), type);
  EXPECT_EQ(node(typed, box), node(doc, box));

  const struct {
    std::vector<NodeId> selection;
    const char* token;
    const char* refusal;
  } refusals[] = {
      {{lone}, "gap", "a spacing token needs a group or a stroke"},
      {{label}, "round", "a radius token needs a rectangle"},
      {{box}, "heading", "a type token needs text"},
      {{box}, "shadow", "shadow cannot be used here"},
      {{box}, "nope", "no token named nope"},
      {{}, "gap", "nothing is selected"},
  };
  for (const auto& c : refusals) {
    EXPECT_EQ(run(apply, doc, c.selection, {text_arg("t", c.token)}).second, c.refusal) << c.token;
  }
  EXPECT_EQ(run(apply, doc, {box}, {}).second, "use which token?");
}

TEST(TokenCommands, ColourTokenReplacesFillsAndDetachClearsEveryBinding) {
  Document doc;
  const auto page = doc.pages[0].id;
  const NodeId group = add(doc, page, node_of(Tag::Group, "g"));
  model::Node graded = rect_node({0, 0, 10, 10}, "a");
  graded.paints = std::make_shared<const std::vector<model::paint::Paint>>(
      std::vector<model::paint::Paint>{model::paint::Paint::solid({0, 0, 1, 1}),
                                       model::paint::Paint::solid({0, 1, 0, 1})});
  const NodeId a = add(doc, group, std::move(graded));
  DesignToken brand = DesignToken::colour("brand", {1, 0, 0, 1});
  brand.mode_values.emplace(model::SharedText("dark"), TokenValue::colour({0.5, 0, 0, 1}));
  brand.mode_values.emplace(model::SharedText("dense"), TokenValue::number(3));
  const auto id = add_token(doc, brand);
  model::testing::must_apply(
      doc, Tx::make("Modes").with(TxOp::SetModes{doc.modes, model::SharedText("dark")}));

  auto [used, said] = run(apply, doc, {group}, {text_arg("t", "brand")});
  ASSERT_EQ(said, "ran");
  ASSERT_EQ(node(used, a).paints->size(), 1u);
  EXPECT_EQ(node(used, a).paints->front().token(), id);
  EXPECT_EQ(node(used, a).paints->front(),
            model::paint::Paint::solid({0.5, 0, 0, 1}).with_token(id));
  EXPECT_EQ(node(used, group), node(doc, group));

  Document dense = doc;
  model::testing::must_apply(
      dense, Tx::make("Modes").with(TxOp::SetModes{doc.modes, model::SharedText("dense")}));
  EXPECT_EQ(run(apply, dense, {a}, {text_arg("t", "BRAND")}).second, "BRAND cannot be used here");

  auto [detached, said2] = run(detach, used, {group}, {});
  ASSERT_EQ(said2, "ran");
  EXPECT_FALSE(node(detached, a).paints->front().token());
  EXPECT_EQ(node(detached, group), node(doc, group));
  EXPECT_EQ(run(detach, detached, {group}, {}).second, "nothing selected uses a token");
}

TEST(TokenCommands, NewAndRenameCompareNamesExactly) {
  Document doc;
  const auto brand = add_token(doc, DesignToken::colour("brand", {1, 0, 0, 1}));
  add_token(doc, DesignToken::colour("Other", {0, 0, 1, 1}));
  const value::CommandArg red{"v", {value::ArgValue::Colour{{value::Rgba{1, 0, 0, 1}}}}};
  const value::CommandArg from_brand{
      "v", {value::ArgValue::Colour{{value::ColourValue::TokenRef{"brand"}}}}};

  // A colour named by a token is copied, not referred to.
  auto [made, said] = run(make, doc, {}, {text_arg("n", "accent"), from_brand});
  ASSERT_EQ(said, "ran");
  ASSERT_EQ(made.tokens.size(), 3u);
  for (const auto& [tid, t] : made.tokens) {
    if (t->name.view() != "accent") continue;
    EXPECT_NE(tid, brand);
    EXPECT_EQ(*t->default_value.as_colour(), (model::paint::Rgba{1, 0, 0, 1}));
    EXPECT_TRUE(t->mode_values.empty());
  }
  EXPECT_EQ(run(make, doc, {}, {text_arg("n", "Brand"), red}).second, "ran");

  const struct {
    HandlerResult (*handler)(const CommandContext&, std::span<const value::CommandArg>);
    std::vector<value::CommandArg> args;
    const char* said;
  } cases[] = {
      {make, {text_arg("n", "brand"), red}, "brand already exists"},
      {make, {text_arg("n", "x")}, "give the token a colour"},
      {make, {red}, "name the token"},
      {make, {text_arg("n", "x"), {"v", {value::ArgValue::Colour{{value::ColourValue::TokenRef{"zz"}}}}}},
       "no token named zz"},
      {rename, {text_arg("t", "brand"), text_arg("n", "Other")}, "Other already exists"},
      {rename, {text_arg("t", "brand"), text_arg("n", "other")}, "ran"},
      {rename, {text_arg("t", "brand"), text_arg("n", "brand")}, "ran"},
      {rename, {text_arg("t", "nope"), text_arg("n", "x")}, "no token named nope"},
      {rename, {text_arg("n", "x")}, "rename which token?"},
      {rename, {text_arg("t", "brand")}, "rename it to what?"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.handler, doc, {}, c.args).second, c.said);

  auto [renamed, said2] = run(rename, doc, {}, {text_arg("t", "brand"), text_arg("n", "primary")});
  ASSERT_EQ(said2, "ran");
  EXPECT_EQ((*renamed.tokens.find(brand))->name.view(), "primary");
}

TEST(TokenCommands, ShowModeFoldsOnlyAsciiLetters) {
  Document doc;
  std::vector<std::string> names{"Light", "dark", "Dark", "été"};
  model::testing::must_apply(doc, Tx::make("Modes").with(TxOp::SetModes{
                                      [&] {
                                        persist::Vector<model::SharedText> v;
                                        for (const auto& n : names) v = v.push_back(model::SharedText(n));
                                        return v;
                                      }(),
                                      model::SharedText("Light")}));
  const struct {
    const char* typed;
    const char* current;  // null: refused
  } cases[] = {
      {"LIGHT", "Light"}, {"DARK", "dark"}, {"Dark", "dark"}, {"été", "été"}, {"ÉTÉ", nullptr},
      {"dar", nullptr},
  };
  for (const auto& c : cases) {
    auto [after, said] = run(show_mode, doc, {}, {text_arg("m", c.typed)});
    if (c.current == nullptr) {
      EXPECT_EQ(said, std::string("no mode named ") + c.typed);
      continue;
    }
    ASSERT_EQ(said, "ran") << c.typed;
    EXPECT_EQ(after.mode.view(), c.current);
    EXPECT_EQ(after.modes.size(), 4u);
  }
  EXPECT_EQ(run(show_mode, doc, {}, {}).second, "which mode?");
  EXPECT_EQ(run(show_mode, Document{}, {}, {text_arg("m", "dark")}).second, "no mode named dark");
}

}  // namespace
}  // namespace commands::cmds::token
