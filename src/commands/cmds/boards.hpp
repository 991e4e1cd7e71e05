#pragma once

// Boards on a page: the boards around a node, the area a page's content
// covers, the board commands (size, orientation, fit to artwork, export),
// the board a command acts on and the frame under a point. Every measure is
// a page-space box.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "commands/command.hpp"
#include "geom/curve.hpp"
#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace commands::cmds::boards {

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


// What a frame operation refuses with.
enum class FrameError : std::uint8_t { NoSuchFrame, NothingChanges, BadSize };
[[nodiscard]] std::string_view message(FrameError error);

// Largest width or height a frame command gives a board.
inline constexpr double kMaxFrameSide = 1'000'000.0;

// The board keeps its top-left corner and takes the size. "Frame Size".
[[nodiscard]] std::expected<model::tx::Tx, FrameError> set_frame_size(
    const model::Document& doc, model::NodeId frame, std::optional<model::SharedText> owner,
    double width, double height);
// Width and height exchanged about the top-left corner. "Switch Orientation".
[[nodiscard]] std::expected<model::tx::Tx, FrameError> switch_orientation(
    const model::Document& doc, model::NodeId frame, std::optional<model::SharedText> owner);
// The board takes the page rectangle (each side at most kMaxFrameSide from
// its first corner); its children follow their constraints and auto layout
// runs again. Boards that turn or skew on the page are refused.
[[nodiscard]] std::expected<model::tx::Tx, FrameError> set_frame_rect(
    const model::Document& doc, model::NodeId frame, const geom::Rect& rect,
    std::string_view label, std::optional<model::SharedText> owner);
// The board covers its children, or without children the page's visible
// objects, strokes included; the children keep their places.
[[nodiscard]] std::expected<model::tx::Tx, FrameError> fit_frame_to_artwork(
    const model::Document& doc, model::NodeId frame, std::optional<model::SharedText> owner);
[[nodiscard]] std::expected<model::tx::Tx, FrameError> set_export_frame(
    const model::Document& doc, model::NodeId frame, bool on,
    std::optional<model::SharedText> owner);

// The board holding one of the nodes (the first that has one), else the
// preferred node when it is a board of the page, else the page's first.
[[nodiscard]] std::optional<model::NodeId> frame_for_selection(
    const model::Document& doc, model::PageId page, std::span<const model::NodeId> ids,
    std::optional<model::NodeId> preferred);
// The innermost visible, unlocked frame on the page whose outline (rounded
// corners included) holds the page point; frames in instances, the excluded
// nodes and what lies inside them never count. Costs the page's frames.
[[nodiscard]] std::optional<model::NodeId> frame_at_point(const model::Document& doc,
                                                          model::PageId page,
                                                          std::span<const model::NodeId> excluded,
                                                          double x, double y);
// The frame under the point as a parent, else `fallback`.
[[nodiscard]] model::Parent parent_at_point(const model::Document& doc, model::PageId page,
                                            model::Parent fallback, double x, double y);

// The board a frame command acts on: the one a `frame` argument names
// (case ignored), else the selection's board, else the page's first.
[[nodiscard]] std::expected<model::NodeId, CommandError> command_frame(
    const CommandContext& ctx, std::span<const value::CommandArg> args);

HandlerResult frame_size(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult fit_frame(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult frame_orientation(const CommandContext& ctx,
                                std::span<const value::CommandArg> args);
HandlerResult export_frame(const CommandContext& ctx, std::span<const value::CommandArg> args);
// No edit: the window steps to the next or previous board.
HandlerResult next_frame(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult previous_frame(const CommandContext& ctx, std::span<const value::CommandArg> args);

}  // namespace commands::cmds::boards
