#pragma once

// The transform commands: move, nudge, scale, rotate, flip, resize, width
// and height. Each moves or sizes the topmost targets in document order
// and returns one edit; the argument readers they share with the style,
// radius and padding commands sit here too.

#include <optional>
#include <span>
#include <string_view>

#include "commands/command.hpp"
#include "commands/value.hpp"
#include "model/ids.hpp"
#include "model/tx/tx.hpp"
#include "commands/cmds/args.hpp"

namespace commands::cmds {

// A length argument (points or percent).
[[nodiscard]] std::optional<value::ArgValue::Length> length_arg(
    std::span<const value::CommandArg> args, std::string_view name);
// `length` resolved against `base`: set, add, subtract, multiply or divide
// in document units; a percent sets, adds or subtracts that share of the
// base and leaves it under multiply and divide.
[[nodiscard]] double resolve_length(const value::ArgValue::Length& length, double base);

// The edit `tx`, refused with "the result is not a finite number" when a
// node it writes holds a number that is not finite.
[[nodiscard]] HandlerResult finite_edit(model::tx::Tx tx);

// Appends the operations that give one node a new width and height (each
// resolved against the node's current size; absent keeps it). Frames get a
// new rectangle when `frames_by_rect` (children follow their constraints),
// rectangles and ellipses a new box; everything else is scaled about the
// top-left corner of its box.
[[nodiscard]] model::tx::Tx resize_node(const CommandContext& ctx, model::tx::Tx tx,
                                        model::NodeId id,
                                        const std::optional<value::ArgValue::Length>& width,
                                        const std::optional<value::ArgValue::Length>& height,
                                        bool keep_aspect, bool frames_by_rect);

// The body of the eight nudge commands.
[[nodiscard]] HandlerResult nudge(const CommandContext& ctx, value::Direction direction,
                                  bool times_ten);
[[nodiscard]] HandlerResult flip(const CommandContext& ctx,
                                 std::span<const value::CommandArg> args);
[[nodiscard]] HandlerResult flip_axis(const CommandContext& ctx, std::string_view axis);

HandlerResult move(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult nudge_left(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult nudge_right(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult nudge_up(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult nudge_down(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult nudge_left10(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult nudge_right10(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult nudge_up10(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult nudge_down10(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult scale(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult rotate(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult flip_command(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult flip_horizontal(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult flip_vertical(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult resize(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult width(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult height(const CommandContext& ctx, std::span<const value::CommandArg> args);

}  // namespace commands::cmds
