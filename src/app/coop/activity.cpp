#include "app/coop/activity.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <fmt/format.h>

#include "app/session/agent_runs.hpp"
#include "app/shared/changes.hpp"

namespace app::session {

std::string agent_progress_phrase(std::string_view method, std::uint32_t& changes) {
  static constexpr std::array<std::string_view, 4> kReads{"select", "status_get", "document_get",
                                                          "selection_get"};
  static constexpr std::array<std::string_view, 19> kEdits{
      "align",         "group",         "delete",          "arrange",        "ungroup",
      "place",         "rename",        "trace_image",     "apply_color",    "set_style",
      "transform",     "insert_svg",    "distribute",      "pathfinder",     "create_object",
      "update_object", "frame_selection", "add_auto_layout", "replace_objects"};
  const auto listed = [&](const auto& names) {
    return std::find(names.begin(), names.end(), method) != names.end();
  };
  if (listed(kReads)) return "looking at it";
  if (method == "render") return changes > 0 ? "checking how it looks" : "looking at it";
  if (method == "proposal_finish") return "finishing up";
  if (listed(kEdits)) {
    const std::uint32_t before = changes;
    if (changes < UINT32_MAX) ++changes;
    return before == 0 ? std::string("making the first change")
                       : fmt::format("{} changes so far", changes);
  }
  return "working";
}

}  // namespace app::session

namespace app::coop {

namespace changes = shared::changes;
using model::NodeId;
using session::Session;

namespace {

// The agent is at work: a launched run is going (no AI task runs in this
// build).
bool agent_busy(const Session& s) { return s.coop().direct; }

bool proposal_in_progress(const Session& s) {
  const session::Proposal* p = s.proposal();
  return p != nullptr && !p->ready;
}

}  // namespace

std::vector<AgentMarker> agent_markers(const Session& s) {
  std::vector<AgentMarker> out;
  const session::Proposal* proposal = s.proposal();
  if (proposal ? proposal->ready : !agent_busy(s)) return out;
  if (!proposal && !s.coop_on()) return out;
  const model::Document& doc = s.shown();
  if (s.coop().presence_object && doc.entry_by_uuid(*s.coop().presence_object)) {
    out.push_back({s.coop().progress, *s.coop().presence_object});
  }
  const auto& edited = s.coop().edited;
  for (NodeId id : edited.order) {
    if (out.size() >= kMostMarkers) break;
    const model::NodeEntry* entry = doc.node(id);
    if (!entry) continue;
    // Only the top-most edited objects are outlined.
    bool inside_edited = false;
    for (model::Parent up = entry->parent; up.is_node();) {
      const NodeId above = *up.node_id();
      if (edited.seen.contains(above)) {
        inside_edited = true;
        break;
      }
      const model::NodeEntry* e = doc.node(above);
      if (!e) break;
      up = e->parent;
    }
    if (inside_edited) continue;
    const bool shown = std::any_of(out.begin(), out.end(),
                                   [&](const AgentMarker& m) { return m.uuid == entry->uuid; });
    if (!shown) out.push_back({std::nullopt, entry->uuid});
  }
  return out;
}

void set_agent_activity(Session& s, std::string_view method, const nlohmann::json& params) {
  const std::string text = params.is_object() ? params.dump() : std::string("{}");
  if (auto label = session::agent_activity_label(method, text)) {
    s.set_agent_activity(std::move(*label));
  }
}

void set_agent_cursor(Session& s, ProgressUpdate progress) {
  if (std::holds_alternative<KeepProgress>(progress)) return;
  s.set_agent_progress(std::get<std::optional<session::AgentProgress>>(std::move(progress)));
}

bool cancel_agent_work(Session& s) {
  if (!agent_busy(s) && !proposal_in_progress(s)) return false;
  if (s.proposal()) {
    s.end_proposal("cancelled");
  } else {
    s.queue_event("proposal_superseded", R"({"title":"","reason":"cancelled"})");
  }
  s.clear_agent_run(fmt::format("You cancelled {}'s work", s.coop().agent_name));
  return true;
}

nlohmann::json coop_status(const Session& s) {
  const session::Proposal* proposal = s.proposal();
  return nlohmann::json{
      {"waiting", ""},
      {"task", ""},
      {"agent", ""},
      {"ready", proposal != nullptr && proposal->ready},
      {"error", ""},
      {"log", ""},
      {"summary", proposal ? proposal->summary : std::string()},
      {"variations", 0},
      {"variationsId", ""},
  };
}

}  // namespace app::coop
