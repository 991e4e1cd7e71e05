#include "commands/cmds/text_styles.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "commands/test_support.hpp"
#include "model/equality.hpp"
#include "model/node.hpp"
#include "model/rich_text.hpp"
#include "model/styles/text_styles.hpp"
#include "model/tx/apply.hpp"

namespace commands::cmds::text {
namespace {

using namespace commands::testing;
using model::NamedStyle;
using model::NodeKind;
using model::StyleKind;
using model::TextStyleId;
using model::rich::TextRun;
using model::tx::Tx;
using model::tx::TxOp;

model::Node text_node_of(std::string_view s, double size = 24.0) {
  TextRun run = TextRun::make(s);
  run.size = size;
  return node_of(NodeKind(NodeKind::Text{std::move(run)}), "t");
}

const TextRun& run_of(const Document& doc, NodeId id) {
  return doc.node(id)->node->kind.get<NodeKind::Text>()->run;
}

NamedStyle style_of(std::string_view name, StyleKind kind, double size) {
  NamedStyle s = NamedStyle::make(name, size);
  s.kind = kind;
  return s;
}

TextStyleId add_style(Document& doc, const NamedStyle& style) {
  model::testing::must_apply(doc, Tx::make("Style").with(TxOp::SetTextStyle{
                                      style.id.value, std::make_shared<const NamedStyle>(style)}));
  return style.id;
}

// Links the whole of a text to a style, as an earlier edit would have.
void link(Document& doc, NodeId id, const NamedStyle& style) {
  TextRun run = run_of(doc, id);
  model::text_ops::apply_named_style(run, std::nullopt, style);
  Tx tx = Tx::make("Link");
  push_text_content(tx, doc, id, std::move(run));
  model::testing::must_apply(doc, tx);
}

// Applies the edit as one step and checks that its inverse gives the very
// document back; returns the edited document.
Document one_step(const Document& doc, const std::optional<Tx>& tx) {
  EXPECT_TRUE(tx.has_value());
  if (!tx) return doc;
  auto applied = model::tx::apply(doc, *tx);
  EXPECT_TRUE(applied.has_value());
  if (!applied) return doc;
  auto undone = model::tx::apply(applied->document, applied->inverse);
  EXPECT_TRUE(undone.has_value());
  if (undone) {
    EXPECT_TRUE(model::content_equal(undone->document, doc)) << tx->label.view();
  }
  return applied->document;
}

TEST(TextStyles, NewStylesTakeTheFirstFreeNumberAmongBothKinds) {
  const struct {
    const char* what;
    std::vector<std::pair<const char*, StyleKind>> existing;
    StyleKind kind;
    const char* want;
  } cases[] = {
      {"none yet", {}, StyleKind::Character, "Character Style 1"},
      {"a gap", {{"Character Style 1", StyleKind::Character}, {"Character Style 3", StyleKind::Character}},
       StyleKind::Character, "Character Style 2"},
      {"the other kind's names do not count",
       {{"Paragraph Style 1", StyleKind::Paragraph}}, StyleKind::Character, "Character Style 1"},
      {"a name is taken whatever kind holds it",
       {{"Paragraph Style 1", StyleKind::Character}, {"Paragraph Style 2", StyleKind::Paragraph}},
       StyleKind::Paragraph, "Paragraph Style 3"},
      {"exact names only", {{"character style 1", StyleKind::Character}, {"Character Style 1 ", StyleKind::Character}},
       StyleKind::Character, "Character Style 1"},
  };
  for (const auto& c : cases) {
    Document doc;
    for (const auto& [name, kind] : c.existing) add_style(doc, style_of(name, kind, 12));
    const auto [tx, id] = new_style(doc, new_text_target({}), c.kind, std::nullopt);
    const Document after = one_step(doc, tx);
    const auto made = after.text_style(id);
    ASSERT_NE(made, nullptr) << c.what;
    EXPECT_EQ(made->name.view(), c.want) << c.what;
    EXPECT_EQ(made->kind, c.kind) << c.what;
    EXPECT_EQ(tx.label.view(),
              c.kind == StyleKind::Paragraph ? "New Paragraph Style" : "New Character Style");
  }
}

TEST(TextStyles, NewStyleCapturesTheSampleAndLinksTheUnlockedTargets) {
  Document doc;
  const auto page = doc.pages[0].id;
  model::Node bold = text_node_of("Heading", 30);
  bold.kind.get_mut<NodeKind::Text>()->run.style = model::SharedText("Bold");
  const NodeId sample = add(doc, page, std::move(bold));
  const NodeId other = add(doc, page, text_node_of("Body"));
  model::Node shut = node_of(NodeKind::Tag::Group, "locked");
  shut.locked = true;
  const NodeId group = add(doc, page, std::move(shut));
  const NodeId under_lock = add(doc, group, text_node_of("Kept"));

  const auto [tx, id] =
      new_style(doc, new_text_target({sample, other, group}), StyleKind::Character, "Title");
  const Document after = one_step(doc, tx);
  const auto made = after.text_style(id);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->name.view(), "Title");
  EXPECT_EQ(made->size, 30);
  EXPECT_EQ(made->style.view(), "Bold");
  EXPECT_EQ(made->family.view(), "Sans Serif");
  ASSERT_TRUE(tx.ops[0].get<TxOp::SetTextStyle>());
  EXPECT_EQ(tx.ops.size(), 3u);  // the style, then the two unlocked texts
  // Both unlocked texts follow the style; the sample looks as it did.
  EXPECT_EQ(run_of(after, sample).char_format_at(0).character_style, id);
  EXPECT_EQ(run_of(after, sample).char_format_at(0).size, 30);
  EXPECT_EQ(run_of(after, sample).char_format_at(0).style.view(), "Bold");
  EXPECT_EQ(run_of(after, other).char_format_at(0).character_style, id);
  EXPECT_EQ(run_of(after, other).char_format_at(0).size, 30);
  EXPECT_EQ(run_of(after, under_lock), run_of(doc, under_lock));

  // Without a sample the defaults are captured.
  const auto [empty, plain] = new_style(doc, new_text_target({}), StyleKind::Paragraph, std::nullopt);
  const Document with_plain = one_step(doc, empty);
  EXPECT_EQ(with_plain.text_style(plain)->size, 24);
  EXPECT_EQ(with_plain.text_style(plain)->style.view(), "Regular");
  EXPECT_EQ(empty.ops.size(), 1u);
}

TEST(TextStyles, ApplyDetachAndClearReachOnlyTheEditedRange) {
  Document doc;
  const auto page = doc.pages[0].id;
  const NamedStyle quote = style_of("Quote", StyleKind::Character, 12);
  add_style(doc, quote);
  const NodeId t = add(doc, page, text_node_of("Hello world"));
  const TextTarget world = with_text_range(new_text_target({t}), t, 11, 6);

  EXPECT_FALSE(apply_style(doc, world, TextStyleId{999999}));
  const auto applied_tx = apply_style(doc, world, quote.id);
  ASSERT_TRUE(applied_tx);
  EXPECT_EQ(applied_tx->label.view(), "Apply Style");
  const Document styled = one_step(doc, applied_tx);
  EXPECT_EQ(run_of(styled, t).char_format_at(0).character_style, std::nullopt);
  EXPECT_EQ(run_of(styled, t).char_format_at(0).size, 24);
  EXPECT_EQ(run_of(styled, t).char_format_at(6).character_style, quote.id);
  EXPECT_EQ(run_of(styled, t).char_format_at(6).size, 12);
  EXPECT_FALSE(apply_style(styled, world, quote.id));  // already so

  // Enlarge "world", then clear: back to the style's size.
  const Document bigger = one_step(styled, step_text_property(styled, world, TextStep::FontSize, 8));
  EXPECT_EQ(run_of(bigger, t).char_format_at(6).size, 20);
  EXPECT_EQ(style_in_force(bigger, world, StyleKind::Character),
            (StyleInForce{quote.id, true}));
  EXPECT_FALSE(clear_overrides(styled, world, StyleKind::Character));  // nothing overridden
  const auto cleared_tx = clear_overrides(bigger, world, StyleKind::Character);
  ASSERT_TRUE(cleared_tx);
  EXPECT_EQ(cleared_tx->label.view(), "Clear Overrides");
  const Document cleared = one_step(bigger, cleared_tx);
  EXPECT_EQ(run_of(cleared, t).char_format_at(6).size, 12);
  EXPECT_EQ(style_in_force(cleared, world, StyleKind::Character),
            (StyleInForce{quote.id, false}));

  // Detaching keeps the look and drops the link.
  EXPECT_FALSE(detach_style(doc, world, StyleKind::Character));
  const auto detached_tx = detach_style(bigger, world, StyleKind::Character);
  ASSERT_TRUE(detached_tx);
  EXPECT_EQ(detached_tx->label.view(), "Detach Style");
  const Document detached = one_step(bigger, detached_tx);
  EXPECT_EQ(run_of(detached, t).char_format_at(6).character_style, std::nullopt);
  EXPECT_EQ(run_of(detached, t).char_format_at(6).size, 20);
  EXPECT_FALSE(detach_style(bigger, world, StyleKind::Paragraph));  // no paragraph link
}

TEST(TextStyles, StyleInForceNeedsOneExistingStyleOverEveryRecord) {
  Document doc;
  const auto page = doc.pages[0].id;
  const NamedStyle body = style_of("Body", StyleKind::Paragraph, 14);
  const NamedStyle head = style_of("Head", StyleKind::Paragraph, 30);
  add_style(doc, body);
  add_style(doc, head);
  const NamedStyle gone = style_of("Gone", StyleKind::Paragraph, 9);  // never added
  const NodeId a = add(doc, page, text_node_of("a"));
  const NodeId b = add(doc, page, text_node_of("b"));
  const NodeId c = add(doc, page, text_node_of("c"));
  const NodeId d = add(doc, page, text_node_of("d"));
  const NodeId plain = add(doc, page, text_node_of("plain"));
  const NodeId lost = add(doc, page, text_node_of("lost"));
  link(doc, a, body);
  link(doc, b, head);
  link(doc, c, body);
  link(doc, d, body);
  link(doc, lost, gone);
  model::testing::must_apply(doc, *step_text_property(doc, new_text_target({d}), TextStep::FontSize, 1));

  const struct {
    const char* what;
    std::vector<NodeId> nodes;
    StyleKind kind;
    std::optional<StyleInForce> want;
  } cases[] = {
      {"one style throughout", {a, c}, StyleKind::Paragraph, StyleInForce{body.id, false}},
      {"a size off the style", {a, d}, StyleKind::Paragraph, StyleInForce{body.id, true}},
      {"two styles", {a, b}, StyleKind::Paragraph, std::nullopt},
      {"one text without a link", {a, plain}, StyleKind::Paragraph, std::nullopt},
      {"the other kind", {a}, StyleKind::Character, std::nullopt},
      {"a style no longer in the document", {lost}, StyleKind::Paragraph, std::nullopt},
      {"no text", {}, StyleKind::Paragraph, std::nullopt},
  };
  for (const auto& c2 : cases) {
    EXPECT_EQ(style_in_force(doc, new_text_target(c2.nodes), c2.kind), c2.want) << c2.what;
  }

  // Equal records are listed once, in order of first appearance.
  const auto records = styles_in_targets(doc, new_text_target({a, b, c, a}));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].para.paragraph_style, body.id);
  EXPECT_EQ(records[1].para.paragraph_style, head.id);
}

TEST(TextStyles, RedefiningCarriesTheStyleIntoEveryUnlockedTextThatFollowsIt) {
  // One document: the sample, another user on a second page, a user with
  // its own face, a locked user, and a text of another style.
  Document base;
  const NamedStyle body = style_of("Body", StyleKind::Character, 12);
  const NamedStyle other = style_of("Other", StyleKind::Character, 16);
  add_style(base, body);
  add_style(base, other);
  const NodeId sample = add(base, base.pages[0].id, text_node_of("sample"));
  const NodeId far = add(base, add_page(base, "Second"), text_node_of("far"));
  const NodeId faced = add(base, base.pages[0].id, text_node_of("faced"));
  model::Node shut = node_of(NodeKind::Tag::Group, "locked");
  shut.locked = true;
  const NodeId group = add(base, base.pages[0].id, std::move(shut));
  const NodeId locked = add(base, group, text_node_of("locked"));
  const NodeId stranger = add(base, base.pages[0].id, text_node_of("stranger"));
  for (const NodeId id : {sample, far, faced, locked}) link(base, id, body);
  link(base, stranger, other);
  model::testing::must_apply(
      base, *apply_text_format(base, new_text_target({faced}), "Face",
                               [](TextRun& r) { r.style = model::SharedText("Italic"); }));

  const struct {
    const char* what;
    std::function<void(Document&)> prepare;  // edits the sample
    std::optional<TextStyleId> style;
    std::vector<NodeId> target;
    bool edits;
    double size;       // the redefined style's
    std::size_t ops;   // the style, then one per changed text
  } cases[] = {
      {"same settings", [](Document&) {}, body.id, {sample}, false, 12, 0},
      {"no text in the target", [](Document&) {}, body.id, {}, false, 12, 0},
      {"unknown style", [](Document&) {}, TextStyleId{999999}, {sample}, false, 12, 0},
      {"a larger size",
       [&](Document& d) {
         model::testing::must_apply(
             d, *step_text_property(d, new_text_target({sample}), TextStep::FontSize, 6));
       },
       body.id, {sample}, true, 18, 3},
      {"from a text of another style", [](Document&) {}, body.id, {stranger}, true, 16, 4},
  };
  for (const auto& c : cases) {
    Document doc = base;
    c.prepare(doc);
    const auto tx = redefine_style(doc, new_text_target(c.target), *c.style);
    ASSERT_EQ(tx.has_value(), c.edits) << c.what;
    if (!tx) continue;
    EXPECT_EQ(tx->label.view(), "Redefine Style");
    EXPECT_EQ(tx->ops.size(), c.ops) << c.what;
    const Document after = one_step(doc, tx);
    EXPECT_EQ(after.text_style(body.id)->size, c.size) << c.what;
    EXPECT_EQ(after.text_style(body.id)->name.view(), "Body");
    for (const NodeId id : {sample, far, faced}) {
      EXPECT_EQ(run_of(after, id).char_format_at(0).size, c.size) << c.what;
    }
    EXPECT_EQ(run_of(after, faced).char_format_at(0).style.view(), "Italic");  // its own face
    EXPECT_EQ(run_of(after, locked), run_of(doc, locked)) << c.what;
    EXPECT_EQ(run_of(after, stranger), run_of(doc, stranger)) << c.what;
  }
}

}  // namespace
}  // namespace commands::cmds::text
