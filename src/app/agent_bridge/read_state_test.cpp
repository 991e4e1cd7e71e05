#include "app/agent_bridge/read_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "agent/encode/ids.hpp"
#include "app/session/session.hpp"
#include "app/session/session_testing.hpp"
#include "app/testing/sandbox.hpp"
#include "app/tools/tool.hpp"
#include "base/testing/test_paths.hpp"

namespace app::dispatch {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using session::fixture::Fixture;
using tools::EditOrigin;

TEST(AgentReadState, MetaFollowsTheSession) {
  Fixture f;
  f.s->set_tool("pen");
  AgentReadState state = read_state(*f.s, EditOrigin::person());
  // The co-op fields, always all of them; no AI task runs in this build.
  constexpr std::string_view kCoop =
      R"("agent":"","error":"","log":"","ready":false,"summary":"","task":"",)"
      R"("variations":0,"variationsId":"","waiting":"")";
  EXPECT_EQ(state.meta.dump(),
            R"({"agent":"","dirty":true,"error":"","log":"","ready":false,"recoverable":0,)"
            R"("summary":"","task":"","variations":0,"variationsId":"","waiting":""})");
  EXPECT_EQ(agent::read::status_json(status_snapshot(state)).dump(),
            R"({"agent":"","dirty":true,"document":true,"error":"","log":"","proposal":"",)"
            R"("ready":false,"recoverable":0,"running":true,"summary":"","task":"","tool":"pen",)"
            R"("variations":0,"variationsId":"","waiting":""})");
  // Reads that answer no status skip it, and keep the rest.
  const AgentReadState plain = read_state(*f.s, EditOrigin::person(), false);
  EXPECT_TRUE(plain.meta.empty());
  EXPECT_EQ(plain.tool, "pen");
  EXPECT_EQ(plain.current_page, state.current_page);
  EXPECT_EQ(plain.document.pages[0].id, state.document.pages[0].id);

  testing::Sandbox box;
  const fs::path file = box.root() / "board é.mqli";
  fs::copy_file(fs::path(MQL_SOURCE_DIR) / "tests/fixtures/agent/board.mqli", file);
  auto opened = session::Session::from_file(file, session::fixture::no_autosave());
  ASSERT_TRUE(opened.has_value()) << opened.error();
  session::Session& s = **opened;
  state = read_state(s, EditOrigin::person());
  json expected = json::parse(fmt::format("{{{}}}", kCoop));
  expected["dirty"] = false;
  expected["path"] = file.string();
  expected["recoverable"] = 0;
  EXPECT_EQ(state.meta, expected);
  s.attach_file(file, std::nullopt, true, 7, {});
  EXPECT_EQ(read_state(s, EditOrigin::person()).meta["readOnly"], true);
}

TEST(AgentReadState, ContextAndDocumentAreTheCallers) {
  Fixture f;
  app::session::SessionTestAccess::active_layer(*f.s) = f.a;
  f.s->set_selection({f.b, f.a});
  ASSERT_TRUE(f.s->begin_proposal("Tidy up"));
  // The agent's edit goes into its proposal's working copy.
  ASSERT_TRUE(f.s->commit(f.rename(f.a, "Renamed", true), "rename"));

  const AgentReadState agent = read_state(*f.s, EditOrigin::agent_named("Claude"));
  const auto answer =
      agent::read::document_get(read_context(agent), agent.document, json::object());
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)["proposal"].dump(), R"({"open":true,"title":"Tidy up"})");
  EXPECT_EQ((*answer)["activeLayer"], agent::encode::node_uuid_text(agent.document, f.a));
  const std::vector<std::string> selected{agent::encode::node_uuid_text(agent.document, f.b),
                                          agent::encode::node_uuid_text(agent.document, f.a)};
  EXPECT_EQ((*answer)["selection"], json(selected));
  EXPECT_EQ((*answer)["currentPage"], agent::encode::numeric_id_text(f.s->current_page().value));
  EXPECT_EQ(f.name(agent.document, f.a), "Renamed");
  EXPECT_EQ(f.name(read_state(*f.s, EditOrigin::person()).document, f.a), "A");
  EXPECT_EQ(agent::read::status_json(status_snapshot(agent))["proposal"], "Tidy up");
}

TEST(AgentReadState, RecoverableIsTheSessionsCount) {
  testing::Sandbox box;
  const fs::path recover = box.state_dir() / "recover";
  fs::create_directories(recover);
  for (const char* key : {"a", "b", "c"}) {
    std::ofstream(recover / (std::string(key) + ".mqli")) << "x";
    json record = json::object();
    record["mtime"] = nullptr;
    record["path"] = nullptr;
    record["size"] = nullptr;
    record["time"] = static_cast<std::uint64_t>(::time(nullptr));
    std::ofstream(recover / (std::string(key) + ".json")) << record.dump();
  }
  session::AutosaveConfig config;
  config.folder = box.state_dir();
  const auto s = session::Session::new_document(config);
  for (int i = 0; i < 1000 && s->recoverable_count() != 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(read_state(*s, EditOrigin::person()).meta["recoverable"], 3);
}

}  // namespace
}  // namespace app::dispatch
