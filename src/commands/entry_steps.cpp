#include "commands/entry_steps.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "commands/geometry.hpp"

namespace commands {

std::shared_ptr<const model::OverrideMap> rekey_overrides(const model::OverrideMap& overrides,
                                                          const LayerKeyPaths& old_paths,
                                                          const LayerKeyPaths& new_keys) {
  auto out = std::make_shared<model::OverrideMap>();
  // The map walks old keys in order, so a later pair landing on a taken key
  // is the one whose old key sorts last: it replaces the earlier one.
  for (const auto& [key, record] : overrides) {
    model::SharedText target = key;
    if (const auto path = old_paths.find(std::string(key.view())); path != old_paths.end()) {
      if (const auto next = new_keys.find(path->second); next != new_keys.end()) {
        target = model::SharedText(next->second);
      }
    }
    out->insert_or_assign(std::move(target), record);
  }
  return out;
}

double stroke_outset(const model::Node& node) {
  double outset = 0.0;
  for (const model::paint::Stroke& s : *node.strokes) {
    switch (s.align) {
      case model::paint::StrokeAlign::Center:
        outset = std::max(outset, s.width * 0.5);
        break;
      case model::paint::StrokeAlign::Outside:
        outset = std::max(outset, s.width);
        break;
      case model::paint::StrokeAlign::Inside:
        break;
    }
  }
  return outset;
}

namespace {

double lesser(double a, double b) { return std::isnan(b) ? a : std::isnan(a) ? b : std::min(a, b); }
double greater(double a, double b) {
  return std::isnan(b) ? a : std::isnan(a) ? b : std::max(a, b);
}

}  // namespace

geom::Rect stroked_bounds(const model::Document& doc, geom::Rect start,
                          std::span<const model::NodeId> ids) {
  geom::Rect out = start;
  for (const model::NodeId id : ids) {
    geom::Rect b = node_world_bounds(doc, id);
    if (const model::NodeEntry* entry = doc.node(id)) {
      const double o = stroke_outset(*entry->node);
      b = {b.x0 - o, b.y0 - o, b.x1 + o, b.y1 + o};
    }
    out = {lesser(out.x0, b.x0), lesser(out.y0, b.y0), greater(out.x1, b.x1),
           greater(out.y1, b.y1)};
  }
  return out;
}

namespace tools {

std::vector<geom::auto_layout::LayoutItem> layout_items(const model::Document& doc,
                                                        model::NodeId frame,
                                                        std::span<const model::NodeId> children,
                                                        const MeasureChild* measure) {
  namespace al = geom::auto_layout;
  bool stacks_below = false;
  if (const model::NodeEntry* f = doc.node(frame)) {
    const auto* payload = f->node->kind.get<model::NodeKind::Frame>();
    stacks_below = payload != nullptr && payload->layout && payload->layout->stack_below;
  }
  std::vector<al::LayoutItem> items;
  items.reserve(children.size());
  for (const model::NodeId child : children) {
    al::LayoutItem item;
    geom::Affine transform;
    if (const model::NodeEntry* entry = doc.node(child)) {
      const model::Node& n = *entry->node;
      item.minWidth = n.min_width;
      item.maxWidth = n.max_width;
      item.width = static_cast<al::Sizing>(n.width_sizing);
      item.height = static_cast<al::Sizing>(n.height_sizing);
      transform = n.transform;
      if (measure != nullptr && stacks_below && n.height_sizing == model::Sizing::Fill) {
        item.hugHeight = (*measure)(doc, child);
      }
    }
    const geom::Rect box = bounding_box_under(node_bounds_in(doc, child), transform);
    item.item_width = box.x1 - box.x0;
    item.item_height = box.y1 - box.y0;
    items.push_back(item);
  }
  return items;
}

}  // namespace tools

}  // namespace commands
