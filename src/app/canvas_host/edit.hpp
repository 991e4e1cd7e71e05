#pragma once

// The transactions behind the canvas's live gestures: copies placed by the
// gesture transform, moves that may drop into a frame, and text changes.
// They only compute; the host previews or records what they give.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "commands/frame.hpp"
#include "geom/curve.hpp"
#include "model/document.hpp"
#include "model/tx/tx.hpp"
#include "ui/text_edit/controller.hpp"

namespace app::canvas_host::edit {

// One object being copied: where the copy goes and the copied subtree
// (fresh ids), made once per drag.
struct CopyEntry {
  model::Parent parent;
  model::NodeId source;
  std::uint64_t index = 0;
  std::vector<model::NodeEntry> subtree;
};

// The ids in order, without those that lie inside another listed one.
[[nodiscard]] std::vector<model::NodeId> outermost(const model::Document& doc,
                                                   std::span<const model::NodeId> ids);
// One entry per outermost id, each inserted just above its source; empty
// when an id is missing or has no parent list.
[[nodiscard]] std::vector<CopyEntry> prepare_copies(const commands::CommandContext& ctx,
                                                    std::span<const model::NodeId> ids);
// Inserts each copy so that on the page it sits where T moves its source.
[[nodiscard]] model::tx::Tx copy_transaction(const model::Document& doc,
                                             std::span<const CopyEntry> copies,
                                             const geom::Affine& t, std::string_view label);
[[nodiscard]] std::vector<model::NodeId> copy_ids(std::span<const CopyEntry> copies);
// The objects transformed by M in page space, labelled "Transform".
[[nodiscard]] model::tx::Tx transform_transaction(const model::Document& doc,
                                                  std::span<const model::NodeId> ids,
                                                  const geom::Affine& m);
// As transform_transaction, then a drop into the frame under the pointer,
// or out of the frame the objects lie in.
[[nodiscard]] model::tx::Tx move_transaction(const model::Document& doc, model::PageId page,
                                             std::span<const model::NodeId> ids,
                                             const geom::Affine& m, double x, double y);
// The node's text made `text`, labelled "Edit text": the edits replayed in
// order where their removed text still stands at their range (formats
// follow them), the rest replaced as a whole. No operation for a node that
// is missing or not a text.
[[nodiscard]] model::tx::Tx text_transaction(const model::Document& doc, model::NodeId node,
                                             std::span<const ui::text_edit::TextEdit> edits,
                                             std::string_view text);

}  // namespace app::canvas_host::edit
