#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "app/mqli_map/load.hpp"
#include "app/session/session_testing.hpp"

namespace app::session {
namespace {

using namespace fixture;

// A fixture with co-op on and the agent's proposal open over A, its queues
// drained.
struct Proposing : Fixture {
  Proposing() {
    s->set_coop(true);
    EXPECT_TRUE(s->apply_edit(rename(a, "agent", true), {}, false));
    EXPECT_TRUE(s->finish_proposal("Tidy", "renames A"));
    (void)s->take_changes();
    (void)s->take_events();
  }
};

TEST(SessionProposals, DenyAndSupersedeEvents) {
  {
    Proposing f;
    EXPECT_TRUE(f.s->deny_proposal());
    EXPECT_EQ(f.s->proposal(), nullptr);
    EXPECT_EQ(f.name(f.s->shown(), f.a), "A");
    EXPECT_EQ(f.s->coop().status_line, "Asked Claude for alternatives");
    EXPECT_EQ(f.s->take_changes(), (Kinds{7, 2, 8, 1}));
    const auto events = f.s->take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "proposal_denied");
    EXPECT_EQ(events[0].payload,
              R"({"title":"Tidy","summary":"renames A","ask":"Offer alternatives: call tray_add )"
              R"(with kind \"alternative\" for each idea."})");
    // Nothing left to deny: a quiet no.
    EXPECT_FALSE(f.s->deny_proposal());
    EXPECT_TRUE(f.s->take_changes().empty());
    EXPECT_TRUE(f.s->take_events().empty());
  }

  struct Case {
    const char* name;
    std::function<void(Proposing&)> road;
    std::string reason;
    std::string status;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"a person's edit", [](Proposing& f) { ASSERT_TRUE(f.s->commit(f.rename(f.b, "mine"), "r")); },
       "edit", "Your edit wins", {"proposal_superseded"}},
      {"undo", [](Proposing& f) { ASSERT_TRUE(f.s->undo()); }, "edit", "Your edit wins",
       {"proposal_superseded"}},
      {"redo",
       [](Proposing& f) {
         // A redo step made before the agent started.
         f.s->end_proposal("cancelled");
         ASSERT_TRUE(f.s->undo());
         ASSERT_TRUE(f.s->apply_edit(f.rename(f.a, "agent", true), {}, false));
         ASSERT_TRUE(f.s->finish_proposal("Tidy", std::nullopt));
         (void)f.s->take_events();
         ASSERT_TRUE(f.s->redo());
       },
       "edit", "Your edit wins", {"proposal_superseded"}},
      {"a cancelled run", [](Proposing& f) { f.s->end_proposal("cancelled"); }, "cancelled", "",
       {"proposal_superseded"}},
      {"a replaced document",
       [](Proposing& f) {
         f.s->replace_document(mqli_map::load::new_document("Other"), std::nullopt, std::nullopt,
                               false, false);
       },
       "closed", "", {"proposal_superseded", "document_closed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Proposing f;
    c.road(f);
    EXPECT_EQ(f.s->proposal(), nullptr);
    EXPECT_EQ(f.s->coop().status_line, c.status);
    const auto events = f.s->take_events();
    std::vector<std::string> names;
    for (const Event& e : events) names.push_back(e.name);
    EXPECT_EQ(names, c.events);
    ASSERT_FALSE(events.empty());
    const auto payload = nlohmann::json::parse(events[0].payload);
    EXPECT_EQ(payload["reason"], c.reason);
    EXPECT_EQ(payload["title"], "Tidy");
    if (names.size() > 1) {
      EXPECT_EQ(events[1].payload, "{}");
    }
    EXPECT_EQ(f.s->coop().proposal_objects, std::vector<NodeId>{});
    // The agent's rename never reached the committed document.
    if (f.s->committed().node(f.a)) {
      EXPECT_NE(f.name(f.s->committed(), f.a), "agent");
    }
  }

  // Without co-op a replaced document sends no "document_closed".
  Proposing f;
  f.s->set_coop(false);
  (void)f.s->take_changes();
  f.s->replace_document(mqli_map::load::new_document("Other"), std::nullopt, std::nullopt, false,
                        false);
  const auto events = f.s->take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "proposal_superseded");
  EXPECT_EQ(delivered(f.s->take_changes()), (Kinds{7, 2, 8, 1, 4}));
}

TEST(SessionProposals, SupersedingDropsTheWorkingCopysObjectsFromTheSelection) {
  Proposing f;
  Tx made = f.insert("made by the agent");
  made.owner = model::SharedText("Claude");
  const NodeId agents = made.ops[0].get<model::tx::TxOp::Insert>()->entries[0].id;
  ASSERT_TRUE(f.s->apply_edit(std::move(made), {}, false));
  f.s->select_nodes({f.a, agents});
  ASSERT_EQ(f.s->selection(), (std::vector<NodeId>{f.a, agents}));
  (void)f.s->take_changes();
  f.s->end_proposal("edit");
  EXPECT_EQ(f.s->selection(), std::vector<NodeId>{f.a});
  EXPECT_EQ(f.s->take_changes(), (Kinds{7, 2, 8, 1}));
}

TEST(SessionProposals, ASecondOpeningKeepsOrRenamesTheTitle) {
  Fixture f;
  ASSERT_TRUE(f.s->begin_proposal(" First "));
  EXPECT_EQ(f.s->take_changes(), (Kinds{7, 2, 8}));
  EXPECT_EQ(f.s->coop().status_line, "Claude is working");
  ASSERT_TRUE(f.s->begin_proposal(" \t"));
  EXPECT_EQ(f.s->proposal()->title, "First");
  ASSERT_TRUE(f.s->begin_proposal("Second"));
  EXPECT_EQ(f.s->proposal()->title, "Second");
  EXPECT_TRUE(f.s->take_changes().empty());
}

}  // namespace
}  // namespace app::session
