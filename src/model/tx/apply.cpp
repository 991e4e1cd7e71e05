#include "model/tx/apply.hpp"

#include <algorithm>

#include <unordered_map>
#include <unordered_set>

#include "base/check.hpp"
#include "base/keyed_hash.hpp"
#include "model/image.hpp"
#include "model/node.hpp"

namespace model::tx {

namespace {

using Children = ChildList;
using Result = std::expected<TxOp, TxError>;

// The working copy of one application. Every change replaces the touched
// entry, page or map path with a new one; nothing shared is written.
class Working {
 public:
  explicit Working(const Document& doc) : doc_(doc) {}

  Document take() && { return std::move(doc_); }

  Result operator()(const TxOp::Insert& op);
  Result operator()(const TxOp::Remove& op);
  Result operator()(const TxOp::Move& op);
  Result operator()(const TxOp::SetNode& op);
  Result operator()(const TxOp::SetMotion& op);
  Result operator()(const TxOp::SetToken& op) {
    return TxOp::SetToken{op.id, set_in(doc_.tokens, op.id, op.token)};
  }
  Result operator()(const TxOp::SetTextStyle& op) {
    return TxOp::SetTextStyle{op.id, set_in(doc_.text_styles, op.id, op.style)};
  }
  Result operator()(const TxOp::SetModeVariable& op) {
    return TxOp::SetModeVariable{op.id, set_in(doc_.mode_variables, op.id, op.variable)};
  }
  Result operator()(const TxOp::SetImage& op) {
    return TxOp::SetImage{op.key, set_in(doc_.images, op.key, op.image)};
  }
  Result operator()(const TxOp::SetModes& op) {
    TxOp::SetModes inverse{doc_.modes, doc_.mode};
    doc_.modes = op.modes;
    doc_.mode = op.current;
    return inverse;
  }
  Result operator()(const TxOp::InsertPage& op);
  Result operator()(const TxOp::RemovePage& op);
  Result operator()(const TxOp::MovePage& op);
  Result operator()(const TxOp::UpdatePage& op);
  Result operator()(const TxOp::SetPageAttrs& op);
  Result operator()(const TxOp::SetDocumentInfo& op) {
    TxOp::SetDocumentInfo inverse{doc_.name, doc_.locked};
    doc_.name = op.name;
    doc_.locked = op.locked;
    return inverse;
  }
  Result operator()(const TxOp::SetDocumentAttrs& op) {
    TxOp::SetDocumentAttrs inverse{doc_.attrs};
    doc_.attrs = op.attrs;
    return inverse;
  }

 private:
  // Stores or deletes under `key` and returns what was there.
  template <class Map, class K, class V>
  static V set_in(Map& map, const K& key, const V& value) {
    const V* old = map.find(key);
    V previous = old ? *old : V();
    map = value ? map.insert(key, value) : map.erase(key);
    return previous;
  }

  void put(NodeEntry entry) {
    const NodeId id = entry.id;
    doc_.nodes = doc_.nodes.insert(id, std::make_shared<const NodeEntry>(std::move(entry)));
  }

  std::expected<Children, TxError> children_of(const Parent& parent) const {
    if (const Children* list = doc_.children(parent)) return *list;
    return std::unexpected(TxError::NoSuchParent{parent});
  }

  // The parent must exist (children_of succeeded for it).
  void set_children(const Parent& parent, Children list) {
    if (auto id = parent.node_id()) {
      NodeEntry entry = *doc_.node(*id);
      entry.children = std::move(list);
      put(std::move(entry));
      return;
    }
    const std::size_t index = *doc_.page_index(*parent.page_id());
    Page page = doc_.pages[index];
    page.children = std::move(list);
    doc_.pages = doc_.pages.set(index, std::move(page));
  }

  std::expected<std::size_t, TxError> page_at(PageId id) const {
    if (auto index = doc_.page_index(id)) return *index;
    return std::unexpected(TxError::NoSuchPage{id});
  }

  std::expected<void, TxError> check_counts_and_ids(const std::vector<NodeEntry>& entries) const;

  Document doc_;
};

// An inserted subtree is checked whole before any of it is applied, in two
// parts around the position check: the record count and the ids the
// document already has first, then the records among themselves.
std::expected<void, TxError> Working::check_counts_and_ids(
    const std::vector<NodeEntry>& entries) const {
  const std::size_t count = entries.size();
  if (count == 0) return std::unexpected(TxError::BadSubtree{});
  std::uint64_t listed = 0;
  for (const NodeEntry& entry : entries) listed += entry.children.size();
  if (listed != count - 1) return std::unexpected(TxError::BadSubtree{});

  for (const NodeEntry& entry : entries) {
    if (doc_.nodes.contains(entry.id)) return std::unexpected(TxError::DuplicateId{entry.id.value});
    if (doc_.uuids.contains(entry.uuid.bytes)) {
      return std::unexpected(TxError::DuplicateUuid{entry.uuid});
    }
  }
  return {};
}

std::expected<void, TxError> check_tree(const std::vector<NodeEntry>& entries) {
  // One record lists no child (the count rule): nothing to pair.
  if (entries.size() == 1) {
    if (!entries.front().node || !entries.front().children.empty())
      return std::unexpected(TxError::BadSubtree{});
    return {};
  }
  // Two records sharing a uuid or an id.
  std::unordered_map<std::uint64_t, std::size_t> position;
  // Keyed: an inserted subtree may hold a whole file's objects, with UUIDs
  // chosen by whoever wrote it.
  std::unordered_set<UuidKey, base::KeyedHash> uuids;
  position.reserve(entries.size());
  uuids.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const NodeEntry& entry = entries[i];
    if (!uuids.insert(entry.uuid.bytes).second) {
      return std::unexpected(TxError::DuplicateUuid{entry.uuid});
    }
    if (!position.emplace(entry.id.value, i).second) {
      return std::unexpected(TxError::DuplicateId{entries.front().id.value});
    }
  }

  // The shape: each listed child is a later record that names this record as
  // its parent, and no record is listed twice. With the count rule this
  // makes every non-root record listed exactly once, under an earlier one,
  // so the records form one tree: no cycle, no stray id.
  std::vector<bool> seen(entries.size(), false);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const NodeEntry& entry = entries[i];
    if (!entry.node) return std::unexpected(TxError::BadSubtree{});
    if (entry.children.empty()) continue;
    if (!entry.node->kind.is_container()) return std::unexpected(TxError::NotContainer{entry.id});
    const Parent self = Parent::node(entry.id);
    for (NodeId child : entry.children) {
      auto found = position.find(child.value);
      if (found == position.end()) return std::unexpected(TxError::BadSubtree{});
      const std::size_t at = found->second;
      if (at <= i || seen[at] || entries[at].parent != self) {
        return std::unexpected(TxError::BadSubtree{});
      }
      seen[at] = true;
    }
  }
  return {};
}

Result Working::operator()(const TxOp::Insert& op) {
  if (auto ok = doc_.check_parent(op.parent); !ok) return std::unexpected(ok.error());
  if (auto ok = check_counts_and_ids(op.entries); !ok) return std::unexpected(ok.error());
  auto list = children_of(op.parent);
  if (!list) return std::unexpected(list.error());
  if (op.index > list->size()) {
    return std::unexpected(TxError::IndexOutOfRange{op.index, list->size()});
  }
  if (auto ok = check_tree(op.entries); !ok) return std::unexpected(ok.error());

  const NodeId root = op.entries.front().id;
  set_children(op.parent, list->insert(op.index, root));
  auto nodes = doc_.nodes.transient();
  auto uuids = doc_.uuids.transient();
  bool first = true;
  for (const NodeEntry& record : op.entries) {
    NodeEntry entry = record;
    if (first) entry.parent = op.parent;
    first = false;
    uuids.insert(entry.uuid.bytes, entry.id);
    const NodeId id = entry.id;
    nodes.insert(id, std::make_shared<const NodeEntry>(std::move(entry)));
  }
  doc_.nodes = std::move(nodes).persistent();
  doc_.uuids = std::move(uuids).persistent();
  return TxOp::Remove{root};
}

Result Working::operator()(const TxOp::Remove& op) {
  const NodeEntry* entry = doc_.node(op.id);
  if (!entry) return std::unexpected(TxError::NoSuchNode{op.id});
  const Parent parent = entry->parent;
  const std::vector<NodeId> ids = doc_.subtree_ids(op.id);
  auto list = children_of(parent);
  if (!list) return std::unexpected(list.error());
  auto at = list->position_of(op.id);
  if (!at) return std::unexpected(TxError::NoSuchNode{op.id});
  set_children(parent, list->erase(*at));

  TxOp::Insert inverse{.parent = parent, .entries = {}, .index = *at};
  inverse.entries.reserve(ids.size());
  auto nodes = doc_.nodes.transient();
  auto uuids = doc_.uuids.transient();
  for (NodeId id : ids) {
    const auto* record = nodes.find(id);
    if (!record) continue;
    std::shared_ptr<const NodeEntry> kept = *record;
    nodes.erase(id);
    uuids.erase(kept->uuid.bytes);
    inverse.entries.push_back(*kept);
  }
  doc_.nodes = std::move(nodes).persistent();
  doc_.uuids = std::move(uuids).persistent();
  return inverse;
}

Result Working::operator()(const TxOp::Move& op) {
  const NodeEntry* entry = doc_.node(op.id);
  if (!entry) return std::unexpected(TxError::NoSuchNode{op.id});
  const Parent old_parent = entry->parent;
  if (auto ok = doc_.check_parent(op.parent); !ok) return std::unexpected(ok.error());
  if (auto target = op.parent.node_id()) {
    // Bounded by the node count, so a broken document cannot hang the walk.
    NodeId at = *target;
    for (std::size_t steps = 0; steps <= doc_.nodes.size(); ++steps) {
      if (at == op.id) return std::unexpected(TxError::Cycle{op.id});
      const NodeEntry* up = doc_.node(at);
      if (!up || up->parent.is_page()) break;
      at = *up->parent.node_id();
    }
  }
  auto from = children_of(old_parent);
  if (!from) return std::unexpected(from.error());
  auto at = from->position_of(op.id);
  if (!at) return std::unexpected(TxError::NoSuchNode{op.id});
  set_children(old_parent, from->erase(*at));

  auto to = children_of(op.parent);
  if (!to) return std::unexpected(to.error());
  if (op.index > to->size()) return std::unexpected(TxError::IndexOutOfRange{op.index, to->size()});
  set_children(op.parent, to->insert(op.index, op.id));

  NodeEntry moved = *doc_.node(op.id);
  moved.parent = op.parent;
  put(std::move(moved));
  return TxOp::Move{.parent = old_parent, .id = op.id, .index = *at};
}

Result Working::operator()(const TxOp::SetNode& op) {
  const NodeEntry* entry = doc_.node(op.id);
  if (!entry) return std::unexpected(TxError::NoSuchNode{op.id});
  // Operations arrive from files and agents too: a record without content is
  // refused like an inserted one.
  if (!op.node) return std::unexpected(TxError::BadSubtree{});
  if (!entry->children.empty() && !op.node->kind.is_container()) {
    return std::unexpected(TxError::NotContainer{op.id});
  }
  TxOp::SetNode inverse{.node = entry->node, .id = op.id};
  NodeEntry changed = *entry;
  changed.node = op.node;
  put(std::move(changed));
  return inverse;
}

Result Working::operator()(const TxOp::SetMotion& op) {
  const NodeEntry* entry = doc_.node(op.id);
  if (!entry) return std::unexpected(TxError::NoSuchNode{op.id});
  TxOp::SetMotion inverse{.id = op.id, .motion = entry->node->motion};
  Node content = *entry->node;
  content.motion = op.motion;
  NodeEntry changed = *entry;
  changed.node = std::make_shared<const Node>(std::move(content));
  put(std::move(changed));
  return inverse;
}

Result Working::operator()(const TxOp::InsertPage& op) {
  if (!op.page.children.empty()) return std::unexpected(TxError::NotEmpty{});
  if (doc_.page(op.page.id)) return std::unexpected(TxError::DuplicateId{op.page.id.value});
  if (op.index > doc_.pages.size()) {
    return std::unexpected(TxError::IndexOutOfRange{op.index, doc_.pages.size()});
  }
  Page page = op.page;
  if (!page.guides) page.guides = Page::no_guides();
  doc_.pages = doc_.pages.insert(op.index, std::move(page));
  return TxOp::RemovePage{op.page.id};
}

Result Working::operator()(const TxOp::RemovePage& op) {
  auto at = page_at(op.id);
  if (!at) return std::unexpected(at.error());
  if (doc_.pages.size() == 1) return std::unexpected(TxError::LastPage{});
  const Page& page = doc_.pages[*at];
  if (!page.children.empty()) return std::unexpected(TxError::NotEmpty{});
  TxOp::InsertPage inverse{.page = page, .index = *at};
  doc_.pages = doc_.pages.erase(*at);
  return inverse;
}

Result Working::operator()(const TxOp::MovePage& op) {
  auto at = page_at(op.id);
  if (!at) return std::unexpected(at.error());
  if (op.index >= doc_.pages.size()) {
    return std::unexpected(TxError::IndexOutOfRange{op.index, doc_.pages.size()});
  }
  doc_.pages = doc_.pages.move(*at, op.index);
  return TxOp::MovePage{.id = op.id, .index = *at};
}

Result Working::operator()(const TxOp::UpdatePage& op) {
  auto at = page_at(op.id);
  if (!at) return std::unexpected(at.error());
  Page page = doc_.pages[*at];
  TxOp::UpdatePage inverse{.name = page.name, .guides = page.guides, .id = op.id};
  page.name = op.name;
  page.guides = op.guides ? op.guides : Page::no_guides();
  doc_.pages = doc_.pages.set(*at, std::move(page));
  return inverse;
}

Result Working::operator()(const TxOp::SetPageAttrs& op) {
  auto at = page_at(op.id);
  if (!at) return std::unexpected(at.error());
  Page page = doc_.pages[*at];
  TxOp::SetPageAttrs inverse{.attrs = page.attrs, .id = op.id};
  page.attrs = op.attrs;
  doc_.pages = doc_.pages.set(*at, std::move(page));
  return inverse;
}

}  // namespace

std::expected<Applied, TxError> apply(const Document& doc, const Tx& tx) {
  Working work(doc);
  std::vector<TxOp> inverse;
  inverse.reserve(tx.ops.size());
  for (const TxOp& op : tx.ops) {
    Result undo = std::visit(work, op.value);
    if (!undo) return std::unexpected(std::move(undo.error()));
    inverse.push_back(std::move(*undo));
  }
  Applied out{.document = std::move(work).take(), .inverse = Tx()};
  // Reversed in place: a second list of them would double what a large
  // transaction's inverse holds.
  std::reverse(inverse.begin(), inverse.end());
  out.inverse.ops = std::move(inverse);
  out.inverse.label = tx.label;
  out.inverse.owner = tx.owner;
  return out;
}

}  // namespace model::tx
