#include "model/board.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "model/document.hpp"
#include "model/node.hpp"

namespace model {

geom::Rect bounds_under(const geom::Affine& m, const geom::Rect& r) {
  const geom::Point corners[4] = {m.apply({r.x0, r.y0}), m.apply({r.x1, r.y0}),
                                  m.apply({r.x0, r.y1}), m.apply({r.x1, r.y1})};
  geom::Rect out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const geom::Point& p : corners) {
    out.x0 = std::fmin(out.x0, p.x);
    out.y0 = std::fmin(out.y0, p.y);
    out.x1 = std::fmax(out.x1, p.x);
    out.y1 = std::fmax(out.y1, p.y);
  }
  return out;
}

namespace {

using Tag = NodeKind::Tag;

}  // namespace

bool is_marked_layer(const Node& node) {
  return node.kind.is_container() && node.layer_color.has_value();
}

std::string_view default_layer_name(const Node& node) {
  switch (node.kind.tag()) {
    case Tag::Group:
    case Tag::Instance:
      return node.layer_color ? "layer" : "group";
    case Tag::PaintLayer:
      return "group";
    case Tag::Path:
    case Tag::Rect:
    case Tag::Ellipse:
    case Tag::BrushStroke:
      return "path";
    case Tag::Text:
      return "text";
    case Tag::Image:
      return "image";
    case Tag::Frame:
      return "frame";
  }
  return "group";
}

bool Document::is_board(NodeId id) const {
  const NodeEntry* entry = node(id);
  if (!entry || entry->node->kind.tag() != Tag::Frame) return false;
  if (entry->parent.is_page()) return true;
  const NodeEntry* parent = node(*entry->parent.node_id());
  if (!parent || !is_marked_layer(*parent->node)) return false;
  return parent->parent.is_page();
}

std::vector<NodeId> Document::boards(PageId page_id) const {
  const Page* p = page(page_id);
  if (!p) return {};
  return boards(*p);
}

std::vector<NodeId> Document::boards(const Page& p) const {
  std::vector<NodeId> out;
  for (const NodeId top : p.children) {
    const NodeEntry* entry = node(top);
    if (!entry) continue;
    if (is_marked_layer(*entry->node)) {
      for (const NodeId child : entry->children) {
        if (is_board(child)) out.push_back(child);
      }
    } else if (is_board(top)) {
      out.push_back(top);
    }
  }
  return out;
}

std::optional<BoardInfo> Document::board_info(NodeId id) const {
  if (!is_board(id)) return std::nullopt;
  const NodeEntry* entry = node(id);
  const Node& n = *entry->node;
  const auto* frame = n.kind.get<NodeKind::Frame>();
  geom::Rect local = frame->rect;
  if (frame->corners) local = bounds_under(frame->corners->transform, local);

  geom::Affine world = n.transform;
  const NodeEntry* at = entry;
  for (std::size_t steps = 0; at->parent.is_node() && steps <= nodes.size(); ++steps) {
    const NodeEntry* parent = node(*at->parent.node_id());
    if (!parent) break;
    world = parent->node->transform * world;
    at = parent;
  }

  const auto page_id = page_of(id);
  if (!page_id) return std::nullopt;

  BoardInfo info{.name = n.name,
                 .id = id,
                 .page = *page_id,
                 .bounds = bounds_under(world, local),
                 .fill = std::nullopt,
                 .exported = n.exported};
  for (const paint::Paint& p : *n.paints) {
    const auto* solid = std::get_if<paint::Solid>(&p.kind);
    if (solid && p.visible) {
      info.fill = solid->color;
      break;
    }
  }
  return info;
}

std::vector<BoardInfo> Document::board_infos(PageId page_id) const {
  std::vector<BoardInfo> out;
  for (const NodeId id : boards(page_id)) {
    if (auto info = board_info(id)) out.push_back(std::move(*info));
  }
  return out;
}

std::optional<NodeId> Document::board_at(PageId page_id, double x, double y) const {
  const std::vector<BoardInfo> infos = board_infos(page_id);
  for (auto it = infos.rbegin(); it != infos.rend(); ++it) {
    const geom::Rect& b = it->bounds;
    if (b.x0 <= x && x < b.x1 && b.y0 <= y && y < b.y1) return it->id;
  }
  return std::nullopt;
}

namespace {

// The layer walk, iterative: documents nest as deep as their authors like,
// and the walk must not run out of call stack. With `out` it lists every
// label; without, it only adds up their lengths, stopping once they pass
// `stop_after`. A level knows its parent's label length (and, when listing,
// its entry in `out`) rather than copying its path, so each label is built
// once. Returns the bytes of all labels (more than `stop_after` when cut
// short).
std::uint64_t layer_walk(const Document& doc, NodeId id, std::vector<LayerPath>* out,
                         std::uint64_t stop_after) {
  const NodeEntry* root = doc.node(id);
  if (!root) return 0;
  struct Level {
    ChildList children;
    std::size_t next = 0;
    std::optional<std::size_t> parent;  // index in `out`; none for the start node
    std::uint64_t prefix = 0;           // the parent's label length, 0 for the start node
    std::map<std::string, std::uint64_t, std::less<>> counts;  // base name to siblings so far
  };
  std::uint64_t total = 0;
  std::vector<Level> stack;
  stack.push_back(Level{root->children, 0, std::nullopt, 0, {}});
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next >= level.children.size()) {
      stack.pop_back();
      continue;
    }
    const NodeId child = level.children[level.next++];
    const NodeEntry* entry = doc.node(child);
    if (!entry) continue;
    const Node& n = *entry->node;

    std::string base = n.name.empty() ? std::string(default_layer_name(n)) : n.name.str();
    if (!n.name.empty()) std::replace(base.begin(), base.end(), '/', '-');
    const std::uint64_t count = ++level.counts[base];

    std::uint64_t length = (stack.size() > 1 ? level.prefix + 1 : 0) + base.size();
    if (count != 1) length += 1 + fmt::formatted_size("{}", count);
    total += length;
    if (out) {
      std::string label;
      label.reserve(length);
      if (level.parent) label.append((*out)[*level.parent].first).push_back('/');
      label.append(base);
      if (count != 1) fmt::format_to(std::back_inserter(label), "#{}", count);
      out->emplace_back(std::move(label), child);
    } else if (total > stop_after) {
      return total;
    }
    if (!entry->children.empty() && stack.size() < kLayerPathLevels) {
      std::optional<std::size_t> at;
      if (out) at = out->size() - 1;
      stack.push_back(Level{entry->children, 0, at, length, {}});  // `level` is stale now
    }
  }
  return total;
}

}  // namespace

std::vector<LayerPath> Document::layer_paths(NodeId id) const {
  std::vector<LayerPath> out;
  layer_walk(*this, id, &out, 0);
  return out;
}

std::uint64_t layer_paths_bytes(const Document& doc, NodeId id, std::uint64_t stop_after) {
  return layer_walk(doc, id, nullptr, stop_after);
}

std::vector<NodeId> Document::component_ids() const {
  std::vector<NodeId> out;
  for (const auto& [id, entry] : nodes) {
    if (entry->node->component) out.push_back(id);
  }
  return out;
}

std::vector<NodeId> Document::components_in_set(std::string_view set) const {
  std::vector<NodeId> out;
  for (const auto& [id, entry] : nodes) {
    const auto& part = entry->node->component;
    if (part && part->variant_set && part->variant_set->view() == set) out.push_back(id);
  }
  return out;
}

std::vector<NodeId> Document::instances_of(NodeId main) const {
  std::vector<NodeId> out;
  for (const auto& [id, entry] : nodes) {
    const auto* instance = entry->node->kind.get<NodeKind::Instance>();
    if (instance && instance->master == main) out.push_back(id);
  }
  return out;
}

}  // namespace model
