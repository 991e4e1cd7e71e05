#pragma once

// The agent's co-op messages: moving its cursor and showing its progress,
// opening a proposal, reading it, ending its turn, and running a typed
// command phrase. Each runs inside one edit of the shared state; a refused
// call changes nothing.

#include <string_view>

#include "app/coop/summary.hpp"
#include "app/tools/tool.hpp"

namespace app::dispatch {

using tools::EditOrigin;
using tools::Json;
using tools::ToolResult;

inline constexpr std::string_view kCoopMessages[] = {
    "tray_add", "presence_set", "proposal_open", "proposal_get", "proposal_finish", "command_run"};

// One of kCoopMessages by name; the co-op tray's `tray_add` is not in this
// build.
[[nodiscard]] ToolResult dispatch_agent_message(session::Session& session,
                                                const EditOrigin& origin, std::string_view method,
                                                const Json& params);

// {"state": "none"} without a proposal; else its state, title, summary,
// name, change lines, value changes and counts.
[[nodiscard]] Json proposal_status(const session::Session& session);

// {"kind": "NEW" | "UPDATED" | "REMOVED", "name", "from", "to"}.
[[nodiscard]] Json proposal_change_json(const summary::ValueChange& change);

// "text" trimmed, run as a typed command line owned by the calling agent.
// Spoken words (a person's call with "source": "voice") are not in this
// build and answer "heard": "failed".
[[nodiscard]] ToolResult run_command_text(session::Session& session, const EditOrigin& origin,
                                          const Json& params);

}  // namespace app::dispatch
