#include "commands/layout_edit.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>

#include "commands/bounds_cache.hpp"
#include "commands/entry_steps.hpp"
#include "commands/geometry.hpp"
#include "commands/transform_edit.hpp"
#include "model/census.hpp"
#include "model/equality.hpp"
#include "model/node.hpp"
#include "model/tx/apply.hpp"

namespace commands {
namespace {

using model::Document;
using model::Node;
using model::NodeId;
using model::NodeKind;
using model::TxError;
using model::tx::Tx;
using model::tx::TxOp;
namespace al = geom::auto_layout;

const Node* node_of(const Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  return entry ? entry->node.get() : nullptr;
}

al::Sizing to_layout(model::Sizing s) {
  switch (s) {
    case model::Sizing::Hug:
      return al::Sizing::Hug;
    case model::Sizing::Fill:
      return al::Sizing::Fill;
    case model::Sizing::Fixed:
      break;
  }
  return al::Sizing::Fixed;
}

al::Alignment to_layout(model::LayoutAlign a) {
  switch (a) {
    case model::LayoutAlign::Center:
      return al::Alignment::Center;
    case model::LayoutAlign::End:
      return al::Alignment::End;
    case model::LayoutAlign::Start:
      break;
  }
  return al::Alignment::Start;
}

al::Constraint to_layout(model::Constraint c) {
  return static_cast<al::Constraint>(static_cast<std::uint8_t>(c));
}

geom::Rect ordered(const geom::Rect& r) {
  return {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1),
          std::max(r.y0, r.y1)};
}

bool is_layout_frame(const Node& node) {
  const auto* frame = node.kind.get<NodeKind::Frame>();
  return frame != nullptr && frame->layout.has_value();
}

// Drops the remembered boxes of the nodes the session changed since
// operation `from`.
void forget_changed(const EditSession& edit, BoundsCache& bounds, std::size_t from) {
  for (std::size_t i = from; i < edit.tx.ops.size(); ++i) {
    if (const auto* set = edit.tx.ops[i].get<TxOp::SetNode>()) {
      bounds.changed(edit.document, set->id);
    }
  }
}

// One piece of work of a fit or a layout, done on an explicit stack so that
// nesting of any depth is safe.
struct Task {
  enum class Kind : std::uint8_t {
    Fit,        // fit the node to the target
    FitIfOff,   // the same, unless its box already matches within 1e-6
    Place,      // move the node so that its box starts at the target's corner
    Layout,     // lay out the auto-layout frame
  };
  Kind kind = Kind::Fit;
  NodeId node;
  geom::Rect target{};
};

bool off_by(const geom::Rect& a, const geom::Rect& b, double tolerance) {
  return std::abs(a.x0 - b.x0) >= tolerance || std::abs(a.y0 - b.y0) >= tolerance ||
         std::abs(a.x1 - b.x1) >= tolerance || std::abs(a.y1 - b.y1) >= tolerance;
}

std::expected<void, TxError> record(EditSession& edit, NodeId id, Node node) {
  const Node* current = node_of(edit.document, id);
  if (current == nullptr || *current == node) return {};
  Tx step = Tx::make("Layout");
  step.push(TxOp::SetNode{std::make_shared<const Node>(std::move(node)), id});
  return edit.apply(step);
}

// Pushes a fit of each child of `parent_id` that `pick` accepts, to the
// box its constraints give for the move from `old_box` to `new_box`, so
// that they run in child order.
template <class Pick>
void push_constrained(BoundsCache& bounds, const Document& doc, NodeId parent_id,
                      const geom::Rect& old_box, const geom::Rect& new_box, bool scale_all,
                      Pick pick, std::vector<Task>& stack) {
  const model::NodeEntry* parent = doc.node(parent_id);
  if (parent == nullptr) return;
  const auto& children = parent->children;
  for (std::size_t i = children.size(); i-- > 0;) {
    const NodeId child = children[i];
    const Node* c = node_of(doc, child);
    if (c == nullptr || !pick(*c)) continue;
    const geom::Rect box = bounds.in_parent(doc, child);
    const al::Constraint h = scale_all ? al::ConstraintScale : to_layout(c->h_constraint);
    const al::Constraint v = scale_all ? al::ConstraintScale : to_layout(c->v_constraint);
    stack.push_back({Task::Kind::Fit, child, al::constrain_child(box, old_box, new_box, h, v)});
  }
}

std::expected<void, TxError> fit_step(EditSession& edit, BoundsCache& bounds, const Task& task,
                                      std::vector<Task>& stack) {
  const Document& doc = edit.document;
  const Node* current = node_of(doc, task.node);
  if (current == nullptr) return {};
  const geom::Rect b = bounds.in_parent(doc, task.node);
  const geom::Rect target = ordered(task.target);
  if (task.kind == Task::Kind::FitIfOff && !off_by(b, target, 1e-6)) return {};
  double sx = std::max(target.width(), 0.01);
  double sy = std::max(target.height(), 0.01);
  if (current->browser_view) {
    sx = std::max(std::round(sx), 1.0);
    sy = std::max(std::round(sy), 1.0);
  }
  stack.push_back({Task::Kind::Place, task.node, target});
  if (std::abs(b.width() - sx) < 1e-6 && std::abs(b.height() - sy) < 1e-6) return {};

  Node node = *current;
  const geom::Affine& t = node.transform;
  const bool plain = is_axis_scale(t);
  const geom::Rect new_box{b.x0, b.y0, b.x0 + sx, b.y0 + sy};

  if (node.kind.tag() == NodeKind::Tag::Group && !node.component) {
    const auto inverse = t.inverse();
    if (inverse) {
      push_constrained(bounds, doc, task.node, bounding_box_under(b, *inverse),
                       bounding_box_under(new_box, *inverse), true,
                       [](const Node&) { return true; }, stack);
      return {};
    }
  }
  if (plain) {
    const double ax = std::abs(t.a);
    const double dy = std::abs(t.d);
    if (auto* rect = node.kind.get_mut<NodeKind::Rect>()) {
      const geom::Rect r = ordered(rect->rect);
      rect->rect = {r.x0, r.y0, r.x0 + sx / ax, r.y0 + sy / dy};
      return record(edit, task.node, std::move(node));
    }
    if (auto* text = node.kind.get_mut<NodeKind::Text>(); text && text->run.area) {
      model::rich::TextArea area = *text->run.area;
      area.width = sx / ax;
      area.height = area.height > 0 ? sy / dy : 0.0;
      text->run.area = area;
      return record(edit, task.node, std::move(node));
    }
    if (auto* frame = node.kind.get_mut<NodeKind::Frame>()) {
      const geom::Rect old_box = ordered(frame->rect);
      const geom::Rect box{old_box.x0, old_box.y0, old_box.x0 + sx / ax, old_box.y0 + sy / dy};
      frame->rect = box;
      const bool laid_out = frame->layout.has_value();
      if (auto done = record(edit, task.node, std::move(node)); !done) return done;
      if (laid_out) stack.push_back({Task::Kind::Layout, task.node, {}});
      push_constrained(bounds, edit.document, task.node, old_box, box, false,
                       [laid_out](const Node& c) { return !laid_out || c.absolute || !c.visible; },
                       stack);
      return {};
    }
  }
  // Scaled as a whole about the box's first corner.
  if (!(b.width() > 0) && !(b.height() > 0)) return {};
  const double fx = b.width() > 0 ? sx / b.width() : 1.0;
  const double fy = b.height() > 0 ? sy / b.height() : 1.0;
  const geom::Affine m{fx, 0, 0, fy, b.x0 - fx * b.x0, b.y0 - fy * b.y0};
  node.transform = m * node.transform;
  return record(edit, task.node, std::move(node));
}

std::expected<void, TxError> place_step(EditSession& edit, BoundsCache& bounds,
                                        const Task& task) {
  const Node* current = node_of(edit.document, task.node);
  if (current == nullptr) return {};
  const geom::Rect b = bounds.in_parent(edit.document, task.node);
  const double dx = task.target.x0 - b.x0;
  const double dy = task.target.y0 - b.y0;
  if (!(std::abs(dx) >= 1e-6) && !(std::abs(dy) >= 1e-6)) return {};
  Node node = *current;
  node.transform.e += dx;
  node.transform.f += dy;
  return record(edit, task.node, std::move(node));
}

std::expected<void, TxError> layout_step(EditSession& edit, NodeId frame_id,
                                         std::vector<Task>& stack) {
  const auto input = frame_layout_input(edit.document, frame_id, 1);
  if (!input) return {};
  const al::LayoutResult result = al::layout(input->settings, input->items);
  if (result.changed) {
    Node node = *node_of(edit.document, frame_id);
    auto* frame = node.kind.get_mut<NodeKind::Frame>();
    const geom::Rect old_box = ordered(frame->rect);
    frame->rect = ordered({old_box.x0, old_box.y0, old_box.x0 + result.width,
                           old_box.y0 + result.height});
    if (auto done = record(edit, frame_id, std::move(node)); !done) return done;
  }
  const std::size_t n = std::min(result.rects.size(), input->children.size());
  for (std::size_t i = n; i-- > 0;) {
    stack.push_back({Task::Kind::FitIfOff, input->children[i], result.rects[i]});
  }
  return {};
}

std::expected<void, TxError> run(EditSession& edit, Task first) {
  BoundsCache bounds;
  std::vector<Task> stack{first};
  while (!stack.empty()) {
    const Task task = stack.back();
    stack.pop_back();
    const std::size_t before = edit.tx.ops.size();
    std::expected<void, TxError> done;
    switch (task.kind) {
      case Task::Kind::Fit:
      case Task::Kind::FitIfOff:
        done = fit_step(edit, bounds, task, stack);
        break;
      case Task::Kind::Place:
        done = place_step(edit, bounds, task);
        break;
      case Task::Kind::Layout:
        done = layout_step(edit, task.node, stack);
        break;
    }
    forget_changed(edit, bounds, before);
    if (!done) return done;
  }
  return {};
}

bool has_motion_op(const Tx& tx) {
  return std::ranges::any_of(tx.ops, [](const TxOp& op) { return op.get<TxOp::SetMotion>(); });
}

// Whether the transaction brings an auto-layout frame in: as new content
// of a node, or anywhere in an inserted subtree.
bool brings_layout_frame(const Tx& tx) {
  for (const TxOp& op : tx.ops) {
    if (const auto* set = op.get<TxOp::SetNode>(); set && is_layout_frame(*set->node)) return true;
    if (const auto* insert = op.get<TxOp::Insert>()) {
      for (const model::NodeEntry& entry : insert->entries) {
        if (entry.node && is_layout_frame(*entry.node)) return true;
      }
    }
  }
  return false;
}

// The frames among `frames` that are, contain or lie inside one of `ids`:
// each chain of parents walked once per id and once per frame.
std::unordered_set<std::uint64_t> related_frames(const Document& doc,
                                                 std::span<const NodeId> frames,
                                                 std::span<const NodeId> ids) {
  std::unordered_set<std::uint64_t> frame_set;
  for (const NodeId f : frames) frame_set.insert(f.value);
  std::unordered_set<std::uint64_t> id_set;
  for (const NodeId id : ids) id_set.insert(id.value);
  std::unordered_set<std::uint64_t> out;
  const auto walk_up = [&](NodeId from, auto&& visit) {
    std::optional<NodeId> at = from;
    for (std::size_t steps = 0; at && steps <= doc.nodes.size(); ++steps) {
      if (visit(*at)) return;
      const model::NodeEntry* entry = doc.node(*at);
      at = entry ? entry->parent.node_id() : std::nullopt;
    }
  };
  for (const NodeId id : ids) {
    walk_up(id, [&](NodeId at) {
      if (frame_set.contains(at.value)) out.insert(at.value);
      return false;
    });
  }
  for (const NodeId f : frames) {
    walk_up(f, [&](NodeId at) {
      if (!id_set.contains(at.value)) return false;
      out.insert(f.value);
      return true;
    });
  }
  return out;
}

}  // namespace

// --- EditSession --------------------------------------------------------------

EditSession EditSession::make(model::Document document, model::tx::Tx tx) {
  return EditSession{std::move(document), std::move(tx)};
}

std::expected<void, model::TxError> EditSession::apply(const model::tx::Tx& step) {
  auto applied = model::tx::apply(document, step);
  if (!applied) return std::unexpected(std::move(applied.error()));
  document = std::move(applied->document);
  tx.ops.insert(tx.ops.end(), step.ops.begin(), step.ops.end());
  return {};
}

bool EditSession::set_node(model::NodeId id, model::Node node) {
  const Node* current = node_of(document, id);
  if (current == nullptr || *current == node) return false;
  Tx step = Tx::make("");
  step.push(TxOp::SetNode{std::make_shared<const Node>(std::move(node)), id});
  return apply(step).has_value();
}

// --- Layout input -----------------------------------------------------------------

bool is_axis_scale(const geom::Affine& t) {
  return std::abs(t.b) < 1e-12 && std::abs(t.c) < 1e-12 && std::abs(t.a) > 1e-12 &&
         std::abs(t.d) > 1e-12;
}

std::optional<FrameLayoutInput> frame_layout_input(const model::Document& doc,
                                                   model::NodeId frame_id, int mode) {
  const model::NodeEntry* entry = doc.node(frame_id);
  if (entry == nullptr) return std::nullopt;
  const Node& node = *entry->node;
  const auto* frame = node.kind.get<NodeKind::Frame>();
  if (frame == nullptr || !frame->layout || !is_axis_scale(node.transform)) return std::nullopt;
  const model::AutoLayout& l = *frame->layout;
  FrameLayoutInput in;
  al::LayoutSettings& s = in.settings;
  s.stackBelow = l.stack_below;
  s.gap = l.gap;
  s.padding = {l.padding[0], l.padding[1], l.padding[2], l.padding[3]};
  s.counterGap = l.counter_gap;
  s.direction = l.direction == model::LayoutDirection::Vertical ? al::Direction::Vertical
                                                               : al::Direction::Horizontal;
  s.spaceBetween = l.space_between;
  s.wrap = l.wrap;
  s.primary = to_layout(l.primary);
  s.counter = to_layout(l.counter);
  s.minWidth = node.min_width;
  s.maxWidth = node.max_width;
  s.frame = frame->rect;
  s.width = to_layout(node.width_sizing);
  s.height = to_layout(node.height_sizing);
  for (const NodeId child : entry->children) {
    const Node* c = node_of(doc, child);
    if (c != nullptr && c->visible && !c->absolute) in.children.push_back(child);
  }
  // When laying out, a fill-height child frame is measured at its natural
  // height.
  static const tools::MeasureChild kNatural = [](const Document& d, NodeId child) {
    return frame_natural_size(d, child);
  };
  in.items = tools::layout_items(doc, frame_id, in.children, mode == 1 ? &kNatural : nullptr);
  return in;
}

std::optional<double> frame_natural_size(const model::Document& doc, model::NodeId frame) {
  auto input = frame_layout_input(doc, frame, 0);
  if (!input) return std::nullopt;
  input->settings.height = al::Sizing::Hug;
  const al::LayoutResult result = al::layout(input->settings, input->items);
  if (!result.changed) return ordered(input->settings.frame).height();
  return std::max(result.height, 0.01);
}

// --- Layout and fitting -------------------------------------------------------------

std::expected<bool, model::TxError> layout_frame(EditSession& edit, model::NodeId frame) {
  const std::size_t before = edit.tx.ops.size();
  if (auto done = run(edit, {Task::Kind::Layout, frame, {}}); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return edit.tx.ops.size() > before;
}

std::expected<void, model::TxError> fit_node_to_rect(EditSession& edit, model::NodeId node,
                                                     const geom::Rect& target) {
  return run(edit, {Task::Kind::Fit, node, target});
}

std::optional<model::tx::Tx> frame_layout_tx(const model::Document& doc, model::NodeId frame) {
  EditSession edit = EditSession::make(doc, Tx::make("Auto layout"));
  const auto grew = layout_frame(edit, frame);
  if (!grew || edit.tx.ops.empty()) return std::nullopt;
  return std::move(edit.tx);
}

std::vector<model::NodeId> touched_ids(const model::Document& doc, const model::tx::Tx& tx) {
  std::vector<NodeId> ids;
  const auto node_parent = [&](NodeId id) -> std::optional<NodeId> {
    const model::NodeEntry* entry = doc.node(id);
    if (entry == nullptr) return std::nullopt;
    return entry->parent.node_id();
  };
  for (const TxOp& op : tx.ops) {
    if (const auto* insert = op.get<TxOp::Insert>()) {
      if (!insert->entries.empty()) ids.push_back(insert->entries.front().id);
      if (const auto parent = insert->parent.node_id()) ids.push_back(*parent);
    } else if (const auto* remove = op.get<TxOp::Remove>()) {
      ids.push_back(remove->id);
      if (const auto parent = node_parent(remove->id)) ids.push_back(*parent);
    } else if (const auto* move = op.get<TxOp::Move>()) {
      ids.push_back(move->id);
      if (const auto parent = move->parent.node_id()) ids.push_back(*parent);
      if (const auto parent = node_parent(move->id)) ids.push_back(*parent);
    } else if (const auto* set = op.get<TxOp::SetNode>()) {
      ids.push_back(set->id);
    }
  }
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

model::tx::Tx relayout_after(model::tx::Tx tx, const model::Document& doc,
                             std::optional<std::span<const model::NodeId>> ids) {
  auto applied = model::tx::apply(doc, tx);
  if (!applied) return tx;
  Document current = std::move(applied->document);
  std::vector<NodeId> frames = model::auto_layout_frames(current);
  if (ids) {
    const auto kept = related_frames(current, frames, *ids);
    std::erase_if(frames, [&](NodeId frame) { return !kept.contains(frame.value); });
  }
  for (int pass = 0; pass < 4 && !frames.empty(); ++pass) {
    bool changed = false;
    for (const NodeId frame : frames) {
      auto step = frame_layout_tx(current, frame);
      if (!step) continue;
      auto next = model::tx::apply(current, *step);
      if (!next) continue;
      current = std::move(next->document);
      tx = std::move(tx).append_tx(std::move(*step));
      changed = true;
    }
    if (!changed) break;
  }
  return tx;
}

model::tx::Tx apply_with_layout(model::tx::Tx tx, const model::Document& doc) {
  if (has_motion_op(tx)) return tx;
  const bool brings = brings_layout_frame(tx);
  if (!brings && model::census_of(doc).layout_frames == 0) return tx;
  const std::vector<NodeId> ids = touched_ids(doc, tx);
  if (ids.empty()) return tx;
  // The frames the document keeps an index of: an edit far from all of them
  // is passed on without being applied here.
  if (!brings && related_frames(doc, *model::layout_frame_ids(doc), ids).empty()) return tx;
  return relayout_after(std::move(tx), doc, std::span<const NodeId>(ids));
}

model::tx::Tx apply_with_full_layout(model::tx::Tx tx, const model::Document& doc) {
  return relayout_after(std::move(tx), doc, std::nullopt);
}

model::tx::Tx auto_layout_hook(const model::Document& base, model::tx::Tx tx) {
  return apply_with_layout(std::move(tx), base);
}

std::expected<model::Document, model::TxError> settle_layout(const model::Document& doc,
                                                             const model::LayoutFn& layout) {
  Document current = doc;
  for (int pass = 0; pass < 4; ++pass) {
    auto next = model::run_layout_pass(current, layout);
    if (!next) return next;
    const bool settled = model::content_equal(current, *next);
    current = std::move(*next);
    if (settled) break;
  }
  return current;
}

const model::LayoutFn& frame_layout_service() {
  static const model::LayoutFn kService = [](const Document& working, NodeId frame) {
    return frame_layout_tx(working, frame);
  };
  return kService;
}

std::vector<std::pair<model::NodeId, double>> fill_width_children(const model::Document& doc,
                                                                  model::NodeId frame_id) {
  std::vector<std::pair<NodeId, double>> out;
  const model::NodeEntry* entry = doc.node(frame_id);
  if (entry == nullptr) return out;
  const auto* frame = entry->node->kind.get<NodeKind::Frame>();
  if (frame == nullptr || !frame->layout ||
      frame->layout->direction != model::LayoutDirection::Horizontal) {
    return out;
  }
  for (const NodeId child : entry->children) {
    const Node* c = node_of(doc, child);
    if (c == nullptr || !c->visible || c->absolute || c->width_sizing != model::Sizing::Fill ||
        c->min_width) {
      continue;
    }
    const double width = node_bounds_in_parent(doc, child).width();
    if (width > 0) out.emplace_back(child, width);
  }
  return out;
}

// --- Node steps ------------------------------------------------------------------

namespace tools {

void translate_node(EditSession& edit, model::NodeId id, double dx, double dy) {
  const Node* current = node_of(edit.document, id);
  if (current == nullptr) return;
  Node node = *current;
  node.transform.e += dx;
  node.transform.f += dy;
  edit.set_node(id, std::move(node));
}

void set_sizing(EditSession& edit, model::NodeId id, model::Sizing width, model::Sizing height) {
  const Node* current = node_of(edit.document, id);
  if (current == nullptr) return;
  Node node = *current;
  node.width_sizing = width;
  node.height_sizing = height;
  edit.set_node(id, std::move(node));
}

void set_text_box_size(EditSession& edit, model::NodeId id, double width, double height) {
  const Node* current = node_of(edit.document, id);
  if (current == nullptr) return;
  Node node = *current;
  auto* text = node.kind.get_mut<NodeKind::Text>();
  if (text == nullptr) return;
  text->run.area = model::rich::TextArea{width, height};
  edit.set_node(id, std::move(node));
}

void transform_node(EditSession& edit, model::NodeId id, const geom::Affine& m) {
  const Node* current = node_of(edit.document, id);
  if (current == nullptr) return;
  Node node = *current;
  if (!apply_matrix(node, m, scale_corners())) node.transform = m * node.transform;
  edit.set_node(id, std::move(node));
}

}  // namespace tools

}  // namespace commands
