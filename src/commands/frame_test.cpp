#include "commands/frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/uuid.hpp"
#include "commands/geometry.hpp"
#include "commands/registry.hpp"
#include "commands/test_support.hpp"

namespace commands {
namespace {

using namespace commands::testing;
using Tag = model::NodeKind::Tag;
using value::ArgValue;
using value::CommandArg;

std::string error_text(const auto& result) {
  return result.has_value() ? "ok" : message(result.error());
}

TEST(CommandFrame, EnvironmentDefaultsAndModeBits) {
  const CommandEnv env = CommandEnv::make(PageId(7));
  EXPECT_EQ(env.page, PageId(7));
  EXPECT_EQ(env.mode, AppMode::Design);
  EXPECT_EQ(env.length_scale, 1.0);
  EXPECT_EQ(env.nudge, 1.0);
  EXPECT_FALSE(env.owner);
  EXPECT_FALSE(env.browser_view);
  EXPECT_EQ(env.draw.shape, "rect");
  EXPECT_EQ(env.draw.size, 12.0);
  EXPECT_EQ(env.draw.smoothing, 40.0);
  EXPECT_EQ(env.draw.colour, (value::Rgba{0.11f, 0.11f, 0.12f, 1.0f}));
  EXPECT_TRUE(env.player.loop);
  EXPECT_TRUE(env.player.auto_key);
  EXPECT_TRUE(env.player.motion_paths_shown);
  EXPECT_FALSE(env.player.onion_skin);
  EXPECT_EQ(env.player.speed, 1.0);

  EXPECT_EQ(mode_bit(AppMode::Draw, false), 4);
  EXPECT_EQ(mode_bit(AppMode::Design, false), 1);
  EXPECT_EQ(mode_bit(AppMode::Design, true), 2);
  EXPECT_EQ(mode_bit(AppMode::Motion, true), 8);
  EXPECT_EQ(mode_bit(AppMode::Optimize, false), 16);
}

TEST(CommandFrame, NeedsCountSelectedNodesThatExist) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId rect = add(doc, page, node_of(Tag::Rect));
  const NodeId frame = add(doc, page, node_of(Tag::Frame));
  const NodeId text = add(doc, page, node_of(Tag::Text));
  const NodeId instance = add(doc, page, node_of(Tag::Instance));
  const NodeId layer = add(doc, page, node_of(Tag::PaintLayer));
  const NodeId gone(999999999);

  struct Case {
    std::vector<NodeId> selection;
    CommandNeeds needs;
    bool browser_view;
    bool met;
  };
  const Case cases[] = {
      {{}, CommandNeeds::Nothing, false, true},
      {{gone, gone}, CommandNeeds::Selection, false, false},
      {{gone, gone}, CommandNeeds::Several, false, false},
      {{rect}, CommandNeeds::Selection, false, true},
      {{rect}, CommandNeeds::Several, false, false},
      // One object named twice is one object.
      {{rect, rect}, CommandNeeds::Several, false, false},
      {{rect, text}, CommandNeeds::Several, false, true},
      {{rect, gone}, CommandNeeds::Several, false, false},
      {{rect}, CommandNeeds::Group, false, false},
      {{rect, frame}, CommandNeeds::Group, false, true},
      {{layer}, CommandNeeds::Group, false, true},
      {{instance}, CommandNeeds::Group, false, true},
      {{rect, text}, CommandNeeds::TextSelection, false, true},
      {{rect}, CommandNeeds::TextSelection, false, false},
      {{instance}, CommandNeeds::Instance, false, true},
      {{frame}, CommandNeeds::Instance, false, false},
      {{}, CommandNeeds::BrowserView, true, false},
      {{rect}, CommandNeeds::BrowserView, false, false},
      {{rect}, CommandNeeds::BrowserView, true, true},
      {{rect}, CommandNeeds::TwoPages, false, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    CommandContext ctx = context(doc, cases[i].selection);
    ctx.browser_view = cases[i].browser_view;
    EXPECT_EQ(needs_met(ctx, cases[i].needs), cases[i].met) << "case " << i;
  }
  Document two;
  add_page(two, "Second");
  EXPECT_TRUE(needs_met(context(two), CommandNeeds::TwoPages));
}

TEST(CommandFrame, BeginEditCarriesLabelAndOwner) {
  Document doc;
  CommandContext ctx = context(doc);
  EXPECT_EQ(begin_edit(ctx, "Group").label, "Group");
  EXPECT_FALSE(begin_edit(ctx, "Group").owner);
  ctx.owner = model::SharedText("agent");
  const auto tx = begin_edit(ctx, "Move");
  EXPECT_TRUE(tx.ops.empty());
  ASSERT_TRUE(tx.owner);
  EXPECT_EQ(*tx.owner, "agent");
}

TEST(CommandFrame, ErrorTexts) {
  EXPECT_EQ(message(CommandError{CommandError::NoObject{"footer"}}), "no object named footer");
  EXPECT_EQ(message(CommandError{CommandError::Ambiguous{"log", 2}}), "2 objects match log");
  EXPECT_EQ(message(CommandError{CommandError::NoToken{"brand"}}), "no token named brand");
  EXPECT_EQ(message(CommandError{CommandError::NoMode{"dark"}}), "no mode named dark");
  EXPECT_EQ(message(CommandError::message("nothing is selected")), "nothing is selected");
  EXPECT_EQ(message(CommandError{CommandError::NotBuiltIn{"vectorize"}}),
            "vectorize is not built into the local engine");
  // A transaction that could not apply is a sentence naming no internal id.
  EXPECT_EQ(message(CommandError{CommandError::TxFailed{model::TxError::LastPage{}}}),
            "The change could not be made: the last page cannot be removed.");
  EXPECT_EQ(message(CommandError{CommandError::TxFailed{model::TxError::NoSuchNode{NodeId(5)}}}),
            "The change could not be made: an object it needs is no longer there.");
}

TEST(CommandFrame, ASelectionNamingAnObjectTwiceHoldsItOnce) {
  CommandEnv env = CommandEnv::make(PageId(1));
  env.selection = {NodeId(3), NodeId(1), NodeId(3), NodeId(2), NodeId(1)};
  const CommandContext ctx(env, Document());
  EXPECT_EQ(ctx.selection, (std::vector<NodeId>{NodeId(3), NodeId(1), NodeId(2)}));
}

// Nodes named Logo, logo mark and Header on the current page, and Footer
// on a second page.
struct Named {
  Document doc;
  NodeId logo, mark, header, footer;
  Named() {
    const PageId page = doc.pages[0].id;
    logo = add(doc, page, node_of(Tag::Rect, "Logo"));
    const NodeId group = add(doc, page, node_of(Tag::Group, "Group"));
    mark = add(doc, group, node_of(Tag::Rect, "logo mark"));
    header = add(doc, page, node_of(Tag::Text, "Header"));
    footer = add(doc, add_page(doc, "Two"), node_of(Tag::Rect, "Footer"));
  }
};

TEST(ResolveNodeRef, NamesEqualThenPrefixThenContained) {
  const Named n;
  const CommandContext ctx = context(n.doc);
  EXPECT_EQ(cmds::resolve_node_ref(ctx, "logo"), n.logo);
  EXPECT_EQ(cmds::resolve_node_ref(ctx, "LOGO"), n.logo);
  EXPECT_EQ(cmds::resolve_node_ref(ctx, "head"), n.header);
  EXPECT_EQ(cmds::resolve_node_ref(ctx, "eade"), n.header);
  EXPECT_EQ(cmds::resolve_node_ref(ctx, "logo m"), n.mark);
  EXPECT_EQ(error_text(cmds::resolve_node_ref(ctx, "log")), "2 objects match log");
  EXPECT_EQ(error_text(cmds::resolve_node_ref(ctx, "LoG")), "2 objects match LoG");
  EXPECT_EQ(error_text(cmds::resolve_node_ref(ctx, "footer")), "no object named footer");
  // An empty name is in every name: it names nothing.
  EXPECT_EQ(error_text(cmds::resolve_node_ref(ctx, "")), "name the object");
}

TEST(ResolveNodeRef, UuidsInFourFormsOnAnyPage) {
  const Named n;
  const CommandContext ctx = context(n.doc);
  const std::string canonical = base::to_string(*n.doc.uuid_of(n.footer));
  std::string simple;
  for (char c : canonical) {
    if (c != '-') simple.push_back(c);
  }
  std::string upper = canonical;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  for (const std::string& text : {canonical, simple, "{" + canonical + "}", "urn:uuid:" + canonical,
                                  upper, "URN:UUID:" + upper}) {
    EXPECT_EQ(cmds::resolve_node_ref(ctx, text), n.footer) << text;
  }
  for (const std::string& text : {canonical.substr(1), "{" + canonical, "urn:uuid:" + simple,
                                  simple + "0", "(" + canonical + ")"}) {
    EXPECT_FALSE(cmds::resolve_node_ref(ctx, text).has_value()) << text;
  }
  // A uuid of no node falls back to names.
  EXPECT_EQ(error_text(cmds::resolve_node_ref(ctx, base::to_string(base::uuid_v4())))
                .starts_with("no object named "),
            true);
}

TEST(TargetNodes, NodeArgumentThenSelection) {
  const Named n;
  const NodeId gone(999999999);
  CommandContext ctx = context(n.doc, {n.header, n.logo, n.header, gone});
  const std::vector<CommandArg> none;
  // The repeated id is one target, in its first place.
  EXPECT_EQ(cmds::target_nodes(ctx, none), (std::vector<NodeId>{n.header, n.logo}));

  const std::vector<CommandArg> named{{"node", ArgValue{ArgValue::Node{"logo mark"}}}};
  EXPECT_EQ(cmds::target_nodes(ctx, named), (std::vector<NodeId>{n.mark}));
  const std::vector<CommandArg> missing{{"node", ArgValue{ArgValue::Node{"footer"}}}};
  EXPECT_EQ(error_text(cmds::target_nodes(ctx, missing)), "no object named footer");
  const std::vector<CommandArg> textless{{"node", ArgValue{ArgValue::Number{1, {}}}}};
  EXPECT_EQ(cmds::target_nodes(ctx, textless), (std::vector<NodeId>{n.header, n.logo}));
  const std::vector<CommandArg> other{{"n", ArgValue{ArgValue::Node{"footer"}}}};
  EXPECT_EQ(cmds::target_nodes(ctx, other).value().size(), 2u);

  ctx.selection = {gone};
  EXPECT_EQ(error_text(cmds::target_nodes(ctx, none)), "nothing is selected");
}

// The order top_level_in_order must give, from numbering every page.
std::vector<NodeId> by_full_numbering(const Document& doc, std::span<const NodeId> ids) {
  std::vector<std::pair<NodeId, std::optional<std::size_t>>> kept;
  for (NodeId id : ids) {
    bool below = false;
    for (NodeId other : ids) {
      if (other != id && doc.is_ancestor_or_self(other, id)) below = true;
    }
    if (below) continue;
    std::optional<std::size_t> pos;
    for (const model::Page& page : doc.pages) {
      const auto order = descendant_ids(doc, page.id);
      const auto it = std::find(order.begin(), order.end(), id);
      if (it != order.end()) pos = static_cast<std::size_t>(it - order.begin());
    }
    kept.emplace_back(id, pos);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    if (!a.second || !b.second) return a.second.has_value() && !b.second.has_value();
    return *a.second < *b.second;
  });
  std::vector<NodeId> out;
  for (const auto& [id, pos] : kept) {
    if (out.empty() || out.back() != id) out.push_back(id);
  }
  return out;
}

TEST(TopLevelInOrder, ReducesToTopmostInDocumentOrder) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId a = add(doc, page, node_of(Tag::Group, "a"));
  const NodeId a1 = add(doc, a, node_of(Tag::Rect, "a1"));
  const NodeId a2 = add(doc, a, node_of(Tag::Group, "a2"));
  const NodeId a21 = add(doc, a2, node_of(Tag::Rect, "a21"));
  const NodeId b = add(doc, page, node_of(Tag::Rect, "b"));
  const NodeId c = add(doc, page, node_of(Tag::Rect, "c"));
  const PageId two = add_page(doc, "Two");
  const NodeId p = add(doc, two, node_of(Tag::Rect, "p"));
  const NodeId q = add(doc, two, node_of(Tag::Group, "q"));
  const NodeId q1 = add(doc, q, node_of(Tag::Rect, "q1"));
  const NodeId gone(999999999), gone2(999999998);
  const CommandContext ctx = context(doc);

  using V = std::vector<NodeId>;
  struct Case {
    V ids;
    V expected;
  };
  const Case cases[] = {
      {{a1, a}, {a}},
      {{c, a, b}, {a, b, c}},
      {{b, b}, {b}},
      {{gone, b, gone2, a21, a1}, {a1, a21, b, gone, gone2}},
      {{b, a21}, {a21, b}},
      {{a2, a21, a1}, {a1, a2}},
      // Pages are numbered apart: p (0 on its page) comes before a1 (1).
      {{a1, p}, {p, a1}},
      {{c, q1, a}, {a, q1, c}},
      {{gone, gone2, gone}, {gone, gone2, gone}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(top_level_in_order(ctx, cases[i].ids), cases[i].expected) << "case " << i;
    EXPECT_EQ(top_level_in_order(ctx, cases[i].ids), by_full_numbering(doc, cases[i].ids))
        << "case " << i;
  }
  // Every pair and triple of nodes agrees with numbering the pages.
  const V all{a, a1, a2, a21, b, c, p, q, q1, gone};
  for (NodeId x : all) {
    for (NodeId y : all) {
      for (NodeId z : all) {
        const V ids{x, y, z};
        EXPECT_EQ(top_level_in_order(ctx, ids), by_full_numbering(doc, ids));
      }
    }
  }

  EXPECT_EQ(tools::top_level_in_page_order(doc, V{gone, c, p, a1}), (V{a1, c, p}));
  EXPECT_EQ(tools::top_level_in_page_order(doc, V{q1, b, p}), (V{p, q1, b}));
  EXPECT_EQ(tools::top_level_in_page_order(doc, V{gone}), V{});
}

CommandArg arg(std::string name, ArgValue v) {
  return {std::move(name), std::move(v)};
}

AppMode mode_of(const HandlerResult& result) {
  const auto& effect = std::get<CommandOutcome::Effect>(result.value().outcome).effect;
  return std::get<CommandEffect::SetMode>(effect.effect).mode;
}

TEST(ModeCommands, SwitchNextAndPrevious) {
  const auto& reg = registry::registry();
  Document doc;
  CommandContext ctx = context(doc);
  const Command& sw = *reg.find("app.mode");
  const std::vector<CommandArg> motion{arg("m", ArgValue{ArgValue::Choice{"MOTION"}})};
  EXPECT_EQ(mode_of(run_handler(sw, ctx, motion)), AppMode::Motion);
  const std::vector<CommandArg> draw{arg("m", ArgValue{ArgValue::Name{"draw"}})};
  EXPECT_EQ(mode_of(run_handler(sw, ctx, draw)), AppMode::Draw);
  const std::vector<CommandArg> optimize{arg("m", ArgValue{ArgValue::Desc{{"Optimize"}}})};
  EXPECT_EQ(mode_of(run_handler(sw, ctx, optimize)), AppMode::Optimize);
  for (const std::vector<CommandArg>& bad : {std::vector<CommandArg>{},
                                             {arg("m", ArgValue{ArgValue::Choice{"motions"}})},
                                             {arg("m", ArgValue{ArgValue::Number{1, {}}})},
                                             {arg("x", ArgValue{ArgValue::Choice{"draw"}})}}) {
    EXPECT_EQ(error_text(run_handler(sw, ctx, bad)), "switch to which mode?");
  }

  const Command& next = *reg.find("mode.next");
  const Command& previous = *reg.find("mode.previous");
  const std::pair<AppMode, AppMode> cycle[] = {{AppMode::Draw, AppMode::Design},
                                               {AppMode::Design, AppMode::Motion},
                                               {AppMode::Motion, AppMode::Optimize},
                                               {AppMode::Optimize, AppMode::Draw}};
  for (const auto& [from, to] : cycle) {
    ctx.mode = from;
    EXPECT_EQ(mode_of(run_handler(next, ctx, {})), to);
    ctx.mode = to;
    EXPECT_EQ(mode_of(run_handler(previous, ctx, {})), from);
  }
}

TEST(RunHandler, EffectOnlyHandlersGiveOneEffect) {
  Document doc;
  const CommandContext ctx = context(doc);
  const auto playback = [&](std::string_view id) -> std::size_t {
    const auto r = run_handler(*registry::registry().find(id), ctx, {});
    const auto& effect = std::get<CommandOutcome::Effect>(r.value().outcome).effect.effect;
    return std::get<Playback>(effect).request.index();
  };
  EXPECT_EQ(playback("motion.play"), 1u);
  EXPECT_EQ(playback("motion.pause"), 2u);
  EXPECT_EQ(playback("motion.play_pause"), 3u);
  EXPECT_EQ(playback("motion.loop"), 4u);
  EXPECT_EQ(playback("motion.auto_key"), 5u);
  EXPECT_EQ(playback("view.motion_paths"), 7u);
  EXPECT_EQ(playback("view.onion_skin"), 8u);
  const auto none = run_handler(*registry::registry().find("selection.none"), ctx, {});
  const auto& effect = std::get<CommandOutcome::Effect>(none.value().outcome).effect.effect;
  EXPECT_TRUE(std::get<CommandEffect::Select>(effect).ids.empty());
}

TEST(RunHandler, WaitingHandlersNameTheirCommand) {
  Document doc;
  const CommandContext ctx = context(doc);
  std::size_t waiting = 0;
  for (const Command& c : registry::registry().commands()) {
    if (!registry::is_waiting(c)) continue;
    ++waiting;
    EXPECT_EQ(error_text(run_handler(c, ctx, {})),
              std::string(c.id) + " is not available in this build");
  }
  EXPECT_EQ(waiting, 0u);
}

}  // namespace
}  // namespace commands
