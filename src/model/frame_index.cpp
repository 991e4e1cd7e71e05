#include "model/frame_index.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/release_later.hpp"
#include "model/board.hpp"
#include "model/node.hpp"

namespace model {

using NodeMap = decltype(Document::nodes);
using Places = FrameIndex::Places;

struct FrameIndexRecord {
  NodeMap nodes;
  PageList pages;
  Places places;
  std::uint64_t order_serial = 0;
};

bool operator==(const FramePlace& a, const FramePlace& b) {
  return a.id == b.id && a.page == b.page && a.top == b.top && a.world == b.world &&
         a.box == b.box && a.node == b.node && a.shown == b.shown;
}

namespace {

using Record = std::shared_ptr<const FrameIndexRecord>;

bool is_frame(const NodeEntry* entry) {
  return entry != nullptr && entry->node->kind.tag() == NodeKind::Tag::Frame;
}

// The place of the frame `id` in `doc`; none when it is not a frame or a
// link up to its page is missing. Walks up the parent links only.
std::optional<FramePlace> place_of(const Document& doc, NodeId id) {
  const NodeEntry* self = doc.node(id);
  if (!is_frame(self)) return std::nullopt;
  std::vector<const NodeEntry*> chain{self};
  bool shown = self->node->visible;
  for (Parent up = self->parent; const auto above = up.node_id();) {
    const NodeEntry* e = doc.node(*above);
    // A broken or cyclic chain (never in a sound document) holds no place.
    if (e == nullptr || chain.size() > doc.nodes.size()) return std::nullopt;
    chain.push_back(e);
    shown = shown && e->node->visible;
    up = e->parent;
  }
  const auto page = chain.back()->parent.page_id();
  if (!page) return std::nullopt;
  // From the top down, as a walk over the page multiplies.
  geom::Affine world = geom::Affine::identity();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) world = world * (*it)->node->transform;
  const auto& frame = *self->node->kind.get<NodeKind::Frame>();
  // The corner shape places the outline, as it does a board's bounds.
  geom::Rect local = frame.rect;
  if (frame.corners != nullptr) local = bounds_under(frame.corners->transform, local);
  return FramePlace{id, *page, chain.back()->id, world, bounds_under(world, local), self->node, shown};
}

Places with_place(Places places, const Document& doc, NodeId id) {
  const std::optional<FramePlace> place = place_of(doc, id);
  if (!place) return places.erase(id);
  if (const FramePlace* kept = places.find(id); kept != nullptr && *kept == *place) return places;
  return places.insert(id, *place);
}

Record walk_all(const Document& doc, std::uint64_t serial) {
  auto places = Places().transient();
  for (const auto& [id, entry] : doc.nodes) {
    if (!is_frame(entry.get())) continue;
    if (auto place = place_of(doc, id)) places.insert(id, std::move(*place));
  }
  return std::make_shared<const FrameIndexRecord>(
      FrameIndexRecord{doc.nodes, doc.pages, std::move(places).persistent(), serial});
}

const Page* page_in(const PageList& pages, PageId id) {
  const std::optional<std::size_t> at = pages.index_of(id);
  return at ? pages.at(*at) : nullptr;
}

// The children that hold frames keep their order from `before` to `after`.
// Bounded: past a few hundred such children the answer is no.
bool tops_keep_order(const ChildList& before, const ChildList& after,
                     const std::vector<NodeId>& tops) {
  constexpr std::size_t kMostTops = 256;
  if (tops.size() > kMostTops) return false;
  std::vector<std::pair<std::size_t, std::size_t>> at;
  at.reserve(tops.size());
  for (const NodeId top : tops) {
    const auto a = before.position_of(top);
    const auto b = after.position_of(top);
    if (!a || !b) return false;
    at.emplace_back(*a, *b);
  }
  std::sort(at.begin(), at.end());
  for (std::size_t i = 1; i < at.size(); ++i) {
    if (at[i - 1].second >= at[i].second) return false;
  }
  return true;
}

Record updated(const Record& kept, const Document& doc) {
  Places places = kept->places;
  bool order_moved = false;
  std::vector<NodeId> refresh;    // frames to place again
  std::vector<NodeId> moved;      // containers moved, turned or hidden: the frames below too
  std::vector<NodeId> reparented; // containers that changed parents: the frames below move
  // Containers whose child lists changed, with the list before.
  std::unordered_map<NodeId, ChildList> relisted;
  NodeMap::diff(kept->nodes, doc.nodes, [&](const auto& change) {
    const NodeEntry* before = change.old_value != nullptr ? change.old_value->get() : nullptr;
    const NodeEntry* after = change.new_value != nullptr ? change.new_value->get() : nullptr;
    if (is_frame(before) || is_frame(after)) {
      refresh.push_back(change.key);
      // A frame that came, went or changed parents changes the frames' order.
      if (before == nullptr || after == nullptr || is_frame(before) != is_frame(after) ||
          before->parent != after->parent) {
        order_moved = true;
      }
    }
    if (before == nullptr || after == nullptr) return;
    if (before->children.empty() && after->children.empty()) return;
    if (before->parent != after->parent) reparented.push_back(change.key);
    if (before->parent != after->parent || before->node->transform != after->node->transform ||
        before->node->visible != after->node->visible) {
      moved.push_back(change.key);
    }
    if (!ChildList::same(before->children, after->children)) {
      relisted.emplace(change.key, before->children);
    }
  });
  for (const NodeId id : refresh) places = with_place(std::move(places), doc, id);

  if (!moved.empty() || !relisted.empty()) {
    const std::unordered_set<NodeId> moved_set(moved.begin(), moved.end());
    const std::unordered_set<NodeId> reparented_set(reparented.begin(), reparented.end());
    // For each changed list above a frame, its children that hold frames.
    std::unordered_map<NodeId, std::vector<NodeId>> holding;
    std::vector<NodeId> below_moved;
    for (const auto& [id, place] : places) {
      bool again = false;
      // Strictly above the frame: its own change is placed already.
      NodeId child = id;
      const NodeEntry* self = doc.node(id);
      for (auto up = self != nullptr ? self->parent.node_id() : std::nullopt; up;) {
        again = again || moved_set.contains(*up);
        order_moved = order_moved || reparented_set.contains(*up);
        if (relisted.contains(*up)) holding[*up].push_back(child);
        const NodeEntry* e = doc.node(*up);
        child = *up;
        up = e != nullptr ? e->parent.node_id() : std::nullopt;
      }
      if (again) below_moved.push_back(id);
    }
    for (const NodeId id : below_moved) places = with_place(std::move(places), doc, id);
    // A list change moves frames among themselves only when the children
    // that hold them change order.
    for (auto& [container, children] : holding) {
      if (order_moved) break;
      std::sort(children.begin(), children.end());
      children.erase(std::unique(children.begin(), children.end()), children.end());
      const NodeEntry* now = doc.node(container);
      order_moved = now == nullptr ||
                    !tops_keep_order(relisted.at(container), now->children, children);
    }
  }

  // Top-level reorders show only in the pages' lists.
  if (!order_moved && !PageList::same(kept->pages, doc.pages)) {
    for (const Page& page : doc.pages) {
      const Page* before = page_in(kept->pages, page.id);
      if (before == nullptr) {
        order_moved = true;
        break;
      }
      if (ChildList::same(before->children, page.children)) continue;
      std::unordered_set<NodeId> seen;
      std::vector<NodeId> tops;
      for (const auto& [id, place] : places) {
        if (place.page == page.id && seen.insert(place.top).second) tops.push_back(place.top);
      }
      if (!tops_keep_order(before->children, page.children, tops)) {
        order_moved = true;
        break;
      }
    }
  }
  return std::make_shared<const FrameIndexRecord>(FrameIndexRecord{
      doc.nodes, doc.pages, std::move(places), kept->order_serial + (order_moved ? 1 : 0)});
}

// The last few records made, most recent first.
struct Recent {
  std::mutex mutex;
  std::array<Record, 4> records;
  std::uint64_t next_serial = 1;
};

Recent& recent() {
  static Recent r;
  return r;
}

Record record_of(const Document& doc) {
  Recent& r = recent();
  Record base;
  {
    const std::lock_guard lock(r.mutex);
    for (const Record& rec : r.records) {
      if (rec && NodeMap::same(rec->nodes, doc.nodes) &&
          PageList::same(rec->pages, doc.pages)) {
        return rec;
      }
    }
    base = r.records[0];
  }
  Record made;
  if (base) {
    made = updated(base, doc);
  } else {
    std::uint64_t serial = 0;
    {
      const std::lock_guard lock(r.mutex);
      serial = r.next_serial;
      r.next_serial += 1u << 20;  // apart from every other lineage's serials
    }
    made = walk_all(doc, serial);
  }
  Record evicted;
  {
    const std::lock_guard lock(r.mutex);
    std::rotate(r.records.begin(), r.records.end() - 1, r.records.end());
    evicted = std::exchange(r.records[0], made);
  }
  // It may be the last holder of a whole document whose window closed.
  base::release_later(std::move(evicted));
  return made;
}


}  // namespace

FrameIndex::FrameIndex(std::shared_ptr<const FrameIndexRecord> record)
    : record_(std::move(record)) {}

const Places& FrameIndex::places() const { return record_->places; }

std::uint64_t FrameIndex::order_serial() const { return record_->order_serial; }

std::vector<const FramePlace*> FrameIndex::at(PageId page, geom::Point p, double tolerance) const {
  std::vector<const FramePlace*> out;
  for (const auto& [id, place] : record_->places) {
    const geom::Rect& b = place.box;
    if (place.page == page && b.x0 - tolerance <= p.x && p.x <= b.x1 + tolerance &&
        b.y0 - tolerance <= p.y && p.y <= b.y1 + tolerance) {
      out.push_back(&place);
    }
  }
  return out;
}

std::vector<const FramePlace*> FrameIndex::in_page_order(const Document& doc, PageId page) const {
  std::vector<const FramePlace*> out;
  const Page* p = doc.page(page);
  if (p == nullptr) return out;
  // The frames and every node above them: the only subtrees entered.
  std::unordered_set<NodeId> holding;
  for (const auto& [id, place] : record_->places) {
    if (place.page != page) continue;
    for (std::optional<NodeId> at = id; at && holding.insert(*at).second;) {
      const NodeEntry* e = doc.node(*at);
      at = e != nullptr ? e->parent.node_id() : std::nullopt;
    }
  }
  if (holding.empty()) return out;
  std::vector<NodeId> stack;
  const auto push_children = [&](const ChildList& children) {
    const std::size_t from = stack.size();
    for (const NodeId child : children) {
      if (holding.contains(child)) stack.push_back(child);
    }
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(from), stack.end());
  };
  push_children(p->children);
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    if (const FramePlace* place = record_->places.find(id)) out.push_back(place);
    if (const NodeEntry* e = doc.node(id)) push_children(e->children);
  }
  return out;
}

FrameIndex frame_index(const Document& doc) { return FrameIndex(record_of(doc)); }

FrameIndex frame_index_walked(const Document& doc) { return FrameIndex(walk_all(doc, 0)); }

std::vector<std::size_t> page_order_path(const Document& doc, NodeId id) {
  std::vector<std::size_t> path;
  const NodeEntry* e = doc.node(id);
  while (e != nullptr) {
    const ChildList* siblings = doc.children(e->parent);
    const auto at = siblings != nullptr ? siblings->position_of(e->id) : std::nullopt;
    if (!at || path.size() > doc.nodes.size()) return {};
    path.push_back(*at);
    const auto up = e->parent.node_id();
    if (!up) break;
    e = doc.node(*up);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

bool before_in_page_order(const Document& doc, NodeId a, NodeId b) {
  const auto pa = doc.page_of(a);
  const auto pb = doc.page_of(b);
  if (!pa || !pb || *pa != *pb) return a < b;
  const std::vector<std::size_t> x = page_order_path(doc, a);
  const std::vector<std::size_t> y = page_order_path(doc, b);
  if (x.empty() || y.empty()) return a < b;
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

}  // namespace model
