#pragma once

// The bodies of the path commands: booleans, outline stroke, offset,
// simplify, pixel snapping, compound paths, clipping and opacity masks,
// join, average, reverse and the cut tools' cuts. Each reads the context's
// snapshot, selection and owner and returns one transaction (with the
// selection to show, where the command sets one), or none when there is
// nothing to act on.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/frame.hpp"
#include "geom/path.hpp"
#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace commands::cmds::pathops {

struct PathEdit {
  model::tx::Tx tx;
  std::vector<model::NodeId> selection;
};

// A path edit, or the sentence that says why it cannot be made.
using PathResult = std::expected<PathEdit, std::string>;

inline constexpr std::string_view kSelectTwoShapes = "select two or more shapes";
inline constexpr std::string_view kSelectStroked = "select a shape with a stroke";
inline constexpr std::string_view kSelectOpenPaths = "select open paths to join";

enum class BooleanOp : std::uint8_t { Unite = 0, Intersect = 1, MinusFront = 2, Exclude = 3 };

// "Unite", "Intersect", "Minus Front", "Exclude".
[[nodiscard]] std::string_view undo_label(BooleanOp op);

// The operation folded left to right over the operands, then reduced to the
// area its fill rule covers (EvenOdd); an empty NonZero path for no
// operands or no area.
[[nodiscard]] geom::path::FilledPath boolean_fold(std::span<const geom::path::FilledPath> operands,
                                                  BooleanOp op, double tolerance);

// The editable shapes at or below the selection combined into one
// "Compound Path" above the last of them; the operands are removed. An
// empty result inserts nothing. Refused for fewer than two operands and
// for shapes beyond the coordinates booleans can hold.
[[nodiscard]] PathResult combine_paths(const CommandContext& ctx, BooleanOp op);

// Each visible stroke of the editable shapes becomes a filled path node
// above its shape; a shape without a visible fill is replaced by them.
// Refused, changing nothing, when a stroke's outline cannot be built.
[[nodiscard]] PathResult outline_stroke(const CommandContext& ctx);
// Adds "{name} offset", grown (d > 0) or shrunk, above each editable shape.
[[nodiscard]] std::optional<PathEdit> offset_path(const CommandContext& ctx, double distance);
// Replaces each editable shape's path with a lighter one.
[[nodiscard]] std::optional<PathEdit> simplify_paths(const CommandContext& ctx, double strength);
// Snaps the editable shapes to whole page units: a box for rectangles and
// ellipses that are only moved, every anchor otherwise.
[[nodiscard]] std::optional<PathEdit> make_pixel_perfect(const CommandContext& ctx);

// The free path nodes at or below the selection that can be edited.
[[nodiscard]] std::vector<model::NodeId> plain_path_targets(const model::Document& doc,
                                                            std::span<const model::NodeId> ids);
// The node's editable path in page coordinates.
[[nodiscard]] std::optional<geom::path::VectorPath> world_path(const model::Document& doc,
                                                               model::NodeId id);

[[nodiscard]] std::optional<PathEdit> make_compound_path(const CommandContext& ctx);
[[nodiscard]] std::optional<PathEdit> release_compound_path(const CommandContext& ctx);
[[nodiscard]] std::optional<model::tx::Tx> set_even_odd(const CommandContext& ctx,
                                                        geom::FillRule rule);

// The setting commands act on the selected groups themselves only.
[[nodiscard]] std::optional<model::tx::Tx> release_clipping_mask(const CommandContext& ctx);
[[nodiscard]] std::optional<model::tx::Tx> release_opacity_mask(const CommandContext& ctx);
[[nodiscard]] std::optional<model::tx::Tx> set_mask_inverted(const CommandContext& ctx, bool flag);
[[nodiscard]] std::optional<model::tx::Tx> set_mask_clip(const CommandContext& ctx, bool flag);

enum class AverageAxis : std::uint8_t { Horizontal = 0, Vertical = 1, Both = 2 };

// One open subpath of a join: the item holding it, its index there.
struct OpenEnd {
  std::size_t item = 0;
  std::size_t subpath = 0;
};
struct JoinItem {
  model::NodeId id;
  geom::path::VectorPath path;  // page coordinates
};

// The open subpaths of each id's editable path, ids in order.
[[nodiscard]] std::vector<std::pair<model::NodeId, std::size_t>> open_subpaths(
    const model::Document& doc, std::span<const model::NodeId> ids);
// Joins end `a` (its start when `a_start`) with end `b` in place: inside
// one path, or b's subpath moved onto a's.
void join_ends(std::vector<JoinItem>& items, OpenEnd a, bool a_start, OpenEnd b, bool b_start);

// Refused without open paths and past 256 open ends (the nearest-pair
// search costs their cube).
[[nodiscard]] PathResult join_paths(const CommandContext& ctx);
[[nodiscard]] std::optional<PathEdit> average_points(const CommandContext& ctx, AverageAxis axis);
[[nodiscard]] std::optional<PathEdit> reverse_paths(const CommandContext& ctx);
// The cut tool's press at page point (x, y): the selected paths first, then
// the page's paths from the top (only the `near` ones, top-most first, when
// given); six screen pixels of reach at `zoom`.
[[nodiscard]] std::optional<PathEdit> cut_path_at(const CommandContext& ctx, double x, double y,
                                                  double zoom,
                                                  const std::vector<model::NodeId>* near = nullptr);

}  // namespace commands::cmds::pathops

namespace commands::cmds::scissors {

// The Bézier path opened (closed contour) or split (open contour) at its
// point nearest to (x, y); none when no segment lies within `tolerance`.
[[nodiscard]] std::optional<geom::BezPath> cut_path(std::span<const geom::PathEl> path, double x,
                                                    double y, double tolerance);
// Appends one contour of segments; degenerate lines are left out.
void append_contour(geom::BezPath& out, std::span<const geom::PathSeg> segments);
// The click (page units) offered to one free path node: "Cut Path".
[[nodiscard]] std::optional<model::tx::Tx> cut_node(const model::Document& doc, model::NodeId id,
                                                    std::optional<model::SharedText> owner,
                                                    double x, double y, double tolerance);

}  // namespace commands::cmds::scissors
