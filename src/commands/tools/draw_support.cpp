#include "commands/tools/draw_support.hpp"

#include <memory>

#include "commands/cmds/boards.hpp"
#include "commands/editable_path.hpp"
#include "commands/select_ops.hpp"
#include "commands/transform_edit.hpp"

namespace commands::tools {

model::Parent drawing_parent(const model::Document& doc, model::PageId page, geom::Point p) {
  if (const auto frame = cmds::boards::frame_at_point(doc, page, {}, p.x, p.y)) {
    return model::Parent::node(*frame);
  }
  return select_ops::paste_target(doc, page);
}

model::NodeEntry new_path_entry(const geom::path::VectorPath& path) {
  return model::Subtree::make(std::make_shared<const model::Node>(new_path_node(path, "Path")))
      .entries.front();
}

model::tx::Tx insert_path_tx(const model::Document& base, const model::Parent& parent,
                             const model::NodeEntry& entry, const geom::path::VectorPath& path,
                             std::optional<model::SharedText> owner) {
  model::Node content = *entry.node;
  set_node_path(content, path);
  content.transform = node_world_inverse(base, parent);
  model::NodeEntry placed = entry;
  placed.node = std::make_shared<const model::Node>(std::move(content));
  return model::tx::Tx::make(kDrawPath)
      .with_owner(std::move(owner))
      .append_child(base, parent, std::move(placed));
}

}  // namespace commands::tools
