#pragma once

// Draw mode's eraser: a round brush of radius r swept along the pointer's
// track cuts the brush strokes and spines that are direct children of one
// paint layer. A point is wiped when it lies closer than r (strictly) to the
// track. The cut of one brush stroke is BrushStroke::erase (brush.hpp).
//
// Eraser points and r come from the pointer: every loop they drive is
// bounded (spines flatten to at most kMaxSpinePoints points, spaced further
// apart when they would need more), and points that are not finite wipe
// nothing.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "geom/curve.hpp"
#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace model::paint {

inline constexpr std::size_t kMaxSpinePoints = 1 << 16;

using Polyline = std::vector<geom::Point>;

// The open polylines left of a spine (flattened at 0.25, points at most
// max(r / 3, 0.5) apart), including its subpaths the eraser missed; none
// when nothing is wiped.
[[nodiscard]] std::optional<std::vector<Polyline>> spine_erase(std::span<const geom::PathEl> spine,
                                                               std::span<const geom::Point> eraser,
                                                               double r);
// Whether spine_erase would wipe anything.
[[nodiscard]] bool spine_hit(std::span<const geom::PathEl> spine,
                             std::span<const geom::Point> eraser, double r);

// The children of the paint layer the eraser would change (eraser points in
// document space, r in document units in every space), in child order.
// Hidden and locked children, and paths not marked "brushSpine", are never
// hit. Empty for an unknown layer.
[[nodiscard]] std::vector<NodeId> erase_hits(const Document& doc, NodeId layer,
                                             std::span<const geom::Point> eraser, double r);

// A transaction under `label` that replaces every cut child by its pieces at
// the child's place in the layer: copies of the child (fresh ids and UUIDs)
// holding the pieces of its brush stroke, or each one open polyline of its
// spine. No operations when nothing is cut or the layer is unknown.
[[nodiscard]] tx::Tx erase_tx(const Document& doc, NodeId layer,
                              std::span<const geom::Point> eraser, double r,
                              std::string_view label);

}  // namespace model::paint
