// Keeping a scene current: compare the new snapshot with the scene's copy,
// re-make the items of the changed nodes in place where the item list keeps
// its shape, else rebuild and report only the stretch that differs.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/check.hpp"
#include "model/diff.hpp"
#include "model/node.hpp"
#include "render/scene.hpp"
#include "render/scene_index.hpp"
#include "render/text_nodes.hpp"

namespace render::scene {

namespace {

using model::NodeId;

// A quarter of the largest finite double: the dirty area of a page switch.
constexpr double kEverywhere = 4.4942328371557893e307;

bool split_in(const model::Document& document, NodeId id) {
  const model::NodeEntry* entry = document.node(id);
  return entry && is_split_frame(*entry->node, entry->children.size());
}

// The outcome of re-making one node's item in place.
enum class Remade { Done, NeedsRebuild };

Remade remake(Scene& scene, const WalkContext& context, NodeId m, std::span<const NodeId> floating,
              SceneUpdate& update) {
  const model::Document& d = context.document;
  const model::NodeEntry* entry = d.node(m);
  if (!entry) return Remade::Done;

  // The world transform and clip stack of the node, from its ancestors.
  std::vector<const model::NodeEntry*> ancestors;
  for (const model::NodeEntry* e = entry; e->parent.is_node();) {
    e = d.node(*e->parent.node_id());
    if (!e) break;
    ancestors.push_back(e);
  }
  geom::Affine w;
  auto stack = std::make_shared<std::vector<ClipEntry>>();
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
    const model::Node& node = *(*it)->node;
    w = w * node.transform;
    const auto* frame = node.kind.get<model::NodeKind::Frame>();
    if (frame && frame->clips_content) {
      if (std::optional<ClipEntry> cl = frame_clip(node, w)) stack->push_back(std::move(*cl));
    }
  }
  std::optional<SceneItem> item = item_for_node(context, *entry, w, std::move(stack));

  const auto found = scene.first_slot.find(m);
  if (found == scene.first_slot.end()) return item ? Remade::NeedsRebuild : Remade::Done;
  if (!item) return Remade::NeedsRebuild;
  const std::size_t k = scene.position_of[found->second];
  SceneItem& old = scene.items[k];
  if (same_item(old, *item)) return Remade::Done;
  if (std::find(floating.begin(), floating.end(), m) == floating.end()) {
    update.dirty.push_back(old.bounds);
    update.dirty.push_back(item->bounds);
  }
  scene.index->remove(old.bounds, scene.slot_of[k]);
  old = std::move(*item);
  scene.index->insert(old.bounds, scene.slot_of[k]);
  update.changed.push_back(m);
  return Remade::Done;
}

// The topmost isolated group above the node, or the node itself.
NodeId target_of(const model::Document& d, NodeId n) {
  NodeId target = n;
  const model::NodeEntry* e = d.node(n);
  MQL_CHECK(e != nullptr, "node");
  while (e->parent.is_node()) {
    const NodeId up = *e->parent.node_id();
    e = d.node(up);
    MQL_CHECK(e != nullptr, "node");
    if (is_isolated_group(*e->node)) target = up;
  }
  return target;
}

void collect_area_texts(const std::vector<SceneItem>& items, std::vector<NodeId>& out) {
  // Groups nest as deep as the document: no recursion.
  std::vector<const std::vector<SceneItem>*> todo{&items};
  while (!todo.empty()) {
    const std::vector<SceneItem>* list = todo.back();
    todo.pop_back();
    for (const SceneItem& item : *list) {
      if (item.sub_items) todo.push_back(item.sub_items.get());
      const auto* t = item.node ? item.node->kind.get<model::NodeKind::Text>() : nullptr;
      if (t && t->run.area) out.push_back(item.id);
    }
  }
}

// The area texts the scene draws, inside groups too.
std::vector<NodeId> area_texts(const Scene& scene) {
  std::vector<NodeId> out;
  collect_area_texts(scene.items, out);
  return out;
}

// Nodes whose drawing reaches past their own subtree: a text-wrapping
// node reflows area texts anywhere, a threaded text its whole thread.
bool reaches_outside(const model::Node& node) {
  if (node.text_wrap) return true;
  const auto* t = node.kind.get<model::NodeKind::Text>();
  return t && engine::takes_thread_road(t->run);
}

// The page child a node hangs under, when it is on `page`.
std::optional<NodeId> top_level_of(const model::Document& d, NodeId n, model::PageId page) {
  const model::NodeEntry* e = d.node(n);
  if (!e) return std::nullopt;
  NodeId top = n;
  while (e->parent.is_node()) {
    top = *e->parent.node_id();
    e = d.node(top);
    if (!e) return std::nullopt;
  }
  if (e->parent.page_id() != page) return std::nullopt;
  return top;
}

// How far back past empty subtrees a splice looks for the item it follows
// before giving up for a rebuild.
constexpr std::size_t kEmptyNeighbours = 64;

// The positions of the items of the top-level subtrees `ids` hold, as a
// range; the nodes visited are counted into `visited`. False when a subtree
// holds a node whose drawing reaches outside it.
bool items_of_subtrees(const Scene& scene, const model::Document& d, std::span<const NodeId> ids,
                       std::size_t& lo, std::size_t& hi, std::size_t& found,
                       std::size_t& visited) {
  auto look = [&](NodeId id) {
    const model::NodeEntry* e = d.node(id);
    if (e && reaches_outside(*e->node)) return false;
    for (const auto* map : {&scene.first_slot, &scene.second_slot}) {
      if (const auto it = map->find(id); it != map->end()) {
        const std::size_t at = scene.position_of[it->second];
        lo = std::min(lo, at);
        hi = std::max(hi, at + 1);
        ++found;
      }
    }
    return true;
  };
  for (const NodeId top : ids) {
    const std::vector<NodeId> subtree = d.subtree_ids(top);  // the root first
    visited += subtree.size();
    for (const NodeId id : subtree) {
      if (!look(id)) return false;
    }
  }
  return true;
}

// Puts `fresh` in place of `v[lo, hi)`, moving what lies above once.
template <class T>
void replace_range(std::vector<T>& v, std::size_t lo, std::size_t hi, std::vector<T> fresh) {
  const std::size_t common = std::min(hi - lo, fresh.size());
  std::move(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(common),
            v.begin() + static_cast<std::ptrdiff_t>(lo));
  const auto cut = v.begin() + static_cast<std::ptrdiff_t>(lo + common);
  if (fresh.size() > common) {
    v.insert(cut, std::make_move_iterator(fresh.begin() + static_cast<std::ptrdiff_t>(common)),
             std::make_move_iterator(fresh.end()));
  } else {
    v.erase(cut, v.begin() + static_cast<std::ptrdiff_t>(hi));
  }
}

// Re-walks the stretch of the page's top-level children that the diff's
// inserts, removals, reparents and reorders touched, and splices its items
// in place of the old ones. False, with the scene untouched, when only a
// rebuild will do.
bool splice(Scene& scene, const model::Document& document, model::PageId page,
            text::layout::TextEngine& text, const model::DocDiff& diff, SceneUpdate& update) {
  const model::Document& old_document = scene.document;
  const model::Page* before = old_document.page(page);
  const model::Page* after = document.page(page);
  if (!before || !after || page != scene.page) return false;

  std::unordered_set<NodeId> touched;
  for (const model::NodeChange& change : diff.nodes) {
    for (const model::Document* d : {&old_document, &document}) {
      if (std::optional<NodeId> top = top_level_of(*d, change.id, page)) touched.insert(*top);
    }
  }

  // The stretch: equal ids before and after it, no touched child in them.
  const model::ChildList& was = before->children;
  const model::ChildList& now = after->children;
  const std::size_t shorter = std::min(was.size(), now.size());
  std::size_t prefix = 0;
  std::size_t suffix = 0;
  if (const std::optional<TopLevelEnds> ends = top_level_ends(old_document, document, page)) {
    prefix = ends->prefix;
    suffix = ends->suffix;
  } else {
    // Not made from each other by edits: compare the lists.
    for (auto a = was.begin(), b = now.begin(); prefix < shorter && *a == *b; ++a, ++b) ++prefix;
    while (suffix < shorter - prefix &&
           was[was.size() - 1 - suffix] == now[now.size() - 1 - suffix]) {
      ++suffix;
    }
  }
  for (const NodeId top : touched) {
    for (const model::ChildList* list : {&was, &now}) {
      if (const std::optional<std::size_t> at = list->position_of(top)) {
        prefix = std::min(prefix, *at);
        suffix = std::min(suffix, list->size() - 1 - *at);
      }
    }
  }
  std::vector<NodeId> gone;
  for (std::size_t i = prefix; i < was.size() - suffix; ++i) gone.push_back(was[i]);
  std::vector<NodeId> come;
  for (std::size_t i = prefix; i < now.size() - suffix; ++i) come.push_back(now[i]);
  if (gone.empty() && come.empty()) {  // nothing on this page changed
    scene.document = document;
    return true;
  }

  // The old items of the stretch; without any, the place after the nearest
  // earlier item.
  std::size_t lo = scene.items.size();
  std::size_t hi = 0;
  std::size_t found = 0;
  std::size_t visited = 0;
  if (!items_of_subtrees(scene, old_document, gone, lo, hi, found, visited)) return false;
  if (found == 0) {
    lo = 0;
    for (std::size_t i = prefix, looked = 0; i > 0; --i, ++looked) {
      if (looked == kEmptyNeighbours) return false;
      const NodeId one[1] = {was[i - 1]};
      std::size_t l = scene.items.size();
      std::size_t h = 0;
      std::size_t n = 0;
      if (!items_of_subtrees(scene, old_document, one, l, h, n, visited)) return false;
      if (n > 0) {
        lo = h;
        break;
      }
    }
    hi = lo;
  } else if (hi - lo != found) {
    return false;  // not one stretch: the maps disagree with the walk
  }
  for (const NodeId top : come) {
    if (document.node(top) == nullptr) return false;
    for (const NodeId id : document.subtree_ids(top)) {
      const model::NodeEntry* below = document.node(id);
      if (below && reaches_outside(*below->node)) return false;
    }
  }

  std::vector<SceneItem> fresh;
  const WalkContext context{document, text, scene.links.get()};
  for (const NodeId top : come) walk_node(context, top, {}, no_clips(), fresh);

  // Report only what differs inside the stretch.
  std::size_t same_front = 0;
  const std::size_t old_count = hi - lo;
  const std::size_t common = std::min(old_count, fresh.size());
  while (same_front < common && same_item(scene.items[lo + same_front], fresh[same_front])) {
    ++same_front;
  }
  std::size_t same_back = 0;
  while (same_back < common - same_front &&
         same_item(scene.items[hi - 1 - same_back], fresh[fresh.size() - 1 - same_back])) {
    ++same_back;
  }
  // Whether an item that stays kept its position: what holds positions
  // (floating and hidden items) must start again otherwise.
  const std::size_t added = fresh.size();
  bool moved = added != old_count && (same_back > 0 || hi < scene.items.size());
  std::unordered_map<NodeId, std::size_t> fresh_at;
  for (std::size_t k = same_front; k < added - same_back; ++k) {
    update.dirty.push_back(fresh[k].bounds);
    update.changed.push_back(fresh[k].id);
    fresh_at.try_emplace(fresh[k].id, lo + k);
  }
  for (std::size_t k = lo + same_front; k < hi - same_back; ++k) {
    update.dirty.push_back(scene.items[k].bounds);
    update.changed.push_back(scene.items[k].id);
    const auto it = fresh_at.find(scene.items[k].id);
    moved = moved || it == fresh_at.end() || it->second != k;
  }
  for (const auto& [id, k] : fresh_at) {
    const auto it = scene.first_slot.find(id);
    moved = moved || (it != scene.first_slot.end() && scene.position_of[it->second] != k);
  }

  // Out with the old items, in with the new, and the positions above moved.
  for (std::size_t k = lo; k < hi; ++k) {
    const std::uint32_t slot = scene.slot_of[k];
    scene.index->remove(scene.items[k].bounds, slot);
    scene.free_slots.push_back(slot);
    const NodeId id = scene.items[k].id;
    if (const auto it = scene.first_slot.find(id); it != scene.first_slot.end() && it->second == slot) {
      scene.first_slot.erase(it);
    } else if (const auto second = scene.second_slot.find(id);
               second != scene.second_slot.end() && second->second == slot) {
      scene.second_slot.erase(second);
    }
  }
  std::vector<std::uint32_t> slots(added);
  for (std::uint32_t& slot : slots) {
    if (!scene.free_slots.empty()) {
      slot = scene.free_slots.back();
      scene.free_slots.pop_back();
    } else {
      slot = static_cast<std::uint32_t>(scene.position_of.size());
      scene.position_of.push_back(0);
    }
  }
  replace_range(scene.items, lo, hi, std::move(fresh));
  replace_range(scene.slot_of, lo, hi, std::move(slots));
  if (added != old_count) {
    for (std::size_t k = lo + added; k < scene.items.size(); ++k) {
      scene.position_of[scene.slot_of[k]] = k;
    }
  }
  for (std::size_t k = lo; k < lo + added; ++k) {
    const std::uint32_t slot = scene.slot_of[k];
    scene.position_of[slot] = k;
    scene.index->insert(scene.items[k].bounds, slot);
    const NodeId id = scene.items[k].id;
    if (!scene.first_slot.try_emplace(id, slot).second) scene.second_slot[id] = slot;
  }
  update.rebuilt = moved;
  scene.document = document;
  return true;
}

}  // namespace

std::optional<TopLevelEnds> top_level_ends(const model::Document& older,
                                           const model::Document& newer, model::PageId page) {
  const model::ChildList& before = older.page(page)->children;
  const model::ChildList& after = newer.page(page)->children;
  const std::size_t shorter = std::min(before.size(), after.size());
  if (model::ChildList::same(before, after)) return TopLevelEnds{before.size(), 0};
  std::size_t first = shorter;
  std::size_t last_from_end = shorter;
  bool written = false;
  const auto note = [&](const model::ChildList& list, const model::NodeEntry* entry) {
    if (entry == nullptr || entry->parent != model::Parent::page(page)) return;
    const auto at = list.position_of(entry->id);
    if (!at) return;
    written = true;
    first = std::min(first, *at);
    last_from_end = std::min(last_from_end, list.size() - 1 - *at);
  };
  decltype(older.nodes)::diff(older.nodes, newer.nodes, [&](const auto& change) {
    if (change.old_value != nullptr) note(before, change.old_value->get());
    if (change.new_value != nullptr) note(after, change.new_value->get());
  });
  if (!written) return std::nullopt;
  return TopLevelEnds{first, std::min(last_from_end, shorter - first)};
}

SceneUpdate Scene::update(Scene& scene, const model::Document& document, model::PageId page,
                          text::layout::TextEngine& text, std::span<const NodeId> floating) {
  SceneUpdate update;
  if (page == scene.page && model::Document::same_content(scene.document, document)) {
    return update;
  }
  const model::DocDiff diff = model::Document::diff(scene.document, document);
  const std::shared_ptr<const engine::TextLinks> old_links =
      scene.links ? scene.links
                  : std::make_shared<const engine::TextLinks>(
                        engine::TextLinks::of(scene.document));
  {
    auto links = std::make_shared<engine::TextLinks>(*old_links);
    links->update(scene.document, document, diff);
    scene.links = std::move(links);
  }
  const bool structural = std::any_of(diff.nodes.begin(), diff.nodes.end(), [](const auto& c) {
    return c.kind != model::DiffKind::Changed || c.children_changed;
  });
  if (page != scene.page) {
    rebuild(scene, document, page, text, update);
    return update;
  }
  if (structural || !diff.pages.empty()) {
    if (!splice(scene, document, page, text, diff, update)) {
      rebuild(scene, document, page, text, update);
    }
    return update;
  }
  if (diff.nodes.empty()) {
    scene.document = document;
    return update;
  }

  const model::Document old_document = scene.document;
  scene.document = document;
  const WalkContext context{scene.document, text, scene.links.get()};
  std::unordered_set<NodeId> processed;
  // Texts whose drawing depends on other nodes: the boxes of a changed
  // text's thread, and every area text once a text-wrapping node changed.
  // Processing a dependent notes more of them, so the list grows while it is
  // walked; each is noted once and each thread walked once per document.
  std::vector<NodeId> dependents;
  std::unordered_set<NodeId> noted;
  std::unordered_set<NodeId> in_walked_thread[2];
  bool wrap_touched = false;
  auto note = [&](NodeId id) {
    if (noted.insert(id).second) dependents.push_back(id);
  };
  auto note_dependents = [&](NodeId m) {
    const model::NodeEntry* now = document.node(m);
    const model::NodeEntry* was = old_document.node(m);
    if ((now && now->node->text_wrap) || (was && was->node->text_wrap)) wrap_touched = true;
    const std::pair<const model::Document*, const engine::TextLinks*> sides[2] = {
        {&document, scene.links.get()}, {&old_document, old_links.get()}};
    for (int i = 0; i < 2; ++i) {
      const auto [d, links] = sides[i];
      const model::NodeEntry* e = d->node(m);
      const auto* t = e ? e->node->kind.get<model::NodeKind::Text>() : nullptr;
      // Only texts that link onward or wait for overflow belong to a thread
      // that draws them (a tail box with text of its own is laid out alone).
      if (!t || !engine::takes_thread_road(t->run)) continue;
      if (in_walked_thread[i].contains(m)) continue;
      for (const NodeId other : engine::thread_chain(*d, m, links)) {
        in_walked_thread[i].insert(other);
        if (other != m) note(other);
      }
    }
  };
  // Re-makes the items that draw `m`; false when only a rebuild will do.
  auto process = [&](NodeId m) {
    if (!processed.insert(m).second) return true;
    note_dependents(m);
    return !split_in(document, m) && remake(scene, context, m, floating, update) == Remade::Done;
  };

  for (const model::NodeChange& change : diff.nodes) {
    const NodeId n = change.id;
    const model::NodeEntry* before = old_document.node(n);
    const model::NodeEntry* after = document.node(n);
    if (!before || !after) {
      rebuild(scene, document, page, text, update);
      return update;
    }
    const model::Node& a = *before->node;
    const model::Node& b = *after->node;
    if (is_isolated_group(a) != is_isolated_group(b) ||
        is_split_frame(a, before->children.size()) || is_split_frame(b, after->children.size()) ||
        a.visible != b.visible || a.kind.tag() != b.kind.tag()) {
      rebuild(scene, document, page, text, update);
      return update;
    }
    const NodeId target = target_of(document, n);
    std::vector<NodeId> ids{target};
    if (!is_isolated_group(*document.node(target)->node)) {
      const std::vector<NodeId> below = document.subtree_ids(target);
      ids.insert(ids.end(), below.begin(), below.end());
    } else {
      note_dependents(n);
    }
    for (const NodeId m : ids) {
      if (!process(m)) {
        rebuild(scene, document, page, text, update);
        return update;
      }
    }
  }

  if (wrap_touched) {
    for (const NodeId id : area_texts(scene)) note(id);
  }
  for (std::size_t i = 0; i < dependents.size(); ++i) {
    const NodeId d = dependents[i];
    if (!document.node(d) || document.page_of(d) != page) continue;
    const NodeId target = target_of(document, d);
    if (processed.contains(target)) continue;
    if (!process(target)) {
      rebuild(scene, document, page, text, update);
      return update;
    }
  }
  return update;
}

void Scene::rebuild(Scene& scene, const model::Document& document, model::PageId page,
                    text::layout::TextEngine& text, SceneUpdate& update) {
  std::vector<SceneItem> fresh = build_items(document, page, text, scene.links.get());
  const std::vector<SceneItem>& old = scene.items;
  if (page == scene.page) {
    const std::size_t shorter = std::min(old.size(), fresh.size());
    std::size_t prefix = 0;
    while (prefix < shorter && same_item(old[prefix], fresh[prefix])) ++prefix;
    std::size_t suffix = 0;
    while (suffix < shorter - prefix &&
           same_item(old[old.size() - 1 - suffix], fresh[fresh.size() - 1 - suffix])) {
      ++suffix;
    }
    for (std::size_t i = prefix; i < old.size() - suffix; ++i) {
      update.dirty.push_back(old[i].bounds);
      update.changed.push_back(old[i].id);
    }
    for (std::size_t i = prefix; i < fresh.size() - suffix; ++i) {
      update.dirty.push_back(fresh[i].bounds);
      update.changed.push_back(fresh[i].id);
    }
  } else {
    update.dirty.push_back({-kEverywhere, -kEverywhere, kEverywhere, kEverywhere});
  }
  update.rebuilt = true;
  scene.document = document;
  scene.page = page;
  scene.items = std::move(fresh);
  reindex(scene);
}

}  // namespace render::scene
