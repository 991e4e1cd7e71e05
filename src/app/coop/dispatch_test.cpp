#include "app/session/session_testing.hpp"
#include "app/coop/dispatch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/agent_bridge/bridge.hpp"
#include "app/mqli_map/load.hpp"
#include "app/session/session.hpp"
#include "app/tools/frames.hpp"
#include "app/tools/tools_testing.hpp"

namespace app::dispatch {
namespace {

using tools::testing::ToolFixture;

std::string error_of(const ToolResult& r) { return r ? std::string() : r.error().message; }

// A call with the params' JSON text.
ToolResult call(ToolFixture& f, std::string_view method, std::string_view params,
                const EditOrigin* origin = nullptr) {
  return dispatch_agent_message(*f.s, origin ? *origin : f.agent, method, Json::parse(params));
}

TEST(PresenceSet, RefusalsChangeNothing) {
  ToolFixture f;
  const model::NodeId r = f.rect(0, 0, 10, 10);
  const std::string id = f.id(r);
  app::session::SessionTestAccess::coop(*f.s).presence_point = geom::Point{1, 1};
  app::session::SessionTestAccess::coop(*f.s).progress = session::AgentProgress{1, 2, "kept"};
  struct Case {
    std::string params;
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"({"node": "nope"})", "There is no object with the id “nope”."},
      {R"({"node": ")" + id + R"(", "point": [1, 2, 3]})", "“point” must be [x, y]."},
      {R"({"point": ["a", 2]})", "“point” must be [x, y]."},
      {R"({"point": {"x": 1}})", "“point” must be [x, y]."},
      {R"({"progress": "half"})", "“progress” must be {step, of, label?} or null."},
      {R"({"progress": [1, 2]})", "“progress” must be {step, of, label?} or null."},
      {R"({"progress": {"step": 1}})", "“progress” needs whole numbers “step” and “of”."},
      {R"({"progress": {"step": -1, "of": 3}})", "“progress” needs whole numbers “step” and “of”."},
      {R"({"progress": {"step": 1.5, "of": 3}})", "“progress” needs whole numbers “step” and “of”."},
      {R"({"progress": {"step": 0, "of": 0}})",
       "“progress”: “of” must be at least 1 and “step” at most “of”."},
      {R"({"point": [1, 2], "progress": {"step": 4, "of": 3}})",
       "“progress”: “of” must be at least 1 and “step” at most “of”."},
  };
  (void)f.s->take_changes();
  for (const Case& c : cases) {
    const ToolResult out = call(f, "presence_set", c.params);
    ASSERT_FALSE(out) << c.params;
    EXPECT_EQ(out.error().message, c.message) << c.params;
    EXPECT_EQ(out.error().code, agent::kInvalidParams);
  }
  EXPECT_EQ(f.s->coop().presence_point, (geom::Point{1, 1}));
  EXPECT_FALSE(f.s->coop().presence_object);
  EXPECT_EQ(f.s->coop().progress, (session::AgentProgress{1, 2, "kept"}));
  EXPECT_TRUE(f.s->take_changes().empty());
}

TEST(PresenceSet, WhereTheCursorGoesAndWhatProgressIsKept) {
  ToolFixture f;
  const model::NodeId r = f.rect(0, 0, 10, 10);
  const base::Uuid uuid = *f.doc().uuid_of(r);
  const session::AgentProgress kept{1, 2, "kept"};
  app::session::SessionTestAccess::coop(*f.s).progress = kept;

  EXPECT_EQ(*call(f, "presence_set", R"({"point": [3, 4.5]})"), (Json{{"ok", true}, {"at", "point"}}));
  EXPECT_EQ(f.s->coop().presence_point, (geom::Point{3, 4.5}));
  EXPECT_EQ(f.s->coop().progress, kept);

  // Only the progress: the cursor stays, the answer says tray.
  EXPECT_EQ(*call(f, "presence_set", R"({"progress": null})"), (Json{{"ok", true}, {"at", "tray"}}));
  EXPECT_EQ(f.s->coop().presence_point, (geom::Point{3, 4.5}));
  EXPECT_FALSE(f.s->coop().progress);

  const std::string both = R"({"node": ")" + f.id(r) + R"(", "point": [7, 8]})";
  EXPECT_EQ(*call(f, "presence_set", both), (Json{{"ok", true}, {"at", "node"}}));
  EXPECT_EQ(f.s->coop().presence_object, uuid);
  EXPECT_EQ(f.s->coop().presence_point, (geom::Point{7, 8}));

  // 50 characters, two bytes each: the first 40 characters are kept.
  std::string label;
  for (int i = 0; i < 50; ++i) label += "é";
  const Json big{{"progress", {{"step", 12000}, {"of", 20000}, {"label", label}}}};
  (void)f.s->take_changes();
  ASSERT_TRUE(dispatch_agent_message(*f.s, f.agent, "presence_set", big));
  EXPECT_EQ(f.s->coop().progress->step, 9999u);
  EXPECT_EQ(f.s->coop().progress->of, 9999u);
  EXPECT_EQ(f.s->coop().progress->label.size(), 80u);
  EXPECT_EQ(f.s->coop().presence_object, uuid);
  EXPECT_EQ(f.s->take_changes(), (std::vector<session::ChangeKind>{10}));

  // No members: back to the tray, the progress kept.
  EXPECT_EQ(*call(f, "presence_set", "{}"), (Json{{"ok", true}, {"at", "tray"}}));
  EXPECT_FALSE(f.s->coop().presence_object);
  EXPECT_FALSE(f.s->coop().presence_point);
  EXPECT_EQ(f.s->coop().progress->step, 9999u);
}

TEST(ProposalMessages, OpenFinishAndGet) {
  ToolFixture f;
  // The proposals switch off: proposal_open does not exist.
  const ToolResult off = call(f, "proposal_open", "{}");
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().code, agent::kInternalError);
  EXPECT_EQ(off.error().message, "The method “proposal_open” is not implemented in this build yet.");

  f.s->set_coop_proposals(true);
  EXPECT_EQ(*call(f, "proposal_get", "{}"), (Json{{"state", "none"}}));
  EXPECT_EQ(*call(f, "proposal_finish", R"({"title": "Add a card"})"),
            (Json{{"proposal", false},
                  {"title", ""},
                  {"note", "There was no proposal open, so the user has nothing to accept."}}));

  EXPECT_EQ(*call(f, "proposal_open", R"({"title": "Cards"})"), (Json{{"ok", true}, {"state", "open"}}));
  const ToolResult made = tools::frames::create_object(
      *f.s, f.agent,
      Json::parse(R"({"rect": [0, 0, 200, 100], "name": "Card",
                      "children": [{"kind": "rect", "rect": [10, 10, 50, 50], "name": "Inner"}]})"));
  ASSERT_TRUE(made) << error_of(made);
  EXPECT_EQ(f.s->committed().node(*tools::resolve_id(f.s->target_document(true),
                                                     (*made)["id"].get<std::string>())),
            nullptr);

  Json got = *call(f, "proposal_get", "{}");
  EXPECT_EQ(got["state"], "open");
  EXPECT_EQ(got["title"], "Cards");
  EXPECT_EQ(got["name"], "Cards");
  EXPECT_EQ(got["summary"], "");
  // The layer that received the card changed its child list.
  EXPECT_EQ(got["changes"], Json::array({"Added 2 objects: Card, Inner", "Layer 1: changed"}));
  EXPECT_EQ(got["tokens"], Json::array());
  EXPECT_EQ(got["counts"],
            (Json{{"added", 2}, {"removed", 0}, {"changed", 1}, {"tokens", 0}, {"pages", 0}}));

  EXPECT_EQ(*call(f, "proposal_finish", R"({"title": "  Add a card ", "summary": "One card"})"),
            (Json{{"proposal", true},
                  {"title", "AI: Add a card"},
                  {"note", "The user now presses Accept to keep it or Deny to discard it."}}));
  got = *call(f, "proposal_get", "{}");
  EXPECT_EQ(got["state"], "finished");
  EXPECT_EQ(got["title"], "Add a card");
  EXPECT_EQ(got["summary"], "One card");
  EXPECT_EQ(got["name"], "Cards");  // the name the proposal opened with

  ASSERT_TRUE(f.s->accept_proposal());
  EXPECT_EQ(f.s->history().last_step()->label.view(), "AI: Add a card");
  EXPECT_EQ(*call(f, "proposal_get", "{}"), (Json{{"state", "none"}}));
}

TEST(ProposalMessages, OpenOnALockedDocumentAndTheTrayIsNotInThisBuild) {
  ToolFixture f;
  f.s->set_coop_proposals(true);
  ASSERT_TRUE(f.s->commit(model::tx::Tx::make("lock").with(
                              model::tx::TxOp::SetDocumentInfo{model::SharedText("D"), true}),
                          "lock"));
  const ToolResult locked = call(f, "proposal_open", "{}");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().code, agent::kLocked);
  EXPECT_EQ(locked.error().message, tools::kLockedText);
  EXPECT_EQ(f.s->proposal(), nullptr);

  const ToolResult tray = call(f, "tray_add", R"({"title": "Idea"})");
  ASSERT_FALSE(tray);
  EXPECT_EQ(tray.error().code, agent::kInternalError);
  EXPECT_EQ(tray.error().message, "The method “tray_add” is not implemented in this build yet.");
}

TEST(CommandRun, TrimsRunsAndRefuses) {
  ToolFixture f;
  const model::NodeId r = f.rect(0, 0, 10, 10);
  f.s->select_nodes({r});
  const EditOrigin person = EditOrigin::person();
  struct Case {
    std::string params;
    const EditOrigin* origin;
    Json answer;        // when it runs
    std::string error;  // when it is refused
  };
  const std::vector<Case> cases = {
      {R"({"text": "  rename Box \n"})", &f.agent, Json{{"ok", true}, {"step", 1}}, ""},
      {R"({"text": "   "})", &f.agent, {}, "“text” must not be empty."},
      {R"({})", &f.agent, {}, "“text” is required."},
      {R"({"text": 4})", &f.agent, {}, "“text” must be a string."},
      {R"({"text": "rename Voiced", "source": "voice"})", &f.agent,
       Json{{"ok", true}, {"step", 1}}, ""},  // an agent's words are typed
      {R"({"text": "rename Heard", "source": "voice"})", &person,
       Json{{"heard", "failed"}, {"message", "Spoken commands are not in this build yet."}}, ""},
      {R"({"text": "rename Typed", "source": "Voice"})", &person,
       Json{{"ok", true}, {"step", 1}}, ""},
  };
  for (const Case& c : cases) {
    const ToolResult out = call(f, "command_run", c.params, c.origin);
    if (c.error.empty()) {
      ASSERT_TRUE(out) << c.params << ": " << error_of(out);
      EXPECT_EQ(*out, c.answer) << c.params;
    } else {
      ASSERT_FALSE(out) << c.params;
      EXPECT_EQ(out.error().message, c.error) << c.params;
      EXPECT_EQ(out.error().code, agent::kInvalidParams);
    }
  }
  EXPECT_EQ(f.node(r).name.view(), "Typed");
  EXPECT_EQ(f.s->history().last_step()->owner, std::nullopt);

  // Every line the command table refuses answers a sentence, never a code.
  f.s->select_nodes({});
  struct Refusal {
    const char* text;
    const char* sentence;
  };
  const Refusal refusals[] = {
      {"frobnicate", "“frobnicate” is not a command."},
      {"undo", "“undo” runs in the window: use its command bar, keys or menus (edit.undo)."},
      {"move 10", "“move 10” is not a command. Did you mean object.move?"},
      {"rename Nothing", "“rename Nothing” needs a selection. Select objects first."},
      {"say \"hello", "The quote at character 5 is never closed."},
      {"group |", "Step 2 of “group |” is empty."},
      {"select all then frobnicate", "Step 2 of “select all then frobnicate” is not a command."},
  };
  for (const Refusal& c : refusals) {
    const ToolResult refused = call(f, "command_run", Json{{"text", c.text}}.dump());
    ASSERT_FALSE(refused) << c.text;
    EXPECT_EQ(refused.error().code, agent::kInvalidParams);
    EXPECT_EQ(refused.error().message, c.sentence);
  }
  EXPECT_EQ(f.node(r).name.view(), "Typed");
}

TEST(CoopRouting, AgentCallsReachTheMessagesAndSetTheActivity) {
  session::AutosaveConfig quiet;
  quiet.enabled = false;
  auto handle = shared::SharedHandle::make(std::make_unique<session::Session>(
      mqli_map::load::new_framed_document("Untitled"), quiet));
  agent_bridge::RequestHandler handler(handle);
  const auto answer = [&](std::string_view method, const Json& params, bool agent = true) {
    const agent::Outcome out = handler.handle(method, params, agent);
    if (const auto* e = std::get_if<agent::ToolError>(&out)) return Json{{"error", e->message}};
    return std::get<Json>(out);
  };
  EXPECT_EQ(answer("presence_set", {{"point", {1, 2}}}), (Json{{"ok", true}, {"at", "point"}}));
  EXPECT_EQ(answer("tray_add", {{"title", "Idea"}}),
            (Json{{"error", "The method “tray_add” is not implemented in this build yet."}}));
  // A refused call still says what the agent was doing; a person's call does not.
  (void)answer("align", {{"edge", "sideways"}});
  const auto activity = [&] {
    return handle->read([](const session::Session& s) { return s.coop().activity; });
  };
  EXPECT_EQ(activity(), "Arranging");
  (void)answer("rename", Json::object(), false);
  EXPECT_EQ(activity(), "Arranging");
  (void)answer("command_run", {{"text", "select all"}});
  EXPECT_EQ(activity(), "Arranging");  // a method without a label changes nothing

  EXPECT_EQ(answer("proposal_open", {{"title", "Cards"}}), (Json{{"ok", true}, {"state", "open"}}));
  const Json status = answer("status_get", Json::object());
  EXPECT_EQ(status["proposal"], "Cards");
  EXPECT_EQ(status["ready"], false);
  EXPECT_EQ(status["waiting"], "");
  EXPECT_EQ(answer("proposal_get", Json::object())["state"], "open");
}

}  // namespace
}  // namespace app::dispatch
