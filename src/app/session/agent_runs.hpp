#pragma once

// What the window says the agent is doing, from the method or tool it calls.

#include <optional>
#include <string>
#include <string_view>

namespace app::session {

// The few words for an agent method ("Arranging", "Naming layers", ...);
// style edits are told apart by words in their parameters' JSON text. None
// for a method that gets no label.
[[nodiscard]] std::optional<std::string> agent_activity_label(std::string_view method,
                                                              std::string_view params_json);
// The label of a tool the launched agent called: our methods reach it as
// "mcp__{server}__{method}"; its own tools get none.
[[nodiscard]] std::optional<std::string> describe_agent_tool(std::string_view name,
                                                             std::string_view input_json);

}  // namespace app::session
