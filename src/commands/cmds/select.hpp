#pragma once

// The commands that change what is selected and nothing else: whole-page
// picks, stepping through siblings, parents and children, picks of a kind,
// picks of objects like the first selected one, and picks by a typed
// description. Each answers with the ids to select, or an error that
// leaves the selection as it was.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/command.hpp"
#include "commands/filters.hpp"
#include "model/node.hpp"

namespace commands::cmds::select {

// --- The table's handlers ------------------------------------------------------

HandlerResult select_all(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult inverse(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult next_above(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult next_below(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult into(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult parent(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult next_sibling(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult previous_sibling(const CommandContext& ctx,
                               std::span<const value::CommandArg> args);
HandlerResult same_fill_stroke(const CommandContext& ctx,
                               std::span<const value::CommandArg> args);
HandlerResult same_fill(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult same_opacity(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult same_stroke(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult same_weight(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult same_blend(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult same_font(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult same_font_style_size(const CommandContext& ctx,
                                   std::span<const value::CommandArg> args);
HandlerResult same_layers(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult clipping_masks(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult stray_points(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult text_objects(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult images(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult open_paths(const CommandContext& ctx, std::span<const value::CommandArg> args);
// "select <n:node>" and "select <d:desc>": the object a name or uuid
// names, else the objects the words describe.
HandlerResult select_command(const CommandContext& ctx, std::span<const value::CommandArg> args);

// --- Their parts ---------------------------------------------------------------

// The nearest visible, unlocked sibling above (or below) the first
// selected object, else that object; "nothing is selected" without one.
[[nodiscard]] HandlerResult select_next_object(const CommandContext& ctx, bool above);
// The next (or previous) of the first selected object's visible, unlocked
// siblings, wrapping around; the object itself when it has none.
[[nodiscard]] HandlerResult select_sibling(const CommandContext& ctx, bool next);
// Objects on the page like the first selected one under `code`.
[[nodiscard]] HandlerResult select_same(const CommandContext& ctx, filters::SameAs code);

// A description read from typed words.
struct Description {
  enum class Want : std::uint8_t { Any, Yes, No };
  std::vector<model::NodeKind::Tag> kinds;  // empty: any kind
  std::optional<model::paint::Rgba> colour;
  Want visible = Want::Any;
  Want locked = Want::Any;
  Want by_agent = Want::Any;       // Yes: the last edit has an owner
  std::vector<std::string> names;  // lower-cased; the name must hold each
};

// The kind a word names ("circles" reads as "circle"); none for other words.
[[nodiscard]] std::optional<model::NodeKind::Tag> kind_word(std::string_view word);
[[nodiscard]] Description read_description(std::span<const std::string> words);
// Whether the node fits: its own flags are read, not its ancestors'.
[[nodiscard]] bool fits(const Description& description, const model::Node& node);
// Every object of the page that fits the words, in page order; "no object
// named {words}" when none does.
[[nodiscard]] HandlerResult select_by_description(const CommandContext& ctx,
                                                  std::span<const std::string> words);

}  // namespace commands::cmds::select
