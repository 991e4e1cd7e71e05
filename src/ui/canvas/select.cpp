#include "ui/canvas/select.hpp"

#include <algorithm>
#include <unordered_set>

#include "commands/geometry.hpp"
#include "commands/tool_lookups.hpp"
#include "model/node.hpp"
#include "render/scene.hpp"

namespace ui::canvas {

bool is_locked(const model::Document& doc, model::NodeId id) {
  return commands::tools::is_locked_in_tree(doc, id);
}

bool is_shown(const model::Document& doc, model::NodeId id) {
  std::optional<model::NodeId> at = id;
  while (at) {
    const model::NodeEntry* e = doc.node(*at);
    if (e == nullptr || !e->node->visible) return false;
    at = e->parent.node_id();
  }
  return true;
}

geom::Affine node_world_transform(const model::Document& doc, model::NodeId id) {
  return commands::node_world_transform(doc, id);
}

}  // namespace ui::canvas

namespace ui::canvas::select {

bool is_click_container(const model::Node& node) {
  switch (node.kind.tag()) {
    case model::NodeKind::Tag::Frame:
    case model::NodeKind::Tag::Instance:
      return true;
    case model::NodeKind::Tag::Group:
      return !node.is_layer();
    default:
      return false;
  }
}

model::NodeId select_target(const model::Document& doc, model::NodeId hit,
                            std::optional<model::NodeId> entered) {
  const bool inside = entered && *entered != hit && doc.is_ancestor_or_self(*entered, hit);
  model::NodeId last = hit;
  model::NodeId below = hit;
  std::size_t length = 1;
  for (;;) {
    const model::NodeEntry* e = doc.node(last);
    if (e == nullptr) break;
    const auto parent = e->parent.node_id();
    if (!parent) break;
    if (inside && *parent == *entered) break;
    const model::NodeEntry* p = doc.node(*parent);
    if (p == nullptr || !is_click_container(*p->node)) break;
    below = last;
    last = *parent;
    ++length;
  }
  const model::NodeEntry* top = doc.node(last);
  if (length > 1 && top != nullptr && top->node->kind.tag() == model::NodeKind::Tag::Frame) {
    return below;
  }
  return last;
}

namespace {

bool is_empty_board_inside(const model::Document& doc, model::NodeId item, model::NodeId target,
                           std::optional<model::NodeId> entered) {
  return target == item && doc.is_board(item) && entered != item;
}

}  // namespace

std::vector<model::NodeId> pick_targets(const model::Document& doc,
                                        std::span<const model::NodeId> hits,
                                        std::optional<model::NodeId> entered, bool include_locked) {
  std::vector<model::NodeId> out;
  std::unordered_set<model::NodeId> seen;
  for (const model::NodeId item : hits) {
    const model::NodeId target = select_target(doc, item, entered);
    if (is_empty_board_inside(doc, item, target, entered)) continue;
    if (!include_locked && is_locked(doc, target)) continue;
    if (!is_shown(doc, target)) continue;
    if (seen.insert(target).second) out.push_back(target);
  }
  return out;
}

std::vector<model::NodeId> marquee_targets(const model::Document& doc,
                                           const render::scene::Scene& scene,
                                           const geom::Rect& rect,
                                           std::optional<model::NodeId> entered) {
  std::vector<std::size_t> items;
  render::scene::Scene::items_in_rect(scene, {rect.x0, rect.y0}, {rect.x1, rect.y1}, items);
  std::vector<model::NodeId> out;
  std::unordered_set<model::NodeId> seen;
  for (const std::size_t index : items) {
    const render::scene::SceneItem& item = scene.items[index];
    const geom::Rect& b = item.bounds;
    const double w = std::min(b.x1, rect.x1) - std::max(b.x0, rect.x0);
    const double h = std::min(b.y1, rect.y1) - std::max(b.y0, rect.y0);
    const bool item_has_area = b.width() > 0.0 && b.height() > 0.0;
    if (item_has_area && !(w > 0.0 && h > 0.0)) continue;
    const model::NodeId target = select_target(doc, item.id, entered);
    if (is_empty_board_inside(doc, item.id, target, entered)) continue;
    if (is_locked(doc, target) || !is_shown(doc, target)) continue;
    if (seen.insert(target).second) out.push_back(target);
  }
  return out;
}

ClickOutcome click(std::span<const model::NodeId> targets, std::span<const model::NodeId> selection,
                   bool shift, bool alt) {
  ClickOutcome out;
  const std::vector<model::NodeId> current(selection.begin(), selection.end());
  const auto selected = [&](model::NodeId id) {
    return std::find(current.begin(), current.end(), id) != current.end();
  };
  if (targets.empty()) {
    out.kind = ClickOutcome::Kind::Sweep;
    out.selection = current;
    if (shift) out.sweep_base = current;
    return out;
  }
  if (shift) {
    out.kind = ClickOutcome::Kind::Toggle;
    out.chosen = targets.front();
    out.selection = current;
    const auto it = std::find(out.selection.begin(), out.selection.end(), out.chosen);
    if (it != out.selection.end()) {
      out.selection.erase(it);
    } else {
      out.selection.push_back(out.chosen);
    }
    return out;
  }
  out.kind = ClickOutcome::Kind::Move;
  if (alt) {
    std::optional<std::size_t> first_selected;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (selected(targets[i])) {
        first_selected = i;
        break;
      }
    }
    if (first_selected) {
      out.chosen = targets[(*first_selected + 1) % targets.size()];
    } else {
      out.chosen = targets[targets.size() > 1 ? 1 : 0];
    }
    if (first_selected && !current.empty()) {
      out.selection = current;
      out.reselect = true;
      return out;
    }
  } else {
    out.chosen = targets.front();
  }
  if (current.size() > 1 && selected(out.chosen)) {
    out.selection = current;
    out.reselect = true;
    return out;
  }
  out.selection = {out.chosen};
  return out;
}

}  // namespace ui::canvas::select
