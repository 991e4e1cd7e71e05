// The canvas's selection: picking under the pointer, the selection's boxes and
// what the keys and the host change in it.

#include "ui/canvas/canvas.hpp"

#include <fmt/format.h>
#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "base/uuid.hpp"
#include "model/board.hpp"
#include "model/node.hpp"
#include "render/paint.hpp"
#include "render/scene.hpp"
#include "ui/canvas/handles.hpp"
#include "ui/canvas/select.hpp"
#include "ui/tools_layer/cursors.hpp"

namespace ui::canvas {

// --- Selection

std::vector<model::NodeId> Canvas::pick_at(bool include_locked, double x, double y) const {
  const model::Document doc = host_->document();
  geom::Point p;
  double zoom = 1.0;
  std::optional<model::NodeId> entered;
  {
    const auto st = state_.borrow();
    p = st->view.screen_to_doc({x, y});
    zoom = st->view.zoom;
    entered = st->entered_group;
  }
  if (!engine_) return {};
  const std::vector<model::NodeId> hits = engine_->hit_test(p.x, p.y, kTouchTolerancePx / zoom);
  return select::pick_targets(doc, hits, entered, include_locked);
}

Canvas::SelectionMemo& Canvas::selection_memo() const {
  const model::Document doc = host_->document();
  const bool fresh = selection_memo_ && selection_memo_->serial == selection_serial_ &&
                     model::Document::same_content(selection_memo_->doc, doc) &&
                     (!engine_ || model::Document::same_content(selection_memo_->scene_doc,
                                                                engine_->scene.document));
  if (!fresh) {
    // Assigned rather than emplaced: clang decides whether the memo is
    // default-constructible before its member initialisers are read.
    selection_memo_ = SelectionMemo{};
    selection_memo_->serial = selection_serial_;
    selection_memo_->doc = doc;
    if (engine_) selection_memo_->scene_doc = engine_->scene.document;
  }
  return *selection_memo_;
}

std::optional<geom::Rect> Canvas::selection_bounds() const {
  if (!engine_) return std::nullopt;
  SelectionMemo& memo = selection_memo();
  if (memo.bounds) return *memo.bounds;
  const std::vector<model::NodeId> sel = selection();
  const model::Document& doc = memo.doc;
  std::optional<geom::Rect> out;
  for (const model::NodeId id : sel) {
    if (doc.node(id) == nullptr || is_locked(doc, id) || !is_shown(doc, id)) continue;
    const auto b = engine_->node_bounds(id);
    if (!b) continue;
    out = out ? out->united(*b) : *b;
  }
  memo.bounds = out;
  return out;
}

std::optional<geom::Rect> Canvas::selection_screen_bounds() const {
  const auto b = selection_bounds();
  if (!b) return std::nullopt;
  return state_.borrow()->view.doc_rect_to_screen(*b);
}

std::vector<geom::Rect> Canvas::selection_outlines() const {
  std::vector<geom::Rect> out;
  if (!engine_) return out;
  const std::vector<model::NodeId> sel = selection();
  const Viewport view = state_.borrow()->view;
  for (const model::NodeId id : sel) {
    if (!render::scene::Scene::contains(engine_->scene, id)) continue;
    if (const auto b = engine_->node_bounds(id)) out.push_back(view.doc_rect_to_screen(*b));
  }
  return out;
}

std::vector<model::NodeId> Canvas::selection() const {
  return state_.borrow()->selection;
}

std::optional<model::NodeId> Canvas::entered_group() const {
  return state_.borrow()->entered_group;
}

void Canvas::set_selection_listener(std::function<void(std::optional<std::string>)> listener) {
  std::function<void(std::optional<std::string>)> previous;
  {
    auto st = state_.borrow_mut();
    previous = std::exchange(st->selection_listener, std::move(listener));
  }
}

std::string Canvas::description() const {
  const std::vector<model::NodeId> sel = selection();
  if (sel.empty()) return "Design canvas. Nothing selected.";
  if (sel.size() > 1) return fmt::format("Design canvas. {} objects selected.", sel.size());
  const model::Document doc = host_->document();
  const model::NodeEntry* e = doc.node(sel.front());
  const std::string name = e != nullptr ? std::string(e->node->name.view()) : std::string();
  const auto b = selection_bounds();
  if (!b) return fmt::format("Design canvas. Selected {}.", name);
  return fmt::format("Design canvas. Selected {}, {:.0f} by {:.0f}, at {:.0f}, {:.0f}.", name,
                     b->width(), b->height(), b->x0, b->y0);
}

void Canvas::set_selection(std::vector<model::NodeId> ids) {
  std::function<void(std::optional<std::string>)> listener;
  {
    auto st = state_.borrow_mut();
    st->selection = ids;
    ++selection_serial_;
    listener = st->selection_listener;
  }
  host_->select(ids);
  surface_.set_description(description());
  if (listener && ids.size() <= 1) {
    std::optional<std::string> uuid;
    if (ids.size() == 1) {
      const auto u = host_->document().uuid_of(ids.front());
      uuid = u ? base::to_string(*u) : std::string();
    }
    listener(uuid);
  }
  view_changed();
}

void Canvas::sync_from_host() {
  std::vector<model::NodeId> next = host_->selection();
  bool same = false;
  std::optional<model::NodeId> entered;
  {
    auto st = state_.borrow_mut();
    same = st->selection == next;
    if (!same) ++selection_serial_;
    st->selection = next;
    entered = st->entered_group;
  }
  if (same) {
    view_changed();
    return;
  }
  if (entered) {
    const model::Document doc = host_->document();
    const bool left = std::any_of(next.begin(), next.end(), [&](model::NodeId id) {
      return !(id != *entered && doc.is_ancestor_or_self(*entered, id));
    });
    if (left) state_.borrow_mut()->entered_group.reset();
  }
  surface_.set_description(description());
  view_changed();
}

bool Canvas::selection_is_text_only() const {
  SelectionMemo& memo = selection_memo();
  if (memo.text_only) return *memo.text_only;
  const std::vector<model::NodeId> sel = selection();
  const model::Document& doc = memo.doc;
  memo.text_only = !sel.empty() && std::all_of(sel.begin(), sel.end(), [&](model::NodeId id) {
    const model::NodeEntry* e = doc.node(id);
    return e != nullptr && e->node->kind.tag() == model::NodeKind::Tag::Text;
  });
  return *memo.text_only;
}

bool Canvas::selection_has_locked() const {
  const std::vector<model::NodeId> sel = selection();
  if (sel.empty()) return true;
  const model::Document doc = host_->document();
  return std::any_of(sel.begin(), sel.end(), [&](model::NodeId id) { return is_locked(doc, id); });
}

std::optional<geom::Rect> Canvas::board_rect_at_selection() const {
  const model::Document doc = host_->document();
  const std::vector<model::BoardInfo> boards = doc.board_infos(host_->current_page());
  if (boards.empty()) return std::nullopt;
  const model::BoardInfo* chosen = nullptr;
  if (const auto box = selection_bounds()) {
    const geom::Point c = box->center();
    for (const model::BoardInfo& b : boards) {
      if (b.bounds.x0 <= c.x && c.x < b.bounds.x1 && b.bounds.y0 <= c.y && c.y < b.bounds.y1) {
        chosen = &b;
        break;
      }
    }
  } else {
    chosen = &boards.front();
  }
  if (chosen == nullptr) return std::nullopt;
  return state_.borrow()->view.doc_rect_to_screen(chosen->bounds);
}

}  // namespace ui::canvas
