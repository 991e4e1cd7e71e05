#include "app/agent_bridge/read_state.hpp"

#include "app/coop/activity.hpp"
#include "app/session/session.hpp"
#include "app/tools/tool.hpp"
#include "base/utf8.hpp"

namespace app::dispatch {

AgentReadState read_state(const session::Session& session, const tools::EditOrigin& origin,
                          bool with_meta) {
  AgentReadState state;
  if (with_meta) {
    state.meta["dirty"] = session.unsaved();
    if (const auto& path = session.path()) state.meta["path"] = base::to_valid_utf8(path->native());
    if (session.read_only()) state.meta["readOnly"] = true;
    state.meta["recoverable"] = session.recoverable_count();
    const nlohmann::json coop = coop::coop_status(session);
    for (const auto& [key, value] : coop.items()) state.meta[key] = value;
  }
  state.document = tools::target_document(session, origin);
  state.current_page = session.current_page();
  state.selection = session.selection();
  state.active_layer = session.active_layer();
  state.tool = session.tool();
  if (const auto* proposal = session.proposal()) state.proposal_name = proposal->title;
  return state;
}

agent::read::ReadContext read_context(const AgentReadState& state) {
  agent::read::ReadContext context;
  context.current_page = state.current_page;
  context.selection = state.selection;
  context.active_layer = state.active_layer;
  context.proposal_title = state.proposal_name;
  return context;
}

agent::read::StatusSnapshot status_snapshot(const AgentReadState& state) {
  agent::read::StatusSnapshot snapshot;
  snapshot.document = true;
  snapshot.tool = state.tool;
  snapshot.proposal_title = state.proposal_name;
  snapshot.extra = state.meta;
  return snapshot;
}

}  // namespace app::dispatch
