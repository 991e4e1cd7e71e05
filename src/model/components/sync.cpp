#include "model/components/sync.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "model/board.hpp"
#include "model/census.hpp"
#include "model/components/instance_copy.hpp"
#include "model/node.hpp"
#include "model/tx/apply.hpp"

namespace model::components {

namespace {

using Tag = NodeKind::Tag;
using tx::Tx;
using tx::TxOp;

const NodeKind::Instance* instance_payload(const Document& doc, NodeId id) {
  const NodeEntry* entry = doc.node(id);
  return entry ? entry->node->kind.get<NodeKind::Instance>() : nullptr;
}

bool carries_instance(const TxOp& op) {
  if (const auto* set = op.get<TxOp::SetNode>()) {
    return set->node && set->node->kind.tag() == Tag::Instance;
  }
  if (const auto* insert = op.get<TxOp::Insert>()) {
    return std::any_of(insert->entries.begin(), insert->entries.end(), [](const NodeEntry& e) {
      return e.node && e.node->kind.tag() == Tag::Instance;
    });
  }
  return false;
}

std::vector<NodeId> changed_ids(const Document& before, const Tx& tx) {
  std::vector<NodeId> ids;
  const auto parent_in_before = [&](NodeId id) -> std::optional<NodeId> {
    const NodeEntry* entry = before.node(id);
    return entry ? entry->parent.node_id() : std::nullopt;
  };
  for (const TxOp& op : tx.ops) {
    if (const auto* insert = op.get<TxOp::Insert>()) {
      if (!insert->entries.empty()) ids.push_back(insert->entries.front().id);
      if (auto parent = insert->parent.node_id()) ids.push_back(*parent);
    } else if (const auto* remove = op.get<TxOp::Remove>()) {
      ids.push_back(remove->id);
      if (auto parent = parent_in_before(remove->id)) ids.push_back(*parent);
    } else if (const auto* move = op.get<TxOp::Move>()) {
      ids.push_back(move->id);
      if (auto parent = parent_in_before(move->id)) ids.push_back(*parent);
      if (auto parent = move->parent.node_id()) ids.push_back(*parent);
    } else if (const auto* set = op.get<TxOp::SetNode>()) {
      ids.push_back(set->id);
    } else if (const auto* motion = op.get<TxOp::SetMotion>()) {
      ids.push_back(motion->id);
    }
  }
  return ids;
}

// Inserts `id` and its ancestors into `set`, stopping at the first one that
// is already there.
void insert_with_ancestors(const Document& doc, std::unordered_set<NodeId>& set, NodeId id) {
  std::optional<NodeId> at = id;
  for (std::size_t steps = 0; at && steps <= doc.nodes.size(); ++steps) {
    if (!set.insert(*at).second) return;
    const NodeEntry* entry = doc.node(*at);
    at = entry ? entry->parent.node_id() : std::nullopt;
  }
}

// The nearest-first ancestors of `id` that carry a component part.
std::vector<NodeId> enclosing_components(const Document& doc, NodeId id) {
  std::vector<NodeId> out;
  const NodeEntry* entry = doc.node(id);
  for (std::size_t steps = 0; entry && steps <= doc.nodes.size(); ++steps) {
    const auto parent = entry->parent.node_id();
    if (!parent) break;
    entry = doc.node(*parent);
    if (entry && entry->node->component) out.push_back(*parent);
  }
  return out;
}

// How deep main components nest through instances: 0 for a main that holds
// no instance, else one more than the deepest main of an instance it holds.
// An instance is synced after every instance inside its main component, so
// that it copies up-to-date content at any depth. Cycles count as 0.
class Ranks {
 public:
  explicit Ranks(std::unordered_map<NodeId, std::vector<NodeId>> inner_masters)
      : inner_(std::move(inner_masters)) {}

  std::size_t of(NodeId main) {
    if (auto it = rank_.find(main); it != rank_.end()) return it->second;
    // Iterative depth-first walk; a main met again on the current path is a
    // cycle and ranks 0 there.
    struct Frame {
      NodeId main;
      std::size_t next = 0;
      std::size_t best = 0;
    };
    std::vector<Frame> stack{{main}};
    std::unordered_set<NodeId> on_path{main};
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const auto it = inner_.find(frame.main);
      const std::vector<NodeId>* masters = it == inner_.end() ? nullptr : &it->second;
      if (!masters || frame.next >= masters->size()) {
        const std::size_t rank = frame.best;
        rank_[frame.main] = rank;
        on_path.erase(frame.main);
        stack.pop_back();
        if (!stack.empty()) stack.back().best = std::max(stack.back().best, rank + 1);
        continue;
      }
      const NodeId inner = (*masters)[frame.next++];
      if (auto done = rank_.find(inner); done != rank_.end()) {
        frame.best = std::max(frame.best, done->second + 1);
      } else if (!on_path.contains(inner)) {
        on_path.insert(inner);
        stack.push_back(Frame{inner});
      }
    }
    return rank_[main];
  }

 private:
  std::unordered_map<NodeId, std::vector<NodeId>> inner_;
  std::unordered_map<NodeId, std::size_t> rank_;
};

// Main components that hold instances of each other, directly or through a
// chain: the strongly connected parts of the graph "X holds an instance of
// Y". An instance copies its main component with every copy nested in it, so
// on such a loop each sync would nest one more level: the copy of an instance
// that leads back to a component holding the instance being synced is cut
// (kept as an empty group).
class Cycles {
 public:
  Cycles() = default;
  explicit Cycles(const std::unordered_map<NodeId, std::vector<NodeId>>& inner) {
    // Tarjan's algorithm with an explicit stack.
    struct Frame {
      NodeId node;
      std::size_t next = 0;
    };
    std::unordered_map<NodeId, std::size_t> index, low;
    std::unordered_set<NodeId> on_stack;
    std::vector<NodeId> stack;
    std::size_t counter = 0;
    static const std::vector<NodeId> kNone;
    const auto edges = [&](NodeId n) -> const std::vector<NodeId>& {
      const auto it = inner.find(n);
      return it == inner.end() ? kNone : it->second;
    };
    for (const auto& [start, unused] : inner) {
      if (index.contains(start)) continue;
      std::vector<Frame> frames{{start}};
      index[start] = low[start] = counter++;
      stack.push_back(start);
      on_stack.insert(start);
      while (!frames.empty()) {
        Frame& f = frames.back();
        const std::vector<NodeId>& out = edges(f.node);
        if (f.next < out.size()) {
          const NodeId to = out[f.next++];
          if (!index.contains(to)) {
            index[to] = low[to] = counter++;
            stack.push_back(to);
            on_stack.insert(to);
            frames.push_back(Frame{to});
          } else if (on_stack.contains(to)) {
            low[f.node] = std::min(low[f.node], index[to]);
          }
          continue;
        }
        const NodeId done = f.node;
        frames.pop_back();
        if (!frames.empty()) low[frames.back().node] = std::min(low[frames.back().node], low[done]);
        if (low[done] != index[done]) continue;
        // `done` roots a part: pop it. A part of one node is a loop only when
        // the node holds an instance of itself.
        std::vector<NodeId> part;
        NodeId n;
        do {
          n = stack.back();
          stack.pop_back();
          on_stack.erase(n);
          part.push_back(n);
        } while (n != done);
        const auto& self = edges(done);
        if (part.size() == 1 && std::find(self.begin(), self.end(), done) == self.end()) continue;
        for (const NodeId m : part) part_of_.emplace(m, done);
      }
    }
  }

  [[nodiscard]] bool empty() const { return part_of_.empty(); }
  [[nodiscard]] std::vector<NodeId> members() const {
    std::vector<NodeId> out;
    out.reserve(part_of_.size());
    for (const auto& [id, root] : part_of_) out.push_back(id);
    std::sort(out.begin(), out.end());
    return out;
  }

  // Whether expanding an instance of `main` leads back to one of `holders`.
  [[nodiscard]] bool leads_back(NodeId main, const std::vector<NodeId>& holders) const {
    const auto it = part_of_.find(main);
    if (it == part_of_.end()) return false;
    for (const NodeId h : holders) {
      const auto hit = part_of_.find(h);
      if (hit != part_of_.end() && hit->second == it->second) return true;
    }
    return false;
  }

 private:
  std::unordered_map<NodeId, NodeId> part_of_;  // component to its part's root
};

// For every main component, the mains of the instances inside it.
std::unordered_map<NodeId, std::vector<NodeId>> inner_masters_of(const Document& doc,
                                                                 std::span<const NodeId> instances) {
  std::unordered_map<NodeId, std::vector<NodeId>> out;
  for (const NodeId id : instances) {
    const auto* payload = instance_payload(doc, id);
    if (!payload || !payload->master) continue;
    for (const NodeId main : enclosing_components(doc, id)) out[main].push_back(*payload->master);
  }
  return out;
}

std::vector<NodeId> all_instances(const Document& doc) {
  std::vector<NodeId> all;
  if (census_of(doc).instances > 0) {
    for (const auto& [id, entry] : doc.nodes) {
      if (entry->node->kind.tag() == Tag::Instance) all.push_back(id);
    }
  }
  return all;
}

struct Item {
  NodeId source;
  std::optional<std::size_t> parent;  // none: directly under the instance
  Node content;
  std::string_view path;  // in the main's path list, which outlives the items
  NodeId id;
  base::Uuid uuid;
};

// Path to node, viewing the texts of a path list that outlives it; of two
// nodes with one path the later is kept.
using PathMap = std::unordered_map<std::string_view, NodeId>;
using SharedPaths = std::shared_ptr<const std::vector<LayerPath>>;

PathMap path_map(const std::vector<LayerPath>& paths) {
  PathMap out;
  out.reserve(paths.size());
  for (const auto& [path, id] : paths) out.insert_or_assign(path, id);
  return out;
}

// Whether the subtree below `id` is the very same in both documents: every
// entry shared, so everything a layer path is made of is equal.
bool same_subtree(const Document& a, const Document& b, NodeId id) {
  if (&a == &b) return true;
  std::vector<NodeId> todo{id};
  while (!todo.empty()) {
    const NodeId at = todo.back();
    todo.pop_back();
    const NodeEntry* entry = a.node(at);
    if (!entry || entry != b.node(at)) return false;
    for (const NodeId child : entry->children) todo.push_back(child);
  }
  return true;
}

// The layer paths of former main components in the document before the
// edit, which every instance of one main asks for again. When the main is
// unchanged in the working document, its current paths serve (built once).
class FormerPaths {
 public:
  explicit FormerPaths(const Document& before) : before_(before) {}
  const PathMap& of(std::optional<NodeId> main, const Document& working, const SharedPaths& now) {
    static const PathMap kNone;
    if (!main) return kNone;
    auto it = cache_.find(*main);
    if (it == cache_.end()) {
      Cached cached;
      cached.paths = now && same_subtree(before_, working, *main)
                         ? now
                         : std::make_shared<const std::vector<LayerPath>>(before_.layer_paths(*main));
      cached.at = path_map(*cached.paths);
      it = cache_.emplace(*main, std::move(cached)).first;
    }
    return it->second.at;
  }

 private:
  struct Cached {
    SharedPaths paths;
    PathMap at;
  };
  const Document& before_;
  std::unordered_map<NodeId, Cached> cache_;
};

const Override* record_for(const OverrideMap& overrides, const base::Uuid& uuid) {
  if (overrides.empty()) return nullptr;
  const auto it = overrides.find(SharedText(override_key(uuid)));
  return it == overrides.end() ? nullptr : &it->second;
}

PaintOverride paint_override(const std::optional<paint::Paint>& paint) {
  if (!paint) return PaintOverride{PaintOverride::Kind::Cleared, {}};
  return PaintOverride{PaintOverride::Kind::Set, *paint};
}

const rich::TextRun* text_of(const Node& node) {
  const auto* text = node.kind.get<NodeKind::Text>();
  return text ? &text->run : nullptr;
}

TxOp detach(const NodeEntry& entry) {
  Node group = *entry.node;
  group.kind = NodeKind::make(Tag::Group);
  return TxOp::SetNode{std::make_shared<const Node>(std::move(group)), entry.id};
}

std::optional<std::vector<TxOp>> sync_one(const Document& working, NodeId instance_id,
                                          const Document& before, FormerPaths& former_paths,
                                          const Cycles& cycles) {
  const NodeEntry* instance = working.node(instance_id);
  if (!instance) return std::nullopt;
  const auto* payload = instance->node->kind.get<NodeKind::Instance>();
  if (!payload) return std::nullopt;

  // 1. Validity.
  const NodeEntry* main = payload->master ? working.node(*payload->master) : nullptr;
  if (!main || !main->node->component || main->id == instance_id ||
      working.is_ancestor_or_self(instance_id, main->id) ||
      working.is_ancestor_or_self(main->id, instance_id)) {
    return std::vector<TxOp>{detach(*instance)};
  }

  // 2. Paths. Below a nested instance whose expansion leads back to a
  // component holding this instance, nothing is copied.
  std::vector<LayerPath> main_list = working.layer_paths(main->id);
  bool cut_any = false;
  if (!cycles.empty()) {
    const std::vector<NodeId> holders = enclosing_components(working, instance_id);
    std::unordered_set<NodeId> cut;
    std::erase_if(main_list, [&](const LayerPath& entry) {
      const NodeEntry* source = working.node(entry.second);
      if (!source) return false;
      if (const auto parent = source->parent.node_id(); parent && cut.contains(*parent)) {
        cut.insert(entry.second);
        return true;
      }
      const auto* nested = source->node->kind.get<NodeKind::Instance>();
      if (nested && nested->master && cycles.leads_back(*nested->master, holders)) {
        cut.insert(entry.second);
      }
      return false;
    });
    cut_any = !cut.empty();
  }
  const auto shared_main = std::make_shared<const std::vector<LayerPath>>(std::move(main_list));
  const std::vector<LayerPath>& main_paths = *shared_main;
  const std::vector<LayerPath> now = working.layer_paths(instance_id);
  const PathMap current_at = path_map(now);
  std::vector<base::Uuid> derived;  // the copy uuid of each path
  derived.reserve(main_paths.size());
  for (const auto& [path, source_id] : main_paths)
    derived.push_back(copy_uuid(instance->uuid, path));
  // The instance's current copy at path i: the node there with the derived uuid.
  const auto current_copy = [&](std::size_t i) -> const NodeEntry* {
    const auto it = current_at.find(main_paths[i].first);
    if (it == current_at.end()) return nullptr;
    const NodeEntry* entry = working.node(it->second);
    return entry && entry->uuid == derived[i] ? entry : nullptr;
  };

  // 3. Former state.
  const OverrideMap* former_overrides = payload->overrides.get();
  std::optional<NodeId> former_main = main->id;
  if (const auto* old = instance_payload(before, instance_id)) {
    former_overrides = old->overrides.get();
    former_main = old->master;
  }
  // The cut list is the main's own only where nothing was cut.
  const PathMap& former_at = former_paths.of(
      former_main, working,
      former_main == main->id && !cut_any ? shared_main : SharedPaths());

  // 4. Harvest: what the user changed in a copy is its difference from what
  // the sync made of the former main component.
  OverrideMap overrides = *payload->overrides;
  for (std::size_t i = 0; i < main_paths.size(); ++i) {
    const auto& [path, source_id] = main_paths[i];
    const NodeEntry* source = working.node(source_id);
    const NodeEntry* copy = current_copy(i);
    const auto former_it = former_at.find(path);
    const NodeEntry* former =
        former_it == former_at.end() ? nullptr : before.node(former_it->second);
    if (!source || !copy || !former) continue;

    const Node expected = instance_copy(*former->node, record_for(*former_overrides, former->uuid));
    const Node& have = *copy->node;
    const Override* stored = record_for(overrides, source->uuid);
    Override record = stored ? *stored : Override{};

    if (is_paintable(have)) {
      if (paints_differ(first_fill(have), first_fill(expected))) {
        record.fill = paint_override(first_fill(have));
      }
      if (paints_differ(first_stroke_paint(have), first_stroke_paint(expected))) {
        record.stroke = paint_override(first_stroke_paint(have));
      }
    }
    const rich::TextRun* have_text = text_of(have);
    const rich::TextRun* expected_text = text_of(expected);
    if (have_text && expected_text && have_text->text.view() != expected_text->text.view()) {
      record.text = have_text->text;
    }
    if (have.visible != expected.visible) record.visible = have.visible;
    if (!record.is_empty()) {
      overrides.insert_or_assign(SharedText(override_key(source->uuid)), std::move(record));
    }
  }

  // 5. No empty records; records of descendants that are gone stay.
  std::erase_if(overrides, [](const auto& entry) { return entry.second.is_empty(); });

  // 6. Mapping from the main component's frame into the instance's.
  const geom::Affine& p = main->node->component->placement;
  geom::Affine mapping;
  if (std::abs(p.determinant()) > 1e-12) {
    if (auto inverse = p.inverse()) mapping = payload->placement * *inverse;
  }

  // 7. Items.
  std::vector<Item> items;
  items.reserve(main_paths.size());
  std::unordered_map<NodeId, std::size_t> item_of;
  for (std::size_t i = 0; i < main_paths.size(); ++i) {
    const auto& [path, source_id] = main_paths[i];
    const NodeEntry* source = working.node(source_id);
    if (!source) return std::nullopt;
    Item item{.source = source_id,
              .parent = std::nullopt,
              .content = instance_copy(*source->node, record_for(overrides, source->uuid)),
              .path = path,
              .id = NodeId(),
              .uuid = derived[i]};
    if (auto parent = source->parent.node_id(); parent && *parent != main->id) {
      if (auto it = item_of.find(*parent); it != item_of.end()) item.parent = it->second;
    }
    if (!item.parent) item.content.transform = mapping * item.content.transform;
    const NodeEntry* existing = current_copy(i);
    item.id = existing ? existing->id : NodeId::fresh();
    item_of.insert_or_assign(source_id, items.size());
    items.push_back(std::move(item));
  }

  // 8. Operations.
  std::vector<TxOp> ops;
  if (overrides != *payload->overrides) {
    Node updated = *instance->node;
    updated.kind.get_mut<NodeKind::Instance>()->overrides =
        std::make_shared<const OverrideMap>(std::move(overrides));
    ops.push_back(TxOp::SetNode{std::make_shared<const Node>(std::move(updated)), instance_id});
  }

  bool same_structure = now.size() == items.size();
  for (std::size_t i = 0; same_structure && i < items.size(); ++i) {
    const Item& item = items[i];
    const NodeEntry* entry = working.node(now[i].second);
    const NodeId want_parent = item.parent ? items[*item.parent].id : instance_id;
    same_structure = now[i].first == item.path && now[i].second == item.id && entry &&
                     entry->uuid == item.uuid && entry->parent.node_id() == want_parent;
  }

  if (same_structure) {
    for (Item& item : items) {
      const NodeEntry* entry = working.node(item.id);
      if (!(*entry->node == item.content)) {
        ops.push_back(
            TxOp::SetNode{std::make_shared<const Node>(std::move(item.content)), item.id});
      }
    }
  } else {
    for (const NodeId child : instance->children) ops.push_back(TxOp::Remove{child});
    std::vector<std::vector<NodeId>> children(items.size());
    std::vector<std::size_t> root_of(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      root_of[i] = items[i].parent ? root_of[*items[i].parent] : i;
      if (items[i].parent) children[*items[i].parent].push_back(items[i].id);
    }
    std::uint64_t index = 0;
    for (std::size_t r = 0; r < items.size(); ++r) {
      if (items[r].parent) continue;
      TxOp::Insert insert{Parent::node(instance_id), {}, index++};
      for (std::size_t i = r; i < items.size(); ++i) {
        if (root_of[i] != r) continue;
        Item& item = items[i];
        insert.entries.push_back(NodeEntry{
            .id = item.id,
            .uuid = item.uuid,
            .parent =
                item.parent ? Parent::node(items[*item.parent].id) : Parent::node(instance_id),
            .children = ChildList::from(children[i].begin(), children[i].end()),
            .node = std::make_shared<const Node>(std::move(item.content)),
        });
      }
      ops.push_back(std::move(insert));
    }
  }
  if (ops.empty()) return std::nullopt;
  return ops;
}

}  // namespace

std::optional<std::vector<TxOp>> sync_instance(const Document& working, NodeId instance_id,
                                               const Document* before) {
  const Document& former = before ? *before : working;
  FormerPaths former_paths(former);
  const std::vector<NodeId> all = all_instances(working);
  const Cycles cycles(inner_masters_of(working, all));
  return sync_one(working, instance_id, former, former_paths, cycles);
}

std::optional<Tx> sync_instances(const Document& after,
                                 std::optional<std::span<const NodeId>> changed,
                                 const Document& before) {
  // 1. Every instance, ascending.
  const std::vector<NodeId> all = all_instances(after);
  if (all.empty()) return std::nullopt;

  // 2. The affected ones. An instance that will change changes its
  // ancestors too, which may be a main component whose own instances must
  // then follow in the same transaction: grow the set until it holds still.
  std::vector<NodeId> chosen;
  if (!changed) {
    chosen = all;
  } else {
    std::unordered_set<NodeId> affected;
    for (const NodeId id : *changed) insert_with_ancestors(after, affected, id);
    std::vector<bool> taken(all.size(), false);
    for (bool grew = true; grew;) {
      grew = false;
      for (std::size_t i = 0; i < all.size(); ++i) {
        if (taken[i]) continue;
        const auto* payload = instance_payload(after, all[i]);
        const bool hit =
            affected.contains(all[i]) || (payload->master && affected.contains(*payload->master));
        if (!hit) continue;
        taken[i] = grew = true;
        insert_with_ancestors(after, affected, all[i]);
      }
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (taken[i]) chosen.push_back(all[i]);
    }
  }
  if (chosen.empty()) return std::nullopt;

  // 3. Order: instances inside main components first, and every instance
  // after the instances nested in its own main component, at any depth.
  std::unordered_map<NodeId, std::vector<NodeId>> inner_masters;  // main -> masters inside it
  std::unordered_set<NodeId> inside_component;
  for (const NodeId id : all) {
    const auto enclosing = enclosing_components(after, id);
    if (enclosing.empty()) continue;
    inside_component.insert(id);
    if (const auto master = instance_payload(after, id)->master) {
      for (const NodeId main : enclosing) inner_masters[main].push_back(*master);
    }
  }
  const Cycles cycles(inner_masters);
  Ranks ranks(std::move(inner_masters));
  struct Key {
    std::size_t rank;
    bool outside;
  };
  std::unordered_map<NodeId, Key> keys;
  for (const NodeId id : chosen) {
    const auto master = instance_payload(after, id)->master;
    keys[id] = Key{master ? ranks.of(*master) : 0, !inside_component.contains(id)};
  }
  std::stable_sort(chosen.begin(), chosen.end(), [&](NodeId a, NodeId b) {
    const Key& ka = keys[a];
    const Key& kb = keys[b];
    if (ka.rank != kb.rank) return ka.rank < kb.rank;
    return !ka.outside && kb.outside;
  });

  // 4.-5. Sync one after another on a working copy.
  Document working = after;
  Tx result = Tx::make("Update Instances");
  FormerPaths former_paths(before);
  for (const NodeId id : chosen) {
    auto ops = sync_one(working, id, before, former_paths, cycles);
    if (!ops) continue;
    Tx step = Tx::make("sync");
    step.ops = *ops;
    auto applied = tx::apply(working, step);
    if (!applied) continue;  // left unsynced; the others still follow
    working = std::move(applied->document);
    for (TxOp& op : *ops) result.push(std::move(op));
  }
  if (result.ops.empty()) return std::nullopt;
  return result;
}

std::vector<NodeId> components_in_loops(const Document& doc) {
  const std::vector<NodeId> all = all_instances(doc);
  if (all.empty()) return {};
  return Cycles(inner_masters_of(doc, all)).members();
}

std::optional<Tx> sync_for_tx(const Document& before, const Tx& tx) {
  if (census_of(before).instances == 0 &&
      std::none_of(tx.ops.begin(), tx.ops.end(), carries_instance)) {
    return std::nullopt;
  }
  auto applied = tx::apply(before, tx);
  if (!applied) return std::nullopt;
  const Document& after = applied->document;
  std::vector<NodeId> changed;
  for (const NodeId id : changed_ids(before, tx)) {
    if (after.node(id)) changed.push_back(id);
  }
  return sync_instances(after, std::span<const NodeId>(changed), before);
}

}  // namespace model::components
