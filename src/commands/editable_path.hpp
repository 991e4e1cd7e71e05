#pragma once

// The editable form of path-like nodes that every path tool and path command
// shares: a shape's outline, its anchors with handles and smooth flags, and
// writing an edited path back with the user's smooth flags kept.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "geom/path.hpp"
#include "geom/stroke/shape.hpp"
#include "model/node.hpp"
#include "model/tx/tx.hpp"

namespace commands {

// The outline of a free path, rectangle or ellipse; none for other kinds.
[[nodiscard]] std::optional<geom::BezPath> shape_outline(const model::Node& node);
// Radii and corner styles top-left, top-right, bottom-right, bottom-left;
// style 0 round, 1 inverted, any other a chamfer. Radii are clamped to half
// the shorter side.
[[nodiscard]] geom::BezPath rounded_rect_outline(const geom::Rect& box,
                                                 const std::array<double, 4>& radii,
                                                 const std::array<std::uint8_t, 4>& styles);
// Closed cubic arcs within 0.1 of the ellipse in the box.
[[nodiscard]] geom::BezPath ellipse_outline(const geom::Rect& box);
// Anchors with smooth flags read from the handles.
[[nodiscard]] geom::path::VectorPath bez_to_vector_path(const geom::BezPath& path,
                                                        geom::FillRule fill_rule);
// The node's path with the smooth flags it stores when they still fit its
// anchors; none for nodes without an outline.
[[nodiscard]] std::optional<geom::path::VectorPath> editable_path(const model::Node& node);
// Makes the node a free path of that geometry, storing the smooth flags only
// where the geometry would not give them back.
void set_node_path(model::Node& node, const geom::path::VectorPath& path);
// One SetNode of the node with that path; no operation for an unknown node.
[[nodiscard]] model::tx::Tx set_path_transaction(const model::Document& doc, model::NodeId id,
                                                 const geom::path::VectorPath& path,
                                                 std::string_view label,
                                                 std::optional<model::SharedText> owner);
// The stroke as the geometry layer's outliner takes it.
[[nodiscard]] geom::stroke::StrokeShape geometry_stroke(const model::paint::Stroke& stroke);
// A new free path with one opaque black stroke of width 1 and no fill.
[[nodiscard]] model::Node new_path_node(const geom::path::VectorPath& path, std::string_view name);

}  // namespace commands
