// Keeping a scene current: compare the new snapshot with the scene's copy,
// re-make the items of the changed nodes in place where the item list keeps
// its shape, else rebuild and report only the stretch that differs.

#include <algorithm>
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

  const auto found = scene.first_item.find(m);
  if (found == scene.first_item.end()) return item ? Remade::NeedsRebuild : Remade::Done;
  if (!item) return Remade::NeedsRebuild;
  const std::size_t k = found->second;
  SceneItem& old = scene.items[k];
  if (same_item(old, *item)) return Remade::Done;
  if (std::find(floating.begin(), floating.end(), m) == floating.end()) {
    update.dirty.push_back(old.bounds);
    update.dirty.push_back(item->bounds);
  }
  scene.index->remove(old.bounds, k);
  old = std::move(*item);
  scene.index->insert(old.bounds, k);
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

}  // namespace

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
  if (structural || page != scene.page || !diff.pages.empty()) {
    rebuild(scene, document, page, text, update);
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
