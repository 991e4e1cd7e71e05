#include "ui/app_state/layer_rows.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/uuid.hpp"
#include "model/diff.hpp"
#include "model/node.hpp"
#include "render/scene.hpp"
#include "ui/app_state/list_store.hpp"

namespace ui::app_state {
namespace {

using Tag = model::NodeKind::Tag;

// Containers here are groups, frames and instances; a paint layer's strokes
// are not listed.
bool lists_children(const model::Node& node) {
  switch (node.kind.tag()) {
    case Tag::Group:
    case Tag::Frame:
    case Tag::Instance:
      return true;
    default:
      return false;
  }
}

void update_row(MqlLayerObject* row, const model::Node& node, const KindAndTag& kt, bool touching) {
  update(row, LayerProp::Name, node.name.view());
  update(row, LayerProp::Kind, kt.kind);
  update(row, LayerProp::Mode, mode_of(node));
  update(row, LayerProp::Owner, std::uint32_t{node.owner.has_value() ? 1u : 0u});
  update(row, LayerProp::Touching, touching);
  update(row, LayerProp::Hidden, !node.visible);
  update(row, LayerProp::Locked, node.locked);
  update(row, LayerProp::Tag, std::string_view(kt.tag));
  update(row, LayerProp::Image, node.kind.tag() == Tag::Image);
}

// The cached row of `entry`, made when missing, marked seen.
MqlLayerObject* cached_row(base::CheckedCell<RowCache>& cache, const model::NodeEntry& entry,
                           std::uint32_t kind) {
  auto c = cache.borrow_mut();
  auto [it, made] = c->rows.try_emplace(entry.uuid.bytes);
  auto& cached = it->second;
  if (made) {
    const model::Node& node = *entry.node;
    cached.row = RowRef::adopt(new_layer_object(base::to_string(entry.uuid), node.name.view(),
                                                kind, node.owner.has_value() ? 1u : 0u));
  }
  if (cached.seen_in != c->refresh) {
    cached.seen_in = c->refresh;
    ++c->seen;
  }
  return cached.row.get();
}

// The row's child store, made and attached when it has none.
GListStore* child_store(MqlLayerObject* row) {
  if (auto* model = children(row)) return G_LIST_STORE(model);
  GListStore* store = g_list_store_new(MQL_TYPE_LAYER_OBJECT);
  set_children(row, G_LIST_MODEL(store));
  g_object_unref(store);
  return store;
}

// A row whose node no longer holds children (a group turned back into a
// text by Undo) lets its child rows go: the store is emptied, so that a list
// already showing it drops them too, and detached.
void drop_child_rows(MqlLayerObject* row) {
  GListModel* model = children(row);
  if (model == nullptr) return;
  if (g_list_model_get_n_items(model) > 0) g_list_store_remove_all(G_LIST_STORE(model));
  set_children(row, nullptr);
}

}  // namespace

std::string opacity_tag(double opacity) {
  if (!(opacity < 1.0)) return {};
  return std::to_string(std::lround(opacity * 100.0)) + "%";
}

KindAndTag kind_and_tag(const model::Node& node) {
  switch (node.kind.tag()) {
    case Tag::Group:
    case Tag::Instance:
      return {node.layer_color ? kKindLayer : kKindGroup, opacity_tag(node.opacity)};
    case Tag::Path:
    case Tag::Rect:
    case Tag::Image:
      return {kKindShape, opacity_tag(node.opacity)};
    case Tag::Ellipse:
      return {kKindEllipse, opacity_tag(node.opacity)};
    case Tag::Text:
      return {kKindText, opacity_tag(node.opacity)};
    case Tag::Frame: {
      const auto& layout = node.kind.get<model::NodeKind::Frame>()->layout;
      if (!layout) return {kKindFrame, opacity_tag(node.opacity)};
      return {kKindAutoLayout, layout->direction == model::LayoutDirection::Vertical
                                   ? "auto layout ↓"
                                   : "auto layout →"};
    }
    case Tag::PaintLayer:
      return {kKindPaint, opacity_tag(node.kind.get<model::NodeKind::PaintLayer>()->opacity)};
    case Tag::BrushStroke:
      return {kKindPaint, {}};
  }
  return {kKindShape, {}};
}

std::uint32_t mode_of(const model::Node& node) {
  const Tag tag = node.kind.tag();
  if (tag == Tag::PaintLayer || tag == Tag::BrushStroke) return 0;
  if (node.motion) return 2;
  // What the page audit works on: live pages and what was lifted from them.
  if (node.browser_view || node.lifted_from) return 3;
  return 1;
}

void begin_refresh(base::CheckedCell<RowCache>& cache) {
  auto c = cache.borrow_mut();
  ++c->refresh;
  c->seen = 0;
}

std::vector<RowRef> fill_layer_rows(base::CheckedCell<RowCache>& cache,
                                    const model::Document& document,
                                    std::span<const model::NodeId> ids,
                                    const TouchingTest& touching) {
  // One frame per list being filled: the top-level ids, then each
  // container's children, finished before the frame below resumes.
  struct Frame {
    std::vector<model::NodeId> ids;
    std::size_t next;  // walks from the last id to the first
    std::vector<RowRef> rows;
    MqlLayerObject* owner;  // whose child store these rows fill; none at the top
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{{ids.begin(), ids.end()}, ids.size(), {}, nullptr});
  std::vector<RowRef> result;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == 0) {
      Frame done = std::move(frame);
      stack.pop_back();
      if (done.owner == nullptr)
        result = std::move(done.rows);
      else
        refresh_list_store(child_store(done.owner), done.rows);
      continue;
    }
    const model::NodeId id = frame.ids[--frame.next];
    const model::NodeEntry* entry = document.node(id);
    if (entry == nullptr) continue;
    const model::Node& node = *entry->node;
    const KindAndTag kt = kind_and_tag(node);
    MqlLayerObject* row = cached_row(cache, *entry, kt.kind);
    update_row(row, node, kt, touching && touching(id));
    frame.rows.push_back(RowRef::ref(row));
    if (lists_children(node)) {
      auto children = entry->children.to_vector();
      const std::size_t n = children.size();
      // `frame` may move once pushed past.
      stack.push_back(Frame{std::move(children), n, {}, row});
    } else {
      drop_child_rows(row);
    }
  }
  return result;
}

void prune_row_cache(base::CheckedCell<RowCache>& cache) {
  auto c = cache.borrow_mut();
  if (c->seen == c->rows.size()) return;
  const std::uint64_t refresh = c->refresh;
  std::erase_if(c->rows, [refresh](const auto& entry) { return entry.second.seen_in != refresh; });
}

LayerRows::LayerRows()
    : store_(gobject::Ref<GListStore>::adopt(g_list_store_new(MQL_TYPE_LAYER_OBJECT))) {}

void LayerRows::refresh(const model::Document& document, model::PageId page_id,
                        const TouchingTest& touching) {
  std::vector<model::NodeId> top;
  if (const model::Page* page = document.page(page_id)) top = page->children.to_vector();
  begin_refresh(cache_);
  auto rows = fill_layer_rows(cache_, document, top, touching);
  refreshing_ = true;
  refresh_list_store(store_.get(), rows);
  refreshing_ = false;
  prune_row_cache(cache_);
  shown_ = document;
  page_ = page_id;
}

void LayerRows::add_row(std::vector<RowRef>& rows, const model::Document& document,
                        model::NodeId id) {
  const model::NodeEntry* entry = document.node(id);
  if (entry == nullptr) return;
  {
    auto c = cache_.borrow();
    if (auto it = c->rows.find(entry->uuid.bytes); it != c->rows.end()) {
      rows.push_back(it->second.row);
      return;
    }
  }
  // New here: its row and its whole subtree's rows are made once.
  auto made = fill_layer_rows(cache_, document, std::span(&id, 1), {});
  rows.insert(rows.end(), made.begin(), made.end());
}

void LayerRows::resplice(GListStore* store, const model::Document& document,
                         std::span<const model::NodeId> ids) {
  std::vector<RowRef> rows;
  rows.reserve(ids.size());
  for (std::size_t i = ids.size(); i-- > 0;) add_row(rows, document, ids[i]);
  refreshing_ = store == store_.get();
  refresh_list_store(store, rows);
  refreshing_ = false;
}

bool LayerRows::splice_top(const model::Document& older, const model::Document& document,
                           model::PageId page_id) {
  GListStore* store = store_.get();
  const model::Page* old_page = older.page(page_id);
  const model::Page* new_page = document.page(page_id);
  if (old_page == nullptr || new_page == nullptr) return false;
  const model::ChildList& before = old_page->children;
  const model::ChildList& after = new_page->children;
  const std::size_t shown = g_list_model_get_n_items(G_LIST_MODEL(store));
  if (shown != before.size()) return false;
  const auto found = render::scene::top_level_ends(older, document, page_id);
  if (!found) return false;
  const render::scene::TopLevelEnds ends = *found;
  const std::size_t removed = before.size() - ends.prefix - ends.suffix;
  const std::size_t end = after.size() - ends.suffix;
  if (removed == 0 && end == ends.prefix) return true;
  // The store lists top-most first: the lists' end is its start.
  std::vector<RowRef> rows;
  for (std::size_t i = end; i-- > ends.prefix;) add_row(rows, document, after[i]);
  if (rows.size() != end - ends.prefix) return false;  // a listed id the document lacks
  // Rows at either edge of the span that stay the same object stay put.
  auto* model = G_LIST_MODEL(store);
  const auto shown_at = [model](std::size_t i) {
    gpointer row = g_list_model_get_item(model, static_cast<guint>(i));
    g_object_unref(row);  // the store keeps it
    return row;
  };
  std::size_t from = 0;
  std::size_t kept_old = removed;
  std::size_t kept_new = rows.size();
  while (from < kept_new && kept_old > 0 && shown_at(ends.suffix + from) == rows[from].get()) {
    ++from;
    --kept_old;
  }
  kept_new -= from;
  while (kept_new > 0 && kept_old > 0 &&
         shown_at(ends.suffix + from + kept_old - 1) == rows[from + kept_new - 1].get()) {
    --kept_old;
    --kept_new;
  }
  if (kept_old == 0 && kept_new == 0) return true;
  std::vector<gpointer> middle;
  middle.reserve(kept_new);
  for (std::size_t k = from; k < from + kept_new; ++k) middle.push_back(rows[k].get());
  refreshing_ = true;
  g_list_store_splice(store, static_cast<guint>(ends.suffix + from), static_cast<guint>(kept_old),
                      middle.data(), static_cast<guint>(middle.size()));
  refreshing_ = false;
  return true;
}

void LayerRows::follow(const model::Document& document, model::PageId page_id) {
  if (!shown_ || page_ != page_id || document.page(page_id) == nullptr) {
    refresh(document, page_id, {});
    return;
  }
  const model::Document older = std::move(*shown_);
  shown_ = document;
  const model::DocDiff diff = model::Document::diff(older, document);
  bool top_changed = false;
  for (const auto& change : diff.pages)
    if (change.id == page_id.value) top_changed = true;
  std::unordered_set<model::NodeId> containers;
  auto note_parent = [&](const model::Parent& parent) {
    if (auto node = parent.node_id())
      containers.insert(*node);
    else if (parent.page_id() == page_id)
      top_changed = true;
  };
  for (const auto& change : diff.nodes) {
    const model::NodeEntry* before = older.node(change.id);
    if (change.kind == model::DiffKind::Removed) {
      if (before == nullptr) continue;
      cache_.borrow_mut()->rows.erase(before->uuid.bytes);
      note_parent(before->parent);
      continue;
    }
    const model::NodeEntry* entry = document.node(change.id);
    if (entry == nullptr) continue;
    if (change.content_changed) {
      MqlLayerObject* row = nullptr;
      {
        auto c = cache_.borrow();
        if (auto it = c->rows.find(entry->uuid.bytes); it != c->rows.end())
          row = it->second.row.get();
      }
      if (row != nullptr) {
        update_row(row, *entry->node, kind_and_tag(*entry->node), false);
        if (!lists_children(*entry->node)) drop_child_rows(row);
      }
    }
    if (change.children_changed) {
      containers.insert(change.id);
      // Its parents' lists change only when it moved between them: a
      // container whose own children changed keeps its place.
      if (before == nullptr || before->parent != entry->parent) {
        note_parent(entry->parent);
        if (before != nullptr) note_parent(before->parent);
      }
    }
  }
  // Only containers already listed have a child store to bring in step; a
  // new one got its store filled with its row.
  for (model::NodeId id : containers) {
    const model::NodeEntry* entry = document.node(id);
    if (entry == nullptr || !lists_children(*entry->node)) continue;
    MqlLayerObject* row = nullptr;
    {
      auto c = cache_.borrow();
      if (auto it = c->rows.find(entry->uuid.bytes); it != c->rows.end())
        row = it->second.row.get();
    }
    if (row == nullptr) continue;
    const auto children = entry->children.to_vector();
    resplice(child_store(row), document, children);
  }
  if (top_changed && !splice_top(older, document, page_id)) {
    resplice(store_.get(), document, document.page(page_id)->children.to_vector());
  }
}

}  // namespace ui::app_state
