#include "commands/tools/shape_builder_tool.hpp"

#include <memory>

#include "base/check.hpp"
#include "commands/editable_path.hpp"
#include "commands/geometry.hpp"
#include "commands/tool_lookups.hpp"
#include "commands/tools/page_math.hpp"
#include "model/image.hpp"

namespace commands::tools::builder {

namespace {

using geom::path::VectorPath;
using model::Document;
using model::NodeId;
namespace sb = geom::shape_builder;

// From page coordinates into the coordinates of the children of `parent`.
geom::Affine into_children_of(const Document& doc, const model::Parent& parent) {
  const auto id = parent.node_id();
  if (!id) return geom::Affine::identity();
  return inverse_or_identity(node_world_transform(doc, *id));
}

}  // namespace

std::pair<NodeId, base::Uuid> IdPool::at(std::size_t k) {
  while (ids_.size() <= k) ids_.emplace_back(NodeId::fresh(), model::new_uuid_v4());
  return ids_[k];
}

std::optional<BuilderSource> node_outline_in_document(const Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  if (entry == nullptr) return std::nullopt;
  std::optional<VectorPath> path = editable_path(*entry->node);
  if (!path) return std::nullopt;
  return BuilderSource{id, path->transformed(node_world_transform(doc, id))};
}

std::vector<BuilderSource> selection_sources(const Document& doc,
                                             std::span<const NodeId> selection) {
  std::vector<BuilderSource> out;
  for (const NodeId id : editable_leaves(doc, selection)) {
    if (!is_editable_path(doc, id)) continue;
    if (auto source = node_outline_in_document(doc, id)) out.push_back(std::move(*source));
  }
  return out;
}

BuilderEdit result_tx(const Document& doc, std::span<const BuilderSource> sources,
                      const sb::BuilderOutcome& outcome, IdPool& ids,
                      std::optional<model::SharedText> owner) {
  BuilderEdit edit{model::tx::Tx::make("Shape Builder").with_owner(owner), {}};
  std::vector<NodeId> removed;
  for (const sb::SourceRewrite& rewrite : outcome.rewrites) {
    if (rewrite.source >= sources.size()) continue;
    const NodeId id = sources[rewrite.source].node;
    const model::NodeEntry* entry = doc.node(id);
    if (entry == nullptr) continue;
    if (!rewrite.content) {
      removed.push_back(id);
      continue;
    }
    model::Node node = *entry->node;
    set_node_path(node, rewrite.content->transformed(into_children_of(doc, entry->parent)));
    node.transform = geom::Affine::identity();
    edit.tx.push(model::tx::TxOp::SetNode{std::make_shared<const model::Node>(std::move(node)),
                                          id});
  }
  if (!outcome.shapes.empty() && outcome.insert_above < sources.size()) {
    const auto place = node_position(doc, sources[outcome.insert_above].node);
    MQL_CHECK(place.has_value(), "a shape builder source has no place in its document");
    const auto& [parent, index] = *place;
    const geom::Affine into_parent = into_children_of(doc, parent);
    for (std::size_t k = 0; k < outcome.shapes.size(); ++k) {
      const sb::NewShape& shape = outcome.shapes[k];
      MQL_CHECK(shape.style_source < sources.size(), "a new shape names no source");
      const model::NodeEntry* style = doc.node(sources[shape.style_source].node);
      MQL_CHECK(style != nullptr, "a shape builder source vanished from its document");
      model::Node node = *style->node;
      set_node_path(node, shape.path.transformed(into_parent));
      node.transform = geom::Affine::identity();
      node.component = nullptr;
      const auto [id, uuid] = ids.at(k);
      model::Subtree subtree =
          model::Subtree::with_ids(std::make_shared<const model::Node>(std::move(node)), id, uuid);
      edit.tx.push(
          model::tx::TxOp::insert(parent, index + k + 1, std::move(subtree.entries.front())));
      edit.new_ids.push_back(id);
    }
  }
  for (const NodeId id : removed) edit.tx.push(model::tx::TxOp::Remove{id});
  return edit;
}

std::vector<VectorPath> region_outlines(const sb::ShapeRegions& regions,
                                        std::span<const std::size_t> indices) {
  std::vector<VectorPath> out;
  for (const std::size_t i : indices) {
    if (i >= regions.faces.size()) continue;
    out.push_back(sb::face_outline(regions, regions.faces[i].rings));
  }
  return out;
}

}  // namespace commands::tools::builder
