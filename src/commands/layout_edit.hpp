#pragma once

// Auto layout turned into document edits: a working copy that records what
// it applies (EditSession), the node steps that record only real changes,
// laying out one frame, fitting a node into a rectangle, and the relayout
// that every ordinary edit passes through (apply_with_layout, also the edit
// history's normalising hook) or that settles a freshly loaded document.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "geom/curve.hpp"
#include "geom/layout/auto_layout.hpp"
#include "model/document.hpp"
#include "model/layout_order.hpp"
#include "model/tx/tx.hpp"

namespace model {
struct Node;
enum class Sizing : std::uint8_t;
}

namespace commands {

// A working document and the transaction that records every operation
// applied to it, so that a chain of dependent edits commits as one step.
struct EditSession {
  model::Document document;
  model::tx::Tx tx;

  [[nodiscard]] static EditSession make(model::Document document, model::tx::Tx tx);
  // Applies `step` to the working document and appends its operations; on a
  // structural error nothing changes and the error is returned.
  [[nodiscard]] std::expected<void, model::TxError> apply(const model::tx::Tx& step);
  // Records `node` as the new content of `id` when it differs from the
  // current content (content equality); false when nothing was recorded.
  bool set_node(model::NodeId id, model::Node node);
};

// What the layout computation is given for one auto-layout frame.
struct FrameLayoutInput {
  geom::auto_layout::LayoutSettings settings;
  std::vector<model::NodeId> children;  // visible, not absolute, in child order
  std::vector<geom::auto_layout::LayoutItem> items;
};

// Whether the transform only scales along the axes (no turn, no skew, no
// zero scale), with the 1e-12 bounds the layout uses.
[[nodiscard]] bool is_axis_scale(const geom::Affine& t);

// None for a node that is not an auto-layout frame or whose transform is
// not an axis scale. Mode 1 when laying out (fill-height child frames get
// their natural height), 0 when measuring.
[[nodiscard]] std::optional<FrameLayoutInput> frame_layout_input(const model::Document& doc,
                                                                 model::NodeId frame, int mode);
// The height the frame takes when it hugs its content vertically.
[[nodiscard]] std::optional<double> frame_natural_size(const model::Document& doc,
                                                       model::NodeId frame);

// Lays out one auto-layout frame in the session; true when the session's
// transaction grew.
[[nodiscard]] std::expected<bool, model::TxError> layout_frame(EditSession& edit,
                                                               model::NodeId frame);
// Makes the node's box (in its parent's coordinates) equal `target`, by
// kind: groups fit their children, rectangles, text boxes and frames get a
// new box, everything else is scaled through its transform. Iterative over
// any nesting depth.
[[nodiscard]] std::expected<void, model::TxError> fit_node_to_rect(EditSession& edit,
                                                                   model::NodeId node,
                                                                   const geom::Rect& target);

// The transaction laying out one frame in a session labelled "Auto layout",
// when it has operations.
[[nodiscard]] std::optional<model::tx::Tx> frame_layout_tx(const model::Document& doc,
                                                           model::NodeId frame);

// The nodes a transaction inserts, removes, moves or sets, with the node
// parents involved; ascending, each once.
[[nodiscard]] std::vector<model::NodeId> touched_ids(const model::Document& doc,
                                                     const model::tx::Tx& tx);
// `tx` followed by the layout operations the change requires; `ids` limits
// the frames to those related to them. Never fails: what does not apply is
// left out.
[[nodiscard]] model::tx::Tx relayout_after(model::tx::Tx tx, const model::Document& doc,
                                           std::optional<std::span<const model::NodeId>> ids);
// The entry of ordinary edits: nothing to do (one count) when no
// auto-layout frame is involved, else the relayout of the touched frames.
[[nodiscard]] model::tx::Tx apply_with_layout(model::tx::Tx tx, const model::Document& doc);
[[nodiscard]] model::tx::Tx apply_with_full_layout(model::tx::Tx tx, const model::Document& doc);
// The edit history's normalising hook: apply_with_layout.
[[nodiscard]] model::tx::Tx auto_layout_hook(const model::Document& base, model::tx::Tx tx);

// Lays out every auto-layout frame of `doc` with `layout` until a pass
// changes nothing, at most four passes.
[[nodiscard]] std::expected<model::Document, model::TxError> settle_layout(
    const model::Document& doc, const model::LayoutFn& layout);
// The layout service settle_layout uses after a load: frame_layout_tx.
[[nodiscard]] const model::LayoutFn& frame_layout_service();

// The children that fill a horizontal auto-layout frame's width, each with
// its current width.
[[nodiscard]] std::vector<std::pair<model::NodeId, double>> fill_width_children(
    const model::Document& doc, model::NodeId frame);

namespace tools {

// Node steps: each changes one thing on a copy of the node's content and
// records it only when the copy differs from the current content. A
// missing node, or a change the document refuses, changes nothing.
void translate_node(EditSession& edit, model::NodeId node, double dx, double dy);
void set_sizing(EditSession& edit, model::NodeId node, model::Sizing width, model::Sizing height);
// Text nodes only; other kinds are left alone.
void set_text_box_size(EditSession& edit, model::NodeId node, double width, double height);
// Lets the node's geometry absorb M where its kind allows (rectangles),
// else makes its transform M · transform.
void transform_node(EditSession& edit, model::NodeId node, const geom::Affine& m);

}  // namespace tools

}  // namespace commands
