#pragma once

// Named actions: the person's everyday commands run by name, for the agent
// method `command` and for spoken commands. Each either runs a typed command
// line, calls one of the agent document tools, or (the view actions)
// changes nothing; every success answers what ran and the newest undo step.

#include <string_view>

#include "app/tools/tool.hpp"

namespace app::dispatch {

using tools::EditOrigin;
using tools::Json;
using tools::ToolResult;

// In table order.
inline constexpr std::string_view kNamedActions[] = {
    "undo",       "redo",  "zoomIn",  "zoomOut",     "zoomToFit", "actualSize", "selectAll",
    "deselect",   "group", "ungroup", "delete",      "duplicate", "arrange",    "align",
    "distribute", "fill",  "stroke",  "strokeWidth", "opacity"};

[[nodiscard]] ToolResult apply_named_action(session::Session& session, const EditOrigin& origin,
                                            const Json& params);
// Refuses a locked target document, else runs the typed line with the
// origin's agent as the owner of its edit.
[[nodiscard]] tools::Result<void> run_locked_command(session::Session& session,
                                                     const EditOrigin& origin,
                                                     std::string_view text);

}  // namespace app::dispatch

namespace app::facade {

// The commands the window's action runner carries out by opening their
// dialog rather than running them: the whole id, byte for byte.
[[nodiscard]] bool is_dialog_command(std::string_view id);

}  // namespace app::facade
