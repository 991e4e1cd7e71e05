#pragma once

// Rebuilding a path object's payload through a point mapping: the
// Properties panel's per-object edits and the outlines of text.

#include <functional>

#include "geom/path.hpp"
#include "model/node.hpp"

namespace app::props {

using PointMap = std::function<geom::Point(geom::Point)>;

// Every anchor and both handles of every node passed through `map`; node
// kinds, subpaths, their closing and the fill rule kept.
[[nodiscard]] model::NodeKind::Path path_with_mapped_nodes(const geom::path::VectorPath& path,
                                                           const PointMap& map);

}  // namespace app::props
