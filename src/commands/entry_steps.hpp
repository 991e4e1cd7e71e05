#pragma once

// Steps that command loops run per entry: an instance's overrides re-keyed
// for another variant, the boxes of nodes with their strokes, and the
// children of an auto-layout frame as the layout solver takes them.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "geom/curve.hpp"
#include "geom/layout/auto_layout.hpp"
#include "model/document.hpp"
#include "model/node.hpp"

namespace commands {

// Layer key of the old main to its layer path, or layer path of the new
// main to its key.
using LayerKeyPaths = std::map<std::string, std::string>;

// Each override under the key of the new main's layer at the same layer
// path (its old key when there is none); of several landing on one key the
// one whose old key sorts last is kept.
[[nodiscard]] std::shared_ptr<const model::OverrideMap> rekey_overrides(
    const model::OverrideMap& overrides, const LayerKeyPaths& old_paths,
    const LayerKeyPaths& new_keys);

// How far a node's strokes reach past its outline: the largest over its
// strokes of half the width (centred), nothing (inside) or the width
// (outside).
[[nodiscard]] double stroke_outset(const model::Node& node);
// `start` widened by each node's page box grown by its stroke outset; a
// coordinate that is not a number never wins.
[[nodiscard]] geom::Rect stroked_bounds(const model::Document& doc, geom::Rect start,
                                        std::span<const model::NodeId> ids);

namespace tools {

// The layout tool's measure of a fill-height child; none when it finds
// nothing.
using MeasureChild =
    std::function<std::optional<double>(const model::Document&, model::NodeId)>;

// The children of an auto-layout frame as layout items, in the given
// order. With `measure`, a fill-height child of a frame that stacks below
// gets its measured height.
[[nodiscard]] std::vector<geom::auto_layout::LayoutItem> layout_items(
    const model::Document& doc, model::NodeId frame, std::span<const model::NodeId> children,
    const MeasureChild* measure);

}  // namespace tools

}  // namespace commands
