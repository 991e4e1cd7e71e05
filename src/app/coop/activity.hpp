#pragma once

// The agent's side of Co-op as the window and the agent see it: the
// progress phrase of a running task, the outlines on the objects the agent
// names or edits, what it is doing, stopping its work, and the co-op part
// of the status answer. All run on the GTK thread inside the shared
// handle's wrappers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/session/session.hpp"
#include "base/uuid.hpp"

namespace app::session {

// "looking at it", "making the first change", "{n} changes so far", ...;
// an editing method raises `changes`, the task's own count of its edits.
[[nodiscard]] std::string agent_progress_phrase(std::string_view method, std::uint32_t& changes);

}  // namespace app::session

namespace app::coop {

struct AgentMarker {
  std::optional<session::AgentProgress> progress;
  base::Uuid uuid;
  friend bool operator==(const AgentMarker&, const AgentMarker&) = default;
};

inline constexpr std::size_t kMostMarkers = 6;

// The outlines of the agent's work in the shown document: the object it
// names first (with its progress), then the top-most objects it edited.
// None while its proposal waits for review or when it is not at work.
[[nodiscard]] std::vector<AgentMarker> agent_markers(const session::Session& session);

// The label of an agent's call becomes the activity; a changed label
// rewrites the status line while the agent works and queues kind 3.
void set_agent_activity(session::Session& session, std::string_view method,
                        const nlohmann::json& params);

// The progress part of presence_set: keep, clear or a new value.
struct KeepProgress {};
using ProgressUpdate = std::variant<KeepProgress, std::optional<session::AgentProgress>>;
void set_agent_cursor(session::Session& session, ProgressUpdate progress);

// The person stops the agent: an open proposal ends with the reason
// "cancelled", and what the agent showed is cleared. False when there was
// nothing to stop.
bool cancel_agent_work(session::Session& session);

// "waiting", "task", "agent", "ready", "error", "log", "summary",
// "variations", "variationsId": every key, always.
[[nodiscard]] nlohmann::json coop_status(const session::Session& session);

}  // namespace app::coop
