#include "commands/transform_edit.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>

#include "commands/bounds_cache.hpp"
#include "commands/editable_path.hpp"
#include "commands/geometry.hpp"
#include "model/node.hpp"
#include "model/tx/apply.hpp"

namespace commands {
namespace {

using model::Document;
using model::Node;
using model::NodeId;
using model::NodeKind;
using model::tx::Tx;
using model::tx::TxOp;
namespace al = geom::auto_layout;

const Node* node_of(const Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  return entry ? entry->node.get() : nullptr;
}

geom::Rect ordered(const geom::Rect& r) {
  return {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1),
          std::max(r.y0, r.y1)};
}

bool is_pure_translation(const geom::Affine& t) {
  return std::abs(t.a - 1) < 1e-6 && std::abs(t.d - 1) < 1e-6 && std::abs(t.b) < 1e-9 &&
         std::abs(t.c) < 1e-9;
}

bool has_layout(const Node& node) {
  const auto* frame = node.kind.get<NodeKind::Frame>();
  return frame != nullptr && frame->layout.has_value();
}

// Work of a resize, on an explicit stack so that nesting of any depth is
// safe.
struct Task {
  enum class Kind : std::uint8_t { Resize, MoveTo, RestoreSizing };
  Kind kind = Kind::Resize;
  NodeId node;
  double x = 0.0;  // width, or the corner to move to
  double y = 0.0;
  model::Sizing width_sizing = model::Sizing::Fixed;
  model::Sizing height_sizing = model::Sizing::Fixed;
};

// Pushes, for each child that `pick` accepts, its resize to the box the
// constraints give and the move of its corner there, so that the children
// are handled in order.
template <class Pick>
void push_children(BoundsCache& bounds, const Document& doc, NodeId parent_id,
                   const geom::Rect& old_box, const geom::Rect& new_box, bool scale_all,
                   Pick pick, std::vector<Task>& stack) {
  const model::NodeEntry* parent = doc.node(parent_id);
  if (parent == nullptr) return;
  const auto& children = parent->children;
  for (std::size_t i = children.size(); i-- > 0;) {
    const Node* c = node_of(doc, children[i]);
    if (c == nullptr || !pick(*c)) continue;
    const geom::Rect box = bounds.in_parent(doc, children[i]);
    const model::Constraint h =
        scale_all ? model::Constraint::ConstraintScale : c->h_constraint;
    const model::Constraint v =
        scale_all ? model::Constraint::ConstraintScale : c->v_constraint;
    const geom::Rect mapped = constrain_rect(box, h, v, old_box, new_box);
    stack.push_back({Task::Kind::MoveTo, children[i], mapped.x0, mapped.y0});
    stack.push_back({Task::Kind::Resize, children[i], mapped.width(), mapped.height()});
  }
}

// Steps 1 to 5 of a frame resize, then its children pushed; false when the
// node is not a frame with a translating corner record.
bool frame_step(EditSession& edit, BoundsCache& bounds, NodeId id, const geom::Rect& target,
                std::vector<Task>& stack) {
  const Node* current = node_of(edit.document, id);
  if (current == nullptr) return false;
  const auto f = frame_rect(*current);
  if (!f) return false;
  geom::Rect t = ordered(target);
  t.x1 = t.x0 + std::max(t.x1 - t.x0, 0.01);
  t.y1 = t.y0 + std::max(t.y1 - t.y0, 0.01);
  Node node = *current;
  if (std::abs(t.width() - f->width()) >= 1e-6 && node.width_sizing != model::Sizing::Fixed) {
    node.width_sizing = model::Sizing::Fixed;
  }
  if (std::abs(t.height() - f->height()) >= 1e-6 && node.height_sizing != model::Sizing::Fixed) {
    node.height_sizing = model::Sizing::Fixed;
  }
  auto* frame = node.kind.get_mut<NodeKind::Frame>();
  frame->rect = t;
  if (frame->corners) {
    model::RoundedCorners corners = *frame->corners;
    corners.transform = geom::Affine::identity();
    frame->corners = model::RoundedCorners::is_plain(corners)
                         ? nullptr
                         : std::make_shared<const model::RoundedCorners>(corners);
  }
  const bool laid_out = frame->layout.has_value();
  if (edit.set_node(id, std::move(node))) bounds.changed(edit.document, id);
  push_children(bounds, edit.document, id, *f, t, false,
                [laid_out](const Node& c) { return !laid_out || c.absolute; }, stack);
  return true;
}

void resize_step(EditSession& edit, BoundsCache& bounds, const Task& task,
                 std::vector<Task>& stack) {
  const Node* current = node_of(edit.document, task.node);
  if (current == nullptr) return;
  const geom::Rect b = bounds.in_parent(edit.document, task.node);
  if (std::abs(b.width() - task.x) < 1e-6 && std::abs(b.height() - task.y) < 1e-6) return;
  const double w = std::max(task.x, 0.01);
  const double h = std::max(task.y, 0.01);
  const geom::Affine& t = current->transform;
  const bool is_text = current->kind.tag() == NodeKind::Tag::Text;
  if (std::abs(t.a - 1) < 1e-6 && std::abs(t.d - 1) < 1e-6 && std::abs(t.b) < 1e-9) {
    const bool unsheared = std::abs(t.c) < 1e-9;
    if (const auto* text = current->kind.get<NodeKind::Text>()) {
      if (unsheared && text->run.area) {
        tools::set_text_box_size(edit, task.node, w, text->run.area->height > 0 ? h : 0.0);
      }
      return;
    }
    if (unsheared && current->kind.tag() == NodeKind::Tag::Frame) {
      if (const auto r = frame_rect(*current)) {
        stack.push_back({Task::Kind::RestoreSizing, task.node, 0, 0, current->width_sizing,
                         current->height_sizing});
        frame_step(edit, bounds, task.node, {r->x0, r->y0, r->x0 + w, r->y0 + h}, stack);
        return;
      }
    }
    if (unsheared) {
      Node node = *current;
      if (auto* rect = node.kind.get_mut<NodeKind::Rect>()) {
        const geom::Rect r = ordered(rect->rect);
        rect->rect = {r.x0, r.y0, r.x0 + w, r.y0 + h};
        edit.set_node(task.node, std::move(node));
        return;
      }
      if (auto* ellipse = node.kind.get_mut<NodeKind::Ellipse>()) {
        const geom::Rect r = ordered(ellipse->rect);
        ellipse->rect = {r.x0, r.y0, r.x0 + w, r.y0 + h};
        edit.set_node(task.node, std::move(node));
        return;
      }
    }
  }
  if (is_text || !(b.width() > 0) || !(b.height() > 0)) return;
  const bool plain_group = current->kind.tag() == NodeKind::Tag::Group && !current->component &&
                           !current->layer_color;
  if (plain_group && std::abs(t.determinant()) >= 1e-12) {
    const geom::Affine inverse = affine_inverse(t);
    push_children(bounds, edit.document, task.node, bounding_box_under(b, inverse),
                  bounding_box_under({b.x0, b.y0, b.x0 + w, b.y0 + h}, inverse), true,
                  [](const Node&) { return true; }, stack);
    return;
  }
  const double sx = w / b.width();
  const double sy = h / b.height();
  tools::transform_node(edit, task.node, {sx, 0, 0, sy, b.x0 - sx * b.x0, b.y0 - sy * b.y0});
}

void run(EditSession& edit, BoundsCache& bounds, std::vector<Task> stack) {
  while (!stack.empty()) {
    const Task task = stack.back();
    stack.pop_back();
    const std::size_t before = edit.tx.ops.size();
    switch (task.kind) {
      case Task::Kind::Resize:
        resize_step(edit, bounds, task, stack);
        break;
      case Task::Kind::MoveTo: {
        if (node_of(edit.document, task.node) == nullptr) break;
        const geom::Rect b = bounds.in_parent(edit.document, task.node);
        const double dx = task.x - b.x0;
        const double dy = task.y - b.y0;
        if (std::abs(dx) >= 1e-6 || std::abs(dy) >= 1e-6) {
          tools::translate_node(edit, task.node, dx, dy);
        }
        break;
      }
      case Task::Kind::RestoreSizing:
        tools::set_sizing(edit, task.node, task.width_sizing, task.height_sizing);
        break;
    }
    for (std::size_t i = before; i < edit.tx.ops.size(); ++i) {
      if (const auto* set = edit.tx.ops[i].get<TxOp::SetNode>()) {
        bounds.changed(edit.document, set->id);
      }
    }
  }
}

// The lower of two numbers, a NaN yielding to the other one.
double low(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}
double high(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

}  // namespace

std::optional<geom::Rect> frame_rect(const model::Node& node) {
  const auto* frame = node.kind.get<NodeKind::Frame>();
  if (frame == nullptr) return std::nullopt;
  const geom::Affine t = frame->corners ? frame->corners->transform : geom::Affine::identity();
  if (!(std::abs(t.a - 1) < 1e-6 && std::abs(t.d - 1) < 1e-6 && std::abs(t.b) < 1e-9 &&
        std::abs(t.c) < 1e-9)) {
    return std::nullopt;
  }
  const geom::Rect r = ordered(frame->rect);
  return geom::Rect{r.x0 + t.e, r.y0 + t.f, r.x1 + t.e, r.y1 + t.f};
}

bool resize_frame(EditSession& edit, model::NodeId frame, const geom::Rect& target) {
  BoundsCache bounds;
  std::vector<Task> stack;
  if (!frame_step(edit, bounds, frame, target, stack)) return false;
  run(edit, bounds, std::move(stack));
  return true;
}

bool transform_frame_as_resize(EditSession& edit, model::NodeId node, const geom::Affine& m) {
  const Node* current = node_of(edit.document, node);
  if (current == nullptr) return false;
  const auto f = frame_rect(*current);
  if (!f) return false;
  const geom::Affine w = node_world_transform(edit.document, node);
  if (std::abs(w.determinant()) < 1e-12) return false;
  const geom::Affine l = affine_inverse(w) * m * w;
  if (std::abs(l.b) >= 1e-9 || std::abs(l.c) >= 1e-9) return false;
  if (!(std::abs(l.a) > 1e-9) || !(std::abs(l.d) > 1e-9)) return false;
  if (std::abs(l.a - 1) < 1e-6 && std::abs(l.d - 1) < 1e-6) return false;
  return resize_frame(edit, node, bounding_box_under(*f, l));
}

void resize_node(EditSession& edit, model::NodeId node, double width, double height) {
  BoundsCache bounds;
  run(edit, bounds, {{Task::Kind::Resize, node, width, height}});
}

model::tx::Tx transform_nodes(const model::Document& doc, std::span<const model::NodeId> ids,
                              const geom::Affine& m, std::string_view label,
                              std::optional<model::SharedText> owner) {
  EditSession edit = EditSession::make(doc, Tx::make(label).with_owner(std::move(owner)));
  std::unordered_set<std::uint64_t> listed;
  for (const NodeId id : ids) listed.insert(id.value);
  for (const NodeId id : ids) {
    // Left to a listed ancestor, which carries it along.
    bool inside = false;
    const model::NodeEntry* entry = doc.node(id);
    if (entry == nullptr) continue;
    for (auto up = entry->parent.node_id(); up && !inside;) {
      inside = listed.contains(up->value);
      const model::NodeEntry* above = doc.node(*up);
      up = above ? above->parent.node_id() : std::nullopt;
    }
    if (inside) continue;
    const geom::Affine p = parent_world_transform(edit.document, id);
    if (std::abs(p.determinant()) < 1e-12) continue;
    const geom::Affine l = affine_inverse(p) * m * p;
    const Node* current = node_of(edit.document, id);
    if (current == nullptr) continue;
    Node node = *current;
    const bool moves_only = is_pure_translation(l);
    if (moves_only || !tools::apply_matrix(node, l, tools::scale_corners())) {
      node.transform = l * node.transform;
    }
    edit.set_node(id, std::move(node));
  }
  return std::move(edit.tx);
}

model::tx::Tx after_transform(const model::Document& doc, model::tx::Tx tx,
                              std::span<const model::NodeId> ids) {
  auto applied = model::tx::apply(doc, tx);
  if (!applied) return tx;
  Document after = std::move(applied->document);
  for (const NodeId id : ids) {
    const model::NodeEntry* entry = after.node(id);
    if (entry == nullptr || entry->node->absolute) continue;
    const auto parent = entry->parent.node_id();
    const Node* parent_node = parent ? node_of(after, *parent) : nullptr;
    if (parent_node == nullptr || !has_layout(*parent_node) || doc.node(id) == nullptr) continue;
    const geom::Rect before_box = node_bounds_in_parent(doc, id);
    const geom::Rect after_box = node_bounds_in_parent(after, id);
    Node node = *entry->node;
    if (std::abs(after_box.width() - before_box.width()) >= 1e-6 &&
        node.width_sizing == model::Sizing::Fill) {
      node.width_sizing = model::Sizing::Fixed;
    }
    if (std::abs(after_box.height() - before_box.height()) >= 1e-6 &&
        node.height_sizing == model::Sizing::Fill) {
      node.height_sizing = model::Sizing::Fixed;
    }
    if (node == *entry->node) continue;
    Tx step = Tx::make("");
    step.push(TxOp::SetNode{std::make_shared<const Node>(std::move(node)), id});
    auto next = model::tx::apply(after, step);
    if (!next) continue;
    after = std::move(next->document);
    tx = std::move(tx).append_tx(std::move(step));
  }
  return relayout_after(std::move(tx), doc, ids);
}

geom::Affine affine_inverse(const geom::Affine& m) {
  const double d = 1.0 / (m.a * m.d - m.b * m.c);
  return {m.d * d, -m.b * d, -m.c * d, m.a * d, (m.c * m.f - m.d * m.e) * d,
          (m.b * m.e - m.a * m.f) * d};
}

geom::Affine node_world_inverse(const model::Document& doc, const model::Parent& parent) {
  const auto id = parent.node_id();
  if (!id || doc.node(*id) == nullptr) return geom::Affine::identity();
  const geom::Affine w = node_world_transform(doc, *id);
  if (!(std::abs(w.determinant()) >= 1e-12)) return geom::Affine::identity();
  return affine_inverse(w);
}

std::optional<geom::Affine> axis_aligned_world_transform(const model::Document& doc,
                                                         model::NodeId id) {
  if (doc.node(id) == nullptr) return std::nullopt;
  const geom::Affine w = node_world_transform(doc, id);
  if (std::abs(w.b) < 1e-9 && std::abs(w.c) < 1e-9 && std::abs(w.a) > 1e-9 &&
      std::abs(w.d) > 1e-9) {
    return w;
  }
  return std::nullopt;
}


geom::Rect constrain_rect(const geom::Rect& box, model::Constraint horizontal,
                          model::Constraint vertical, const geom::Rect& old_frame,
                          const geom::Rect& new_frame) {
  const auto h = static_cast<al::Constraint>(static_cast<std::uint8_t>(horizontal));
  const auto v = static_cast<al::Constraint>(static_cast<std::uint8_t>(vertical));
  geom::Rect out = al::constrain_child(box, old_frame, new_frame, h, v);
  // A "both" edge that meets a NaN keeps the least width.
  if (h == al::ConstraintBoth && std::isnan(out.x1)) out.x1 = out.x0 + 0.01;
  if (v == al::ConstraintBoth && std::isnan(out.y1)) out.y1 = out.y0 + 0.01;
  return out;
}

void follow_frame(const model::Document& doc, std::span<const model::NodeId> ids,
                  const geom::Rect& old_box, const geom::Rect& new_box,
                  std::vector<model::tx::TxOp>& ops) {
  const bool same_size = std::abs(new_box.width() - old_box.width()) <= 1e-9 &&
                         std::abs(new_box.height() - old_box.height()) <= 1e-9;
  for (const NodeId id : ids) {
    const Node* current = node_of(doc, id);
    if (current == nullptr) continue;
    const geom::Rect b = node_world_bounds(doc, id);
    geom::Rect moved;
    if (same_size) {
      const double dx = new_box.x0 - old_box.x0;
      const double dy = new_box.y0 - old_box.y0;
      moved = {b.x0 + dx, b.y0 + dy, b.x1 + dx, b.y1 + dy};
    } else {
      moved = constrain_rect(b, current->h_constraint, current->v_constraint, old_box, new_box);
    }
    if (moved.x0 == b.x0 && moved.y0 == b.y0 && moved.x1 == b.x1 && moved.y1 == b.y1) continue;
    const double sx = b.width() > 1e-9 ? moved.width() / b.width() : 1.0;
    const double sy = b.height() > 1e-9 ? moved.height() / b.height() : 1.0;
    const geom::Affine s{sx, 0, 0, sy, moved.x0 - sx * b.x0, moved.y0 - sy * b.y0};
    Node node = *current;
    node.transform = s * node.transform;
    ops.emplace_back(TxOp::SetNode{std::make_shared<const Node>(std::move(node)), id});
  }
}


namespace tools {

bool scale_corners() {
  // No operation of the program turns it off.
  return true;
}

bool transform_rectangle(model::Node& node, const geom::Affine& m, bool scale_corners) {
  auto* rect = node.kind.get_mut<NodeKind::Rect>();
  if (rect == nullptr) return false;
  const geom::Affine t = m * node.transform;
  const geom::Rect& r = rect->rect;
  const geom::Point lo{low(r.x0, r.x1), low(r.y0, r.y1)};
  const geom::Point hi{high(r.x0, r.x1), high(r.y0, r.y1)};
  const geom::Point p0 = t.apply(lo);
  const geom::Point q1 = t.apply({hi.x, lo.y});
  const geom::Point q2 = t.apply({lo.x, hi.y});
  const double e1x = q1.x - p0.x;
  const double e1y = q1.y - p0.y;
  const double e2x = q2.x - p0.x;
  const double e2y = q2.y - p0.y;
  const double l1 = std::hypot(e1x, e1y);
  const double l2 = std::hypot(e2x, e2y);
  if (l1 >= 1e-9 && l2 >= 1e-9 && std::abs(e1x * e2x + e1y * e2y) <= 1e-6 * l1 * l2) {
    const double u1x = e1x / l1;
    const double u1y = e1y / l1;
    const double u2x = e2x / l2;
    const double u2y = e2y / l2;
    if (std::abs(u1x - 1) <= 1e-12 && std::abs(u1y) <= 1e-12 && std::abs(u2x) <= 1e-12 &&
        std::abs(u2y - 1) <= 1e-12) {
      node.transform = geom::Affine::identity();
      rect->rect = {p0.x, p0.y, p0.x + l1, p0.y + l2};
    } else {
      node.transform = {u1x, u1y, u2x, u2y, p0.x, p0.y};
      rect->rect = {0, 0, l1, l2};
    }
    if (scale_corners) {
      const double f = std::sqrt(std::abs(m.determinant()));
      for (double& radius : rect->radii) radius *= f;
    }
    return true;
  }
  // Skewed, or a side collapsed: the outline becomes a free path.
  const auto outline = shape_outline(node);
  if (!outline) return true;
  set_node_path(node, bez_to_vector_path(*outline, geom::FillRule::NonZero));
  node.transform = t;
  return true;
}

bool apply_matrix(model::Node& node, const geom::Affine& m, bool scale_corners) {
  return transform_rectangle(node, m, scale_corners);
}

}  // namespace tools

}  // namespace commands
