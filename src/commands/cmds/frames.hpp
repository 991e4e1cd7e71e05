#pragma once

// Frames around the selection and the frame-level layout switches: frame
// selection, add and remove auto layout, clip content.

#include <expected>
#include <span>
#include <utility>

#include "commands/command.hpp"
#include "commands/value.hpp"
#include "geom/curve.hpp"
#include "model/node.hpp"
#include "model/tx/tx.hpp"

namespace commands::cmds::frames {

// The auto layout that keeps children where they stand: direction along
// the wider spread of their centres, the mean space between neighbours as
// gap and the margins to the frame as padding, all rounded to whole units.
[[nodiscard]] model::AutoLayout infer_auto_layout(std::span<const geom::Rect> children,
                                                  const geom::Rect& frame);

struct FramedEdit {
  model::tx::Tx tx;
  model::NodeId frame;
};
// A new frame directly above the last of `ids` (top-level, in document
// order) holding them all where they stood on the page.
[[nodiscard]] std::expected<FramedEdit, CommandError> frame_selection(
    const CommandContext& ctx, std::span<const model::NodeId> ids, bool auto_layout);

HandlerResult frame_selection_command(const CommandContext& ctx,
                                      std::span<const value::CommandArg> args);
HandlerResult add_auto_layout(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult remove_auto_layout(const CommandContext& ctx,
                                 std::span<const value::CommandArg> args);
HandlerResult clip_content(const CommandContext& ctx, std::span<const value::CommandArg> args);

}  // namespace commands::cmds::frames
