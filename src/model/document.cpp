#include "model/document.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/check.hpp"
#include "model/image.hpp"
#include "model/node.hpp"
#include "model/rich_text.hpp"

namespace model {

std::string debug_string(const Parent& parent) {
  if (auto page = parent.page_id()) return fmt::format("Page({})", debug_string(*page));
  return fmt::format("Node({})", debug_string(*parent.node_id()));
}

namespace {

std::string hex_uuid(const base::Uuid& uuid) {
  std::string out;
  out.reserve(32);
  for (std::uint8_t b : uuid.bytes) fmt::format_to(std::back_inserter(out), "{:02x}", b);
  return out;
}

struct TxErrorText {
  std::string operator()(const TxError::NoSuchNode& e) const {
    return fmt::format("NoSuchNode({})", debug_string(e.id));
  }
  std::string operator()(const TxError::NoSuchParent& e) const {
    return fmt::format("NoSuchParent({})", debug_string(e.parent));
  }
  std::string operator()(const TxError::NoSuchPage& e) const {
    return fmt::format("NoSuchPage({})", debug_string(e.id));
  }
  std::string operator()(const TxError::DuplicateId& e) const {
    return fmt::format("DuplicateId({})", e.id);
  }
  std::string operator()(const TxError::DuplicateUuid& e) const {
    return fmt::format("DuplicateUuid({})", hex_uuid(e.uuid));
  }
  std::string operator()(const TxError::NotContainer& e) const {
    return fmt::format("NotContainer({})", debug_string(e.id));
  }
  std::string operator()(const TxError::IndexOutOfRange& e) const {
    return fmt::format("IndexOutOfRange {{ index: {}, len: {} }}", e.index, e.len);
  }
  std::string operator()(const TxError::Cycle& e) const {
    return fmt::format("Cycle({})", debug_string(e.id));
  }
  std::string operator()(const TxError::NotEmpty&) const { return "NotEmpty"; }
  std::string operator()(const TxError::LastPage&) const { return "LastPage"; }
  std::string operator()(const TxError::BadSubtree&) const { return "BadSubtree"; }
};

struct TxErrorSentence {
  std::string operator()(const TxError::NoSuchNode&) const {
    return "The change could not be made: an object it needs is no longer there.";
  }
  std::string operator()(const TxError::NoSuchParent&) const {
    return "The change could not be made: the place it puts objects is no longer there.";
  }
  std::string operator()(const TxError::NoSuchPage&) const {
    return "The change could not be made: a page it needs is no longer there.";
  }
  std::string operator()(const TxError::DuplicateId&) const {
    return "The change could not be made: it would give two objects the same identity.";
  }
  std::string operator()(const TxError::DuplicateUuid&) const {
    return "The change could not be made: it would give two objects the same identity.";
  }
  std::string operator()(const TxError::NotContainer&) const {
    return "The change could not be made: it puts objects into one that cannot hold others.";
  }
  std::string operator()(const TxError::IndexOutOfRange&) const {
    return "The change could not be made: it names a place in a list that does not exist.";
  }
  std::string operator()(const TxError::Cycle&) const {
    return "The change could not be made: it would put an object inside itself.";
  }
  std::string operator()(const TxError::NotEmpty&) const {
    return "The change could not be made: a page that still holds objects cannot be removed.";
  }
  std::string operator()(const TxError::LastPage&) const {
    return "The change could not be made: the last page cannot be removed.";
  }
  std::string operator()(const TxError::BadSubtree&) const {
    return "The change could not be made: the objects it adds do not form a tree.";
  }
};

UuidKey key_of(const base::Uuid& uuid) {
  return uuid.bytes;
}

}  // namespace

std::string message(const TxError& error) {
  return std::visit(TxErrorText{}, error.value);
}

std::string sentence(const TxError& error) {
  return std::visit(TxErrorSentence{}, error.value);
}

std::expected<Guide, ContentError> Guide::make(double position, std::uint8_t axis) {
  if (!std::isfinite(position)) {
    return std::unexpected(ContentError{ContentErrorKind::NotFinite, "position"});
  }
  Guide guide;
  guide.position_ = position;
  guide.axis_ = axis;
  return guide;
}

Page Page::make(std::string_view name) {
  Page page;
  page.id = PageId::fresh();
  page.name = SharedText(name);
  return page;
}

GuideList Page::no_guides() {
  static const GuideList kNone = std::make_shared<const std::vector<Guide>>();
  return kNone;
}

bool operator==(const Page& a, const Page& b) {
  if (a.id != b.id || a.name != b.name || a.children != b.children) return false;
  if (a.guides != b.guides) {
    // A page built field by field may carry a null list: it has no guides.
    const std::vector<Guide> none;
    if ((a.guides ? *a.guides : none) != (b.guides ? *b.guides : none)) return false;
  }
  return AttrMap::eq(a.attrs, b.attrs);
}

bool operator==(const NodeEntry& a, const NodeEntry& b) {
  if (a.id != b.id || a.uuid != b.uuid || a.parent != b.parent || a.children != b.children) {
    return false;
  }
  if (a.node == b.node) return true;
  if (!a.node || !b.node) return false;
  return *a.node == *b.node;
}

Subtree Subtree::make(std::shared_ptr<const Node> node) {
  return with_ids(std::move(node), NodeId::fresh(), new_uuid_v4());
}

Subtree Subtree::with_id(std::shared_ptr<const Node> node, NodeId id) {
  return with_ids(std::move(node), id, new_uuid_v4());
}

Subtree Subtree::with_ids(std::shared_ptr<const Node> node, NodeId id, const base::Uuid& uuid) {
  MQL_CHECK(node != nullptr, "a subtree entry needs node content");
  Subtree subtree;
  subtree.entries.push_back(NodeEntry{
      .id = id, .uuid = uuid, .parent = Parent(), .children = {}, .node = std::move(node)});
  return subtree;
}

PageList::PageList(persist::Vector<Page> pages) : items_(std::move(pages)) {
  std::vector<PageId> ids;
  ids.reserve(items_.size());
  for (const Page& p : items_) ids.push_back(p.id);
  ids_ = persist::IndexedVector<PageId>::from(ids.begin(), ids.end());
}

PageList PageList::set(std::size_t index, Page page) const {
  PageList out = *this;
  if (items_[index].id != page.id) out.ids_ = ids_.set(index, page.id);
  out.items_ = items_.set(index, std::move(page));
  return out;
}

PageList PageList::insert(std::size_t index, Page page) const {
  PageList out = *this;
  out.ids_ = ids_.insert(index, page.id);
  out.items_ = items_.insert(index, std::move(page));
  return out;
}

PageList PageList::erase(std::size_t index) const {
  PageList out = *this;
  out.ids_ = ids_.erase(index);
  out.items_ = items_.erase(index);
  return out;
}

PageList PageList::move(std::size_t from, std::size_t to) const {
  if (from == to) return *this;
  PageList out = *this;
  out.ids_ = ids_.erase(from).insert(to, items_[from].id);
  out.items_ = items_.move(from, to);
  return out;
}

bool PageList::check_invariants() const {
  if (!items_.check_invariants() || !ids_.check_invariants() || ids_.size() != items_.size())
    return false;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (ids_[i] != items_[i].id) return false;
  return true;
}

Document::Document()
    : name("Untitled"), pages{Page::make("Page 1")}, attrs(AttrMap::shared_empty()) {}

const NodeEntry* Document::node(NodeId id) const {
  const auto* entry = nodes.find(id);
  return entry ? entry->get() : nullptr;
}

const Page* Document::page(PageId id) const {
  const auto at = pages.index_of(id);
  return at ? &pages[*at] : nullptr;
}

std::optional<std::size_t> Document::page_index(PageId id) const {
  return pages.index_of(id);
}

const ChildList* Document::children(const Parent& parent) const {
  if (auto page_id = parent.page_id()) {
    const Page* p = page(*page_id);
    return p ? &p->children : nullptr;
  }
  const NodeEntry* entry = node(*parent.node_id());
  return entry ? &entry->children : nullptr;
}

std::shared_ptr<const ImageAsset> Document::image(const SharedText& key) const {
  const auto* asset = images.find(key);
  return asset ? *asset : nullptr;
}

std::shared_ptr<const ImageAsset> Document::image(std::string_view key) const {
  if (images.empty()) return nullptr;
  return image(SharedText(key));
}

std::optional<NodeId> Document::node_by_uuid(const base::Uuid& uuid) const {
  const NodeId* id = uuids.find(key_of(uuid));
  return id ? std::optional(*id) : std::nullopt;
}

const NodeEntry* Document::entry_by_uuid(const base::Uuid& uuid) const {
  auto id = node_by_uuid(uuid);
  return id ? node(*id) : nullptr;
}

std::optional<base::Uuid> Document::uuid_of(NodeId id) const {
  const NodeEntry* entry = node(id);
  return entry ? std::optional(entry->uuid) : std::nullopt;
}

// The walks up the tree below rely on invariant 2 (no cycles) but stop after
// as many steps as there are nodes, so a broken document cannot hang them.

std::optional<PageId> Document::page_of(NodeId id) const {
  const NodeEntry* entry = node(id);
  for (std::size_t steps = 0; entry && steps <= nodes.size(); ++steps) {
    if (auto page_id = entry->parent.page_id()) return page_id;
    entry = node(*entry->parent.node_id());
  }
  return std::nullopt;
}

bool Document::is_ancestor_or_self(NodeId ancestor, NodeId id) const {
  if (ancestor == id) return true;
  const NodeEntry* entry = node(id);
  for (std::size_t steps = 0; entry && steps <= nodes.size(); ++steps) {
    auto parent = entry->parent.node_id();
    if (!parent) return false;
    if (*parent == ancestor) return true;
    entry = node(*parent);
  }
  return false;
}

std::vector<NodeId> Document::subtree_ids(NodeId root) const {
  std::vector<NodeId> result;
  if (nodes.empty()) return result;
  std::vector<NodeId> stack{root};
  while (!stack.empty() && result.size() <= nodes.size()) {
    const NodeId id = stack.back();
    stack.pop_back();
    const NodeEntry* entry = node(id);
    if (!entry) continue;
    result.push_back(id);
    // Reverse order, so the first child is popped next.
    const auto& children = entry->children;
    for (std::size_t i = children.size(); i-- > 0;) stack.push_back(children[i]);
  }
  return result;
}

std::shared_ptr<const DesignToken> Document::token(std::uint64_t id) const {
  const auto* t = tokens.find(id);
  return t ? *t : nullptr;
}

std::shared_ptr<const NamedStyle> Document::text_style(std::uint64_t id) const {
  const auto* s = text_styles.find(id);
  return s ? *s : nullptr;
}

std::shared_ptr<const NamedStyle> Document::text_style(TextStyleId id) const {
  return text_style(id.value);
}

std::shared_ptr<const ModeVariable> Document::mode_variable(std::uint64_t id) const {
  const auto* v = mode_variables.find(id);
  return v ? *v : nullptr;
}

bool Document::same_content(const Document& a, const Document& b) {
  return decltype(a.nodes)::same(a.nodes, b.nodes) &&
         decltype(a.images)::same(a.images, b.images) && AttrMap::eq(a.attrs, b.attrs) &&
         decltype(a.pages)::same(a.pages, b.pages) &&
         decltype(a.tokens)::same(a.tokens, b.tokens) &&
         decltype(a.text_styles)::same(a.text_styles, b.text_styles) &&
         decltype(a.mode_variables)::same(a.mode_variables, b.mode_variables) &&
         ((a.modes.empty() && b.modes.empty()) || decltype(a.modes)::same(a.modes, b.modes)) &&
         a.name == b.name && a.mode == b.mode && a.locked == b.locked;
}

std::expected<void, TxError> Document::check_parent(const Parent& parent) const {
  if (auto page_id = parent.page_id()) {
    if (!page(*page_id)) return std::unexpected(TxError::NoSuchParent{parent});
    return {};
  }
  const NodeId id = *parent.node_id();
  const NodeEntry* entry = node(id);
  if (!entry) return std::unexpected(TxError::NoSuchParent{parent});
  if (!entry->node || !entry->node->kind.is_container()) {
    return std::unexpected(TxError::NotContainer{id});
  }
  return {};
}

bool Document::page_name_taken(std::string_view name, std::optional<PageId> except) const {
  for (const Page& p : pages) {
    if (p.name == name && (!except || p.id != *except)) return true;
  }
  return false;
}

std::string Document::unique_page_name(std::string_view base, std::optional<PageId> except) const {
  if (!page_name_taken(base, except)) return std::string(base);
  // Each taken candidate is another page's name, so this ends within
  // pages.size() + 1 tries.
  for (std::int32_t n = 2; n < std::numeric_limits<std::int32_t>::max(); ++n) {
    std::string candidate = fmt::format("{} {}", base, n);
    if (!page_name_taken(candidate, except)) return candidate;
  }
  MQL_CHECK(false, "no free page name");
  return {};
}

}  // namespace model
