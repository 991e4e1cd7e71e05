#pragma once

// Draw mode's paint layers and the objects a finished gesture becomes: a
// brush-stroke object, or a spine (a path drawn by a round stroke of the
// brush width, marked "brushSpine"). The document attribute "draw" holds
// the brush mode: {"brush": "Stroke" | "Fill"}.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "geom/curve.hpp"
#include "model/brush.hpp"
#include "model/document.hpp"
#include "model/paint.hpp"
#include "model/tx/tx.hpp"

namespace model::paint {

// True when "draw" is an object whose "brush" is a string that reads
// "stroke" (trimmed, ASCII case ignored); anything else is Fill.
[[nodiscard]] bool brush_mode_is_stroke(const Document& doc);

// The transaction "Paint Brush: Stroke" (or "Fill") that sets the mode,
// keeping the other keys of "draw"; none when the mode already is that one.
[[nodiscard]] std::optional<tx::Tx> set_brush_mode(const Document& doc, bool stroke,
                                                   std::optional<SharedText> owner);

// New objects, each with a fresh id and a fresh random UUID, ready to insert.
// A paint layer of opacity 1.
[[nodiscard]] Subtree new_paint_layer(std::string_view name);
// "Stroke": the brush stroke filled with `fill`.
[[nodiscard]] Subtree brush_stroke_node(BrushStroke stroke, Paint fill);
// "Brush stroke": the spine's path (non-zero), one round-capped,
// round-joined stroke of `width` painted with `paint`, marked "brushSpine".
[[nodiscard]] Subtree spine_node(geom::BezPath spine, Paint paint, double width);

// The paint layers on a page, depth first through groups and frames with
// each container's children visited last to first; a paint layer's own
// children are not searched. Empty for an unknown page.
[[nodiscard]] std::vector<NodeId> paint_layers_in(const Document& doc, PageId page);

}  // namespace model::paint
