#pragma once

// The person's words for the agent: the "user_message" event when an agent
// listens, the status line, the "You" card in the co-op tray and, when
// nobody listens, a note that says how to start one.

#include <string_view>

namespace app::session {
class Session;
}

namespace app::agent_bridge {

inline constexpr std::string_view kStartAgentHint =
    "Start your agent from the Co-op menu or a terminal, then ask again.";

// Whether an agent received the message. `source` says where it was typed
// ("bar", "tray", ...) and travels with the event.
bool send_to_agent(session::Session& s, std::string_view text, std::string_view source,
                   bool listening);

}  // namespace app::agent_bridge
