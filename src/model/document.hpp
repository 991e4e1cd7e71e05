#pragma once

// The document: the whole design as one immutable value. Its collections are
// persistent maps and vectors, so copying a document is a handful of
// reference-count increments and any number of versions can be kept at once.
// A document never changes in place; applying a transaction yields a new one
// that shares everything untouched with the old.
//
// Invariants (made by the constructors, kept by transaction application; the
// queries stop with "none" at a missing link rather than fail):
//  1. `pages` holds at least one page; page ids are distinct.
//  2. Parent links and child lists agree, every node is reachable from
//     exactly one page, and parent links never form a cycle.
//  3. `uuids` holds exactly one entry per node, its uuid to its id.
//  4. Only container nodes hold children (see check_parent).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/persist/indexed_vector.hpp"
#include "base/persist/map.hpp"
#include "base/persist/vector.hpp"
#include "base/uuid.hpp"
#include "model/attr_map.hpp"
#include "model/content_error.hpp"
#include "model/ids.hpp"

namespace geom {
struct Rect;
}

namespace model {

struct Node;
struct NamedStyle;
struct DesignToken;
struct TextStyleId;
class ImageAsset;
class ModeVariable;
struct DocDiff;
struct BoardInfo;

// A node below some ancestor with its layer path (model/board.hpp).
using LayerPath = std::pair<std::string, NodeId>;

// Where a node hangs: directly on a page (code 0) or inside a node (code 1).
class Parent {
 public:
  enum class Kind : std::uint8_t { Page = 0, Node = 1 };

  // The placeholder of a node not yet placed: page 0.
  constexpr Parent() = default;
  [[nodiscard]] static constexpr Parent page(PageId id) { return Parent(Kind::Page, id.value); }
  [[nodiscard]] static constexpr Parent node(NodeId id) { return Parent(Kind::Node, id.value); }

  [[nodiscard]] constexpr Kind kind() const { return kind_; }
  [[nodiscard]] constexpr bool is_page() const { return kind_ == Kind::Page; }
  [[nodiscard]] constexpr bool is_node() const { return kind_ == Kind::Node; }
  [[nodiscard]] constexpr std::optional<PageId> page_id() const {
    return is_page() ? std::optional(PageId(id_)) : std::nullopt;
  }
  [[nodiscard]] constexpr std::optional<NodeId> node_id() const {
    return is_node() ? std::optional(NodeId(id_)) : std::nullopt;
  }

  friend constexpr bool operator==(const Parent&, const Parent&) = default;

 private:
  constexpr Parent(Kind kind, std::uint64_t id) : kind_(kind), id_(id) {}

  Kind kind_ = Kind::Page;
  std::uint64_t id_ = 0;
};

// "Page(PageId(3))", "Node(NodeId(7))".
[[nodiscard]] std::string debug_string(const Parent& parent);

// A structural error of a transaction. Its text is the structural debug form
// ("NoSuchNode(NodeId(42))", "IndexOutOfRange { index: 5, len: 3 }").
struct TxError {
  struct NoSuchNode {
    NodeId id;
    friend bool operator==(const NoSuchNode&, const NoSuchNode&) = default;
  };
  struct NoSuchParent {
    Parent parent;
    friend bool operator==(const NoSuchParent&, const NoSuchParent&) = default;
  };
  struct NoSuchPage {
    PageId id;
    friend bool operator==(const NoSuchPage&, const NoSuchPage&) = default;
  };
  struct DuplicateId {
    std::uint64_t id = 0;
    friend bool operator==(const DuplicateId&, const DuplicateId&) = default;
  };
  struct DuplicateUuid {
    base::Uuid uuid;
    friend bool operator==(const DuplicateUuid&, const DuplicateUuid&) = default;
  };
  struct NotContainer {
    NodeId id;
    friend bool operator==(const NotContainer&, const NotContainer&) = default;
  };
  struct IndexOutOfRange {
    std::uint64_t index = 0;
    std::uint64_t len = 0;
    friend bool operator==(const IndexOutOfRange&, const IndexOutOfRange&) = default;
  };
  struct Cycle {
    NodeId id;
    friend bool operator==(const Cycle&, const Cycle&) = default;
  };
  struct NotEmpty {
    friend bool operator==(const NotEmpty&, const NotEmpty&) = default;
  };
  struct LastPage {
    friend bool operator==(const LastPage&, const LastPage&) = default;
  };
  struct BadSubtree {
    friend bool operator==(const BadSubtree&, const BadSubtree&) = default;
  };

  using Value = std::variant<NoSuchNode, NoSuchParent, NoSuchPage, DuplicateId, DuplicateUuid,
                             NotContainer, IndexOutOfRange, Cycle, NotEmpty, LastPage, BadSubtree>;

  template <class V>
  requires std::is_constructible_v<Value, V&&> TxError(V&& v)
      : value(std::forward<V>(v)) {}  // NOLINT: implicit from a variant

  Value value;

  friend bool operator==(const TxError&, const TxError&) = default;
};

[[nodiscard]] std::string message(const TxError& error);
// What a person is told when a change cannot be made: one sentence that
// names no internal ids.
[[nodiscard]] std::string sentence(const TxError& error);

// A guide line of a page. Its position comes from outside (typed lines,
// files, agents), so it is checked when made and is always finite.
class Guide {
 public:
  Guide() = default;
  // Refuses a position that is infinite or not a number.
  [[nodiscard]] static std::expected<Guide, ContentError> make(double position, std::uint8_t axis);

  [[nodiscard]] double position() const { return position_; }
  // Which way the guide runs; the guide commands own the codes.
  [[nodiscard]] std::uint8_t axis() const { return axis_; }

  friend bool operator==(const Guide&, const Guide&) = default;

 private:
  double position_ = 0.0;
  std::uint8_t axis_ = 0;
};

using GuideList = std::shared_ptr<const std::vector<Guide>>;

// The child ids of a page or node in order; finds a child's place without
// reading the list.
using ChildList = persist::IndexedVector<NodeId>;

struct Page {
  PageId id;
  SharedText name;
  ChildList children;              // top-level nodes in order
  GuideList guides = no_guides();  // never null
  AttrMap attrs;

  // A page with a fresh id, the name, no children, no guides and the shared
  // empty attribute map. Takes one id from the counter.
  [[nodiscard]] static Page make(std::string_view name);
  // The shared empty guide list.
  [[nodiscard]] static GuideList no_guides();

  // Ids, name bytes, children, guides pair by pair and attributes.
  friend bool operator==(const Page& a, const Page& b);
};

// The pages of a document in order, reading as a persist::Vector<Page>, that
// also finds a page's place by its id in O(log² n): a document may hold a
// hundred thousand pages, and opening, saving and editing look pages up by
// id all the time.
class PageList {
 public:
  using value_type = Page;
  using iterator = persist::Vector<Page>::iterator;
  using const_iterator = iterator;

  PageList() = default;
  PageList(std::initializer_list<Page> pages)
      : PageList(persist::Vector<Page>(pages)) {}
  // Indexes a plain sequence. O(n log n).
  PageList(persist::Vector<Page> pages);  // NOLINT: implicit on purpose

  [[nodiscard]] std::size_t size() const noexcept { return items_.size(); }
  [[nodiscard]] bool empty() const noexcept { return items_.empty(); }
  [[nodiscard]] const Page& operator[](std::size_t index) const { return items_[index]; }
  [[nodiscard]] const Page* at(std::size_t index) const { return items_.at(index); }
  [[nodiscard]] iterator begin() const { return items_.begin(); }
  [[nodiscard]] iterator end() const { return items_.end(); }
  [[nodiscard]] std::vector<Page> to_vector() const { return items_.to_vector(); }
  [[nodiscard]] const persist::Vector<Page>& items() const noexcept { return items_; }

  // Where the page with this id stands; none when no page has it.
  [[nodiscard]] std::optional<std::size_t> index_of(PageId id) const {
    return ids_.position_of(id);
  }

  // Each returns a new list; O(log n) apart from the index's occasional
  // relabelling, as persist::IndexedVector.
  [[nodiscard]] PageList set(std::size_t index, Page page) const;
  [[nodiscard]] PageList insert(std::size_t index, Page page) const;
  [[nodiscard]] PageList push_back(Page page) const { return insert(size(), std::move(page)); }
  [[nodiscard]] PageList erase(std::size_t index) const;
  [[nodiscard]] PageList move(std::size_t from, std::size_t to) const;

  // O(1): the same storage.
  [[nodiscard]] static bool same(const PageList& a, const PageList& b) noexcept {
    return persist::Vector<Page>::same(a.items_, b.items_);
  }
  bool operator==(const PageList& other) const { return items_ == other.items_; }

  // The index matches the pages. O(n log n); for tests.
  [[nodiscard]] bool check_invariants() const;

 private:
  persist::Vector<Page> items_;
  persist::IndexedVector<PageId> ids_;  // the pages' ids in the same order
};

// The tree record of one node, stored in the node map behind a shared record.
struct NodeEntry {
  NodeId id;  // equals its key in the node map
  base::Uuid uuid;
  Parent parent;
  ChildList children;                // empty unless the node is a container
  std::shared_ptr<const Node> node;  // never null in a document

  // Tree fields equal and node contents the same record or equal.
  friend bool operator==(const NodeEntry& a, const NodeEntry& b);
};

// One node and all its descendants: the root first, then pre-order. Each
// entry keeps its parent and children as they were; inserting the subtree
// replaces only the root's parent.
struct Subtree {
  std::vector<NodeEntry> entries;

  // One entry for a new node: a fresh id (taken from the counter), a fresh
  // random uuid, no children and the placeholder parent page 0.
  [[nodiscard]] static Subtree make(std::shared_ptr<const Node> node);
  // As make with the given id; takes no id from the counter.
  [[nodiscard]] static Subtree with_id(std::shared_ptr<const Node> node, NodeId id);
  // As make with the given id and uuid; takes no id from the counter.
  [[nodiscard]] static Subtree with_ids(std::shared_ptr<const Node> node, NodeId id,
                                        const base::Uuid& uuid);

  friend bool operator==(const Subtree&, const Subtree&) = default;
};

// The key of the uuid index: the 16 bytes, ordered as unsigned bytes.
using UuidKey = std::array<std::uint8_t, 16>;

// A value derived from a document, kept with the document and its copies so
// that asking again after a small change costs the change. Not content:
// never compared, and filling it is safe from any thread.
template <class T>
class DerivedCache {
 public:
  DerivedCache() = default;
  DerivedCache(const DerivedCache& other) noexcept : cell_(other.cell_.load()) {}
  DerivedCache& operator=(const DerivedCache& other) noexcept {
    cell_.store(other.cell_.load());
    return *this;
  }
  [[nodiscard]] std::shared_ptr<const T> load() const noexcept { return cell_.load(); }
  void store(std::shared_ptr<const T> value) const noexcept { cell_.store(std::move(value)); }

 private:
  mutable std::atomic<std::shared_ptr<const T>> cell_;
};

struct CensusRecord;  // model/census.cpp

struct Document {
  SharedText name;
  bool locked = false;
  PageList pages;  // never empty
  persist::Map<NodeId, std::shared_ptr<const NodeEntry>> nodes;
  persist::Map<UuidKey, NodeId> uuids;
  persist::Map<SharedText, std::shared_ptr<const ImageAsset>> images;  // by content key
  AttrMap attrs;
  persist::Map<std::uint64_t, std::shared_ptr<const DesignToken>> tokens;
  persist::Vector<SharedText> modes;  // token mode names in order
  SharedText mode;                    // the current mode name
  persist::Map<std::uint64_t, std::shared_ptr<const NamedStyle>> text_styles;
  persist::Map<std::uint64_t, std::shared_ptr<const ModeVariable>> mode_variables;
  // How many instances and auto-layout frames the nodes hold (census_of).
  DerivedCache<CensusRecord> census_cache;

  // A new document: "Untitled", unlocked, one page "Page 1" (which takes the
  // next id), empty maps and mode list, the empty current mode. Copying a
  // document (the copy constructor) is O(1) and allocates nothing.
  Document();

  // Lookups: never change the document, never fail. Map lookups O(log n);
  // page lookups O(log² n). Returned pointers stay valid while
  // this document lives.
  [[nodiscard]] const NodeEntry* node(NodeId id) const;
  [[nodiscard]] const Page* page(PageId id) const;
  [[nodiscard]] std::optional<std::size_t> page_index(PageId id) const;
  // The child list of a node or page; nullptr when it does not exist.
  [[nodiscard]] const ChildList* children(const Parent& parent) const;
  [[nodiscard]] std::shared_ptr<const ImageAsset> image(const SharedText& key) const;
  [[nodiscard]] std::shared_ptr<const ImageAsset> image(std::string_view key) const;
  [[nodiscard]] std::optional<NodeId> node_by_uuid(const base::Uuid& uuid) const;
  [[nodiscard]] const NodeEntry* entry_by_uuid(const base::Uuid& uuid) const;
  [[nodiscard]] std::optional<base::Uuid> uuid_of(NodeId id) const;
  // The page the node sits on; none when the node or a link above it is
  // missing. O(depth · log n).
  [[nodiscard]] std::optional<PageId> page_of(NodeId id) const;
  // True when equal (even for ids of no node) or `ancestor` is above `id`.
  [[nodiscard]] bool is_ancestor_or_self(NodeId ancestor, NodeId id) const;
  // The root and its descendants in pre-order; empty for an unknown root.
  [[nodiscard]] std::vector<NodeId> subtree_ids(NodeId root) const;
  [[nodiscard]] std::shared_ptr<const DesignToken> token(std::uint64_t id) const;
  [[nodiscard]] std::shared_ptr<const NamedStyle> text_style(std::uint64_t id) const;
  [[nodiscard]] std::shared_ptr<const NamedStyle> text_style(TextStyleId id) const;
  [[nodiscard]] std::shared_ptr<const ModeVariable> mode_variable(std::uint64_t id) const;

  // Iteration, each with its size known in advance: pages in order; nodes,
  // tokens and styles by ascending id; images by key bytes; modes in order.
  [[nodiscard]] const PageList& pages_iter() const { return pages; }
  [[nodiscard]] const auto& nodes_iter() const { return nodes; }
  [[nodiscard]] const auto& images_iter() const { return images; }
  [[nodiscard]] const persist::Vector<SharedText>& modes_iter() const { return modes; }
  [[nodiscard]] const auto& tokens_iter() const { return tokens; }
  [[nodiscard]] const auto& text_styles_iter() const { return text_styles; }

  // Cheap no-change test: compares identity for everything large, so true
  // means nothing that matters differs; false does not prove a difference
  // (two documents built apart with equal content answer false). O(1) apart
  // from the names and the attribute maps.
  [[nodiscard]] static bool same_content(const Document& a, const Document& b);

  // What changed from `older` to `newer` (model/diff.hpp): nodes, pages,
  // keyed records, modes and document settings. Skips every part the two
  // share, so it costs what changed, not the document's size.
  [[nodiscard]] static DocDiff diff(const Document& older, const Document& newer);

  // Boards and layer paths (model/board.hpp). A board is a frame directly on
  // a page, or directly inside a layer that sits directly on a page.
  [[nodiscard]] bool is_board(NodeId id) const;
  // The page's boards in page order (frames on the page, then inside each
  // page-level layer in place). O(top-level nodes + their children).
  [[nodiscard]] std::vector<NodeId> boards(PageId page) const;
  // As above, for a page at hand (no lookup by id).
  [[nodiscard]] std::vector<NodeId> boards(const Page& page) const;
  // None when the node is not a board or its page cannot be found.
  [[nodiscard]] std::optional<BoardInfo> board_info(NodeId id) const;
  [[nodiscard]] std::vector<BoardInfo> board_infos(PageId page) const;
  // The last board in page order whose bounds hold (x, y), left and top
  // edges inside, right and bottom outside.
  [[nodiscard]] std::optional<NodeId> board_at(PageId page, double x, double y) const;
  // Every node below `id` in pre-order with its layer path, at most
  // kLayerPathLevels levels deep. Iterative: any nesting depth is safe.
  [[nodiscard]] std::vector<LayerPath> layer_paths(NodeId id) const;
  // Component lookups, ascending ids; each walks every node.
  [[nodiscard]] std::vector<NodeId> component_ids() const;
  [[nodiscard]] std::vector<NodeId> components_in_set(std::string_view set) const;
  [[nodiscard]] std::vector<NodeId> instances_of(NodeId main) const;

  // A quick box of the node in its parent's coordinates (model/tokens):
  // groups unite their children, text is estimated from its length and
  // size; strokes and effects are left out. Iterative over any depth.
  [[nodiscard]] std::optional<geom::Rect> estimated_bounds(NodeId id) const;

  // Whether nodes may be put under `parent`: NoSuchParent when the page or
  // node does not exist, NotContainer when the node cannot hold children.
  [[nodiscard]] std::expected<void, TxError> check_parent(const Parent& parent) const;

  // True when a page other than `except` has exactly this name (bytes).
  [[nodiscard]] bool page_name_taken(std::string_view name,
                                     std::optional<PageId> except = std::nullopt) const;
  // `base` when free, else the first free "{base} {n}" for n = 2, 3, ...
  [[nodiscard]] std::string unique_page_name(std::string_view base,
                                             std::optional<PageId> except = std::nullopt) const;
};

}  // namespace model
