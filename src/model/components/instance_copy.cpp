#include "model/components/instance_copy.hpp"

#include <memory>
#include <utility>
#include <vector>

namespace model::components {

namespace {

using Tag = NodeKind::Tag;

void set_first_fill(Node& node, const PaintOverride& fill) {
  using K = PaintOverride::Kind;
  if (fill.kind == K::Unset) return;
  std::vector<paint::Paint> paints = *node.paints;
  if (!paints.empty()) paints.erase(paints.begin());
  if (fill.kind == K::Set) paints.insert(paints.begin(), fill.paint);
  if (fill.kind == K::Cleared && paints.size() == node.paints->size()) return;  // nothing removed
  node.paints = std::make_shared<const std::vector<paint::Paint>>(std::move(paints));
}

void set_first_stroke(Node& node, const PaintOverride& stroke) {
  using K = PaintOverride::Kind;
  if (stroke.kind == K::Unset) return;
  if (stroke.kind == K::Cleared) {
    if (node.strokes->empty()) return;
    std::vector<paint::Stroke> strokes(node.strokes->begin() + 1, node.strokes->end());
    node.strokes = std::make_shared<const std::vector<paint::Stroke>>(std::move(strokes));
    return;
  }
  std::vector<paint::Stroke> strokes = *node.strokes;
  if (strokes.empty()) {
    strokes.push_back(paint::Stroke::solid(paint::Rgba{0.0f, 0.0f, 0.0f, 1.0f}, 1.0));
  }
  strokes.front().paint = stroke.paint;
  node.strokes = std::make_shared<const std::vector<paint::Stroke>>(std::move(strokes));
}

}  // namespace

bool is_paintable(const Node& node) {
  switch (node.kind.tag()) {
    case Tag::Path:
    case Tag::Rect:
    case Tag::Ellipse:
    case Tag::Text:
    case Tag::Frame:
      return true;
    default:
      return false;
  }
}

Node instance_copy(const Node& source, const Override* override_record) {
  Node copy = source;
  copy.component.reset();
  copy.locked = false;
  if (copy.kind.tag() == Tag::Instance) copy.kind = NodeKind::make(Tag::Group);
  if (!override_record) return copy;

  const Override& o = *override_record;
  if (is_paintable(copy)) {
    set_first_fill(copy, o.fill);
    set_first_stroke(copy, o.stroke);
  }
  if (o.text) {
    if (auto* text = copy.kind.get_mut<NodeKind::Text>()) text->run.set_text(o.text->view());
  }
  if (o.visible) copy.visible = *o.visible;
  return copy;
}

std::optional<paint::Paint> first_fill(const Node& node) {
  if (node.paints->empty()) return std::nullopt;
  return node.paints->front();
}

std::optional<paint::Paint> first_stroke_paint(const Node& node) {
  if (node.strokes->empty()) return std::nullopt;
  return node.strokes->front().paint;
}

bool paints_differ(const std::optional<paint::Paint>& a, const std::optional<paint::Paint>& b) {
  if (!a && !b) return false;
  if (!a || !b) return true;
  const auto ta = a->token();
  const auto tb = b->token();
  if (ta && tb && *ta == *tb) return false;
  return !(*a == *b);
}

std::string override_key(const base::Uuid& uuid) {
  return base::to_string(uuid);
}

base::Uuid copy_uuid(const base::Uuid& instance, std::string_view layer_path) {
  return base::uuid_v5(instance, layer_path);
}

}  // namespace model::components
