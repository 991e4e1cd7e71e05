#pragma once

// Lists that aligning, distributing, auto layout, the rulers and the canvas
// tools build from a document snapshot before they make an edit: boxes,
// moves, gaps, paths in page space and canvas marks. Each returns a new
// owned list and changes nothing; the caller turns it into a transaction.
// Two lists of the same family live beside the layout they serve
// (commands/layout_edit): fill_width_children and frame_layout_tx, the
// transaction that lays one auto-layout frame out (auto_layout_tx below).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "geom/curve.hpp"
#include "geom/path.hpp"
#include "model/document.hpp"
#include "model/node.hpp"
#include "model/paint.hpp"
#include "model/tx/tx.hpp"

namespace geom::shape_builder {
struct ShapeRegions;
}

namespace commands {

// One box per child, in child order: the child's own box under its own
// transform. A missing child gives the zero box.
[[nodiscard]] std::vector<geom::Rect> child_bounds_in_parent(
    const model::Document& doc, std::span<const model::NodeId> children);

// The segments, in order, less the straight ones whose ends lie within
// 1e-9 of each other; curves always stay. Points into `segments`.
[[nodiscard]] std::vector<const geom::PathSeg*> non_degenerate_segments(
    std::span<const geom::PathSeg> segments);

// The attribute record of freshly made contours: shared empty maps, each
// anchor's kind (1 smooth, 0 corner).
[[nodiscard]] std::vector<model::PathAttrs::Subpath> path_anchor_attrs(
    std::span<const geom::path::Subpath> contours);

// (offset + scale × v, v) for each value: where a ruler draws it.
[[nodiscard]] std::vector<std::pair<double, double>> ruler_marks(std::span<const double> values,
                                                                 double offset, double scale);

// Most values one call of ruler_tick_values gives, whatever the range.
inline constexpr std::size_t kMaxRulerValues = 4096;
// base + k × step × factor for k = first … last, increasing; empty when
// first > last; at most kMaxRulerValues of them.
[[nodiscard]] std::vector<double> ruler_tick_values(std::int64_t first, std::int64_t last,
                                                    double base, double step, double factor);

}  // namespace commands

namespace commands::tools {

// The transaction "Auto layout" laying the frame out on a copy of the
// document; none when it fails or changes nothing.
[[nodiscard]] std::optional<model::tx::Tx> auto_layout_tx(const model::Document& doc,
                                                          model::NodeId frame);

struct NodePath {
  model::NodeId id;
  geom::path::VectorPath path;
  friend bool operator==(const NodePath&, const NodePath&) = default;
};

// The editable paths (visible, unlocked chain) of the nodes, in page
// coordinates, in input order; others are left out.
[[nodiscard]] std::vector<NodePath> editable_paths_in_page_space(const model::Document& doc,
                                                                 std::vector<model::NodeId> ids);
// As above for every present node with an outline, hidden or locked.
[[nodiscard]] std::vector<NodePath> paths_in_page_space(const model::Document& doc,
                                                        std::span<const model::NodeId> ids);

// The outlines of the shape builder's faces at `indices`; an index past the
// end is passed over, and the list ends at the first face without outline.
[[nodiscard]] std::vector<geom::path::VectorPath> shape_builder_outlines(
    const geom::shape_builder::ShapeRegions& regions, std::span<const std::size_t> indices);

struct StopHandle {
  geom::Point point;
  model::paint::Rgba color;
  float offset = 0.0f;
  friend bool operator==(const StopHandle&, const StopHandle&) = default;
};
// One handle per stop on the gradient line from `start` to `end`, pushed 14
// screen pixels off the line along its normal (straight down for a line of
// no length).
[[nodiscard]] std::vector<StopHandle> gradient_stop_handles(
    geom::Point start, geom::Point end, std::span<const model::paint::GradientStop> stops,
    double zoom);

}  // namespace commands::tools

namespace commands {

// The coordinate of a box that aligning compares: 0 left, 1 horizontal
// centre, 2 right (these move along x), 3 top, 4 vertical centre, 5 bottom.
enum class AlignEdge : std::uint8_t { Left, HCentre, Right, Top, VCentre, Bottom };
// Distribution's axis: 0 horizontal (x0 leads), 1 vertical (y0 leads).
enum class Axis : std::uint8_t { Horizontal, Vertical };

// A page-space translation of one node.
struct NodeMove {
  model::NodeId id;
  double dx = 0.0;
  double dy = 0.0;
  friend bool operator==(const NodeMove&, const NodeMove&) = default;
};

using NodeBox = std::pair<model::NodeId, geom::Rect>;

[[nodiscard]] double edge_value(const geom::Rect& r, AlignEdge edge);

// The page box of each id that names a node, in input order.
[[nodiscard]] std::vector<NodeBox> world_bounds_list(const model::Document& doc,
                                                     std::span<const model::NodeId> ids);
// One move per id bringing its edge to `target`, zero moves included; the
// key stays out unless the target was given explicitly.
[[nodiscard]] std::vector<NodeMove> align_moves(const model::Document& doc,
                                                std::span<const model::NodeId> ids,
                                                bool explicit_target,
                                                std::optional<model::NodeId> key, double target,
                                                AlignEdge edge);
// Box i's leading edge goes to targets[first_target + i]; boxes without a
// target get no move.
[[nodiscard]] std::vector<NodeMove> distribute_moves(std::span<const NodeBox> boxes, Axis axis,
                                                     std::span<const double> targets,
                                                     std::size_t first_target);

}  // namespace commands

namespace commands {

// The n − 1 spaces between boxes sorted along the layout axis (x when
// horizontal): each box's leading edge less the previous box's trailing
// edge, negative where they overlap.
[[nodiscard]] std::vector<double> child_gaps(std::span<const geom::Rect> sorted, bool horizontal);

}  // namespace commands
