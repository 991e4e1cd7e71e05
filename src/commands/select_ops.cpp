#include "commands/select_ops.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "base/uuid.hpp"
#include "commands/frame.hpp"
#include "commands/geometry.hpp"
#include "commands/editable_path.hpp"
#include "commands/tool_lookups.hpp"
#include "model/image.hpp"
#include "model/node.hpp"

namespace commands::select_ops {

using tools::active_layer;
using tools::is_editable_chain;
using tools::is_locked_in_tree;
using tools::top_level_in_page_order;
namespace {

using model::Document;
using model::NodeEntry;
using model::NodeId;
using model::tx::Tx;
using model::tx::TxOp;
using Tag = model::NodeKind::Tag;

bool is_container(Tag tag) {
  return tag == Tag::Group || tag == Tag::Frame || tag == Tag::Instance || tag == Tag::PaintLayer;
}

// The entries under fresh ids and uuids; links to ids outside the list stay.
std::vector<NodeEntry> rekeyed(const std::vector<NodeEntry>& entries) {
  FreshIds map;
  map.reserve(entries.size());
  for (const NodeEntry& e : entries) map.emplace(e.id, NodeId::fresh());
  std::vector<NodeEntry> out;
  fresh_entries(entries, map, out);
  return out;
}

// The outline of a path, rectangle or ellipse and its fill rule.
std::optional<std::pair<geom::BezPath, geom::FillRule>> outline(const model::Node& node) {
  auto shape = shape_outline(node);
  if (!shape) return std::nullopt;
  const auto* path = node.kind.get<model::NodeKind::Path>();
  return std::pair{std::move(*shape), path != nullptr ? path->fill_rule : geom::FillRule::NonZero};
}

bool hit(const Document& doc, NodeId id, const model::Node& node, geom::Point page_point,
         double t0) {
  const geom::Affine w = node_world_transform(doc, id);
  const double det = w.determinant();
  geom::Affine inverse = geom::Affine::identity();
  if (std::abs(det) >= 1e-12) inverse = w.inverse().value_or(geom::Affine::identity());
  const double s = std::max(std::sqrt(std::abs(det)), 1e-9);
  const geom::Point p = inverse.apply(page_point);
  const double t = t0 / s;
  const auto shape = outline(node);
  if (!shape) {
    const geom::Rect b = node_bounds_in(doc, id);
    return b.x0 - t <= p.x && p.x < b.x1 + t && b.y0 - t <= p.y && p.y < b.y1 + t;
  }
  const bool fill =
      std::any_of(node.paints->begin(), node.paints->end(),
                  [](const model::paint::Paint& f) { return f.visible && f.opacity > 0; });
  if (fill) {
    const int winding = geom::winding(shape->first, p);
    const bool inside =
        shape->second == geom::FillRule::EvenOdd ? (winding % 2) != 0 : winding != 0;
    if (inside) return true;
  }
  double h = 0;
  for (const model::paint::Stroke& stroke : *node.strokes) {
    if (stroke.paint.visible) h = std::max(h, stroke.width * 0.5);
  }
  if (fill && h <= 0) return false;
  const auto vector = geom::path::VectorPath::from_bezpath(shape->first, shape->second);
  return vector.distance_to(p) <= t + std::max(h, 0.0);
}

}  // namespace

void fresh_entries(std::span<const NodeEntry> entries, const FreshIds& map,
                   std::vector<NodeEntry>& out) {
  const auto mapped = [&](NodeId id) {
    const auto it = map.find(id);
    return it == map.end() ? id : it->second;
  };
  out.reserve(out.size() + entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    NodeEntry e = entries[i];
    e.id = mapped(e.id);
    e.uuid = base::uuid_v4();
    if (i > 0) {
      if (const auto parent = e.parent.node_id()) e.parent = model::Parent::node(mapped(*parent));
    }
    std::vector<NodeId> children;
    children.reserve(e.children.size());
    for (NodeId c : e.children) children.push_back(mapped(c));
    e.children = model::ChildList::from(children.begin(), children.end());
    out.push_back(std::move(e));
  }
}

std::optional<ClipboardContent> ClipboardContent::make(
    std::vector<std::vector<NodeEntry>> subtrees,
    std::vector<std::shared_ptr<const model::ImageAsset>> images) {
  std::unordered_set<NodeId> ids;
  std::set<base::Uuid> uuids;
  for (const auto& list : subtrees) {
    if (list.empty()) return std::nullopt;
    std::unordered_map<NodeId, const NodeEntry*> by_id;
    by_id.reserve(list.size());
    for (const NodeEntry& e : list) {
      if (e.node == nullptr || !ids.insert(e.id).second || !uuids.insert(e.uuid).second) {
        return std::nullopt;
      }
      by_id.emplace(e.id, &e);
    }
    for (std::size_t i = 1; i < list.size(); ++i) {
      const auto parent = list[i].parent.node_id();
      if (!parent || !by_id.contains(*parent)) return std::nullopt;
    }
    // One tree from the first entry: every child inside the list, naming its
    // parent back, and each entry reached exactly once.
    std::unordered_set<NodeId> seen{list.front().id};
    std::vector<const NodeEntry*> stack{&list.front()};
    while (!stack.empty()) {
      const NodeEntry* e = stack.back();
      stack.pop_back();
      for (NodeId c : e->children) {
        const auto it = by_id.find(c);
        if (it == by_id.end() || it->second->parent != model::Parent::node(e->id) ||
            !seen.insert(c).second) {
          return std::nullopt;
        }
        stack.push_back(it->second);
      }
    }
    if (seen.size() != list.size()) return std::nullopt;
  }
  std::erase(images, nullptr);
  ClipboardContent out;
  out.subtrees_ = std::move(subtrees);
  out.images_ = std::move(images);
  return out;
}

std::vector<NodeEntry> copy_subtree(const Document& doc, NodeId id) {
  std::vector<NodeEntry> source;
  for (NodeId n : doc.subtree_ids(id)) {
    if (const NodeEntry* e = doc.node(n)) source.push_back(*e);
  }
  if (source.empty()) return source;
  std::vector<NodeEntry> out = rekeyed(source);
  if (out.front().node->component) {
    model::Node top = *out.front().node;
    top.component.reset();
    out.front().node = std::make_shared<const model::Node>(std::move(top));
  }
  return out;
}

ClipboardContent copy_selection(const Document& doc, std::span<const NodeId> selection) {
  std::vector<std::vector<NodeEntry>> subtrees;
  std::vector<std::shared_ptr<const model::ImageAsset>> images;
  std::unordered_set<std::string_view> keys;
  for (NodeId id : selection) {
    if (doc.node(id) == nullptr) continue;
    subtrees.push_back(copy_subtree(doc, id));
  }
  for (const auto& list : subtrees) {
    for (const NodeEntry& e : list) {
      const auto* image = e.node->kind.get<model::NodeKind::Image>();
      if (image == nullptr || keys.contains(image->image.view())) continue;
      if (auto asset = doc.image(image->image)) {
        keys.insert(image->image.view());
        images.push_back(std::move(asset));
      }
    }
  }
  // Copies of one document always pass the check.
  auto content = ClipboardContent::make(std::move(subtrees), std::move(images));
  MQL_CHECK(content.has_value(), "copied content is one tree per object");
  return std::move(*content);
}

model::Parent paste_target(const Document& doc, model::PageId page_id) {
  if (const auto layer = active_layer(doc, page_id)) return model::Parent::node(*layer);
  return model::Parent::page(page_id);
}

std::optional<PasteEdit> paste(const Document& doc, model::PageId page,
                               const ClipboardContent& content, std::span<const NodeId> selection,
                               PasteKind kind, std::uint32_t step,
                               std::optional<model::SharedText> owner) {
  if (content.empty()) return std::nullopt;
  model::Parent target = paste_target(doc, page);
  const auto child_count = [&](const model::Parent& p) -> std::uint64_t {
    const auto* list = doc.children(p);
    return list != nullptr ? list->size() : 0;
  };
  std::uint64_t index = child_count(target);
  std::string_view label = "Paste";
  double d = 0;
  if (kind == PasteKind::Paste) {
    d = 10.0 * static_cast<double>(step);
  } else if (kind == PasteKind::PasteInPlace) {
    label = "Paste in Place";
  } else {
    const bool front = kind == PasteKind::PasteInFront;
    label = front ? "Paste in Front" : "Paste in Back";
    std::optional<std::pair<model::Parent, std::size_t>> candidate;
    for (NodeId id : selection) {
      const auto place = node_position(doc, id);
      if (!place) continue;
      if (!candidate ||
          (front ? place->second >= candidate->second : place->second < candidate->second)) {
        candidate = place;
      }
    }
    if (candidate) {
      target = candidate->first;
      index = candidate->second + (front ? 1 : 0);
    } else if (!front) {
      index = 0;
    }
  }

  Tx tx = model::tx::Tx::make(label).with_owner(std::move(owner));
  for (const auto& image : content.images()) {
    if (doc.image(image->key()) == nullptr) tx.push(TxOp::SetImage{image->key(), image});
  }
  geom::Vec2 v{d, d};
  if (d != 0) {
    if (const auto node = target.node_id(); node && doc.node(*node) != nullptr) {
      const geom::Affine w = node_world_transform(doc, *node);
      const double det = w.determinant();
      if (std::abs(det) >= 1e-12) v = {(w.d * d - w.c * d) / det, (-w.b * d + w.a * d) / det};
    }
  }
  PasteEdit out;
  std::uint64_t i = 0;
  for (const auto& list : content.subtrees()) {
    std::vector<NodeEntry> entries = rekeyed(list);
    if (d != 0) {
      model::Node top = *entries.front().node;
      top.transform.e += v.x;
      top.transform.f += v.y;
      entries.front().node = std::make_shared<const model::Node>(std::move(top));
    }
    out.new_selection.push_back(entries.front().id);
    tx.push(TxOp::Insert{target, std::move(entries), index + i++});
  }
  out.tx = std::move(tx);
  return out;
}

std::vector<NodeId> objects_at_point(const Document& doc, model::PageId page, double x, double y,
                                     double zoom, const std::vector<NodeId>* near) {
  const double t0 = 3.0 / std::max(zoom, 1e-6);
  std::vector<NodeId> out;
  const auto look = [&](NodeId id) {
    const NodeEntry* e = doc.node(id);
    if (e == nullptr || is_container(e->node->kind.tag()) || !is_editable_chain(doc, e->id)) return;
    if (hit(doc, id, *e->node, {x, y}, t0)) out.push_back(id);
  };
  if (near != nullptr) {
    for (const NodeId id : *near) {
      if (doc.page_of(id) == page) look(id);
    }
    return out;
  }
  const std::vector<NodeId> order = descendant_ids(doc, page);
  for (auto it = order.rbegin(); it != order.rend(); ++it) look(*it);
  return out;
}

std::optional<PasteEdit> wrap_in_container(const Document& doc, std::span<const NodeId> selection,
                                           std::string_view label, std::string_view name,
                                           model::NodeKind kind,
                                           std::optional<model::SharedText> owner) {
  std::vector<NodeId> members = top_level_in_page_order(doc, selection);
  if (members.size() < 2) return std::nullopt;
  const auto place = node_position(doc, members.back());
  if (!place) return std::nullopt;
  const auto& [parent, index] = *place;

  model::Node node = model::Node::make(name, std::move(kind));
  if (owner) node.owner = owner;
  model::NodeEntry entry =
      model::Subtree::make(std::make_shared<const model::Node>(std::move(node))).entries.front();
  const NodeId container = entry.id;
  Tx tx = model::tx::Tx::make(label).with_owner(owner);
  tx.push(TxOp::insert(parent, index + 1, std::move(entry)));

  geom::Affine c = geom::Affine::identity();
  if (const auto up = parent.node_id(); up && doc.node(*up) != nullptr) {
    c = node_world_transform(doc, *up);
  }
  const auto c_inverse = std::abs(c.determinant()) > 1e-12 ? c.inverse() : std::nullopt;
  std::rotate(members.begin(), members.end() - 1, members.end());
  std::uint64_t j = 0;
  for (NodeId m : members) {
    const geom::Affine p = parent_world_transform(doc, m);
    if (p != c && c_inverse) {
      model::Node moved = *doc.node(m)->node;
      moved.transform = *c_inverse * p * moved.transform;
      tx.push(TxOp::SetNode{std::make_shared<const model::Node>(std::move(moved)), m});
    }
    tx.push(TxOp::Move{model::Parent::node(container), m, j++});
  }
  return PasteEdit{std::move(tx), {container}};
}

std::vector<NodeId> editable_targets(const Document& doc, std::vector<NodeId> ids) {
  std::erase_if(ids, [&](NodeId id) {
    const NodeEntry* e = doc.node(id);
    if (e == nullptr) return true;
    const Tag tag = e->node->kind.tag();
    if (tag != Tag::Path && tag != Tag::Rect && tag != Tag::Ellipse) return true;
    return is_locked_in_tree(doc, id);
  });
  return ids;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> open_contours(
    std::span<const geom::path::VectorPath> paths) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto& subpaths = paths[i].subpaths;
    for (std::size_t k = 0; k < subpaths.size(); ++k) {
      if (!subpaths[k].closed && subpaths[k].nodes.size() >= 2) {
        out.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(k));
      }
    }
  }
  return out;
}

bool GroupPath::enter(const Document& doc, NodeId group) {
  const NodeEntry* e = doc.node(group);
  if (e == nullptr || e->node->kind.tag() != Tag::Group) return false;
  std::vector<NodeId> path;
  for (auto up = e->parent.node_id(); up;) {
    const NodeEntry* a = doc.node(*up);
    if (a == nullptr) break;
    if (a->node->kind.tag() == Tag::Group) path.push_back(a->id);
    up = a->parent.node_id();
  }
  std::reverse(path.begin(), path.end());
  path.push_back(group);
  ids = std::move(path);
  return true;
}

void GroupPath::prune(const Document& doc) {
  std::size_t keep = 0;
  while (keep < ids.size()) {
    const NodeEntry* e = doc.node(ids[keep]);
    if (e == nullptr || e->node->kind.tag() != Tag::Group) break;
    ++keep;
  }
  ids.resize(keep);
}

std::optional<NodeId> GroupPath::exit_to(std::size_t level) {
  if (level >= ids.size()) return std::nullopt;
  const NodeId id = ids[level];
  ids.resize(level);
  return id;
}

bool GroupPath::exit_all() {
  const bool had = !ids.empty();
  ids.clear();
  return had;
}

std::vector<BreadcrumbItem> GroupPath::breadcrumb(const Document& doc,
                                                  std::string_view first_label) const {
  std::vector<BreadcrumbItem> out;
  if (ids.empty()) return out;
  out.push_back({std::string(first_label), 0, true});
  for (std::size_t i = 1; i <= ids.size(); ++i) {
    const NodeEntry* e = doc.node(ids[i - 1]);
    out.push_back({e != nullptr ? std::string(e->node->name.view()) : std::string(),
                   static_cast<std::uint32_t>(i), i < ids.size()});
  }
  return out;
}

}  // namespace commands::select_ops
