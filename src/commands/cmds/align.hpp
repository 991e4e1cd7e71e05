#pragma once

// Lining objects up and spacing them evenly. Every measure is a page-space
// box; every move is a translation of the moved node's own transform, in
// its parent's coordinates.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "commands/command.hpp"
#include "commands/geometry_lists.hpp"
#include "geom/curve.hpp"
#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace commands::cmds::align {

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
// What a single object aligns to: its board, else the board under its
// centre (not itself), else the page's content, else 0, 0, 1280, 800.
[[nodiscard]] geom::Rect single_reference(const model::Document& doc, model::PageId page,
                                          model::NodeId id);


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
