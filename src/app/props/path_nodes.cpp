#include "app/props/path_nodes.hpp"

#include <memory>

namespace app::props {

model::NodeKind::Path path_with_mapped_nodes(const geom::path::VectorPath& path,
                                             const PointMap& map) {
  geom::path::VectorPath mapped;
  mapped.fill_rule = path.fill_rule;
  mapped.subpaths.reserve(path.subpaths.size());
  for (const geom::path::Subpath& sub : path.subpaths) {
    geom::path::Subpath& out = mapped.subpaths.emplace_back();
    out.closed = sub.closed;
    out.nodes.reserve(sub.nodes.size());
    for (const geom::path::PathNode& node : sub.nodes) {
      out.nodes.push_back({map(node.anchor), map(node.in), map(node.out), node.smooth});
    }
  }
  model::NodeKind::Path payload;
  payload.elements = std::make_shared<const geom::BezPath>(mapped.to_bezpath());
  payload.fill_rule = path.fill_rule;
  return payload;
}

}  // namespace app::props
