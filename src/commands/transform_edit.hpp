#pragma once

// Layout-aware transforms: a frame that is only scaled along its axes is
// resized rather than stretched (its children follow their constraints),
// rectangles, ellipses and text boxes get new boxes instead of distorted
// content, and children of auto-layout frames whose size the user changed
// stop filling their parent before the frames are laid out again. Also the
// small routines the frame, drop and size commands share: page-space
// inverses, the constraint rule and the rectangle transform.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "commands/layout_edit.hpp"
#include "geom/curve.hpp"
#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace model {
enum class Constraint : std::uint8_t;
}

namespace commands {

// A frame's rectangle (corners ordered) moved by its corner record's
// translation; none for other nodes or when that record turns, scales or
// skews.
[[nodiscard]] std::optional<geom::Rect> frame_rect(const model::Node& node);

// Resizes a frame to `target` (in its own coordinates): the user's resize,
// so a hugging or filling axis that changes becomes fixed; children that
// auto layout does not place follow their constraints. False for a node
// that is not such a frame.
bool resize_frame(EditSession& edit, model::NodeId frame, const geom::Rect& target);
// Applies the page-space transform M to a frame as a resize when M only
// scales it along its own axes; false when it does not qualify.
bool transform_frame_as_resize(EditSession& edit, model::NodeId node, const geom::Affine& m);
// Gives the node a new width and height, by kind (iterative over nesting).
void resize_node(EditSession& edit, model::NodeId node, double width, double height);

// The transaction applying the page-space transform M to the nodes (those
// inside another listed node are left to it).
[[nodiscard]] model::tx::Tx transform_nodes(const model::Document& doc,
                                            std::span<const model::NodeId> ids,
                                            const geom::Affine& m, std::string_view label,
                                            std::optional<model::SharedText> owner);
// Completes a transform: children of auto-layout frames whose size changed
// stop filling on that axis, then the affected frames are laid out again.
[[nodiscard]] model::tx::Tx after_transform(const model::Document& doc, model::tx::Tx tx,
                                            std::span<const model::NodeId> ids);

// The inverse of `m`; the caller checks the determinant first.
[[nodiscard]] geom::Affine affine_inverse(const geom::Affine& m);

// Page coordinates to the coordinates of `parent`'s children; the identity
// for a page, a missing node or a singular transform.
[[nodiscard]] geom::Affine node_world_inverse(const model::Document& doc,
                                              const model::Parent& parent);
// The node's page transform when it only scales and translates.
[[nodiscard]] std::optional<geom::Affine> axis_aligned_world_transform(const model::Document& doc,
                                                                       model::NodeId id);

// The box `box` takes when its frame goes from `old_frame` to `new_frame`,
// by the horizontal and vertical constraints.
[[nodiscard]] geom::Rect constrain_rect(const geom::Rect& box, model::Constraint horizontal,
                                        model::Constraint vertical, const geom::Rect& old_frame,
                                        const geom::Rect& new_frame);
// Appends SetNode operations that carry each listed object along with a
// board moved or resized on the page from `old_box` to `new_box`.
void follow_frame(const model::Document& doc, std::span<const model::NodeId> ids,
                  const geom::Rect& old_box, const geom::Rect& new_box,
                  std::vector<model::tx::TxOp>& ops);

namespace tools {

// The frame commands' working copy and frame resize are the layout
// session's.
using ScratchEdit = EditSession;
inline bool resize_frame_to(ScratchEdit& edit, model::NodeId frame, const geom::Rect& rect) {
  return resize_frame(edit, frame, rect);
}
[[nodiscard]] inline model::tx::Tx finish_layout_edit(const model::Document& doc,
                                                      model::tx::Tx tx,
                                                      std::span<const model::NodeId> ids) {
  return after_transform(doc, std::move(tx), ids);
}

// Whether rectangles' corner radii scale with them; set for the whole
// process.
[[nodiscard]] bool scale_corners();
// Applies M on top of a rectangle node's transform so that it stays a
// rectangle where it can (a new box and a plain turn), else turns it into a
// path. False, changing nothing, for other kinds.
bool transform_rectangle(model::Node& node, const geom::Affine& m, bool scale_corners);
// Lets the node's geometry absorb M where its kind allows; false when it
// does not.
bool apply_matrix(model::Node& node, const geom::Affine& m, bool scale_corners);

}  // namespace tools

}  // namespace commands
