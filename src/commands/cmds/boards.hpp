#pragma once

// Where things sit on a page: the boards around a node, the area a page's
// content covers, and lining objects up and spacing them evenly. Every
// measure is a page-space box; every move is a translation of the moved
// node's own transform, in its parent's coordinates.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "commands/command.hpp"
#include "commands/geometry_lists.hpp"
#include "geom/curve.hpp"
#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace commands::boards::view {

// The board after (forward) or before the current one, wrapping around;
// the first board stands for a missing or unknown current one. None when
// the page has fewer than two boards.
[[nodiscard]] std::optional<model::NodeId> adjacent_board(const model::Document& doc,
                                                          model::PageId page,
                                                          std::optional<model::NodeId> current,
                                                          bool forward);
// The page boxes of the page's visible top-level objects (a layer standing
// for its children) grown by their stroke outsets; none without content.
[[nodiscard]] std::optional<geom::Rect> page_content_bounds(const model::Document& doc,
                                                            model::PageId page);
// The union of the page's board boxes; none without boards.
[[nodiscard]] std::optional<geom::Rect> page_boards_bounds(const model::Document& doc,
                                                           model::PageId page);
// The nodes directly on the page, bottom to top.
[[nodiscard]] std::vector<model::NodeId> page_top_level_ids(const model::Document& doc,
                                                            model::PageId page);

}  // namespace commands::boards::view

namespace commands::boards::align {

// Lines the nodes up on the reference, else on the union of their boxes
// (which needs two nodes). None when nothing moves.
[[nodiscard]] std::optional<model::tx::Tx> align_nodes(const model::Document& doc,
                                                       std::span<const model::NodeId> ids,
                                                       AlignEdge edge,
                                                       std::optional<geom::Rect> reference,
                                                       std::optional<model::SharedText> owner);
// Equal gaps between the nodes along the axis; the outermost two stay. None
// when nothing moves (so for two nodes).
[[nodiscard]] std::optional<model::tx::Tx> distribute_nodes(
    const model::Document& doc, std::span<const model::NodeId> ids, Axis axis,
    std::optional<model::SharedText> owner);
// One SetNode per node that really moves (page offsets below 1e-9 do not).
[[nodiscard]] model::tx::Tx move_transaction(const model::Document& doc, std::string_view label,
                                             std::optional<model::SharedText> owner,
                                             std::span<const NodeMove> moves);
// The board holding one of the nodes (the first that has one), else the
// preferred node when it is a board of the page, else the page's first.
[[nodiscard]] std::optional<model::NodeId> frame_for_selection(
    const model::Document& doc, model::PageId page, std::span<const model::NodeId> ids,
    std::optional<model::NodeId> preferred);

// What a single object aligns to: its board, else the board under its
// centre (not itself), else the page's content, else 0, 0, 1280, 800.
[[nodiscard]] geom::Rect single_reference(const model::Document& doc, model::PageId page,
                                          model::NodeId id);

}  // namespace commands::boards::align

namespace commands::cmds::align {

HandlerResult align_left(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult align_hcentre(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult align_right(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult align_top(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult align_vcentre(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult align_bottom(const CommandContext& ctx, std::span<const value::CommandArg> args);
// The axis from the selection's shape: horizontal unless taller than wide.
HandlerResult distribute(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult distribute_h(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult distribute_v(const CommandContext& ctx, std::span<const value::CommandArg> args);

}  // namespace commands::cmds::align
