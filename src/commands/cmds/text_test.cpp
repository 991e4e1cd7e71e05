#include "commands/cmds/text.hpp"

#include <gtest/gtest.h>

#include "commands/frame.hpp"
#include "commands/test_support.hpp"
#include "model/node.hpp"
#include "model/rich_text.hpp"
#include "model/tx/apply.hpp"

namespace commands::cmds::text {
namespace {

using namespace commands::testing;
using model::NodeKind;
using model::rich::TextRun;
using Tag = NodeKind::Tag;

model::Node text_of(std::string_view s, std::string_view name = "t") {
  return node_of(NodeKind(NodeKind::Text{TextRun::make(s)}), name);
}

const TextRun& run_of(const Document& doc, NodeId id) {
  return doc.node(id)->node->kind.get<NodeKind::Text>()->run;
}

Document applied(const Document& doc, const std::optional<model::tx::Tx>& tx) {
  EXPECT_TRUE(tx.has_value());
  if (!tx) return doc;
  auto r = model::tx::apply(doc, *tx);
  EXPECT_TRUE(r.has_value());
  return r ? r->document : doc;
}

TEST(TextCommands, FacesToggleToTheFourPlainNames) {
  const struct {
    const char* face;
    FaceFlag flag;
    const char* want;
  } cases[] = {
      {"Regular", FaceFlag::Bold, "Bold"},
      {"Bold", FaceFlag::Bold, "Regular"},
      {"Bold", FaceFlag::Italic, "Bold Italic"},
      {"Bold Italic", FaceFlag::Bold, "Italic"},
      {"Oblique", FaceFlag::Bold, "Bold Italic"},
      {"Bold Oblique", FaceFlag::Italic, "Bold"},
      {"SemiBold Condensed", FaceFlag::Bold, "Regular"},
      {"Light", FaceFlag::Bold, "Bold"},
      {"ITALIC", FaceFlag::Italic, "Regular"},
  };
  for (const auto& c : cases) EXPECT_EQ(toggle_face(c.face, c.flag), c.want) << c.face;
}

TEST(TextCommands, StepsRoundTrackingAndHoldTheirLimits) {
  struct Case {
    const char* what;
    double start_tracking;
    std::vector<std::pair<TextStep, double>> steps;
    double size, tracking, baseline;
    std::optional<double> leading;
  };
  const Case cases[] = {
      {"tracking to thousandths", 0.0003, {{TextStep::Tracking, 0.0004}}, 24, 0.001, 0, {}},
      {"tracking step", 0, {{TextStep::Tracking, -20}, {TextStep::Tracking, 5}}, 24, -15, 0, {}},
      {"leading from 1.2 times the size", 0, {{TextStep::Leading, 2}}, 24, 0, 0, 24 * 1.2 + 2},
      {"leading kept at 0", 0, {{TextStep::Leading, -100}}, 24, 0, 0, 0.0},
      {"leading from the set value", 0, {{TextStep::Leading, 2}, {TextStep::Leading, 3}}, 24, 0, 0, 24 * 1.2 + 5},
      {"size kept at 0.1", 0, {{TextStep::FontSize, -50}}, 0.1, 0, 0, {}},
      {"size step", 0, {{TextStep::FontSize, 2}}, 26, 0, 0, {}},
      {"baseline adds", 0, {{TextStep::BaselineShift, 3}, {TextStep::BaselineShift, -1}}, 24, 0, 2, {}},
  };
  for (const Case& c : cases) {
    Document doc;
    model::Node n = text_of("Hello");
    n.kind.get_mut<NodeKind::Text>()->run.tracking = c.start_tracking;
    const NodeId t = add(doc, doc.pages[0].id, std::move(n));
    for (const auto& [step, delta] : c.steps) {
      doc = applied(doc, step_text_property(doc, new_text_target({t}), step, delta));
    }
    const TextRun& run = run_of(doc, t);
    EXPECT_DOUBLE_EQ(run.size, c.size) << c.what;
    EXPECT_DOUBLE_EQ(run.tracking, c.tracking) << c.what;
    EXPECT_DOUBLE_EQ(run.base_char_format().baseline_shift, c.baseline) << c.what;
    const auto leading = run.base_para_format().leading;
    EXPECT_EQ(leading.has_value(), c.leading.has_value()) << c.what;
    if (leading && c.leading) {
      EXPECT_DOUBLE_EQ(*leading, *c.leading) << c.what;
    }
  }
}

TEST(TextCommands, FormatReachesUnlockedTextAndOnlyTheEditedRange) {
  Document doc;
  const auto page = doc.pages[0].id;
  const NodeId group = add(doc, page, node_of(Tag::Group, "g"));
  const NodeId inside = add(doc, group, text_of("Inside"));
  model::Node locked_group = node_of(Tag::Group, "locked");
  locked_group.locked = true;
  const NodeId shut = add(doc, page, std::move(locked_group));
  const NodeId under_lock = add(doc, shut, text_of("Under"));
  const NodeId edited = add(doc, page, text_of("Hello world"));

  auto tx = apply_text_format(doc, new_text_target({group, shut, inside}), "Bold",
                              [](TextRun& r) { r.style = model::SharedText("Bold"); });
  ASSERT_TRUE(tx);
  EXPECT_EQ(tx->ops.size(), 1u);  // the text reached twice is changed once
  Document after = applied(doc, tx);
  EXPECT_EQ(run_of(after, inside).style.view(), "Bold");
  EXPECT_EQ(run_of(after, under_lock), run_of(doc, under_lock));
  EXPECT_FALSE(apply_text_format(doc, new_text_target({shut}), "Bold",
                                 [](TextRun& r) { r.style = model::SharedText("Bold"); }));

  // Caret first: only "world" changes.
  const TextTarget ranged = with_text_range(new_text_target({edited}), edited, 11, 6);
  after = applied(doc, step_text_property(doc, ranged, TextStep::FontSize, 6));
  EXPECT_EQ(run_of(after, edited).char_format_at(0).size, 24);
  EXPECT_EQ(run_of(after, edited).char_format_at(6).size, 30);

  // Nothing to change gives nothing: the refusal of the commands.
  Document left = doc;
  EXPECT_EQ(message(align_left(context(left, {edited}), {}).error()), "select type first");
  const auto r = align_right(context(left, {edited}), {});
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<CommandOutcome::Edit>(r->outcome).tx.label.view(), "Align Right");
}

TEST(TextCommands, RangesSnapToWholeCharacters) {
  Document doc;
  // "a", e + combining acute (3 bytes), a four-byte emoji, "b".
  const std::string s = "a" "e\xCC\x81" "\xF0\x9F\x98\x80" "b";
  const NodeId t = add(doc, doc.pages[0].id, text_of(s));
  const NodeId other = add(doc, doc.pages[0].id, text_of("x"));
  const NodeId box = add(doc, doc.pages[0].id, node_of(Tag::Group, "g"));
  using Range = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
  const struct {
    std::uint64_t first, second;
    Range want;
  } cases[] = {
      {0, 1, Range{{0, 1}}},
      {2, 1, Range{{1, 4}}},      // inside the combining sequence, caret first
      {5, 6, Range{{4, 8}}},      // inside the emoji
      {2, 6, Range{{1, 8}}},
      {3, 3, Range{}},            // a caret
      {5, 100, Range{{4, 9}}},    // past the end
      {50, 100, Range{}},         // wholly past the end
  };
  for (const auto& c : cases) {
    const TextTarget target = with_text_range(new_text_target({t}), t, c.first, c.second);
    EXPECT_EQ(text_range_in(target, doc, t), c.want) << c.first << " " << c.second;
  }
  const TextTarget target = with_text_range(new_text_target({t, other}), t, 0, 2);
  EXPECT_EQ(target.nodes.size(), 2u);
  EXPECT_FALSE(text_range_in(target, doc, other));
  EXPECT_EQ(with_text_range(new_text_target({other}), box, 0, 1).nodes, std::vector<NodeId>{box});
  EXPECT_FALSE(text_range_in(with_text_range(new_text_target({}), box, 0, 1), doc, box));

  // Formatting inside the emoji takes the whole emoji.
  const Document after = applied(
      doc, step_text_property(doc, with_text_range(new_text_target({t}), t, 5, 6),
                              TextStep::FontSize, 6));
  EXPECT_EQ(run_of(after, t).char_format_at(4).size, 30);
  EXPECT_EQ(run_of(after, t).char_format_at(1).size, 24);
  EXPECT_EQ(run_of(after, t).char_format_at(8).size, 24);
}

TEST(TextCommands, ThreadsAreWalkedOnceAndUnlinked) {
  Document doc;
  const auto page = doc.pages[0].id;
  const NodeId a = add(doc, page, text_of("a", "a"));
  const NodeId b = add(doc, page, text_of("b", "b"));
  const NodeId c = add(doc, page, text_of("c", "c"));
  const auto link = [&](NodeId from, NodeId to) {
    TextRun run = run_of(doc, from);
    run.rich_mut().thread_next = doc.uuid_of(to);
    model::Node n = *doc.node(from)->node;
    n.kind = NodeKind::Text{run};
    model::testing::must_apply(doc, model::tx::Tx::make("Link").with(model::tx::TxOp::SetNode{
                                        std::make_shared<const model::Node>(n), from}));
  };
  link(a, b);
  link(b, c);
  EXPECT_EQ(thread_chain(doc, c), (std::vector<NodeId>{a, b, c}));
  EXPECT_FALSE(unthread(doc, c));  // the last frame links nowhere
  link(c, a);                      // a loop
  const auto chain = thread_chain(doc, b);
  EXPECT_EQ(chain.size(), 3u);

  const auto r = remove_threading(context(doc, {b, c}), {});
  ASSERT_TRUE(r);
  const auto& tx = std::get<CommandOutcome::Edit>(r->outcome).tx;
  const Document after = applied(doc, tx);
  for (NodeId id : {a, b, c}) EXPECT_FALSE(run_of(after, id).rich->thread_next);
  EXPECT_EQ(message(remove_threading(context(after, {a}), {}).error()), "select threaded type");
  EXPECT_EQ(message(flip_on_path(context(after, {a}), {}).error()), "select type on a path");

  // Type on a path flips, locked or not, and back.
  TextRun on_path = run_of(after, a);
  on_path.rich_mut().on_path = std::make_shared<const model::rich::TextPath>();
  model::Node n = *after.node(a)->node;
  n.kind = NodeKind::Text{on_path};
  n.locked = true;
  Document curved = after;
  model::testing::must_apply(curved, model::tx::Tx::make("Path").with(model::tx::TxOp::SetNode{
                                         std::make_shared<const model::Node>(n), a}));
  for (const bool want : {true, false}) {
    const auto flipped = flip_on_path(context(curved, {a, b}), {});
    ASSERT_TRUE(flipped);
    const auto& flip_tx = std::get<CommandOutcome::Edit>(flipped->outcome).tx;
    EXPECT_EQ(flip_tx.ops.size(), 1u);
    curved = applied(curved, flip_tx);
    EXPECT_EQ(run_of(curved, a).rich->on_path->flipped, want);
  }
}

TEST(TextCommands, FontFamiliesInUseEachOnce) {
  Document doc;
  const auto page = doc.pages[0].id;
  model::Node serif = text_of("ab", "s");
  serif.kind.get_mut<NodeKind::Text>()->run.family = model::SharedText("Serif");
  const NodeId a = add(doc, page, std::move(serif));
  const NodeId b = add(doc, page, text_of("cd", "sans"));
  const NodeId c = add(doc, page, text_of("ef", "sans2"));
  const NodeId g = add(doc, page, node_of(Tag::Group, "g"));
  const auto names = [](const std::vector<model::SharedText>& v) {
    std::vector<std::string> out;
    for (const auto& s : v) out.emplace_back(s.view());
    return out;
  };
  EXPECT_EQ(names(font_families_in(doc, std::nullopt)), (std::vector<std::string>{"Serif", "Sans Serif"}));
  const std::vector<NodeId> some{c, g, a, b};
  EXPECT_EQ(names(font_families_in(doc, std::span<const NodeId>(some))),
            (std::vector<std::string>{"Sans Serif", "Serif"}));
  EXPECT_EQ(names(document_font_families(doc, [](std::string_view f) { return f != "Serif"; })),
            (std::vector<std::string>{"Sans Serif"}));
}

}  // namespace
}  // namespace commands::cmds::text
