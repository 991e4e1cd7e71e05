#include "commands/geometry.hpp"

#include <algorithm>
#include <cmath>

#include "base/utf8.hpp"
#include "commands/text_measure.hpp"
#include "model/brush.hpp"
#include "model/node.hpp"
#include "model/rich_text.hpp"

namespace commands {
namespace {

using model::Document;
using model::NodeId;

// Componentwise union; a NaN in `add` leaves the coordinate as it was.
geom::Rect unite(const geom::Rect& acc, const geom::Rect& add) {
  return {std::fmin(acc.x0, add.x0), std::fmin(acc.y0, add.y0), std::fmax(acc.x1, add.x1),
          std::fmax(acc.y1, add.y1)};
}

geom::Affine own_transform(const Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  return entry ? entry->node->transform : geom::Affine::identity();
}

bool unites_children(const model::Node& node) {
  using Tag = model::NodeKind::Tag;
  const Tag tag = node.kind.tag();
  return tag == Tag::Group || tag == Tag::Instance || tag == Tag::PaintLayer;
}

geom::Rect span_rect(double w, double h) {
  return {std::min(0.0, w), std::min(0.0, h), std::max(0.0, w), std::max(0.0, h)};
}

geom::Rect text_bounds(const model::rich::TextRun& run) {
  if (run.area) {
    const double w = run.area->width;
    const double h = run.area->height;
    if (h > 0) return span_rect(w, h);
    return span_rect(w, area_text_height(run, w));
  }
  if (const TextMeasure* measure = text_measure()) {
    const geom::Rect box = (*measure)(run);
    if (box.x0 < box.x1 && box.y0 < box.y1) return box;
  }
  const double n =
      static_cast<double>(std::max<std::size_t>(base::count_chars(run.text.view()), 1));
  const double s = run.size;
  return {0, 0, n * s * 0.55, s * 1.2};
}

// The bounds of a node that is not a uniting container.
geom::Rect leaf_bounds(const model::Node& node) {
  using K = model::NodeKind;
  struct Visitor {
    geom::Rect operator()(const K::Path& p) const {
      return geom::bounding_box(*p.elements).value_or(geom::Rect{});
    }
    geom::Rect operator()(const K::Rect& r) const { return r.rect; }
    geom::Rect operator()(const K::Ellipse& e) const { return e.rect; }
    geom::Rect operator()(const K::Image& i) const {
      return span_rect(i.image_size.width, i.image_size.height);
    }
    geom::Rect operator()(const K::BrushStroke& b) const {
      return model::BrushStroke::bounds(*b.stroke);
    }
    geom::Rect operator()(const K::Frame& f) const {
      if (f.corners) return bounding_box_under(f.rect, f.corners->transform);
      return f.rect;
    }
    geom::Rect operator()(const K::Text& t) const { return text_bounds(t.run); }
    geom::Rect operator()(const K::Group&) const { return {}; }
    geom::Rect operator()(const K::Instance&) const { return {}; }
    geom::Rect operator()(const K::PaintLayer&) const { return {}; }
  };
  return std::visit(Visitor{}, node.kind.payload());
}

}  // namespace

geom::Rect bounding_box_under(const geom::Rect& r, const geom::Affine& t) {
  const geom::Point corners[4] = {t.apply({r.x0, r.y0}), t.apply({r.x1, r.y0}),
                                  t.apply({r.x0, r.y1}), t.apply({r.x1, r.y1})};
  geom::Rect box{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const geom::Point& p : corners) box = unite(box, {p.x, p.y, p.x, p.y});
  return box;
}

std::optional<std::pair<model::Parent, std::size_t>> node_position(const Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  if (entry == nullptr) return std::nullopt;
  const auto* siblings = doc.children(entry->parent);
  if (siblings == nullptr) return std::nullopt;
  const auto at = siblings->position_of(id);
  if (!at) return std::nullopt;
  return std::pair{entry->parent, *at};
}

std::vector<NodeId> descendant_ids(const Document& doc, model::PageId page_id) {
  std::vector<NodeId> out;
  const model::Page* page = doc.page(page_id);
  if (page == nullptr) return out;
  for (NodeId top : page->children) {
    std::vector<NodeId> stack{top};
    while (!stack.empty()) {
      const NodeId id = stack.back();
      stack.pop_back();
      const model::NodeEntry* entry = doc.node(id);
      if (entry == nullptr) continue;
      out.push_back(id);
      const auto& children = entry->children;
      for (std::size_t i = children.size(); i-- > 0;) stack.push_back(children[i]);
    }
  }
  return out;
}

geom::Affine parent_world_transform(const Document& doc, NodeId id) {
  geom::Affine running = geom::Affine::identity();
  const model::NodeEntry* entry = doc.node(id);
  if (entry == nullptr) return running;
  model::Parent parent = entry->parent;
  while (const auto up = parent.node_id()) {
    const model::NodeEntry* up_entry = doc.node(*up);
    if (up_entry == nullptr) break;
    running = up_entry->node->transform * running;
    parent = up_entry->parent;
  }
  return running;
}

geom::Affine node_world_transform(const Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  if (entry == nullptr) return geom::Affine::identity();
  return parent_world_transform(doc, id) * entry->node->transform;
}

geom::Vec2 page_offset_to_parent(const Document& doc, NodeId id, double dx, double dy) {
  geom::Affine l = parent_world_transform(doc, id);
  const double det = l.a * l.d - l.b * l.c;
  if (std::abs(det) < 1e-12) return {dx, dy};
  return {(l.d * dx - l.c * dy) / det, (-l.b * dx + l.a * dy) / det};
}

geom::Rect node_bounds_in(const Document& doc, NodeId id) {
  const model::NodeEntry* root = doc.node(id);
  if (root == nullptr) return {};
  if (!unites_children(*root->node)) return leaf_bounds(*root->node);

  // Post-order over the containers below, on our own stack: nesting of any
  // depth is safe.
  struct Frame {
    const model::NodeEntry* entry;
    std::size_t next = 0;
    geom::Rect acc{};
    bool started = false;
  };
  std::vector<Frame> stack{{root}};
  geom::Rect result{};
  const auto add = [](Frame& frame, const geom::Rect& box) {
    frame.acc = frame.started ? unite(frame.acc, box) : box;
    frame.started = true;
  };
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.entry->children.size()) {
      const NodeId child_id = top.entry->children[top.next++];
      const model::NodeEntry* child = doc.node(child_id);
      if (child == nullptr) {
        add(top, geom::Rect{});
      } else if (unites_children(*child->node)) {
        stack.push_back({child});
      } else {
        add(top, bounding_box_under(leaf_bounds(*child->node), child->node->transform));
      }
      continue;
    }
    const geom::Rect done = top.acc;
    const geom::Affine transform = top.entry->node->transform;
    stack.pop_back();
    if (stack.empty()) {
      result = done;
    } else {
      add(stack.back(), bounding_box_under(done, transform));
    }
  }
  return result;
}

geom::Rect node_bounds_in_parent(const Document& doc, NodeId id) {
  return bounding_box_under(node_bounds_in(doc, id), own_transform(doc, id));
}

geom::Rect node_world_bounds(const Document& doc, NodeId id) {
  const geom::Rect in_parent = node_bounds_in_parent(doc, id);
  return bounding_box_under(in_parent, parent_world_transform(doc, id));
}

double area_text_height(const model::rich::TextRun& run, double width) {
  if (const TextMeasure* measure = text_measure()) {
    return std::max((*measure)(run).y1, 1.0);
  }
  const double s = run.size;
  const double cw = std::max(0.55 * s, 0.01);
  const double k = std::max(std::floor(width / cw), 1.0);
  double lines = 0;
  const std::string_view text = run.text.view();
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    const std::string_view piece =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    const double c = static_cast<double>(base::count_chars(piece));
    lines += std::max(std::ceil(c / k), 1.0);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return s * lines * 1.2;
}

}  // namespace commands
