#pragma once

// Formatting text nodes: the target a text command acts on (nodes, and the
// selected bytes of the one being edited), the common engine that applies a
// change to every unlocked text among the targets, the face, alignment,
// tracking, leading, baseline and size steps, kerning, type on a path and
// text threads.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command.hpp"
#include "commands/value.hpp"
#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace model::rich {
struct TextRun;
}

namespace commands {

// The text content of a text node; none for other nodes.
[[nodiscard]] std::optional<model::rich::TextRun> text_node(const model::Document& doc,
                                                            model::NodeId id);
// Adds a SetNode of the text node `id` carrying `run` as its content.
void push_text_content(model::tx::Tx& tx, const model::Document& doc, model::NodeId id,
                       model::rich::TextRun run);

}  // namespace commands

namespace commands::cmds::text {

struct TextRange {
  model::NodeId node;
  std::uint64_t first = 0;   // anchor
  std::uint64_t second = 0;  // caret; either may be the smaller
};

struct TextTarget {
  std::optional<TextRange> range;
  std::optional<model::SharedText> owner;
  std::vector<model::NodeId> nodes;
};

[[nodiscard]] TextTarget new_text_target(std::vector<model::NodeId> nodes);
// The range set; a node outside the target's nodes becomes its only node.
[[nodiscard]] TextTarget with_text_range(TextTarget target, model::NodeId node,
                                         std::uint64_t first, std::uint64_t second);
// The target's bytes in `node`, ordered, cut to the text and widened to
// whole characters (grapheme clusters) so an emoji or a combining sequence
// is never split; none for a caret, another node or a node that is not
// text.
[[nodiscard]] std::optional<std::pair<std::uint64_t, std::uint64_t>> text_range_in(
    const TextTarget& target, const model::Document& doc, model::NodeId node);

// A byte offset from outside moved to the start of the character (grapheme
// cluster) holding it, past the end to the end.
[[nodiscard]] std::uint64_t snap_to_character(std::string_view text, std::uint64_t offset);

// The text nodes of the ids' subtrees, each once, in order of first
// appearance.
[[nodiscard]] std::vector<model::NodeId> text_nodes_in(const model::Document& doc,
                                                       std::span<const model::NodeId> ids);

// Edits one run style record in place.
using FormatChange = std::function<void(model::rich::TextRun&)>;
// Edits a copy of one text's content over its range (none: the whole text).
using ContentChange = std::function<void(
    model::rich::TextRun&, std::optional<std::pair<std::uint64_t, std::uint64_t>>)>;

// The change over each unlocked text node of the target; none when no text
// changes.
[[nodiscard]] std::optional<model::tx::Tx> edit_text_contents(const model::Document& doc,
                                                              const TextTarget& target,
                                                              std::string_view label,
                                                              const ContentChange& change);

// The change over each unlocked text node of the target (its range, else
// the whole text); none when no text changes.
[[nodiscard]] std::optional<model::tx::Tx> apply_text_format(const model::Document& doc,
                                                             const TextTarget& target,
                                                             std::string_view label,
                                                             const FormatChange& change);
// The bold, italic and alignment rows: apply_text_format over the
// selection, "select type first" when nothing changes.
HandlerResult format_command(const CommandContext& ctx, std::string_view label,
                             const FormatChange& change);

enum class FaceFlag : std::uint8_t { Bold, Italic };
// "Regular", "Bold", "Italic" or "Bold Italic" with the flag flipped; an
// oblique face counts as italic and other words are dropped.
[[nodiscard]] std::string toggle_face(std::string_view face, FaceFlag flag);

enum class TextStep : std::uint8_t { Tracking = 0, Leading = 1, BaselineShift = 2, FontSize = 3 };
// Tracking rounded to thousandths, leading from the set value (else 1.2
// times the size) kept at or above 0, baseline shift added, size kept at or
// above 0.1.
[[nodiscard]] FormatChange step_change(TextStep step, double delta);
[[nodiscard]] std::optional<model::tx::Tx> step_text_property(const model::Document& doc,
                                                              const TextTarget& target,
                                                              TextStep step, double delta);
// Manual kerning at a byte position of an unlocked text node.
[[nodiscard]] std::optional<model::tx::Tx> set_kerning(const model::Document& doc,
                                                       model::NodeId node, std::uint64_t position,
                                                       double value);

// The thread holding `node`, head first; each node once, so a looped
// thread is walked once.
[[nodiscard]] std::vector<model::NodeId> thread_chain(const model::Document& doc,
                                                      model::NodeId node);
// Every link of the thread holding a threaded text node removed.
[[nodiscard]] std::optional<model::tx::Tx> unthread(const model::Document& doc,
                                                    model::NodeId node);

// The families the texts use: of the given ids that are text nodes, else of
// every text node by id; each name once, in order of first use.
[[nodiscard]] std::vector<model::SharedText> font_families_in(
    const model::Document& doc, std::optional<std::span<const model::NodeId>> ids);
// The document's families that `keep` accepts, in the same order.
[[nodiscard]] std::vector<model::SharedText> document_font_families(
    const model::Document& doc, const std::function<bool(std::string_view)>& keep);

HandlerResult bold(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult italic(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult align_left(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult align_center(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult align_right(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult flip_on_path(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult remove_threading(const CommandContext& ctx, std::span<const value::CommandArg> args);

}  // namespace commands::cmds::text
