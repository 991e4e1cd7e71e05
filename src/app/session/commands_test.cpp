#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/log/log.hpp"
#include "app/session/session_testing.hpp"
#include "commands/registry.hpp"

namespace app::session {
namespace {

using namespace fixture;
using commands::AppMode;
using commands::CommandContext;
using commands::CommandEffect;
using commands::CommandError;
using commands::CommandNeeds;
using commands::CommandOutcome;
using commands::DrawSetting;
using commands::HandlerResult;
using Args = std::span<const commands::value::CommandArg>;

HandlerResult asks_dialog(const CommandContext&, Args) { return CommandOutcome{CommandOutcome::Dialog{}}; }
HandlerResult fails(const CommandContext&, Args) {
  return std::unexpected(CommandError::message("the moon is not here"));
}
HandlerResult selects_reversed(const CommandContext& ctx, Args) {
  std::vector<NodeId> reversed(ctx.selection.rbegin(), ctx.selection.rend());
  return CommandOutcome{CommandOutcome::Edit{model::tx::Tx::make("select"), std::move(reversed)}};
}
HandlerResult keeps_selection(const CommandContext& ctx, Args) {
  return CommandOutcome{CommandOutcome::Edit{model::tx::Tx::make("same"), ctx.selection}};
}
// Appends "+" to each selected name as the snapshot has it.
HandlerResult marks(const CommandContext& ctx, Args) {
  model::tx::Tx tx = commands::begin_edit(ctx, "mark");
  for (NodeId id : ctx.selection) {
    model::Node node = *ctx.document.node(id)->node;
    node.name = model::SharedText(std::string(node.name.view()) + "+");
    tx.push(model::tx::TxOp::SetNode{std::make_shared<const model::Node>(node), id});
  }
  return CommandOutcome{CommandOutcome::Edit{std::move(tx), std::nullopt}};
}
HandlerResult goes_to_draw(const CommandContext&, Args) {
  return CommandOutcome{CommandOutcome::Effect{CommandEffect{CommandEffect::SetMode{AppMode::Draw}}}};
}

const commands::registry::Registry& test_registry() {
  static const commands::registry::Registry table = *commands::registry::Registry::build({
      {.id = "test.ghost", .label = "Ghost"},
      {.id = "test.needy", .label = "Needy", .handler = marks, .needs = CommandNeeds::Selection},
      {.id = "test.two_pages", .label = "Spread", .handler = marks, .needs = CommandNeeds::TwoPages},
      {.id = "test.dialog", .label = "Ask…", .handler = asks_dialog},
      {.id = "test.fail", .label = "Fail", .handler = fails},
      {.id = "test.reverse", .label = "Reverse", .handler = selects_reversed},
      {.id = "test.same", .label = "Same", .handler = keeps_selection},
      {.id = "test.mark", .label = "Mark", .handler = marks},
      {.id = "test.draw", .label = "Draw Mode", .handler = goes_to_draw},
  });
  return table;
}

struct Commands : Fixture {
  Commands() { s->use_registry(&test_registry()); }
  void lock() {
    ASSERT_TRUE(SessionTestAccess::history(*s).apply_at(
        Tx::make("lock").with(model::tx::TxOp::SetDocumentInfo{s->committed().name, true}), {}));
  }
};

TEST(SessionCommands, RefusalTexts) {
  struct Case {
    const char* id;
    bool select;
    bool locked;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"test.nothing", true, false, "No command test.nothing"},
      {"test.ghost", true, false, "Ghost is not built yet"},
      {"test.needy", false, false, "Needy needs a selection"},
      {"test.two_pages", true, false, "Spread needs a selection"},
      {"test.dialog", true, false, "Ask… needs a dialog"},
      {"test.fail", true, false, "the moon is not here"},
      {"test.mark", true, true, model::message(model::HistoryError::Locked{})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Commands f;
    if (c.select) f.s->select_nodes({f.a});
    if (c.locked) f.lock();
    (void)f.s->take_changes();
    const std::size_t steps = f.s->history().undo_count();
    const auto run = f.s->run_command(c.id, std::nullopt);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), c.text);
    EXPECT_EQ(f.s->history().undo_count(), steps);
    EXPECT_EQ(f.name(f.s->committed(), f.a), "A");
    EXPECT_TRUE(f.s->take_changes().empty());
  }
}

TEST(SessionCommands, EmptyEditsOnlySelectAndEffectsApply) {
  Commands f;
  f.s->set_coop(true);
  f.s->select_nodes({f.a, f.b});
  (void)f.s->take_changes();
  (void)f.s->take_events();
  const std::size_t steps = f.s->history().undo_count();

  // The same selection: nothing changes, the run still succeeds.
  EXPECT_EQ(*f.s->run_command("test.same", std::nullopt), "Same");
  EXPECT_TRUE(f.s->take_changes().empty());
  EXPECT_TRUE(f.s->take_events().empty());

  // The same ids in another order are a new selection, and only that.
  const auto run = f.s->run_command_with("test.reverse", std::nullopt, std::nullopt, {});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->label, "Reverse");
  EXPECT_EQ(run->selection, (std::vector<NodeId>{f.b, f.a}));
  EXPECT_EQ(f.s->selection(), (std::vector<NodeId>{f.b, f.a}));
  EXPECT_EQ(f.s->history().undo_count(), steps);
  EXPECT_EQ(delivered(f.s->take_changes()), (Kinds{1, 2, 11}));
  ASSERT_EQ(f.s->take_events().size(), 1u);

  // A selection override is what the handler sees.
  ASSERT_TRUE(f.s->run_command_with("test.mark", std::nullopt, std::vector<NodeId>{f.b}, {}));
  EXPECT_EQ(f.name(f.s->committed(), f.a), "A");
  EXPECT_EQ(f.name(f.s->committed(), f.b), "B+");
  EXPECT_EQ(f.s->history().last_step()->label.view(), "mark");

  // A single effect is applied.
  EXPECT_EQ(*f.s->run_command("test.draw", std::nullopt), "Draw Mode");
  EXPECT_EQ(f.s->mode(), AppMode::Draw);
}

TEST(SessionCommands, APersonRunsAgainstTheCommittedDocument) {
  Commands f;
  ASSERT_TRUE(f.s->apply_edit(f.rename(f.a, "agent", true), {}, false));
  f.s->select_nodes({f.a});
  // The agent's own run sees its working copy and stays in the proposal.
  ASSERT_TRUE(f.s->run_command("test.mark", "Claude"));
  EXPECT_EQ(f.name(f.s->shown(), f.a), "agent+");
  EXPECT_EQ(f.name(f.s->committed(), f.a), "A");
  (void)f.s->take_events();
  // The person's run: computed on the committed document, and it wins.
  ASSERT_TRUE(f.s->run_command("test.mark", std::nullopt));
  EXPECT_EQ(f.s->proposal(), nullptr);
  EXPECT_EQ(f.name(f.s->committed(), f.a), "A+");
  EXPECT_EQ(f.s->coop().status_line, "Your edit wins");
}

TEST(SessionCommands, NudgeThroughTheProgramsTable) {
  Fixture f;
  f.s->set_keyboard_increment(5);
  f.s->select_nodes({f.a});
  const geom::Affine before = f.s->committed().node(f.a)->node->transform;
  EXPECT_EQ(*f.s->run_command("object.nudge_right", std::nullopt), "Nudge Right");
  EXPECT_DOUBLE_EQ(f.s->committed().node(f.a)->node->transform.e, before.e + 5);
  EXPECT_EQ(f.s->history().last_step()->label.view(), "Nudge");
  // The environment copies the session's state, not its document.
  SessionTestAccess::player(*f.s).playhead = 700;
  SessionTestAccess::draw(*f.s).shape = "ellipse";
  const commands::CommandEnv env = f.s->command_env();
  EXPECT_EQ(env.selection, std::vector<NodeId>{f.a});
  EXPECT_EQ(env.page, f.s->current_page());
  EXPECT_EQ(env.nudge, 5);
  EXPECT_EQ(env.player.playhead, 700);
  EXPECT_EQ(env.draw.shape, "ellipse");
  EXPECT_FALSE(env.browser_view);
  EXPECT_FALSE(env.owner);
}

TEST(SessionCommands, EffectsApplyInOrderWithTheirKinds) {
  using Playback = commands::Playback;
  struct Case {
    const char* name;
    std::vector<CommandEffect> effects;
    Kinds kinds;
    std::function<void(const Session&)> check;
  };
  const auto effect = [](auto e) { return CommandEffect{std::move(e)}; };
  const auto setting = [&](auto s) { return effect(DrawSetting{std::move(s)}); };
  const std::vector<Case> cases = {
      {"nothing", {}, {}, [](const Session& s) { EXPECT_EQ(s.mode(), AppMode::Design); }},
      {"the same mode", {effect(CommandEffect::SetMode{AppMode::Design})}, {},
       [](const Session& s) { EXPECT_EQ(s.selection().size(), 1u); }},
      {"another mode empties both selections and stops playing",
       {effect(CommandEffect::SetMode{AppMode::Motion})}, {0, 1, 11},
       [](const Session& s) {
         EXPECT_EQ(s.mode(), AppMode::Motion);
         EXPECT_TRUE(s.selection().empty());
         EXPECT_TRUE(s.player().selected_keyframes.empty());
         EXPECT_FALSE(s.player().playing);
       }},
      {"a tool", {effect(CommandEffect::SetTool{"pen"})}, {6},
       [](const Session& s) { EXPECT_EQ(s.tool(), "pen"); }},
      {"sizes clamp low", {setting(DrawSetting::Size{0}), setting(DrawSetting::Smoothing{-5})}, {2},
       [](const Session& s) {
         EXPECT_EQ(s.draw().size, 1);
         EXPECT_EQ(s.draw().smoothing, 0);
       }},
      {"sizes clamp high", {setting(DrawSetting::Size{500}), setting(DrawSetting::Smoothing{150})},
       {2},
       [](const Session& s) {
         EXPECT_EQ(s.draw().size, 200);
         EXPECT_EQ(s.draw().smoothing, 100);
       }},
      {"a shape makes the shape tool current", {setting(DrawSetting::Shape{"ellipse"})}, {6, 2},
       [](const Session& s) {
         EXPECT_EQ(s.draw().shape, "ellipse");
         EXPECT_EQ(s.tool(), "shape");
       }},
      {"a drawing tool", {setting(DrawSetting::Tool{"eraser"})}, {6, 2},
       [](const Session& s) { EXPECT_EQ(s.tool(), "eraser"); }},
      {"a colour", {setting(DrawSetting::Colour{{0.5f, 0.0f, 0.0f, 1.0f}, std::nullopt})}, {2},
       [](const Session& s) { EXPECT_EQ(s.draw().colour[0], 0.5f); }},
      {"the player, measured on the page",
       {effect(Playback{Playback::Seek{99'999}}), effect(Playback{Playback::Play{}})}, {11, 2},
       [](const Session& s) {
         // A seek past the end stops at the 2,400 ms end; playing from the
         // end starts over.
         EXPECT_EQ(s.player().playhead, 0);
         EXPECT_TRUE(s.player().playing);
       }},
      {"window requests wait in order",
       {effect(CommandEffect::ToggleView{"view.rulers"}),
        effect(CommandEffect::CanvasStep{"frame.next"})},
       {},
       [](const Session& s) {
         EXPECT_EQ(s.tool(), "select");
         EXPECT_EQ(s.mode(), AppMode::Design);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.s->set_coop(true);
    f.s->select_nodes({f.a});
    f.s->select_keyframes({{f.a, 0.0}});
    SessionTestAccess::player(*f.s).playing = true;
    (void)f.s->take_changes();
    (void)f.s->take_events();
    f.s->apply_command_effects(c.effects);
    EXPECT_EQ(delivered(f.s->take_changes()), c.kinds);
    // A mode switch tells the agent nothing about the selection.
    EXPECT_TRUE(f.s->take_events().empty());
    c.check(*f.s);
  }
  Fixture f;
  f.s->apply_command_effects({CommandEffect{CommandEffect::ToggleView{"view.rulers"}},
                              CommandEffect{CommandEffect::CanvasStep{"frame.next"}}});
  const auto requests = f.s->take_window_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(std::get<CommandEffect::ToggleView>(requests[0].effect).command_id, "view.rulers");
  EXPECT_EQ(std::get<CommandEffect::CanvasStep>(requests[1].effect).command_id, "frame.next");
  EXPECT_TRUE(f.s->take_window_requests().empty());
}

TEST(SessionCommands, PageAndSelectionEffectsTakeEffectOneByOne) {
  Fixture f;
  model::Page two = model::Page::make("Two");
  const model::PageId p1 = f.s->current_page(), p2 = two.id;
  ASSERT_TRUE(f.s->commit(Tx::make("page").with(model::tx::TxOp::InsertPage{two, 1}), "page.add"));
  model::NodeEntry entry = model::testing::fresh(Tag::Rect, "C");
  const NodeId c = entry.id;
  ASSERT_TRUE(f.s->commit(
      Tx::make("add").append_child(f.s->committed(), Parent::page(p2), std::move(entry)), "add"));
  // Selecting, then leaving: page 2 shows what it remembers (nothing).
  f.s->apply_command_effects({CommandEffect{CommandEffect::Select{{f.a}}},
                              CommandEffect{CommandEffect::GoToPage{p2}}});
  EXPECT_EQ(f.s->current_page(), p2);
  EXPECT_TRUE(f.s->selection().empty());
  // Going back, then selecting: the selection is made on the page entered.
  f.s->apply_command_effects({CommandEffect{CommandEffect::GoToPage{p1}},
                              CommandEffect{CommandEffect::Select{{f.b}}}});
  EXPECT_EQ(f.s->selection(), std::vector<NodeId>{f.b});
  f.s->apply_command_effects({CommandEffect{CommandEffect::Select{{c}}}});
  EXPECT_EQ(f.s->current_page(), p2);
  EXPECT_EQ(f.s->selection(), std::vector<NodeId>{c});
}

TEST(SessionCommands, LabelledEditsKeepTheSelectionAndShareNoNodes) {
  Fixture f;
  f.s->select_nodes({f.b});
  ASSERT_TRUE(SessionTestAccess::history(*f.s).preview(f.rename(f.a, "half a drag"), {}));
  Tx tx = f.rename(f.a, "Bigger");
  const auto given = tx.ops[0].get<model::tx::TxOp::SetNode>()->node;
  ASSERT_TRUE(f.s->apply_labelled_edit(std::move(tx), "Type Bigger"));
  EXPECT_FALSE(f.s->history().preview_open());
  const model::history::HistoryStep* step = f.s->history().last_step();
  EXPECT_EQ(step->label.view(), "Type Bigger");
  EXPECT_EQ(*step->meta.selection_before, std::vector<NodeId>{f.b});
  EXPECT_EQ(*step->meta.selection_after, std::vector<NodeId>{f.b});
  EXPECT_EQ(step->meta.page_before, f.s->current_page());
  EXPECT_NE(f.s->committed().node(f.a)->node, given);
  EXPECT_EQ(f.name(f.s->committed(), f.a), "Bigger");
  // The history's refusal comes back as it is.
  ASSERT_TRUE(SessionTestAccess::history(*f.s).apply_at(
      Tx::make("lock").with(model::tx::TxOp::SetDocumentInfo{f.s->committed().name, true}), {}));
  const auto refused = f.s->apply_labelled_edit(f.rename(f.a, "x"), "Type Smaller");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(std::holds_alternative<model::HistoryError::Locked>(refused.error().value));
}

// Notes before the log opens stay in the list only; each later note is one
// "NOTE label: text" line, without its detail.
bool notes_are_logged(Session& s, const std::filesystem::path& logs) {
  s.add_note("Open", "before the log", "");
  log::init(logs);
  s.add_note("Place", "with a detail", "more words");
  s.add_note("Place", "without one", "");
  std::ifstream in(logs / "app.log");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return s.notes().size() == 3 && s.notes()[1].detail == "more words" &&
         text.find("before the log") == std::string::npos &&
         text.find(" NOTE Place: with a detail\n") != std::string::npos &&
         text.find(" NOTE Place: without one\n") != std::string::npos &&
         text.find("more words") == std::string::npos;
}

// The log is set once per process: checked in a child that starts afresh.
TEST(SessionNotes, EachNoteIsOneLogLine) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Fixture f;
  std::string tmpl = (std::filesystem::temp_directory_path() / "mql-notes-XXXXXX").string();
  const std::filesystem::path logs = ::mkdtemp(tmpl.data());
  EXPECT_EXIT(std::_Exit(notes_are_logged(*f.s, logs) ? 0 : 1), ::testing::ExitedWithCode(0), "");
  std::filesystem::remove_all(logs);
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace app::session
