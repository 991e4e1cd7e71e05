#pragma once

// Frames around the selection and the frame-level layout switches: frame
// selection, add and remove auto layout, clip content.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// A Browser View record that is present and switched on.
[[nodiscard]] bool browser_view_in_use(const model::Node& node);

// The base name trimmed when no node bears it, else with the first free
// number from 2; without a base name, "Frame 1", "Frame 2", ...
[[nodiscard]] std::string unique_frame_name(const model::Document& doc,
                                            std::optional<std::string_view> base);

struct NewFrame {
  model::tx::Tx tx;
  model::NodeId frame;
};
// A white, clipping frame over the page rectangle (any corner order), in the
// deepest visible unlocked frame that holds it, else the page's top visible
// unlocked layer, else the page; a Browser View record is attached as given.
[[nodiscard]] NewFrame new_frame(const model::Document& doc, model::PageId page,
                                 const geom::Rect& rect, std::optional<std::string_view> base,
                                 std::optional<model::SharedText> owner,
                                 std::shared_ptr<const model::BrowserView> browser_view);
[[nodiscard]] NewFrame new_plain_frame(const model::Document& doc, model::PageId page,
                                       const geom::Rect& rect,
                                       std::optional<std::string_view> base,
                                       std::optional<model::SharedText> owner);
// A width × height rectangle about (cx, cy), its corner on whole units.
[[nodiscard]] geom::Rect centered_rect(double width, double height, double cx, double cy);

HandlerResult frame_selection_command(const CommandContext& ctx,
                                      std::span<const value::CommandArg> args);
HandlerResult add_auto_layout(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult remove_auto_layout(const CommandContext& ctx,
                                 std::span<const value::CommandArg> args);
HandlerResult clip_content(const CommandContext& ctx, std::span<const value::CommandArg> args);

}  // namespace commands::cmds::frames
