#include "commands/tools/shape_builder_tool.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/check.hpp"
#include "commands/editable_path.hpp"
#include "commands/geometry.hpp"
#include "commands/tool_lookups.hpp"
#include "commands/tools/page_math.hpp"
#include "commands/tools/tool_host.hpp"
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

std::vector<BuilderSource> selection_sources(const Document& doc,
                                             std::span<const NodeId> selection) {
  return editable_paths_in_page_space(doc, editable_shapes(doc, selection));
}

BuilderEdit result_tx(const Document& doc, std::span<const BuilderSource> sources,
                      const sb::BuilderOutcome& outcome, IdPool& ids,
                      std::optional<model::SharedText> owner) {
  BuilderEdit edit{model::tx::Tx::make("Shape Builder").with_owner(owner), {}};
  std::vector<NodeId> removed;
  for (const sb::SourceRewrite& rewrite : outcome.rewrites) {
    if (rewrite.source >= sources.size()) continue;
    const NodeId id = sources[rewrite.source].id;
    const model::NodeEntry* entry = doc.node(id);
    if (entry == nullptr) continue;
    if (!rewrite.content) {
      removed.push_back(id);
      continue;
    }
    model::Node node = *entry->node;
    set_node_path(node, rewrite.content->transformed(into_children_of(doc, entry->parent)));
    node.transform = geom::Affine::identity();
    edit.tx.push(
        model::tx::TxOp::SetNode{std::make_shared<const model::Node>(std::move(node)), id});
  }
  if (!outcome.shapes.empty() && outcome.insert_above < sources.size()) {
    const auto place = node_position(doc, sources[outcome.insert_above].id);
    MQL_CHECK(place.has_value(), "a shape builder source has no place in its document");
    const auto& [parent, index] = *place;
    const geom::Affine into_parent = into_children_of(doc, parent);
    for (std::size_t k = 0; k < outcome.shapes.size(); ++k) {
      const sb::NewShape& shape = outcome.shapes[k];
      MQL_CHECK(shape.style_source < sources.size(), "a new shape names no source");
      const model::NodeEntry* style = doc.node(sources[shape.style_source].id);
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

// --- Handlers ------------------------------------------------------------------

namespace {

std::vector<VectorPath> source_paths(const BuilderGesture& g) {
  std::vector<VectorPath> out;
  out.reserve(g.sources.size());
  for (const BuilderSource& s : g.sources) out.push_back(s.path);
  return out;
}

// The merge of what the gesture touched, as a transaction; none when the
// merge changes nothing.
std::optional<BuilderEdit> merged(ShapeBuilderState& state, BuilderGesture& g, bool clicked,
                                  const std::optional<model::SharedText>& owner) {
  const sb::BuilderTouch touch{state.touched_regions, state.touched_edges, state.remove, clicked};
  const std::optional<sb::BuilderOutcome> outcome =
      sb::build_outcome(source_paths(g), g.sources.size(), g.regions, touch, state.options);
  if (!outcome) return std::nullopt;
  return result_tx(g.document, g.sources, *outcome, g.ids, owner);
}

}  // namespace

bool press(ShapeBuilderState& state, ToolHost& host, const Pointer& p) {
  Document base = host.base_document();
  const std::vector<NodeId> shapes = editable_shapes(base, host.selection());
  if (shapes.empty()) return false;
  // A selected layer may hold thousands of shapes: refuse before carrying
  // every outline into page coordinates.
  if (shapes.size() > sb::kMaxSources) {
    host.note(kTooManyShapes);
    return false;
  }
  std::vector<BuilderSource> sources = editable_paths_in_page_space(base, shapes);
  if (sources.empty()) return false;
  std::vector<VectorPath> paths;
  paths.reserve(sources.size());
  for (const BuilderSource& s : sources) paths.push_back(s.path);
  sb::ShapeRegions regions = sb::build_regions(paths, state.options, kRegionTolerance);
  if (regions.too_many) {
    host.note(kTooManyShapes);
    return false;
  }
  state.highlight.clear();
  state.gesture = BuilderGesture{std::move(base), std::move(sources), std::move(regions), {}};
  state.touched_regions.clear();
  state.touched_edges.clear();
  state.press = state.last = p.at;
  state.marquee = p.mods.shift;
  state.remove = p.mods.alt;
  state.moved = false;
  if (!state.marquee) {
    sb::sweep_touch(state.gesture->regions, state.touched_regions, state.touched_edges, p.at, p.at,
                    std::max(2.0 / p.zoom, kRegionTolerance));
  }
  return true;
}

void drag(ShapeBuilderState& state, ToolHost& host, const Pointer& p) {
  if (!state.gesture) return;
  BuilderGesture& g = *state.gesture;
  if (!state.moved) {
    if (p.zoom * geom::distance(p.at, state.press) < 3.0) return;
    state.moved = true;
  }
  if (state.marquee) {
    state.touched_regions.clear();
    state.touched_edges.clear();
    const geom::Point corner{std::isnan(p.at.x) ? state.press.x : p.at.x,
                             std::isnan(p.at.y) ? state.press.y : p.at.y};
    sb::rect_touch(g.regions, state.press, corner, state.touched_regions, state.touched_edges);
  } else {
    sb::sweep_touch(g.regions, state.touched_regions, state.touched_edges, state.last, p.at,
                    std::max(2.0 / p.zoom, kRegionTolerance));
  }
  state.last = p.at;
  state.highlight = shape_builder_outlines(g.regions, state.touched_regions);
  std::optional<BuilderEdit> edit = merged(state, g, false, host.edit_owner());
  if (!edit) {
    if (host.preview_open()) host.cancel_preview();
    return;
  }
  host.preview(std::move(edit->tx));
}

void release(ShapeBuilderState& state, ToolHost& host, const Pointer& p) {
  if (!state.gesture) return;
  BuilderGesture g = std::move(*state.gesture);
  state.gesture.reset();
  state.highlight.clear();
  if (!state.moved) {
    state.touched_regions.clear();
    state.touched_edges.clear();
    if (auto face = sb::face_at(g.regions, p.at)) state.touched_regions.push_back(*face);
    if (auto edge = sb::edge_at(g.regions, p.at, std::max(4.0 / p.zoom, kRegionTolerance))) {
      state.touched_edges.push_back(*edge);
    }
  }
  std::optional<BuilderEdit> edit = merged(state, g, !state.moved, host.edit_owner());
  if (!edit) {
    host.cancel_preview();
    return;
  }
  host.preview(std::move(edit->tx));
  host.commit_preview("Shape Builder");
  host.select(std::move(edit->new_ids));
}

bool reset(ShapeBuilderState& state, ToolHost& host) {
  state.highlight.clear();
  if (!state.gesture) return false;
  state.gesture.reset();
  host.cancel_preview();
  return true;
}

bool ShapeBuilderTool::press(ToolHost& host, const Pointer& p) {
  return builder::press(state_, host, p);
}
void ShapeBuilderTool::drag(ToolHost& host, const Pointer& p) {
  builder::drag(state_, host, p);
}
void ShapeBuilderTool::release(ToolHost& host, const Pointer& p) {
  builder::release(state_, host, p);
}
bool ShapeBuilderTool::key(ToolHost& host, ToolKey key) {
  return key == ToolKey::Escape && reset(state_, host);
}
void ShapeBuilderTool::end_for_tool_change(ToolHost& host) {
  (void)reset(state_, host);
}
CursorKind ShapeBuilderTool::hover(ToolHost&, const Pointer&) {
  return CursorKind::ToolDrag;
}

}  // namespace commands::tools::builder
