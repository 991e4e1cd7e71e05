#include "model/pose.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/census.hpp"
#include "model/motion/track.hpp"
#include "model/node.hpp"
#include "model/tx/apply.hpp"

namespace model {

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

geom::Point rect_centre(const geom::Rect& r) {
  return geom::midpoint(r.origin(), geom::Point{r.x1, r.y1});
}

}  // namespace

geom::Point Node::local_centre(const Node& node) {
  const NodeKind& kind = node.kind;
  if (const auto* path = kind.get<NodeKind::Path>()) {
    const auto box = geom::bounding_box(*path->elements);
    return box ? box->center() : geom::Point{};
  }
  if (const auto* rect = kind.get<NodeKind::Rect>()) return rect_centre(rect->rect);
  if (const auto* ellipse = kind.get<NodeKind::Ellipse>()) return rect_centre(ellipse->rect);
  if (const auto* frame = kind.get<NodeKind::Frame>()) return rect_centre(frame->rect);
  if (const auto* text = kind.get<NodeKind::Text>()) {
    if (!text->run.area) return {};
    return {text->run.area->width / 2.0, text->run.area->height / 2.0};
  }
  if (const auto* image = kind.get<NodeKind::Image>()) {
    return {image->image_size.width / 2.0, image->image_size.height / 2.0};
  }
  if (const auto* brush = kind.get<NodeKind::BrushStroke>()) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    geom::Rect box{kInf, kInf, -kInf, -kInf};
    for (const BrushPoint& p : *brush->stroke->points) {
      // std::min and std::max keep the box when a coordinate is NaN.
      box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x),
             std::max(box.y1, p.y)};
    }
    if (!(box.x0 <= box.x1) || !(box.y0 <= box.y1)) return {};
    return box.center();
  }
  return {};  // groups, instances, paint layers
}

std::optional<Node> Node::posed_at(const Node& node, double time) {
  if (!node.motion) return std::nullopt;
  const motion::Motion& m = *node.motion;
  if (m.tracks.empty() && !m.path) return std::nullopt;
  const motion::MotionSample sample = motion::Motion::sample(m, time);
  Node posed = node;

  const geom::Affine& n = node.transform;
  const geom::Point pivot = n.apply(local_centre(node));
  posed.transform = geom::Affine::translate(sample.x, sample.y) * geom::Affine::translate(pivot) *
                    geom::Affine::rotate(sample.rotation * kRadiansPerDegree) *
                    geom::Affine::scale(sample.scale) * geom::Affine::translate(-pivot) * n;

  if (motion::Motion::track(m, motion::MotionProperty::Opacity)) {
    const double o = node.opacity * sample.opacity;
    posed.opacity = std::isnan(o) ? 0.0 : std::clamp(o, 0.0, 1.0);
  }
  if (sample.colour) {
    std::vector<paint::Paint> paints = *node.paints;
    for (paint::Paint& p : paints) {
      if (auto* solid = std::get_if<paint::Solid>(&p.kind)) {
        solid->color = *sample.colour;
        posed.paints = std::make_shared<const std::vector<paint::Paint>>(std::move(paints));
        break;
      }
    }
  }
  return posed;
}

geom::Affine world_transform(const Document& doc, NodeId id) {
  geom::Affine current;
  // A document never holds a cycle; the bound only keeps a broken one from
  // looping.
  for (std::size_t depth = 0; depth <= doc.nodes.size(); ++depth) {
    const NodeEntry* entry = doc.node(id);
    if (!entry) break;
    current = entry->node->transform * current;
    const auto parent = entry->parent.node_id();
    if (!parent) break;
    id = *parent;
  }
  return current;
}

Document pose_document(const Document& doc, PageId page, double time) {
  // The census keeps the animated nodes, so a page of many still objects
  // costs only its animated ones.
  const std::shared_ptr<const std::vector<NodeId>> animated = animated_node_ids(doc);
  tx::Tx pose = tx::Tx::make("pose");
  for (const NodeId id : *animated) {
    if (doc.page_of(id) != page) continue;
    if (std::optional<Node> posed = Node::posed_at(*doc.node(id)->node, time)) {
      pose.push(tx::TxOp::SetNode{std::make_shared<const Node>(std::move(*posed)), id});
    }
  }
  if (pose.ops.empty()) return doc;
  auto applied = tx::apply(doc, pose);
  return applied ? std::move(applied->document) : doc;
}

}  // namespace model
