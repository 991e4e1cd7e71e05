#pragma once

// Draw mode's commands: paint layers (new, duplicate, merge down, lock,
// hide, clear, blend mode, opacity, the layer to draw on) and the brush
// (tool, shape, size, smoothing, colour).

#include <optional>
#include <span>

#include "commands/command.hpp"
#include "model/ids.hpp"

namespace commands {
struct DrawSettings;
struct DrawSetting;
}  // namespace commands

namespace commands::cmds::draw {

// The paint layer holding the first selected node inside one, else the
// page's top-most paint layer, else none.
[[nodiscard]] std::optional<model::NodeId> current_paint_layer(const CommandContext& ctx);

HandlerResult new_layer(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult duplicate_layer(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult merge_down(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult lock_layer(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult hide_layer(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult clear_layer(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult layer_blend(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult layer_opacity(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult draw_on_layer(const CommandContext& ctx, std::span<const value::CommandArg> args);

HandlerResult tool_brush(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult tool_pencil(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult tool_eraser(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult tool_eyedropper(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult brush_shape(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult brush_bigger(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult brush_smaller(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult brush_size(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult brush_smoothing(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult brush_colour(const CommandContext& ctx, std::span<const value::CommandArg> args);

// What the application does with a brush effect: size kept to 1..200,
// smoothing to 0..100, colour and shape replaced; a tool changes nothing.
void apply_draw_setting(DrawSettings& settings, const DrawSetting& setting);

}  // namespace commands::cmds::draw
