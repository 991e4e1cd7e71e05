#include "app/session/session.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/mqli_map/load.hpp"
#include "app/session/session_testing.hpp"
#include "app/session/value_text.hpp"
#include "app/testing/sandbox.hpp"
#include "model/tx/tx_testing.hpp"

namespace app::session {
namespace {

using namespace fixture;
using model::NodeId;
using model::Parent;
using model::tx::Tx;
using Tag = model::NodeKind::Tag;

TEST(SessionEdits, EachPathQueuesItsChangeKinds) {
  Fixture f;
  // A user edit.
  ASSERT_TRUE(f.s->commit(f.rename(f.a, "A2"), "rename"));
  EXPECT_EQ(f.s->take_changes(), (Kinds{7, 2, 11}));
  EXPECT_EQ(f.s->revision(), 3u);

  // The first agent edit opens the proposal (7, 2, 8), then lands in it.
  ASSERT_TRUE(f.s->apply_edit(f.rename(f.a, "agent", true), {}, false));
  EXPECT_EQ(f.s->take_changes(), (Kinds{7, 2, 8, 10, 7, 2, 8}));
  ASSERT_TRUE(f.s->apply_edit(f.rename(f.b, "agent B", true), {}, false));
  EXPECT_EQ(f.s->take_changes(), (Kinds{10, 7, 2, 8}));
  EXPECT_EQ(f.s->revision(), 3u);
  EXPECT_EQ(f.name(f.s->committed(), f.a), "A2");
  EXPECT_EQ(f.name(f.s->shown(), f.a), "agent");
  EXPECT_EQ(f.s->coop().proposal_objects, std::vector<NodeId>{f.b});

  // Accepting: one undo step, its counts in the event.
  ASSERT_TRUE(f.s->finish_proposal(" Renames ", "two names"));
  (void)f.s->take_changes();
  const std::size_t steps = f.s->history().undo_count();
  ASSERT_TRUE(f.s->accept_proposal());
  EXPECT_EQ(f.s->take_changes(), (Kinds{7, 2, 11, 8, 1}));
  const auto events = f.s->take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "proposal_accepted");
  const auto payload = nlohmann::json::parse(events[0].payload);
  EXPECT_EQ(payload["title"], "Renames");
  EXPECT_EQ(payload["summary"], "two names");
  EXPECT_EQ(payload["changes"],
            nlohmann::json::parse(R"({"added":0,"removed":0,"changed":2,"tokens":0,"pages":0})"));
  EXPECT_EQ(f.s->history().undo_count(), steps + 1);
  EXPECT_EQ(f.s->history().last_step()->label.view(), "AI: Renames");
  EXPECT_EQ(f.s->revision(), 4u);
  EXPECT_EQ(f.name(f.s->committed(), f.b), "agent B");
  EXPECT_EQ(f.s->proposal(), nullptr);
}

TEST(SessionEdits, AUserEditSupersedesTheProposalEvenWhenItFails) {
  Fixture f;
  ASSERT_TRUE(f.s->apply_edit(f.rename(f.a, "agent", true), {}, false));
  (void)f.s->take_changes();
  ASSERT_TRUE(f.s->commit(f.rename(f.a, "mine"), "rename"));
  EXPECT_EQ(f.s->proposal(), nullptr);
  const auto events = f.s->take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "proposal_superseded");
  EXPECT_EQ(nlohmann::json::parse(events[0].payload)["reason"], "edit");
  EXPECT_EQ(f.name(f.s->committed(), f.a), "mine");

  // A failing user edit (a node that is not there) still ends the proposal.
  ASSERT_TRUE(f.s->apply_edit(f.rename(f.a, "agent", true), {}, false));
  (void)f.s->take_events();
  Tx bad = Tx::make("bad").with(model::tx::TxOp::Remove{NodeId{999'999}});
  EXPECT_FALSE(f.s->commit(std::move(bad), "bad"));
  EXPECT_EQ(f.s->proposal(), nullptr);
  EXPECT_EQ(f.event_names(), std::vector<std::string>{"proposal_superseded"});
}

TEST(SessionEdits, WithDirectAgentEditsTheAgentsEditIsAnUndoStep) {
  Fixture f;
  f.s->set_coop_proposals(false);
  ASSERT_TRUE(f.s->apply_edit(f.rename(f.a, "agent", true), {}, false));
  EXPECT_EQ(f.s->proposal(), nullptr);
  EXPECT_EQ(f.s->take_changes(), (Kinds{7, 2, 11}));
  EXPECT_EQ(f.name(f.s->committed(), f.a), "agent");
}

TEST(SessionProposals, RefusalsLeaveEverythingAsItWas) {
  Fixture f;
  EXPECT_EQ(f.s->finish_proposal(std::nullopt, std::nullopt).error(),
            "No proposal is open. Make an edit first.");
  EXPECT_EQ(f.s->accept_proposal().error(), "No proposal to accept.");
  ASSERT_TRUE(f.s->apply_edit(f.rename(f.a, "agent", true), {}, false));
  EXPECT_EQ(f.s->accept_proposal().error(), "Claude is still working.");
  ASSERT_NE(f.s->proposal(), nullptr);
  EXPECT_EQ(f.s->proposal()->title, "Claude edit");

  // An empty title keeps the earlier one; an empty summary is set.
  ASSERT_TRUE(f.s->finish_proposal("  ", ""));
  EXPECT_EQ(f.s->proposal()->title, "Claude edit");
  EXPECT_EQ(f.s->proposal()->summary, "");
  EXPECT_TRUE(f.s->proposal()->ready);
  // A later agent edit puts it back to working.
  ASSERT_TRUE(f.s->apply_edit(f.rename(f.b, "agent B", true), {}, false));
  EXPECT_FALSE(f.s->proposal()->ready);
  EXPECT_EQ(f.s->coop().status_line, "Claude is working");
}

TEST(SessionProposals, AcceptingOnALockedDocumentKeepsTheProposal) {
  Fixture f;
  ASSERT_TRUE(f.s->apply_edit(f.rename(f.a, "agent", true), {}, false));
  ASSERT_TRUE(f.s->finish_proposal("Work", std::nullopt));
  // The user locks the document meanwhile.
  Tx lock = Tx::make("lock").with(
      model::tx::TxOp::SetDocumentInfo{f.s->committed().name, true});
  ASSERT_TRUE(SessionTestAccess::history(*f.s).apply_at(std::move(lock), {}));
  (void)f.s->take_events();
  const auto refused = f.s->accept_proposal();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), model::message(model::HistoryError::Locked{}));
  ASSERT_NE(f.s->proposal(), nullptr);
  EXPECT_EQ(f.name(f.s->shown(), f.a), "agent");
  EXPECT_TRUE(f.s->take_events().empty());
}

TEST(SessionProposals, TouchedIdsCollapseOnlyAdjacentRepeats) {
  Fixture f;
  const model::Document& doc = f.s->committed();
  std::vector<model::NodeEntry> group;
  model::NodeEntry root = model::testing::fresh(Tag::Group, "G");
  model::NodeEntry c1 = model::testing::fresh(Tag::Rect, "1");
  model::NodeEntry c2 = model::testing::fresh(Tag::Rect, "2");
  const Tx set_last = f.rename(f.a, "x");
  auto set_of = [&](NodeId id) {
    return model::tx::TxOp::SetNode{set_last.ops[0].get<model::tx::TxOp::SetNode>()->node, id};
  };
  const Tx insert3 = Tx::make("ins").with(model::tx::TxOp::Insert{
      Parent::page(f.s->current_page()), {root, c1, c2}, 0});
  struct Case {
    NodeId set;
    std::size_t ids;
  };
  for (const Case& c : {Case{c1.id, 4}, Case{c2.id, 3}}) {
    Tx tx = insert3;
    tx.push(set_of(c.set));
    EXPECT_EQ(tx_touched_ids(tx).size(), c.ids);
  }
  EXPECT_TRUE(tx_touched_ids(Tx::make("r").with(model::tx::TxOp::Remove{f.a})).empty());
  EXPECT_EQ(change_counts(doc, doc),
            R"({"added":0,"removed":0,"changed":0,"tokens":0,"pages":0})");
}

TEST(SessionUndo, UndoAndRedoReturnTheLabelAndEndAProposal) {
  Fixture f;
  ASSERT_TRUE(f.s->commit(f.rename(f.a, "A2"), "path.pathfinder"));
  ASSERT_TRUE(f.s->apply_edit(f.rename(f.b, "agent", true), {}, false));
  (void)f.s->take_changes();
  (void)f.s->take_events();
  const auto undone = f.s->undo();
  ASSERT_TRUE(undone);
  EXPECT_EQ(*undone, "rename");  // the transaction's label, not the id
  EXPECT_EQ(f.s->proposal(), nullptr);
  EXPECT_EQ(f.event_names(), std::vector<std::string>{"proposal_superseded"});
  EXPECT_EQ(f.s->take_changes(), (Kinds{7, 2, 8, 1, 7, 2, 11}));
  EXPECT_EQ(f.name(f.s->committed(), f.a), "A");
  // Undone past the state that was current: the document is unsaved again.
  EXPECT_TRUE(f.s->unsaved());

  const auto redone = f.s->redo();
  ASSERT_TRUE(redone);
  EXPECT_EQ(*redone, "rename");
  EXPECT_EQ(f.name(f.s->committed(), f.a), "A2");

  // With nothing to undo and no preview an open proposal stays.
  auto empty = Fixture();
  ASSERT_TRUE(empty.s->undo());
  ASSERT_TRUE(empty.s->undo());
  Tx agent = empty.insert("agent");
  agent.owner = model::SharedText("Claude");
  ASSERT_TRUE(empty.s->apply_edit(std::move(agent), {}, false));
  ASSERT_FALSE(empty.s->undo());
  EXPECT_NE(empty.s->proposal(), nullptr);
}

TEST(SessionSelection, CommitSelectsOnlyIdsTheDocumentHolds) {
  Fixture f;
  ASSERT_TRUE(f.s->commit(f.rename(f.a, "A2"), "rename",
                          std::vector<NodeId>{f.b, NodeId{777'777}, f.a}));
  EXPECT_EQ(f.s->selection(), (std::vector<NodeId>{f.b, f.a}));
  EXPECT_EQ(f.s->take_changes(), (Kinds{7, 2, 11, 1, 2, 11}));
}

TEST(SessionNotes, NewestFirstAtMostFifty) {
  Fixture f;
  for (int i = 0; i < 60; ++i) f.s->add_plain_note("L", std::to_string(i));
  ASSERT_EQ(f.s->notes().size(), 50u);
  EXPECT_EQ(f.s->notes().front().text, "59");
  EXPECT_EQ(f.s->notes().back().text, "10");
  EXPECT_EQ(f.s->notes_counter(), 60u);
  EXPECT_EQ(f.s->take_changes(), Kinds(60, 5));
}

TEST(SessionTypedLine, OneStepLabelledWithItsIdOrChain) {
  Fixture f;
  f.s->select_nodes({f.a});
  const std::size_t before = f.s->history().undo_count();
  const auto one = f.s->run_command_line("move right 10");
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(*one, 1u);
  ASSERT_EQ(f.s->history().undo_count(), before + 1);
  EXPECT_EQ(*f.s->history().last_step()->meta.op, "object.move");

  const auto two = f.s->run_command_line("move right 5 then rename Box");
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(*two, 2u);
  ASSERT_EQ(f.s->history().undo_count(), before + 2);
  EXPECT_EQ(*f.s->history().last_step()->meta.op, "chain");
  EXPECT_EQ(f.name(f.s->committed(), f.a), "Box");

  EXPECT_EQ(f.s->run_command_line("   ").error(), "Nothing to run");
  EXPECT_FALSE(f.s->run_command_line("frobnicate the moon"));
  EXPECT_EQ(f.s->history().undo_count(), before + 2);
}

TEST(SessionTypedLine, AnAgentsLineLandsInTheProposal) {
  Fixture f;
  ASSERT_TRUE(f.s->apply_edit(f.rename(f.b, "agent", true), {}, false));
  const auto r = f.s->run_command_line("rename Agent", "Claude", std::vector<NodeId>{f.a});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(f.name(f.s->shown(), f.a), "Agent");
  EXPECT_EQ(f.name(f.s->committed(), f.a), "A");
  // The same line from the user ends the proposal.
  (void)f.s->take_events();
  ASSERT_TRUE(f.s->run_command_line("rename Mine", std::nullopt, std::vector<NodeId>{f.a}));
  EXPECT_EQ(f.s->proposal(), nullptr);
  EXPECT_EQ(f.name(f.s->committed(), f.a), "Mine");
}

TEST(SessionClipboard, PasteStepsCountUpAndCopyResetsThem) {
  Fixture f;
  EXPECT_EQ(f.s->paste().error(), "Nothing to paste");
  EXPECT_EQ(f.s->copy_selection().error(), "Nothing is selected");
  f.s->select_nodes({f.a});
  EXPECT_EQ(*f.s->copy_selection(), "Copied 1");
  std::vector<std::string> texts;
  for (int i = 0; i < 3; ++i) {
    const auto pasted = f.s->paste();
    ASSERT_TRUE(pasted) << pasted.error();
    texts.push_back(*pasted);
    EXPECT_EQ(f.s->history().last_step()->label.view(), "Paste");
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Pasted 1 (step 1)", "Pasted 1 (step 2)",
                                             "Pasted 1 (step 3)"}));
  EXPECT_EQ(f.s->paste_count(), 3u);
  // An explicit step leaves the count alone.
  EXPECT_EQ(*f.s->paste(7), "Pasted 1 (step 7)");
  EXPECT_EQ(f.s->paste_count(), 3u);
  // A failed copy keeps the clipboard and the count; a new copy resets.
  f.s->select_nodes({});
  EXPECT_FALSE(f.s->copy_selection());
  EXPECT_EQ(f.s->paste_count(), 3u);
  f.s->select_nodes({f.b});
  ASSERT_TRUE(f.s->copy_selection());
  EXPECT_EQ(*f.s->paste(), "Pasted 1 (step 1)");
  // The pasted object is selected and sits 10 further per step.
  ASSERT_EQ(f.s->selection().size(), 1u);
  const auto* pasted = f.s->committed().node(f.s->selection()[0]);
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(pasted->node->name.view(), "B");
}

TEST(ValueTexts, NumbersColoursFontsAndNames) {
  struct Case {
    PropertyValue value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {3.0000000001, "3"},
      {2.5, "2.50"},
      {-0.004, "-0.00"},
      {1e300, "9223372036854775807"},
      {ColourValue{1, 0.5f, 0, 1}, "#ff8000"},
      {ColourValue{1, 0.5f, 0, 0.5f}, "#ff800080"},
      {ColourValue{1, 0.5f, 0, 0.9995f}, "#ff8000"},
      {ColourValue{2, -1, 0, 1}, "#ff0000"},
      {FontValue{"Inter", 12.5, 700}, "Inter 12.50 700"},
      {NumbersAndColour{1, 2.25, -3, ColourValue{0, 0, 0, 1}}, "1 2.25 -3 #000000"},
      {std::string("plain"), "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_text(c.value), c.text);

  const std::vector<std::pair<std::string, std::string>> names = {
      {"  claude \n", "Claude"}, {"", "Agent"}, {" \u00a0 ", "Agent"},
      {"\u00dfen", "SSen"}, {"\u00e9lan", "\u00c9lan"}};
  for (const auto& [raw, shown] : names) EXPECT_EQ(agent_display_text(raw), shown) << raw;
}

}  // namespace
}  // namespace app::session
