#include "model/tokens/apply.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "base/utf8.hpp"
#include "model/collections.hpp"
#include "model/text/format_edit.hpp"
#include "model/text/weights.hpp"

namespace model {

namespace {

using Tag = NodeKind::Tag;

bool is_group_like(const Node& node) {
  const Tag tag = node.kind.tag();
  return tag == Tag::Group || tag == Tag::Instance || tag == Tag::PaintLayer;
}

// Union and bounds that pass over NaN components.
geom::Rect unite(const geom::Rect& a, const geom::Rect& b) {
  return {std::fmin(a.x0, b.x0), std::fmin(a.y0, b.y0), std::fmax(a.x1, b.x1),
          std::fmax(a.y1, b.y1)};
}

geom::Rect corners(double xa, double ya, double xb, double yb) {
  return {std::fmin(xa, xb), std::fmin(ya, yb), std::fmax(xa, xb), std::fmax(ya, yb)};
}

geom::Rect transformed(const geom::Affine& m, const geom::Rect& r) {
  const geom::Point p[4] = {m.apply({r.x0, r.y0}), m.apply({r.x1, r.y0}), m.apply({r.x0, r.y1}),
                            m.apply({r.x1, r.y1})};
  geom::Rect out = corners(p[0].x, p[0].y, p[1].x, p[1].y);
  out = unite(out, corners(p[2].x, p[2].y, p[3].x, p[3].y));
  return out;
}

// The box of a node that is not group-like, before its transform.
std::optional<geom::Rect> own_box(const Node& node) {
  switch (node.kind.tag()) {
    case Tag::Path: {
      const auto* path = node.kind.get<NodeKind::Path>();
      if (!path->elements) return std::nullopt;
      return geom::bounding_box(std::span<const geom::PathEl>(*path->elements));
    }
    case Tag::Rect: {
      const geom::Rect& r = node.kind.get<NodeKind::Rect>()->rect;
      return corners(r.x0, r.y0, r.x1, r.y1);
    }
    case Tag::Ellipse: {
      const geom::Rect& r = node.kind.get<NodeKind::Ellipse>()->rect;
      return corners(r.x0, r.y0, r.x1, r.y1);
    }
    case Tag::Text: {
      const rich::TextRun& run = node.kind.get<NodeKind::Text>()->run;
      const std::size_t chars = std::max<std::size_t>(base::count_chars(run.text.view()), 1);
      return geom::Rect{0.0, 0.0, static_cast<double>(chars) * run.size * 0.55, run.size * 1.2};
    }
    case Tag::Image: {
      const auto& size = node.kind.get<NodeKind::Image>()->image_size;
      return corners(0.0, 0.0, size.width, size.height);
    }
    case Tag::Frame: {
      const geom::Rect& r = node.kind.get<NodeKind::Frame>()->rect;
      return corners(r.x0, r.y0, r.x1, r.y1);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<geom::Rect> Document::estimated_bounds(NodeId id) const {
  const NodeEntry* root = node(id);
  if (!root) return std::nullopt;
  if (!is_group_like(*root->node)) {
    const auto box = own_box(*root->node);
    if (!box) return std::nullopt;
    return transformed(root->node->transform, *box);
  }

  // Groups nest as deep as their authors like: walk with an explicit stack,
  // each level gathering the union of its children's boxes.
  struct Level {
    const NodeEntry* entry;
    std::size_t next = 0;
    std::optional<geom::Rect> united;
  };
  const auto add = [](Level& level, const geom::Rect& box) {
    level.united = level.united ? unite(*level.united, box) : box;
  };
  std::vector<Level> stack{Level{root, 0, std::nullopt}};
  while (true) {
    Level& level = stack.back();
    if (level.next < level.entry->children.size()) {
      const NodeEntry* child = node(level.entry->children[level.next++]);
      if (!child) continue;
      if (is_group_like(*child->node)) {
        if (stack.size() > nodes.size()) return std::nullopt;  // a cycle: not a document
        stack.push_back(Level{child, 0, std::nullopt});
        continue;
      }
      if (const auto box = own_box(*child->node)) {
        add(level, transformed(child->node->transform, *box));
      }
      continue;
    }
    std::optional<geom::Rect> done;
    if (level.united) done = transformed(level.entry->node->transform, *level.united);
    stack.pop_back();
    if (stack.empty()) return done;
    if (done) add(stack.back(), *done);
  }
}

namespace tokens {

bool apply_to_node(Node& node, std::string_view property, const TokenValue& value) {
  if (property == "type") {
    const auto* type = value.as_typography();
    auto* text = node.kind.get_mut<NodeKind::Text>();
    if (!type || !text) return false;
    rich::TextRun& run = text->run;
    run.family = type->family;
    run.size = type->size;
    run.tracking = type->tracking;
    if (text_ops::weight_from_face(run.style.view()) != type->weight) {
      run.style =
          SharedText(text_ops::face_name(type->weight, text_ops::is_italic_face(run.style.view())));
    }
    ParaFormat para = run.base_para_format();
    if (para.leading != type->line_height) {
      para.leading = type->line_height;
      text_ops::set_base_para_format(run, std::move(para));
    }
    return true;
  }
  if (property == "stroke") {
    const double* width = value.as_number();
    if (!width || node.strokes->empty()) return false;
    std::vector<paint::Stroke> strokes = *node.strokes;
    for (paint::Stroke& s : strokes) s.width = *width;
    node.strokes = std::make_shared<const std::vector<paint::Stroke>>(std::move(strokes));
    return true;
  }
  return false;
}

std::vector<std::pair<NodeId, geom::Affine>> gap_layout(const Document& doc, NodeId group,
                                                        double gap) {
  std::vector<std::pair<NodeId, geom::Affine>> out;
  const NodeEntry* entry = doc.node(group);
  if (!entry) return out;

  std::vector<std::pair<NodeId, geom::Rect>> kids;
  for (const NodeId child : entry->children) {
    if (auto box = doc.estimated_bounds(child)) kids.emplace_back(child, *box);
  }
  if (kids.size() < 2) return out;

  double min_x = kids.front().second.x0, max_x = min_x;
  double min_y = kids.front().second.y0, max_y = min_y;
  for (const auto& [id, box] : kids) {
    min_x = std::fmin(min_x, box.x0);
    max_x = std::fmax(max_x, box.x0);
    min_y = std::fmin(min_y, box.y0);
    max_y = std::fmax(max_y, box.y0);
  }
  const bool horizontal = max_x - min_x >= max_y - min_y;
  const auto start = [horizontal](const geom::Rect& r) { return horizontal ? r.x0 : r.y0; };
  const auto end = [horizontal](const geom::Rect& r) { return horizontal ? r.x1 : r.y1; };
  std::stable_sort(kids.begin(), kids.end(), [&](const auto& a, const auto& b) {
    return total_order_less(start(a.second), start(b.second));
  });

  double cursor = end(kids.front().second) + gap;
  for (std::size_t i = 1; i < kids.size(); ++i) {
    const auto& [id, box] = kids[i];
    const double offset = cursor - start(box);
    const NodeEntry* child = doc.node(id);
    geom::Affine t = child ? child->node->transform : geom::Affine::identity();
    (horizontal ? t.e : t.f) += offset;
    out.emplace_back(id, t);
    cursor += end(box) - start(box) + gap;
  }
  return out;
}

}  // namespace tokens
}  // namespace model
