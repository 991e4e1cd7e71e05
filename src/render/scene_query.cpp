// What touches a rectangle, what lies under a point, where the content is.

#include <algorithm>
#include <cmath>
#include <functional>

#include "geom/path.hpp"
#include "model/node.hpp"
#include "render/scene.hpp"
#include "render/scene_index.hpp"

namespace render::scene {

namespace {

using model::NodeKind;
using Tag = model::NodeKind::Tag;

bool all_finite(const geom::Rect& r) {
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

bool inside_clips(const ClipStack& clip, geom::Point p, double t) {
  if (!clip) return true;
  for (const ClipEntry& entry : *clip) {
    if (entry.is_rect) {
      const geom::Rect& r = entry.rect;
      if (!(r.x0 - t <= p.x && p.x < r.x1 + t && r.y0 - t <= p.y && p.y < r.y1 + t)) return false;
    } else if (!entry.outline || geom::winding(*entry.outline, p) == 0) {
      return false;
    }
  }
  return true;
}

bool leaf_hit(const model::Node& node, geom::Point q, double u) {
  switch (node.kind.tag()) {
    case Tag::Text:
      return true;
    case Tag::Image: {
      const auto& size = node.kind.get<NodeKind::Image>()->image_size;
      const double w = size.width, h = size.height;
      return std::fmin(0.0, w) - u <= q.x && q.x < std::fmax(0.0, w) + u &&
             std::fmin(0.0, h) - u <= q.y && q.y < std::fmax(0.0, h) + u;
    }
    default:
      break;
  }
  const std::optional<geom::BezPath> outline = node_outline(node);
  if (!outline) return false;
  const auto fill = std::find_if(node.paints->begin(), node.paints->end(),
                                 [](const model::Paint& p) { return p.visible && p.opacity > 0; });
  if (fill != node.paints->end()) {
    const int w = geom::winding(*outline, q);
    const auto* path = node.kind.get<NodeKind::Path>();
    const bool even_odd = path && path->fill_rule == geom::FillRule::EvenOdd;
    if (even_odd ? (w % 2 != 0) : (w != 0)) return true;
  }
  const double r = stroke_reach(*node.strokes);
  if (r > 0) {
    const geom::path::VectorPath vp =
        geom::path::VectorPath::from_bezpath(*outline, geom::FillRule::NonZero);
    if (vp.distance_to(q) <= u + r) return true;
  }
  return false;
}

}  // namespace

namespace {

enum class Probe : unsigned char { Miss, Hit, Descend };

// One item against a point in its parent's coordinates; for a group, the
// point and tolerance in the group's own coordinates to test its sub-items.
Probe probe(const SceneItem& item, geom::Point p, double tolerance, geom::Point& q, double& u) {
  if (!inside_clips(item.clip, p, tolerance)) return Probe::Miss;
  const std::optional<geom::Affine> inverse = item.transform.inverse();
  if (!inverse || !inverse->is_finite()) return Probe::Miss;
  q = inverse->apply(p);
  if (!geom::is_finite(q)) return Probe::Miss;
  const double det = item.transform.determinant();
  u = tolerance / std::fmax(std::sqrt(std::fabs(det)), 1e-9);
  const geom::Rect& lb = item.local_bounds;
  if (!(lb.x0 - u <= q.x && q.x < lb.x1 + u && lb.y0 - u <= q.y && q.y < lb.y1 + u)) {
    return Probe::Miss;
  }
  if (item.sub_items) return Probe::Descend;
  return item.node && leaf_hit(*item.node, q, u) ? Probe::Hit : Probe::Miss;
}

}  // namespace

std::optional<model::NodeId> SceneItem::hit(const SceneItem& item, geom::Point p,
                                            double tolerance) {
  // A group is hit when any of its sub-items is, topmost first; groups nest
  // as deep as the document does, so the descent keeps its own stack.
  struct Level {
    const std::vector<SceneItem>* subs;
    std::size_t left;  // sub-items not yet tried, from the top
    geom::Point q;
    double u;
  };
  geom::Point q;
  double u = 0;
  const Probe first = probe(item, p, tolerance, q, u);
  if (first == Probe::Miss) return std::nullopt;
  if (first == Probe::Hit) return item.id;
  std::vector<Level> stack{{item.sub_items.get(), item.sub_items->size(), q, u}};
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.left == 0) {
      stack.pop_back();
      continue;
    }
    const SceneItem& sub = (*level.subs)[--level.left];
    geom::Point sub_q;
    double sub_u = 0;
    switch (probe(sub, level.q, level.u, sub_q, sub_u)) {
      case Probe::Miss:
        break;
      case Probe::Hit:
        return item.id;
      case Probe::Descend:
        stack.push_back(Level{sub.sub_items.get(), sub.sub_items->size(), sub_q, sub_u});
        break;
    }
  }
  return std::nullopt;
}

void Scene::items_in_rect(const Scene& scene, geom::Point a, geom::Point b,
                          std::vector<std::size_t>& out) {
  out.clear();
  const geom::Rect query{std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x),
                         std::fmax(a.y, b.y)};
  scene.index->query(query, out);
  for (std::size_t& k : out) k = scene.position_of[k];
  std::sort(out.begin(), out.end());
}

std::vector<model::NodeId> Scene::hit_test(const Scene& scene, double x, double y,
                                           double tolerance) {
  std::vector<std::size_t> candidates;
  scene.index->query({x - tolerance, y - tolerance, x + tolerance, y + tolerance}, candidates);
  for (std::size_t& k : candidates) k = scene.position_of[k];
  std::sort(candidates.begin(), candidates.end(), std::greater<>());
  std::vector<model::NodeId> out;
  for (const std::size_t k : candidates) {
    if (std::optional<model::NodeId> id = SceneItem::hit(scene.items[k], {x, y}, tolerance)) {
      out.push_back(*id);
    }
  }
  return out;
}

std::optional<geom::Rect> Scene::content_bounds(const Scene& scene) {
  std::optional<geom::Rect> out;
  for (const SceneItem& item : scene.items) {
    if (!all_finite(item.bounds)) continue;
    if (!out) {
      out = item.bounds;
      continue;
    }
    out = geom::Rect{std::fmin(out->x0, item.bounds.x0), std::fmin(out->y0, item.bounds.y0),
                     std::fmax(out->x1, item.bounds.x1), std::fmax(out->y1, item.bounds.y1)};
  }
  return out;
}

bool Scene::contains(const Scene& scene, model::NodeId id) {
  return scene.first_slot.contains(id);
}

std::pair<std::optional<std::size_t>, std::optional<std::size_t>> Scene::items_of(
    const Scene& scene, model::NodeId id) {
  std::pair<std::optional<std::size_t>, std::optional<std::size_t>> out;
  if (auto it = scene.first_slot.find(id); it != scene.first_slot.end()) {
    out.first = scene.position_of[it->second];
  }
  if (auto it = scene.second_slot.find(id); it != scene.second_slot.end()) {
    out.second = scene.position_of[it->second];
  }
  return out;
}

}  // namespace render::scene

namespace render::engine {

std::vector<model::NodeId> item_ids(const scene::Scene& scene,
                                    std::span<const std::size_t> positions) {
  std::vector<model::NodeId> out;
  out.reserve(positions.size());
  for (const std::size_t k : positions) out.push_back(scene.items[k].id);
  return out;
}

std::vector<geom::Rect> item_bounds(const scene::Scene& scene,
                                    std::span<const std::size_t> positions) {
  std::vector<geom::Rect> out;
  out.reserve(positions.size());
  for (const std::size_t k : positions) out.push_back(scene.items[k].bounds);
  return out;
}

}  // namespace render::engine
