#include "app/coop/activity.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/session/agent_runs.hpp"
#include "app/session/session_testing.hpp"

namespace app::coop {
namespace {

using model::NodeId;
using model::Parent;
using session::fixture::delivered;
using session::fixture::Fixture;
using session::fixture::Kinds;
using Tag = model::NodeKind::Tag;

// Rectangles A and B committed; proposals on, the agent's edits go into one.
struct CoopFixture : Fixture {
  CoopFixture() { s->set_coop_proposals(true); }
  // One agent edit putting `names` on the page; their ids.
  std::vector<NodeId> agent_adds(std::initializer_list<std::string_view> names) {
    model::tx::Tx tx = model::tx::Tx::make("agent");
    std::vector<NodeId> ids;
    const model::Document& doc = s->target_document(true);
    std::size_t at = doc.page(s->current_page())->children.size();
    for (std::string_view name : names) {
      model::NodeEntry entry = model::testing::fresh(Tag::Rect, name);
      ids.push_back(entry.id);
      tx.push(model::tx::TxOp::insert(Parent::page(s->current_page()), at++, std::move(entry)));
    }
    tx.owner = model::SharedText("Claude");
    EXPECT_TRUE(s->apply_edit(std::move(tx), {}, false));
    return ids;
  }
  base::Uuid uuid(NodeId id) const { return *s->shown().uuid_of(id); }
};

TEST(AgentProgressPhrase, FollowsTheTasksEdits) {
  const std::vector<std::pair<std::string_view, std::string_view>> calls = {
      {"render", "looking at it"},          // before any edit
      {"document_get", "looking at it"},
      {"set_style", "making the first change"},
      {"create_object", "2 changes so far"},
      {"paste_svg", "working"},             // labelled Drawing, but not an edit here
      {"align", "3 changes so far"},
      {"render", "checking how it looks"},
      {"proposal_finish", "finishing up"},
      {"zoom", "working"},
  };
  std::uint32_t changes = 0;
  for (const auto& [method, phrase] : calls) {
    EXPECT_EQ(session::agent_progress_phrase(method, changes), phrase) << method;
  }
  EXPECT_EQ(changes, 3u);
  EXPECT_EQ(session::agent_activity_label("set_style", R"({"text":"Hi","fontSize":12})"),
            "Changing fonts");
  EXPECT_EQ(session::agent_activity_label("paste_svg", "{}"), "Drawing");
}

TEST(AgentMarkers, AGroupAndItsChildrenShowOneOutline) {
  CoopFixture f;
  model::tx::Tx tx = model::tx::Tx::make("agent");
  const model::Document& doc = f.s->target_document(true);
  model::NodeEntry group = model::testing::fresh(Tag::Group, "G");
  const NodeId g = group.id;
  tx.push(model::tx::TxOp::insert(Parent::page(f.s->current_page()),
                                  doc.page(f.s->current_page())->children.size(), group));
  for (int i = 0; i < 3; ++i) {
    tx.push(model::tx::TxOp::insert(Parent::node(g), i, model::testing::fresh(Tag::Rect, "c")));
  }
  tx.owner = model::SharedText("Claude");
  ASSERT_TRUE(f.s->apply_edit(std::move(tx), {}, false));
  EXPECT_EQ(agent_markers(*f.s), (std::vector<AgentMarker>{{std::nullopt, f.uuid(g)}}));
}

TEST(AgentMarkers, TheNamedObjectFirstAndAtMostSix) {
  CoopFixture f;
  const std::vector<NodeId> ids = f.agent_adds({"1", "2", "3", "4", "5", "6", "7", "8"});
  const session::AgentProgress progress{2, 5, "Cards"};
  app::session::SessionTestAccess::coop(*f.s).progress = progress;
  app::session::SessionTestAccess::coop(*f.s).presence_object = f.uuid(ids[4]);
  const std::vector<AgentMarker> markers = agent_markers(*f.s);
  std::vector<AgentMarker> expected{{progress, f.uuid(ids[4])}};
  for (int i : {0, 1, 2, 3, 5}) expected.push_back({std::nullopt, f.uuid(ids[i])});
  EXPECT_EQ(markers, expected);
}

TEST(AgentMarkers, OnlyWhileTheAgentWorks) {
  CoopFixture f;
  // Neither a proposal nor co-op: nothing.
  app::session::SessionTestAccess::coop(*f.s).edited.add(std::vector{f.a});
  EXPECT_TRUE(agent_markers(*f.s).empty());
  // Co-op on but the agent idle: nothing; busy: its edits.
  f.s->set_coop(true);
  EXPECT_TRUE(agent_markers(*f.s).empty());
  app::session::SessionTestAccess::coop(*f.s).direct = true;
  EXPECT_EQ(agent_markers(*f.s).size(), 1u);
  // A proposal waiting for review shows none, busy or not.
  f.agent_adds({"New"});
  ASSERT_TRUE(f.s->finish_proposal("Add", std::nullopt));
  EXPECT_TRUE(agent_markers(*f.s).empty());
  // Denied, the busy agent's work shows again; an object that is gone has
  // no outline.
  f.s->deny_proposal();
  EXPECT_TRUE(f.s->coop().edited.order.empty());
  app::session::SessionTestAccess::coop(*f.s).edited.add(std::vector{NodeId{987'654'321}, f.b});
  EXPECT_EQ(agent_markers(*f.s), (std::vector<AgentMarker>{{std::nullopt, f.uuid(f.b)}}));
}

TEST(AgentActivityLine, AChangedLabelRewritesTheLineAnUnchangedOneQueuesNothing) {
  CoopFixture f;
  // Not at work: the label is kept, the line stays.
  app::session::SessionTestAccess::coop(*f.s).status_line = "Idle";
  set_agent_activity(*f.s, "align", nlohmann::json::object());
  EXPECT_EQ(f.s->coop().activity, "Arranging");
  EXPECT_EQ(f.s->coop().status_line, "Idle");
  EXPECT_EQ(f.s->take_changes(), (Kinds{3}));

  f.agent_adds({"New"});
  (void)f.s->take_changes();
  set_agent_activity(*f.s, "set_style", nlohmann::json{{"fill", "#ff0000"}});
  EXPECT_EQ(f.s->coop().status_line, "Claude: Changing colours\u2026");
  EXPECT_EQ(f.s->take_changes(), (Kinds{3}));
  set_agent_activity(*f.s, "set_style", nlohmann::json{{"stroke", "#ff0000"}});
  set_agent_activity(*f.s, "zoom", nlohmann::json::object());  // no label
  EXPECT_TRUE(f.s->take_changes().empty());
  EXPECT_EQ(f.s->coop().activity, "Changing colours");
}

TEST(CancelAgentWork, EndsAnOpenProposalAndClearsWhatTheAgentShowed) {
  CoopFixture f;
  const std::vector<NodeId> ids = f.agent_adds({"New"});
  app::session::SessionTestAccess::coop(*f.s).presence_point = geom::Point{1, 2};
  app::session::SessionTestAccess::coop(*f.s).progress = session::AgentProgress{1, 2, "x"};
  app::session::SessionTestAccess::coop(*f.s).activity = "Drawing";
  (void)f.s->take_changes();
  (void)f.s->take_events();
  ASSERT_TRUE(cancel_agent_work(*f.s));
  EXPECT_EQ(f.s->proposal(), nullptr);
  EXPECT_EQ(f.s->committed().node(ids[0]), nullptr);
  const auto events = f.s->take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "proposal_superseded");
  EXPECT_EQ(nlohmann::json::parse(events[0].payload),
            (nlohmann::json{{"title", "Claude edit"}, {"reason", "cancelled"}}));
  EXPECT_EQ(f.s->coop().status_line, "You cancelled Claude's work");
  EXPECT_FALSE(f.s->coop().progress);
  EXPECT_FALSE(f.s->coop().presence_point);
  EXPECT_TRUE(f.s->coop().edited.order.empty());
  EXPECT_TRUE(f.s->coop().activity.empty());
  const Kinds kinds = f.s->take_changes();
  ASSERT_GE(kinds.size(), 4u);
  EXPECT_EQ(Kinds(kinds.end() - 4, kinds.end()), (Kinds{10, 3, 9, 7}));
}

TEST(CancelAgentWork, WithoutAProposalOrWithNothingToStop) {
  CoopFixture f;
  app::session::SessionTestAccess::coop(*f.s).status_line = "As it was";
  EXPECT_FALSE(cancel_agent_work(*f.s));
  EXPECT_EQ(f.s->coop().status_line, "As it was");
  EXPECT_TRUE(f.s->take_changes().empty());
  EXPECT_TRUE(f.s->take_events().empty());

  // A finished proposal waits for the person, it is not the agent's work.
  f.agent_adds({"New"});
  ASSERT_TRUE(f.s->finish_proposal("Add", std::nullopt));
  (void)f.s->take_events();
  EXPECT_FALSE(cancel_agent_work(*f.s));
  EXPECT_NE(f.s->proposal(), nullptr);
  f.s->deny_proposal();
  (void)f.s->take_changes();
  (void)f.s->take_events();

  // A launched run: the agent hears that its work was superseded.
  app::session::SessionTestAccess::coop(*f.s).direct = true;
  ASSERT_TRUE(cancel_agent_work(*f.s));
  const auto events = f.s->take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "proposal_superseded");
  EXPECT_EQ(nlohmann::json::parse(events[0].payload),
            (nlohmann::json{{"title", ""}, {"reason", "cancelled"}}));
  EXPECT_EQ(f.s->take_changes(), (Kinds{10, 3, 9, 7}));
  // The run is over for the window too: nothing is left to cancel.
  EXPECT_FALSE(f.s->coop().direct);
  EXPECT_FALSE(cancel_agent_work(*f.s));
  EXPECT_TRUE(f.s->take_events().empty());
}

TEST(CoopStatus, EveryKeyWithAFinishedProposal) {
  CoopFixture f;
  f.agent_adds({"New"});
  EXPECT_EQ(coop_status(*f.s)["ready"], false);
  ASSERT_TRUE(f.s->finish_proposal("Add", "One new object"));
  EXPECT_EQ(coop_status(*f.s),
            (nlohmann::json{{"waiting", ""},
                            {"task", ""},
                            {"agent", ""},
                            {"ready", true},
                            {"error", ""},
                            {"log", ""},
                            {"summary", "One new object"},
                            {"variations", 0},
                            {"variationsId", ""}}));
}

}  // namespace
}  // namespace app::coop
