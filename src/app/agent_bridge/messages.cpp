#include "app/agent_bridge/messages.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app/session/session.hpp"
#include "app/shared/changes.hpp"

namespace app::agent_bridge {

bool send_to_agent(session::Session& s, std::string_view text, std::string_view source,
                   bool listening) {
  const std::string agent = s.coop().agent_name;
  if (listening) {
    nlohmann::ordered_json payload;
    payload["text"] = text;
    payload["source"] = source;
    s.queue_event("user_message", payload.dump());
  }
  s.add_sent_message(text);
  if (!listening) s.add_plain_note(fmt::format("{} is not connected", agent), kStartAgentHint);
  return listening;
}

}  // namespace app::agent_bridge
