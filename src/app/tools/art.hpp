#pragma once

// update_object: an agent sends an object back as document_get wrote it
// (or only the members it wants to change) and the object's content
// changes in one undo step; its place, kind and children stay.

#include <optional>
#include <string>
#include <string_view>

#include "app/tools/tool.hpp"

namespace app::tools::art {

// The kind word agents see: every frame is "frame".
[[nodiscard]] std::string_view kind_name(model::NodeKind::Tag tag);
// [x, y, width, height] as corners; none for anything else.
[[nodiscard]] std::optional<geom::Rect> rect_param(const Json& value);
[[nodiscard]] std::optional<std::string> stack_below_note(const model::Document& doc, NodeId id);

[[nodiscard]] ToolResult update_object(session::Session& session, const EditOrigin& origin,
                                       const Json& params);

}  // namespace app::tools::art
