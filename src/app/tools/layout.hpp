#pragma once

// The agent tools that change the document's structure or line objects up:
// arrange, group, ungroup and delete run the person's own registered
// commands on the objects the agent names; rename builds its own step;
// align and distribute move objects through one shared committer.

#include <optional>
#include <vector>

#include "app/tools/tool.hpp"

namespace app::tools::layout {

[[nodiscard]] ToolResult arrange(session::Session& session, const EditOrigin& origin,
                                 const Json& params);
[[nodiscard]] ToolResult group(session::Session& session, const EditOrigin& origin,
                               const Json& params);
[[nodiscard]] ToolResult ungroup(session::Session& session, const EditOrigin& origin,
                                 const Json& params);
[[nodiscard]] ToolResult delete_objects(session::Session& session, const EditOrigin& origin,
                                        const Json& params);
[[nodiscard]] ToolResult rename(session::Session& session, const EditOrigin& origin,
                                const Json& params);
[[nodiscard]] ToolResult align(session::Session& session, const EditOrigin& origin,
                               const Json& params);
[[nodiscard]] ToolResult distribute(session::Session& session, const EditOrigin& origin,
                                    const Json& params);

// One page-space displacement of an object.
struct Move {
  NodeId id;
  double dx = 0.0;
  double dy = 0.0;
};

// The rectangle of the board align uses: the first board above `first`,
// else the page's first board that is not `first` itself.
[[nodiscard]] std::optional<geom::Rect> align_frame_bounds(const model::Document& doc,
                                                           model::PageId page,
                                                           std::optional<NodeId> first);
// The ids sorted by their centre on the axis (0 horizontal, 1 vertical),
// stable, under the total order of doubles.
[[nodiscard]] std::vector<NodeId> centre_order(const model::Document& doc,
                                               const std::vector<NodeId>& ids, int axis);
// One undo step under `label` moving each object by its page-space
// displacement; nothing is recorded when nothing moves.
[[nodiscard]] Result<void> commit_moves(session::Session& session, const EditOrigin& origin,
                                        const model::Document& doc, const std::vector<Move>& moves,
                                        std::string_view label);

}  // namespace app::tools::layout
