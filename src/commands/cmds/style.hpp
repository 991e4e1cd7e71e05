#pragma once

// The appearance commands: fill, stroke and their removal, stroke width and
// opacity; and the measures set on the targets themselves, corner radius
// and padding.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "commands/command.hpp"
#include "commands/value.hpp"
#include "model/document.hpp"

namespace commands::cmds::style {

// The nodes that carry fills and strokes in the targets' subtrees, each
// once, ascending by id.
[[nodiscard]] std::vector<model::NodeId> paintable_nodes(const model::Document& doc,
                                                         std::span<const model::NodeId> targets);

// A typed colour: itself, or a token's colour in the document's current
// mode with that token's id.
struct ColourChoice {
  value::Rgba rgba{};
  std::optional<std::uint64_t> token;
};
[[nodiscard]] std::expected<ColourChoice, CommandError> colour_value(
    const CommandContext& ctx, const value::ColourValue& colour);

HandlerResult fill(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult fill_none(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult stroke(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult stroke_none(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult stroke_width(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult opacity(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult radius(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult padding(const CommandContext& ctx, std::span<const value::CommandArg> args);

}  // namespace commands::cmds::style
